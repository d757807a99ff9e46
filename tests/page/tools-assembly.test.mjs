// Merge, split, reorder and delete, rotate: names, notes, messages, and the pages that come
// out (checked with qpdf, pdfinfo and pdftotext).
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { asFile, encrypt, makePdf, PDFLib, readPdf } from '../fixtures/tools/make.mjs';
import { PASSWORD } from '../../web/src/tools/pdf.js';
import merge from '../../web/src/tools/tool-merge-pdf.js';
import split from '../../web/src/tools/tool-split-pdf.js';
import organize, { NO_PAGES } from '../../web/src/tools/tool-organize-pdf.js';
import rotate from '../../web/src/tools/tool-rotate-pdf.js';

const pdf = {};
before(async () => {
  globalThis.PDFLib = PDFLib;
  pdf.a3 = asFile(await makePdf(3, { label: 'A' }), 'a.pdf');
  pdf.b2 = asFile(await makePdf(2, { label: 'B' }), 'b.pdf');
  pdf.five = asFile(await makePdf(5, { label: 'F' }), 'report.final.pdf');
  pdf.two = asFile(await makePdf(2, { label: 'T' }), 'two.pdf');
  const empty = await PDFLib.PDFDocument.create();
  pdf.empty = asFile(await empty.save({ addDefaultPage: false }), 'empty.pdf');
});

const defaults = (tool) => Object.fromEntries((tool.options || []).map((o) => [o.id, o.value]));
const texts = async (result) => (await readPdf(result.blob)).text;
const row = (r) => [r.name, r.note, r.blob.type];

test('merge: list order, the note, and files without pages', async () => {
  const [ab] = await merge.run([pdf.a3, pdf.b2], {}, () => {});
  assert.deepEqual(row(ab), ['merged.pdf', '5 pages from 2 files', 'application/pdf']);
  const read = await readPdf(ab.blob);
  assert.deepEqual(read.text, ['A page 1', 'A page 2', 'A page 3', 'B page 1', 'B page 2']);
  assert.deepEqual(read.sizes, ['101x201', '102x202', '103x203', '101x201', '102x202']);

  const [ba] = await merge.run([pdf.b2, pdf.a3], {});
  assert.deepEqual(await texts(ba), ['B page 1', 'B page 2', 'A page 1', 'A page 2', 'A page 3']);

  // A file without pages fails the merge rather than gaining the engine's blank page.
  await assert.rejects(merge.run([pdf.empty, pdf.empty], {}), { message: 'This PDF has no pages.' });

  const seen = [];
  await merge.run([pdf.a3, pdf.b2, pdf.two], {}, (i) => seen.push(i));
  assert.deepEqual(seen, [0, 1, 2], 'reports each file before loading it');
});

test('merge fails as a whole on a bad file, and names that file', async () => {
  const locked = asFile(encrypt(await makePdf(1)), 'locked.pdf');
  const junk = asFile(new Uint8Array(3), 'x.pdf');
  const cases = [
    [[pdf.a3, locked], locked, PASSWORD],
    [[junk, pdf.a3], junk, 'This file could not be read as a PDF.'],
    [[pdf.a3, pdf.empty], pdf.empty, 'This PDF has no pages.'],
  ];
  for (const [files, bad, message] of cases) {
    await assert.rejects(merge.run(files, {}), (err) => {
      assert.deepEqual([err.message, err.source, err.file], [message, bad.name, bad]);
      return true;
    });
  }
});

test('split: names, notes and pages for ranges, every page, descending and repeated parts', async () => {
  const cases = [
    ['defaults on 5 pages', pdf.five, defaults(split), [
      ['report.final-p1-2.pdf', '2 pages', ['F page 1', 'F page 2']],
      ['report.final-p3-5.pdf', '3 pages', ['F page 3', 'F page 4', 'F page 5']],
    ]],
    ['every page, ranges hidden and not valid', pdf.a3, { mode: 'every', ranges: 'nonsense' }, [
      ['a-p1.pdf', '1 page', ['A page 1']],
      ['a-p2.pdf', '1 page', ['A page 2']],
      ['a-p3.pdf', '1 page', ['A page 3']],
    ]],
    ['descending', pdf.five, { mode: 'ranges', ranges: '5-3' }, [['report.final-p5-3.pdf', '3 pages', ['F page 5', 'F page 4', 'F page 3']]]],
    ['repeated', pdf.five, { mode: 'ranges', ranges: '1-2; 1-2, 4' }, [
      ['report.final-p1-2.pdf', '2 pages', ['F page 1', 'F page 2']],
      ['report.final-p1-2.pdf', '2 pages', ['F page 1', 'F page 2']],
      ['report.final-p4.pdf', '1 page', ['F page 4']],
    ]],
  ];
  for (const [what, file, options, want] of cases) {
    const results = await split.each(file, options);
    const got = [];
    for (const r of results) got.push([r.name, r.note, await texts(r)]);
    assert.deepEqual(got, want, what);
  }
});

test('split refuses a range past the end before making any part', async () => {
  await assert.rejects(split.each(pdf.two, defaults(split)), { message: '"3-" is outside this file (it has 2 pages).' });
});

test('split with blank ranges says what to type, using the field\'s own example', async () => {
  const help = split.options.find((o) => o.id === 'ranges').help;
  for (const ranges of ['', '  ', ' ,; ', '\n;\t']) {
    await assert.rejects(split.each(pdf.five, { mode: 'ranges', ranges }), (err) => {
      assert.equal(err.message, 'Type the page ranges to split into, for example 1-3, 4, 5-.');
      assert.ok(help.startsWith('For example 1-3, 4, 5-. '));
      return true;
    }, String(ranges));
  }
});

test('reorder and delete: order, repeats, deletions and reverse', async () => {
  const cases = [
    [{ order: '3, 1, 1', remove: '', reverse: false }, '3 of 3 pages', ['A page 3', 'A page 1', 'A page 1']],
    [{ order: '3, 1, 1', remove: '1', reverse: false }, '1 of 3 pages', ['A page 3']],
    [{ order: ' ', remove: '', reverse: true }, '3 of 3 pages', ['A page 3', 'A page 2', 'A page 1']],
    [{ order: '', remove: '2', reverse: true }, '2 of 3 pages', ['A page 3', 'A page 1']],
    [{ order: '1-3, 3', remove: '', reverse: false }, '4 of 3 pages', ['A page 1', 'A page 2', 'A page 3', 'A page 3']],
  ];
  for (const [options, note, pages] of cases) {
    const [r] = await organize.each(pdf.a3, options);
    assert.deepEqual([r.name, r.note, await texts(r)], ['a-organized.pdf', note, pages], JSON.stringify(options));
  }
});

test('reorder and delete: nothing left, and page texts refused with their messages', async () => {
  const cases = [
    [{ order: '', remove: '1-3', reverse: false }, NO_PAGES],
    [{ order: '2', remove: '2', reverse: true }, NO_PAGES],
    [{ order: '1, 9', remove: '', reverse: false }, '"9" is outside this file (it has 3 pages).'],
    [{ order: '', remove: 'two', reverse: false }, '"two" is not a page or a range like 2-5.'],
  ];
  for (const [options, message] of cases) await assert.rejects(organize.each(pdf.a3, options), { message });
});

test('rotate: own, inherited and repeated turns; nothing else changes', async () => {
  const own = asFile(await makePdf(3, { own: { 1: 270, 2: -90 } }), 'own.pdf');
  const inherited = asFile(await makePdf(2, { rotate: 90 }), 'inherited.pdf');
  const cases = [
    [own, { angle: '180', pages: '' }, [90, 90, 180], '3 pages rotated'],
    [own, { angle: '90', pages: '2' }, [270, 0, 0], '1 page rotated'],
    [own, { angle: '90', pages: '3, 3' }, [270, 270, 180], '2 pages rotated'],
    [own, { angle: '270', pages: '3-1' }, [180, 180, 270], '3 pages rotated'],
    [inherited, { angle: '90', pages: '1' }, [180, 90], '1 page rotated'],
  ];
  for (const [file, options, rots, note] of cases) {
    const [r] = await rotate.each(file, options);
    const read = await readPdf(r.blob);
    assert.deepEqual([r.name, r.note, read.rots], [`${file.name.slice(0, -4)}-rotated.pdf`, note, rots], JSON.stringify(options));
    assert.deepEqual(read.sizes, (await readPdf(file)).sizes, 'page sizes kept');
  }
  // The sum is written on the page itself, and the document information stays as loaded.
  const [r] = await rotate.each(inherited, { angle: '90', pages: '1' });
  const doc = await PDFLib.PDFDocument.load(await r.blob.arrayBuffer(), { updateMetadata: false });
  const page1 = doc.getPage(0).node;
  assert.equal(page1.get(PDFLib.PDFName.of('Rotate')).asNumber(), 180);
  const source = await PDFLib.PDFDocument.load(await inherited.arrayBuffer(), { updateMetadata: false });
  assert.equal(doc.getProducer(), source.getProducer());
  assert.equal(doc.getModificationDate().getTime(), source.getModificationDate().getTime());

  await assert.rejects(rotate.each(inherited, { angle: '90', pages: '3' }), { message: '"3" is outside this file (it has 2 pages).' });
});
