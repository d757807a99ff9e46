// Pages as a viewer numbers them: a page the engine cannot read is named in the note and never
// shifts the others, a file without pages is refused, odd stored values are said in words, and
// no engine text reaches a row.
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { PDFLib, bytesOf, pdfinfo } from '../fixtures/pagetools/util.mjs';
import { docObjects, writePdf } from '../fixtures/pagetools/rawpdf.mjs';
import { TOOLS, runTool } from '../fixtures/pagetools/every-tool.mjs';
import { UNREADABLE } from '../../web/src/tools/pdf.js';
import { NO_PAGES, NO_READABLE_PAGES, isSentence, pagesPhrase, unreadNote } from '../../web/src/tools/pdf-pages.js';

const FIVE = ['Page one', 'Page two', 'Page three', 'Page four', 'Page five'];
const pageText = (bytes) => execFileSync('pdftotext', ['-', '-'], { input: bytes, encoding: 'utf8', stdio: ['pipe', 'pipe', 'ignore'] }).split('\f').map((s) => s.trim()).filter(Boolean);

/** FIVE with page 3 (object 8) changed by `edit`; `xref: false` leaves a startxref that points nowhere. */
function fiveWithPage3(edit, { xref = true } = {}) {
  const objects = docObjects(FIVE);
  objects.set(8, edit(objects.get(8)));
  const bytes = Buffer.from(writePdf(objects).bytes);
  if (!xref) bytes.write('startxref\n9', bytes.lastIndexOf('startxref'), 'latin1');
  return new Uint8Array(bytes);
}

const quiet = async (fn) => {
  const { warn, error } = console;
  const said = [];
  console.warn = console.error = (...a) => said.push(a.map((x) => String(x?.message ?? x)).join(' '));
  try {
    return { value: await fn(), said };
  } catch (err) {
    return { err, said };
  } finally {
    Object.assign(console, { warn, error });
  }
};

test('a page the engine cannot read is named in the note, and the others keep their numbers', async (t) => {
  const damaged = [
    ['a page object that does not parse', fiveWithPage3((s) => s.replace('/Type /Page ', '/Type )Page '))],
    ['the same, with the cross-reference data unusable', fiveWithPage3((s) => s.replace('/Type /Page ', '/Type )Page '), { xref: false })],
    ['a page nested 100,000 arrays deep', fiveWithPage3((s) => s.replace('/Contents', `/Deep ${'['.repeat(1e5)}${']'.repeat(1e5)} /Contents`))],
  ];
  const left = 'page 3 could not be read and was left out';
  const unchanged = 'page 3 could not be read and was left unchanged';
  for (const [what, bytes] of damaged) {
    await t.test(what, async () => {
      const { value: [rotated] } = await quiet(() => runTool('rotate', bytes));
      assert.equal(rotated.note, `4 pages rotated; ${unchanged}`);

      const { value: parts } = await quiet(() => runTool('split', bytes));
      assert.deepEqual(parts.map((r) => r.name), ['doc-p1.pdf', 'doc-p2.pdf', 'doc-p4.pdf', 'doc-p5.pdf']);
      assert.deepEqual(parts.map((r) => r.note), [`1 page; ${left}`, '1 page', '1 page', '1 page']);
      assert.deepEqual(pageText(await bytesOf(parts[2].blob)), ['Page four'], 'no part is shifted');

      const { value: ranged } = await quiet(() => runTool('split', bytes, { mode: 'ranges', ranges: '2-4, 5' }));
      assert.deepEqual(ranged.map((r) => [r.name, r.note]), [['doc-p2-4.pdf', `2 pages; ${left}`], ['doc-p5.pdf', '1 page']]);
      assert.deepEqual(pageText(await bytesOf(ranged[0].blob)), ['Page two', 'Page four']);

      const { value: [organized] } = await quiet(() => runTool('organize', bytes, { order: '5-1' }));
      assert.equal(organized.note, `4 of 5 pages; ${left}`);
      assert.deepEqual(pageText(await bytesOf(organized.blob)), ['Page five', 'Page four', 'Page two', 'Page one']);

      const { value: [merged] } = await quiet(() => runTool('merge', bytes));
      assert.equal(merged.note, '8 pages from 2 files; page 3 of a.pdf could not be read and was left out; page 3 of b.pdf could not be read and was left out');

      const { value: [numbered] } = await quiet(() => runTool('numbers', bytes));
      assert.equal(numbered.note, `4 pages numbered; ${unchanged}`);
      const shown = pageText(await bytesOf(numbered.blob));
      assert.match(shown[shown.length - 2], /Page four\s+4$/, 'page 4 still carries number 4');

      const { value: [marked] } = await quiet(() => runTool('watermark', bytes));
      assert.equal(marked.note, 'Page 3 could not be read and was left unchanged');
    });
  }
});

test('when none of the chosen pages can be read, the row says so', async () => {
  const bytes = fiveWithPage3((s) => s.replace('/Type /Page ', '/Type )Page '));
  const cases = [
    ['split', { mode: 'ranges', ranges: '3' }, 'Page 3 could not be read, so no part was made.'],
    ['organize', { order: '3, 3' }, 'Page 3 could not be read, so that would leave no pages.'],
  ];
  for (const [id, options, message] of cases) {
    const { err } = await quiet(() => runTool(id, bytes, options));
    assert.equal(err?.message, message, id);
  }
  const { value: [rotated] } = await quiet(() => runTool('rotate', bytes, { pages: '3' }));
  assert.equal(rotated.note, '0 pages rotated; page 3 could not be read and was left unchanged');
});

test('a file without pages, or without a page that can be read, gets an error row from every tool', async () => {
  const empty = await PDFLib.PDFDocument.create();
  const noKids = docObjects([]);
  const allBroken = docObjects(['only']);
  allBroken.set(4, allBroken.get(4).replace('/Type /Page ', '/Type )Page '));
  const cases = [
    ['no page in the tree', await empty.save({ addDefaultPage: false }), NO_PAGES],
    ['an empty /Kids', writePdf(noKids).bytes, NO_PAGES],
    ['its only page unreadable', writePdf(allBroken).bytes, NO_READABLE_PAGES],
  ];
  for (const [what, bytes, message] of cases) {
    for (const id of Object.keys(TOOLS)) {
      const { err } = await quiet(() => runTool(id, bytes));
      assert.equal(err?.message, message, `${what}: ${id}`);
    }
  }
});

test('a stored rotation that is not a right angle counts as upright, as viewers show it', async () => {
  const cases = [
    ['/Rotate 45', '90', 90],
    ['/Rotate 135', '90', 90],
    ['/Rotate -45', '180', 180],
    ['/Rotate /Ninety', '90', 90],
    ['/Rotate 3 0 R', '270', 270], // an indirect value that is a font, not a number
  ];
  for (const [entry, angle, stored] of cases) {
    const objects = docObjects(['Turned']);
    objects.set(4, objects.get(4).replace('/Contents', `${entry} /Contents`));
    const bytes = writePdf(objects).bytes;
    const { value: [r], err } = await quiet(() => runTool('rotate', bytes, { angle }));
    assert.ifError(err);
    assert.equal(r.note, '1 page rotated; page 1 was stored at an angle that is not a right angle, which viewers show upright, and was turned from upright', entry);
    assert.equal(pdfinfo(await bytesOf(r.blob))['Page rot'], String(stored), entry);
  }
});

test('damaged page values never put the engine\'s words in a row', async () => {
  const edits = [
    ['/Contents a number', (s) => s.replace('/Contents 5 0 R', '/Contents 7')],
    ['/Contents a dictionary', (s) => s.replace('/Contents 5 0 R', '/Contents << /A 1 >>')],
    ['/Resources a number', (s) => s.replace(/\/Resources << .*? >> >>/, '/Resources 7')],
    ['/Font an array', (s) => s.replace('/Font << /F1 3 0 R >>', '/Font [1 2]')],
    ['no /MediaBox anywhere', (s) => s.replace('/MediaBox [0 0 612 792]', '')],
    ['/MediaBox of two numbers', (s) => s.replace('/MediaBox [0 0 612 792]', '/MediaBox [0 0]')],
    ['/Annots a dictionary', (s) => s.replace('/Contents', '/Annots << /A 1 >> /Contents')],
  ];
  for (const [what, edit] of edits) {
    const objects = docObjects(['One', 'Two']);
    objects.set(4, edit(objects.get(4)));
    const bytes = writePdf(objects).bytes;
    for (const id of Object.keys(TOOLS)) {
      const { err, said } = await quiet(() => runTool(id, bytes));
      if (!err) continue;
      assert.equal(err.message, UNREADABLE, `${what}: ${id}`);
      assert.ok(said.length > 0, `${what}: ${id}: the engine's words went to the console`);
    }
  }
});

test('page lists in notes, and which errors are our own sentences', async () => {
  const phrases = [
    [[2], 'page 3'],
    [[4, 0], 'pages 1 and 5'],
    [[0, 1, 2, 6, 8, 8], 'pages 1-3, 7 and 9'],
  ];
  for (const [list, text] of phrases) assert.equal(pagesPhrase(list), text);
  assert.equal(unreadNote([]), '');
  assert.equal(unreadNote([1, 3], 'left out', 'a.pdf'), 'pages 2 and 4 of a.pdf could not be read and were left out');

  const doc = await PDFLib.PDFDocument.create();
  const page = doc.addPage();
  const engineError = (fn) => {
    try {
      fn();
    } catch (err) {
      return err;
    }
    throw new Error('no error');
  };
  assert.equal(isSentence(engineError(() => page.setRotation(PDFLib.degrees(45)))), false, 'an argument check');
  assert.equal(isSentence(engineError(() => page.node.lookup(PDFLib.PDFName.of('MediaBox'), PDFLib.PDFDict))), false, 'a type check');
  assert.equal(isSentence(engineError(() => PDFLib.PDFArray.withContext(doc.context).asRectangle())), false, 'an engine error class');
  assert.equal(isSentence(new TypeError('e.push is not a function')), false);
  assert.equal(isSentence(new Error('"9" is outside this file (it has 2 pages).')), true);
});
