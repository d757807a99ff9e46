// Page trees as viewers read them: damaged trees give every page qpdf finds, with its text, in
// every tool; a page listed twice is two pages; a catalog without a page tree has no pages.
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { PDFLib, bytesOf, qpdfCheck } from '../fixtures/pagetools/util.mjs';
import { DAMAGED_TREES, THREE, damagedTree, mutoolPages, npages, shownPages } from '../fixtures/pagetools/damaged.mjs';
import { docObjects, writePdf } from '../fixtures/pagetools/rawpdf.mjs';
import { TOOLS, runTool } from '../fixtures/pagetools/every-tool.mjs';
import { NO_PAGES } from '../../web/src/tools/pdf-pages.js';

const pdftotext = (bytes) => execFileSync('pdftotext', ['-', '-'], { input: bytes, encoding: 'utf8', stdio: ['pipe', 'pipe', 'ignore'] })
  .split('\f').map((s) => s.replace(/\s+/g, ' ').trim()).filter(Boolean);
// What a tool adds to a page's text: a number or the watermark.
const bare = (t) => t.replace(/^WATERMARK | (\d+|WATERMARK)$/g, '');
const LETTER = [0, 0, 612, 792];

/** Page texts and page count of every output of a tool, each output checked by qpdf. */
async function read(id, bytes, options) {
  const texts = [];
  const outs = [];
  for (const r of await runTool(id, bytes, options)) {
    const out = await bytesOf(r.blob);
    qpdfCheck(out);
    const pages = shownPages(out);
    assert.equal(new Set(pages).size, pages.length, `${id}: a page object of its own for each page`);
    assert.equal(npages(out), pages.length, `${id}: /Count says how many pages there are`);
    texts.push(...pdftotext(out));
    outs.push(out);
  }
  return { texts, outs };
}

test('damaged page trees give every page viewers show, with its text, in every tool', async (t) => {
  for (const [what, edit] of DAMAGED_TREES) {
    await t.test(what, async () => {
      const bytes = damagedTree(edit);
      const want = pdftotext(bytes);
      // qpdf counts the pages poppler shows, except where /Count is wrong (qpdf believes it).
      if (what !== 'a wrong /Count') assert.equal(npages(bytes), want.length);
      for (const id of Object.keys(TOOLS)) {
        const { texts } = await read(id, bytes);
        assert.deepEqual(texts.map(bare), id === 'merge' ? [...want, ...want] : want, id);
      }
      // Every page has a media box; a missing one is US Letter.
      const [out] = (await read('metadata', bytes)).outs;
      const doc = await PDFLib.PDFDocument.load(out, { updateMetadata: false });
      for (const page of doc.getPages()) assert.deepEqual(page.node.MediaBox().asArray().map((n) => n.asNumber()), LETTER);
    });
  }
});

test('a page listed twice is two pages in every tool', async () => {
  const bytes = damagedTree(DAMAGED_TREES.find(([w]) => w === 'page 1 listed twice')[1]);
  assert.equal(npages(bytes), 4);
  const { outs: [numbered] } = await read('numbers', bytes, { format: 'of' });
  assert.deepEqual(mutoolPages(numbered), ['One Page 1 of 4', 'Two Page 2 of 4', 'One Page 3 of 4', 'Three Page 4 of 4']);
  const [rotated] = await runTool('rotate', bytes, { pages: '1' });
  assert.equal(rotated.note, '1 page rotated');
  const doc = await PDFLib.PDFDocument.load(await bytesOf(rotated.blob), { updateMetadata: false });
  assert.deepEqual(doc.getPages().map((p) => p.getRotation().angle), [90, 0, 0, 0]);
  const parts = await runTool('split', bytes);
  assert.deepEqual(parts.map((r) => r.name), ['doc-p1.pdf', 'doc-p2.pdf', 'doc-p3.pdf', 'doc-p4.pdf']);
  const { texts } = await read('organize', bytes, { order: '3, 1' });
  assert.deepEqual(texts, ['One', 'One']);
});

test('a catalog without a page tree: "This PDF has no pages." from every tool', async () => {
  const objects = docObjects(THREE);
  objects.set(1, '<< /Type /Catalog >>');
  const bytes = writePdf(objects).bytes;
  assert.equal(npages(bytes), 0);
  for (const id of Object.keys(TOOLS)) await assert.rejects(runTool(id, bytes), { message: NO_PAGES }, id);
});

test('a tree that needs no mending is saved as it was', async () => {
  const bytes = writePdf(docObjects(THREE)).bytes;
  const [out] = await runTool('metadata', bytes);
  const doc = await PDFLib.PDFDocument.load(await bytesOf(out.blob), { updateMetadata: false });
  const tree = doc.catalog.Pages();
  assert.deepEqual(tree.entries().map(([k, v]) => `${k} ${v}`), ['/Type /Pages', '/Kids [ 4 0 R 6 0 R 8 0 R ]', '/Count 3']);
});
