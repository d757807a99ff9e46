// Split, reorder and merge carry nothing that belongs only to pages left out (replies, fields,
// threads), and a kept page looks as it did: its hidden layers stay hidden and a form that the
// viewer draws still shows its values.
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { PDFLib, bytesOf, qpdfCheck } from '../fixtures/pagetools/util.mjs';
import { layeredPdf, tiedPdf, viewerDrawnForm } from '../fixtures/pagetools/dropped.mjs';
import { qdf, shownPages } from '../fixtures/pagetools/damaged.mjs';
import { runTool } from '../fixtures/pagetools/every-tool.mjs';

const { PDFName, PDFDict, PDFArray } = PDFLib;
const pdftotext = (bytes) => execFileSync('pdftotext', ['-', '-'], { input: bytes, encoding: 'utf8', stdio: ['pipe', 'pipe', 'ignore'] })
  .split('\f').map((s) => s.replace(/\s+/g, ' ').trim()).filter(Boolean);

/** Outputs that hold page 1 of a two-page source without page 2, one per tool. */
const KEEP_PAGE_1 = [
  ['split', { mode: 'ranges', ranges: '1' }],
  ['organize', { order: '1' }],
  ['organize', { remove: '2' }],
];
async function keptPage1(bytes) {
  const out = [];
  for (const [id, options] of KEEP_PAGE_1) {
    const [r] = await runTool(id, bytes, options);
    out.push([`${id} ${JSON.stringify(options)}`, await bytesOf(r.blob)]);
  }
  return out;
}

test('nothing of a dropped page\'s notes, fields or threads is in split and reorder output', async () => {
  const source = await tiedPdf();
  const secrets = ['Dropped note secret', 'Dropped author', '123-45-6789', 'Secret thread title'];
  for (const s of secrets) assert.ok(qdf(source).includes(s), `the source holds ${s}`);
  for (const [what, bytes] of await keptPage1(source)) {
    qpdfCheck(bytes);
    assert.equal(shownPages(bytes).length, 1, what);
    const text = qdf(bytes);
    for (const s of secrets) assert.ok(!text.includes(s), `${what}: ${s}`);
    // What belongs to page 1 stays: the reply (without /IRT), the field and its parent.
    const doc = await PDFLib.PDFDocument.load(bytes, { updateMetadata: false });
    const page = doc.getPage(0).node;
    const annots = page.lookup(PDFName.of('Annots'), PDFArray).asArray().map((r) => doc.context.lookup(r, PDFDict));
    const reply = annots.find((a) => a.get(PDFName.of('Subtype')) === PDFName.of('Text'));
    assert.equal(reply.lookup(PDFName.of('Contents')).decodeText(), 'Kept reply', what);
    assert.equal(reply.get(PDFName.of('IRT')), undefined, what);
    const widget = annots.find((a) => a.get(PDFName.of('Subtype')) === PDFName.of('Widget'));
    const field = widget.lookup(PDFName.of('Parent'), PDFDict);
    const person = field.lookup(PDFName.of('Parent'), PDFDict);
    assert.equal(person.lookup(PDFName.of('T')).decodeText(), 'person', what);
    assert.equal(person.lookup(PDFName.of('Kids'), PDFArray).size(), 1, `${what}: only the kept field is a child`);
    assert.equal(page.get(PDFName.of('B')), undefined, `${what}: no bead`);
    assert.deepEqual(pdftotext(bytes), ['Page one Kim Lee'], what);
  }
  // Merge keeps every page, and their notes and fields; threads are not carried.
  const [merged] = await runTool('merge', source);
  const text = qdf(await bytesOf(merged.blob));
  assert.ok(text.includes('Dropped note secret') && text.includes('123-45-6789'));
  assert.ok(!text.includes('Secret thread title') && !/\/Type \/Bead/.test(text), 'merge: no thread');
});

test('a layer that is off by default stays hidden; a layer no kept page uses is not carried', async () => {
  const source = await layeredPdf();
  assert.deepEqual(pdftotext(source), ['Visible text', 'Layer two text']);
  for (const [what, bytes] of await keptPage1(source)) {
    qpdfCheck(bytes);
    assert.deepEqual(pdftotext(bytes), ['Visible text'], what);
    const text = qdf(bytes);
    assert.ok(text.includes('Layer one') && !text.includes('Layer two'), what);
  }
  for (const [id, options, want] of [
    ['split', { mode: 'every' }, ['Visible text', 'Layer two text']],
    ['organize', { order: '2, 1' }, ['Layer two text', 'Visible text']],
    ['merge', {}, ['Visible text', 'Layer two text', 'Visible text', 'Layer two text']],
  ]) {
    const texts = [];
    for (const r of await runTool(id, source, options)) {
      const bytes = await bytesOf(r.blob);
      qpdfCheck(bytes);
      texts.push(...pdftotext(bytes));
    }
    assert.deepEqual(texts, want, id);
  }
});

/** Dark pixels that pdftoppm draws in the rectangle [x0, y0, x1, y1] (points) of page 1. */
function inkIn(bytes, [x0, y0, x1, y1]) {
  const dir = mkdtempSync(join(tmpdir(), 'pagetools-ink-'));
  try {
    writeFileSync(join(dir, 'in.pdf'), bytes);
    execFileSync('pdftoppm', ['-r', '72', '-gray', '-f', '1', '-l', '1', '-singlefile', join(dir, 'in.pdf'), join(dir, 'p')]);
    const pgm = readFileSync(join(dir, 'p.pgm'));
    const [, w, h, max] = /^P5\s+(\d+)\s+(\d+)\s+(\d+)\s/.exec(pgm.toString('latin1', 0, 40)).map(Number);
    const data = pgm.subarray(pgm.length - w * h);
    let ink = 0;
    for (let y = h - y1; y < h - y0; y++) for (let x = x0; x < x1; x++) if (data[y * w + x] < max / 2) ink++;
    return ink;
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

test('a form that the viewer draws still shows its values on the kept pages', async () => {
  const source = await viewerDrawnForm();
  const field = [72, 400, 400, 440];
  assert.ok(inkIn(source, field) > 50, 'the source shows its value');
  const outputs = [...await keptPage1(source)];
  const [merged] = await runTool('merge', source);
  outputs.push(['merge', await bytesOf(merged.blob)]);
  for (const [what, bytes] of outputs) {
    qpdfCheck(bytes);
    assert.ok(inkIn(bytes, field) > 50, `${what}: the value is drawn`);
    assert.match(pdftotext(bytes)[0], /Lisbon/, what);
    if (what !== 'merge') assert.ok(!qdf(bytes).includes('Secret code'), `${what}: page 2's field is not named`);
  }
});
