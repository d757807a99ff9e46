// PDF engine access: the engine message, the two loading sentences, page picking, and the
// pause settings that must not change a byte of what is saved.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { asFile, brokenPageTree, encrypt, makePdf, PDFLib, readPdf } from '../fixtures/tools/make.mjs';
import {
  ENGINE_MISSING, IMG, LOAD_OPTIONS, PASSWORD, PDF, SAVE_OPTIONS, UNREADABLE, lib, loadPdf, pdfBlob, pickPages, savePdf,
} from '../../web/src/tools/pdf.js';
import { NO_PAGES } from '../../web/src/tools/pdf-pages.js';

let five;
before(async () => {
  globalThis.PDFLib = PDFLib;
  five = await makePdf(5);
});

test('accept strings, and lib() without the engine', () => {
  assert.equal(PDF, '.pdf,application/pdf');
  assert.equal(IMG, 'image/*,.heic,.heif');
  assert.equal(lib(), PDFLib);
  const saved = globalThis.PDFLib;
  delete globalThis.PDFLib;
  try {
    assert.throws(() => lib(), { message: ENGINE_MISSING });
    return assert.rejects(loadPdf(asFile(five, 'a.pdf')), { message: ENGINE_MISSING });
  } finally {
    globalThis.PDFLib = saved;
  }
});

test('loadPdf refuses bad files with the two sentences', async () => {
  const truncated = five.slice(0, 60);
  const unreadable = { arrayBuffer: () => Promise.reject(new Error('NotReadableError')) };
  const cases = [
    ['empty', asFile(new Uint8Array(0), 'empty.pdf'), UNREADABLE],
    ['text', asFile(new TextEncoder().encode('hello, not a PDF'), 'a.pdf'), UNREADABLE],
    ['truncated', asFile(truncated, 'cut.pdf'), UNREADABLE],
    ['unreadable file', unreadable, UNREADABLE],
    // /Pages names an object the file lacks, which reads as null: no pages, as readers say.
    ['no page tree', asFile(await brokenPageTree(), 'broken.pdf'), NO_PAGES],
    ['password', asFile(encrypt(five), 'locked.pdf'), PASSWORD],
    ['permissions only', asFile(encrypt(five, { restrict: true }), 'noprint.pdf'), PASSWORD],
  ];
  for (const [what, file, message] of cases) await assert.rejects(loadPdf(file), { message }, what);
});

test('loadPdf leaves the document information alone', async () => {
  const doc = await PDFLib.PDFDocument.create();
  doc.addPage();
  doc.setProducer('Original producer');
  doc.setModificationDate(new Date('2001-02-03T04:05:06Z'));
  const loaded = await loadPdf(asFile(await doc.save(), 'a.pdf'));
  assert.equal(loaded.getProducer(), 'Original producer');
  assert.equal(loaded.getModificationDate().toISOString(), '2001-02-03T04:05:06.000Z');
});

test('pickPages copies the given pages in the given order, repeats included', async () => {
  const src = await loadPdf(asFile(five, 'five.pdf'));
  const doc = await pickPages(src, [4, 0, 0, 2]);
  const read = await readPdf(pdfBlob(await doc.save()));
  assert.deepEqual(read.sizes, ['105x205', '101x201', '101x201', '103x203']);
  assert.deepEqual(read.text, ['Doc page 5', 'Doc page 1', 'Doc page 1', 'Doc page 3']);
  assert.equal(pdfBlob(new Uint8Array(1)).type, 'application/pdf');
});

test('the pause settings change no byte of the saved file', async () => {
  assert.ok(LOAD_OPTIONS.parseSpeed > 100 && SAVE_OPTIONS.objectsPerTick > 50, 'pauses less often than the defaults');
  // Enough objects that the defaults pause many times while ours do not.
  const big = await makePdf(400, { own: { 7: 90 } });
  const stamp = (doc) => {
    doc.setCreationDate(new Date('2020-01-01T00:00:00Z'));
    doc.setModificationDate(new Date('2020-01-01T00:00:00Z'));
  };
  const jobs = {
    async rotate(load, save) {
      const doc = await PDFLib.PDFDocument.load(big, load);
      for (const p of doc.getPages()) p.setRotation(PDFLib.degrees(90));
      return save(doc);
    },
    async pick(load, save) {
      const src = await PDFLib.PDFDocument.load(big, load);
      const doc = await PDFLib.PDFDocument.create();
      for (const p of await doc.copyPages(src, [399, ...src.getPageIndices()])) doc.addPage(p);
      stamp(doc);
      return save(doc);
    },
  };
  for (const [name, job] of Object.entries(jobs)) {
    const defaults = await job({ updateMetadata: false }, (d) => d.save());
    const ours = await job(LOAD_OPTIONS, (d) => savePdf(d));
    assert.ok(Buffer.from(ours).equals(Buffer.from(defaults)), `${name}: same bytes`);
  }
});

test('the tools\' modules import one another one way, without a circle', async () => {
  const { readdirSync, readFileSync } = await import('node:fs');
  const dir = new URL('../../web/src/tools/', import.meta.url);
  const imports = new Map(readdirSync(dir).filter((f) => f.endsWith('.js')).map((f) => [f,
    [...readFileSync(new URL(f, dir), 'utf8').matchAll(/^(?:import|export)\b[^;]*?from '\.\/([\w.-]+\.js)'/gms)].map((m) => m[1])]));
  assert.ok(imports.get('pdf.js').includes('pdf-pages.js'), 'the module list is read');
  const state = new Map(); // file -> 1 while its imports are walked, 2 once done
  const walk = (file, path) => {
    if (state.get(file) === 2) return;
    assert.notEqual(state.get(file), 1, `a circle: ${[...path, file].join(' -> ')}`);
    state.set(file, 1);
    for (const next of imports.get(file) ?? []) walk(next, [...path, file]);
    state.set(file, 2);
  };
  for (const file of imports.keys()) walk(file, []);
});
