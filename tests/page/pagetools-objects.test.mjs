// What the loaded document's objects are: new objects never take a number the file still
// refers to, pages that share one contents array each get their own stamp, and a section that
// names too few objects is not taken for the whole document.
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { PDFLib, bytesOf, qpdfCheck } from '../fixtures/pagetools/util.mjs';
import { freedObjects, mutoolPages, run, sharedContentsArray, shownPages, thinUpdate } from '../fixtures/pagetools/damaged.mjs';
import { TOOLS, runTool } from '../fixtures/pagetools/every-tool.mjs';
import { contextFromXref } from '../../web/src/tools/pdf-xref.js';

const pdftotext = (bytes) => execFileSync('pdftotext', ['-', '-'], { input: bytes, encoding: 'utf8', stdio: ['pipe', 'pipe', 'ignore'] })
  .split('\f').map((s) => s.replace(/\s+/g, ' ').trim()).filter(Boolean);
const outputs = async (id, bytes, options) => Promise.all((await runTool(id, bytes, options)).map((r) => bytesOf(r.blob)));

test('new objects are numbered from the trailer\'s /Size: freed numbers stay free', async () => {
  const bytes = freedObjects();
  // The source: object 9 (freed) reads as null, so each page draws its own text alone.
  assert.deepEqual(mutoolPages(bytes), ['One', 'Two']);
  const context = await contextFromXref(bytes, PDFLib);
  assert.equal(context.largestObjectNumber, 10, 'the highest number in use is /Size - 1');
  const cases = [
    ['numbers', { format: 'of' }, ['One Page 1 of 2', 'Two Page 2 of 2']],
    ['watermark', {}, ['One WATERMARK', 'Two WATERMARK']],
    ['rotate', {}, ['One', 'Two']],
    ['metadata', {}, ['One', 'Two']],
  ];
  for (const [id, options, want] of cases) {
    const [out] = await outputs(id, bytes, options);
    assert.deepEqual(mutoolPages(out), want, `${id}: each page draws only its own content`);
    // The freed and deleted objects are still absent, so the link names no new object.
    const doc = await PDFLib.PDFDocument.load(out, { updateMetadata: false });
    for (const n of [9, 10]) assert.equal(doc.context.lookup(PDFLib.PDFRef.of(n)), undefined, `${id}: object ${n}`);
    // The source's own warnings (a content array naming a freed object) and no more.
    const check = run('qpdf', ['--check'], out);
    assert.doesNotMatch(check.warnings ?? '', /WARNING(?!.*ignoring non-stream in an array of streams)/, id);
  }
});

test('pages that share one contents array each show their own stamp once', async () => {
  const bytes = sharedContentsArray();
  assert.deepEqual(mutoolPages(bytes), ['Shared', 'Shared']);
  const [numbered] = await outputs('numbers', bytes, { format: 'of' });
  assert.deepEqual(mutoolPages(numbered), ['Shared Page 1 of 2', 'Shared Page 2 of 2']);
  const [marked] = await outputs('watermark', bytes, { opacity: 30 });
  assert.deepEqual(mutoolPages(marked), ['Shared WATERMARK', 'Shared WATERMARK']);
  // Each page's watermark is drawn with that page's own translucent graphics state.
  const doc = await PDFLib.PDFDocument.load(marked);
  for (const page of doc.getPages()) {
    const states = page.node.Resources().lookup(PDFLib.PDFName.of('ExtGState'), PDFLib.PDFDict);
    const contents = page.node.Contents().asArray().map((r) => Buffer.from(PDFLib.decodePDFRawStream(doc.context.lookup(r)).decode()).toString('latin1')).join('\n');
    const used = [...contents.matchAll(/\/(\S+) gs/g)].map((m) => m[1]);
    assert.equal(used.length, 1);
    assert.equal(String(states.lookup(PDFLib.PDFName.of(used[0]), PDFLib.PDFDict).get(PDFLib.PDFName.of('ca'))), '0.3');
  }
  for (const out of [numbered, marked]) {
    qpdfCheck(out);
    assert.equal(shownPages(out).length, 2);
  }
});

test('a section without /Prev that names only what it rewrote is read from the body', async () => {
  const bytes = thinUpdate();
  assert.equal(await contextFromXref(bytes, PDFLib), null, 'not followed');
  const want = pdftotext(bytes);
  assert.deepEqual(want, ['Updated one', 'Original two']);
  for (const id of Object.keys(TOOLS)) {
    const all = [];
    for (const out of await outputs(id, bytes)) {
      qpdfCheck(out);
      const pages = shownPages(out);
      // Every page of the tree is a page object, never a content stream.
      const doc = await PDFLib.PDFDocument.load(out);
      for (const ref of pages) assert.ok(doc.context.lookup(PDFLib.PDFRef.of(Number(ref.split(' ')[0]))) instanceof PDFLib.PDFPageLeaf, `${id}: ${ref}`);
      all.push(...pdftotext(out).map((t) => t.replace(/^WATERMARK | (\d+|WATERMARK)$/g, '')));
    }
    assert.deepEqual(all, id === 'merge' ? [...want, ...want] : want, id);
  }
});
