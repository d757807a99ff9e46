// The two conversion entries: what they hand the converter, and the
// converter-missing sentence.
import test from 'node:test';
import assert from 'node:assert/strict';
import toWord from '../../web/src/tools/tool-pdf-to-word.js';
import toImage from '../../web/src/tools/tool-pdf-to-image.js';

const MISSING = 'The converter did not load. Reload the page and try again.';
const pdf = (name) => new File([new Uint8Array(8)], name, { type: 'application/pdf' });
const defaults = (tool) => Object.fromEntries(tool.options.map((o) => [o.id, o.value]));

function fakeConverter() {
  const calls = [];
  const answer = (kind) => async (file, options, say) => {
    calls.push({ kind, file, options, say });
    if (options.pages === 'boom') throw new Error('"boom" is not a page or a range like 2-5.');
    return [{ name: `${file.name}.${options.format}`, blob: new Blob(['x']), note: kind }];
  };
  return { calls, api: { toDocument: answer('doc'), toImages: answer('img'), analyse() {} } };
}

test('options reach the converter with numbers where numbers belong', async (t) => {
  const cases = [
    { tool: toWord, kind: 'doc', opts: {}, want: { format: 'docx', pages: '', imgdpi: 200, images: true, breaks: true, clean: true } },
    { tool: toWord, kind: 'doc', opts: { format: 'md', imgdpi: '300', pages: ' 2-3 ', images: false }, want: { format: 'md', pages: ' 2-3 ', imgdpi: 300, images: false, breaks: true, clean: true } },
    { tool: toImage, kind: 'img', opts: {}, want: { format: 'jpg', dpi: 150, quality: 92, pages: '' } },
    { tool: toImage, kind: 'img', opts: { format: 'png', dpi: '600', quality: 73, pages: ' 1, 3-4 ' }, want: { format: 'png', dpi: 600, quality: 73, pages: ' 1, 3-4 ' } },
  ];
  for (const c of cases) {
    await t.test(`${c.kind} ${JSON.stringify(c.opts)}`, async () => {
      const conv = fakeConverter();
      globalThis.TinkwellConvert = conv.api;
      try {
        const file = pdf('report.pdf');
        const say = () => {};
        const options = { ...defaults(c.tool), ...c.opts };
        const before = { ...options };
        const res = await c.tool.each(file, options, say);
        assert.deepEqual(res.map((r) => r.note), [c.kind]);
        assert.equal(conv.calls.length, 1);
        const [call] = conv.calls;
        assert.equal(call.kind, c.kind);
        assert.equal(call.file, file);
        assert.equal(call.say, say, 'the text callback is handed on unchanged');
        assert.deepEqual(call.options, c.want);
        assert.deepEqual(options, before, 'the panel\'s options object is not changed');
      } finally {
        delete globalThis.TinkwellConvert;
      }
    });
  }
});

test('a missing converter gives one sentence per file; converter errors pass unchanged', async () => {
  for (const tool of [toWord, toImage]) {
    const results = await Promise.allSettled(['a.pdf', 'b.pdf', 'c.pdf'].map((n) => tool.each(pdf(n), defaults(tool), () => {})));
    assert.deepEqual(results.map((r) => r.reason?.message), [MISSING, MISSING, MISSING]);
    globalThis.TinkwellConvert = fakeConverter().api;
    try {
      await assert.rejects(tool.each(pdf('a.pdf'), { ...defaults(tool), pages: 'boom' }, () => {}), { message: '"boom" is not a page or a range like 2-5.' });
    } finally {
      delete globalThis.TinkwellConvert;
    }
  }
});

test('entry shapes', () => {
  for (const tool of [toWord, toImage]) {
    assert.equal(tool.accept, '.pdf,application/pdf');
    assert.equal(tool.multi, undefined);
    assert.equal(tool.min, undefined);
    assert.equal(typeof tool.each, 'function');
  }
  assert.deepEqual(toWord.options.map((o) => [o.id, o.type, o.value, o.show]), [
    ['format', 'select', 'docx', undefined], ['pages', undefined, '', undefined],
    ['imgdpi', 'select', '200', ['format', ['docx', 'odt', 'rtf', 'html']]],
    ['images', 'checkbox', true, undefined], ['breaks', 'checkbox', true, undefined], ['clean', 'checkbox', true, undefined],
  ]);
  assert.deepEqual(toImage.options.map((o) => [o.id, o.type, o.value, o.show]), [
    ['format', 'select', 'jpg', undefined], ['dpi', 'select', '150', undefined],
    ['quality', 'range', 92, ['format', ['jpg', 'webp']]], ['pages', undefined, '', undefined],
  ]);
});
