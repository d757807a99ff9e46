// `analyse` on PDFs made the way the page-analysis faults show
// (tests/fixtures/pages/make.mjs): scans with a stamped number, charts,
// text beside drawings, repeated body lines, running headers per chapter,
// turned pages, framed listings and floating pictures.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { stubIo } from './analyse-node.mjs';
import { open } from '../../web/src/convert/pdf.js';
import { analyseOpened } from '../../web/src/convert/analyse.js';
import { modelFaults } from '../../web/src/convert/model.js';
import { SCAN, BARS, WRAP, REPEAT, MANUAL, TURNED, FRAMED, FLOAT } from '../fixtures/pages/content.mjs';

const OPTS = { images: true, clean: true, imgdpi: 150, pages: '' };
const textOf = (b) => b.runs.map((r) => r.text).join('');
const blocks = (doc) => doc.pages.flatMap((p) => p.blocks);
const words = (s) => s.split(/\s+/).filter(Boolean);

export async function analyse3(name, o = {}) {
  const url = new URL(`../fixtures/pages/${name}`, import.meta.url);
  const file = new File([readFileSync(url)], name, { type: 'application/pdf' });
  const doc = await analyseOpened(await open(file), { ...OPTS, ...o }, null, stubIo());
  assert.deepEqual(modelFaults(doc), [], `${name}: a sound model`);
  return doc;
}

/** The words of `want` that are not found, in order, in the text of the blocks. */
function missing(list, want) {
  const got = words(list.filter((b) => b.runs).map(textOf).join(' '));
  const out = [];
  let at = 0;
  for (const w of words(want)) {
    const k = got.indexOf(w, at);
    if (k < 0) out.push(w);
    else at = k + 1;
  }
  return out;
}

test('a scan stamped with its page number stays one picture; a recognised text layer stays text', async () => {
  for (const images of [true, false]) {
    const doc = await analyse3('scans.pdf', { images });
    assert.deepEqual(doc.scanned, [1, 2]);
    for (const p of doc.pages) {
      assert.deepEqual(p.blocks.map((b) => [b.type, b.x0, b.y0, b.w, b.h]), [['img', 0, 0, 612, 792]], `page ${p.n}, images ${images}`);
    }
  }
  const ocr = await analyse3('ocr.pdf');
  assert.deepEqual(ocr.scanned, []);
  assert.equal(blocks(ocr).filter((b) => b.type === 'img').length, 0, 'under much text the picture is a background');
  assert.deepEqual(missing(ocr.pages[0].blocks, SCAN.ocr), []);
  // a few invisible words are a recognised text layer too: they stay text
  assert.deepEqual(ocr.pages[1].blocks.map(textOf), [SCAN.heading]);
});

test('a chart of bars standing apart is one picture; text wrapping beside a chart keeps its words', async () => {
  const bars = await analyse3('bars.pdf');
  const list = blocks(bars);
  const pics = list.filter((b) => b.type === 'img');
  assert.equal(pics.length, 1);
  const [pic] = pics;
  // every bar (x 120 to 376) and its label row lie in the picture
  assert.ok(pic.x0 <= 120 && pic.x0 + pic.w >= 376, JSON.stringify(pic));
  assert.deepEqual(missing(list, `${BARS.heading} ${BARS.before} ${BARS.after}`), []);
  assert.ok(!list.some((b) => b.runs && BARS.labels.some((l) => textOf(b).includes(l))), 'the labels are part of the picture');
  assert.deepEqual(list.map((b) => b.type), ['h1', 'p', 'img', 'p']);

  const wrap = await analyse3('wrap.pdf');
  const wl = blocks(wrap);
  assert.deepEqual(missing(wl, `${WRAP.heading} ${WRAP.text}`), []);
  const [chart] = wl.filter((b) => b.type === 'img');
  assert.ok(chart.x0 + chart.w < 290, 'the picture stops before the text');
});

test('body lines repeating near the edges of a short document stay', async () => {
  const doc = await analyse3('repeat.pdf');
  const pageText = doc.pages.map((p) => p.blocks.map(textOf).join(' '));
  assert.deepEqual(pageText.map((t) => t.startsWith(REPEAT.top)), [true, true, false]);
  assert.deepEqual(pageText.map((t) => t.endsWith(REPEAT.bottom)), [true, false, true]);
  REPEAT.pages.forEach((lines, k) => {
    const want = lines.slice(1, -1).join(' ');
    assert.deepEqual(missing(doc.pages[k].blocks, want), [], `page ${k + 1}`);
  });
});

test('a manual whose headers change with the chapter, left and right: every header and footer goes', async () => {
  const doc = await analyse3('manual.pdf');
  assert.equal(doc.total, 20);
  const list = blocks(doc);
  const chapters = MANUAL.chapters.map((c) => c.title);
  const sections = MANUAL.chapters.flatMap((c) => c.sections.map((s) => s.title));
  assert.deepEqual(list.filter((b) => b.type === 'h1').map(textOf), chapters);
  // each title once, as its heading; no header, no page number left anywhere
  const titles = new Set([...chapters, ...sections]);
  const paras = list.filter((b) => b.type === 'p').map(textOf);
  assert.deepEqual(paras.filter((t) => titles.has(t.trim())), []);
  assert.deepEqual(paras.filter((t) => /^Page \d+ of 20$/.test(t.trim())), []);
  const text = MANUAL.chapters.flatMap((c) => c.sections.flatMap((s) => s.paragraphs)).join(' ');
  assert.deepEqual(missing(list, text), []);
});

test('pages drawn turned and shown upright by /Rotate 90 and 270 read as upright pages', async () => {
  const doc = await analyse3('turned.pdf');
  assert.deepEqual([doc.width, doc.height], [792, 612]);
  for (const p of doc.pages) {
    const kinds = p.blocks.map((b) => b.type);
    assert.deepEqual(kinds.slice(0, 4), ['h1', 'p', 'table', 'p'], `page ${p.n}`);
    assert.equal(textOf(p.blocks[0]), TURNED.heading);
    assert.deepEqual(missing(p.blocks, `${TURNED.text} ${TURNED.after}`), []);
    const table = p.blocks[2];
    assert.equal(table.ruled, true);
    assert.deepEqual(table.rows.map((r) => r.map((c) => c.map((x) => x.text).join('').trim())), TURNED.table);
    // the header and the page number are dropped as on any page
    const all = p.blocks.filter((b) => b.runs).map(textOf).join(' ');
    assert.ok(!all.includes(TURNED.header) && !/Page \d of 4/.test(all), `page ${p.n}: ${all.slice(0, 80)}`);
    // the chart drawn on the 270 pages is a picture
    assert.equal(kinds.filter((k) => k === 'img').length, p.n > 2 ? 1 : 0);
  }
});

test('terminal sessions in a frame stay text', async () => {
  const doc = await analyse3('framed.pdf');
  const list = blocks(doc);
  assert.equal(list.filter((b) => b.type === 'img').length, 0);
  const want = [FRAMED.before, ...FRAMED.listing, FRAMED.after, ...FRAMED.listing2, FRAMED.end].join(' ');
  assert.deepEqual(missing(list, want), []);
});

test('a picture floating beside the middle of its paragraph leaves the paragraph whole', async () => {
  const doc = await analyse3('float.pdf');
  const list = blocks(doc);
  assert.deepEqual(list.map((b) => [b.type, b.float || '']), [['h1', ''], ['img', 'left'], ['p', ''], ['p', '']]);
  assert.equal(textOf(list[2]).replace(/\s+/g, ' '), FLOAT.text);
  assert.equal(textOf(list[3]).replace(/\s+/g, ' '), FLOAT.after);
});
