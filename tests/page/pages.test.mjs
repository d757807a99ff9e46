// `analyse` on PDFs made the way the page-analysis faults show
// (tests/fixtures/pages/make.mjs): scans with a stamped number, charts,
// text beside drawings, repeated body lines, running headers per chapter,
// turned pages, framed listings and floating pictures; and the figure rules
// behind them on hand-built inputs: rows of bars, frames around text, labels
// and running text beside a drawing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { stubIo, seg } from './analyse-node.mjs';
import { open } from '../../web/src/convert/pdf.js';
import { analyseOpened } from '../../web/src/convert/analyse.js';
import { modelFaults } from '../../web/src/convert/model.js';
import { SCAN, BARS, WRAP, REPEAT, MANUAL, TURNED, FRAMED, FLOAT } from '../fixtures/pages/content.mjs';
import { figures } from '../../web/src/convert/graphics.js';

const OPTS = { images: true, clean: true, imgdpi: 150, pages: '' };
const textOf = (b) => b.runs.map((r) => r.text).join('');
const blocks = (doc) => doc.pages.flatMap((p) => p.blocks);
const words = (s) => s.split(/\s+/).filter(Boolean);

async function analysePage(name, o = {}) {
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
    const doc = await analysePage('scans.pdf', { images });
    assert.deepEqual(doc.scanned, [1, 2]);
    for (const p of doc.pages) {
      assert.deepEqual(p.blocks.map((b) => [b.type, b.x0, b.y0, b.w, b.h]), [['img', 0, 0, 612, 792]], `page ${p.n}, images ${images}`);
    }
  }
  const ocr = await analysePage('ocr.pdf');
  assert.deepEqual(ocr.scanned, []);
  assert.equal(blocks(ocr).filter((b) => b.type === 'img').length, 0, 'under much text the picture is a background');
  assert.deepEqual(missing(ocr.pages[0].blocks, SCAN.ocr), []);
  // a few invisible words are a recognised text layer too: they stay text
  assert.deepEqual(ocr.pages[1].blocks.map(textOf), [SCAN.heading]);
});

test('a chart of bars standing apart is one picture; text wrapping beside a chart keeps its words', async () => {
  const bars = await analysePage('bars.pdf');
  const list = blocks(bars);
  const pics = list.filter((b) => b.type === 'img');
  assert.equal(pics.length, 1);
  const [pic] = pics;
  // every bar (x 120 to 376) and its label row lie in the picture
  assert.ok(pic.x0 <= 120 && pic.x0 + pic.w >= 376, JSON.stringify(pic));
  assert.deepEqual(missing(list, `${BARS.heading} ${BARS.before} ${BARS.after}`), []);
  assert.ok(!list.some((b) => b.runs && BARS.labels.some((l) => textOf(b).includes(l))), 'the labels are part of the picture');
  assert.deepEqual(list.map((b) => b.type), ['h1', 'p', 'img', 'p']);

  const wrap = await analysePage('wrap.pdf');
  const wl = blocks(wrap);
  assert.deepEqual(missing(wl, `${WRAP.heading} ${WRAP.text}`), []);
  const [chart] = wl.filter((b) => b.type === 'img');
  assert.ok(chart.x0 + chart.w < 290, 'the picture stops before the text');
});

test('body lines repeating near the edges of a short document stay', async () => {
  const doc = await analysePage('repeat.pdf');
  const pageText = doc.pages.map((p) => p.blocks.map(textOf).join(' '));
  assert.deepEqual(pageText.map((t) => t.startsWith(REPEAT.top)), [true, true, false]);
  assert.deepEqual(pageText.map((t) => t.endsWith(REPEAT.bottom)), [true, false, true]);
  REPEAT.pages.forEach((lines, k) => {
    const want = lines.slice(1, -1).join(' ');
    assert.deepEqual(missing(doc.pages[k].blocks, want), [], `page ${k + 1}`);
  });
});

test('a manual whose headers change with the chapter, left and right: every header and footer goes', async () => {
  const doc = await analysePage('manual.pdf');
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
  const doc = await analysePage('turned.pdf');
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
  const doc = await analysePage('framed.pdf');
  const list = blocks(doc);
  assert.equal(list.filter((b) => b.type === 'img').length, 0);
  const want = [FRAMED.before, ...FRAMED.listing, FRAMED.after, ...FRAMED.listing2, FRAMED.end].join(' ');
  assert.deepEqual(missing(list, want), []);
});

test('a picture floating beside the middle of its paragraph leaves the paragraph whole', async () => {
  const doc = await analysePage('float.pdf');
  const list = blocks(doc);
  assert.deepEqual(list.map((b) => [b.type, b.float || '']), [['h1', ''], ['img', 'left'], ['p', ''], ['p', '']]);
  assert.equal(textOf(list[2]).replace(/\s+/g, ' '), FLOAT.text);
  assert.equal(textOf(list[3]).replace(/\s+/g, ' '), FLOAT.after);
});

const VP = { width: 612, height: 792 };
const shape = (x0, y0, x1, y1, c = 0) => ({ x0, y0, x1, y1, n: 1, c });
const fig = (paths, segs = []) => figures(paths, segs, VP, 10, [], []);

test('figures: rows of bars standing apart on one foot line', () => {
  // k bars of width w, `gap` apart, standing on y = 300 (heights vary)
  const up = (k, w, gap, foot = () => 300) => Array.from({ length: k }, (_, i) => shape(100 + i * (w + gap), 300 - 30 - 13 * (i % 4), 100 + i * (w + gap) + w, foot(i)));
  const across = (k) => Array.from({ length: k }, (_, i) => shape(100, 100 + i * 30, 160 + 17 * (i % 3), 114 + i * 30));
  const cases = [
    ['six bars 16 apart', up(6, 30, 16), 1],
    ['five bars 40 apart (under three widths)', up(5, 20, 40), 1],
    ['horizontal bars from one left edge, 16 apart', across(6), 1],
    ['four bars apart: too few, as for bars that touch', up(4, 30, 16), 0],
    ['bars further apart than three widths', up(6, 10, 40), 0],
    ['no shared foot line', up(6, 30, 16, (i) => 300 + 5 * i), 0],
    ['widths that differ', up(6, 30, 16).map((s, i) => (i % 2 ? { ...s, x1: s.x0 + 18 } : s)), 0],
    ['a row of equal boxes (cells, buttons)', up(6, 30, 16).map((s) => ({ ...s, y0: 250 })), 0],
  ];
  for (const [name, paths, n] of cases) assert.equal(fig(paths).length, n, name);
  // the figure holds every bar
  const [f] = fig(up(6, 30, 16));
  assert.ok(f.x0 <= 100 && f.x1 >= 100 + 5 * 46 + 30);
});

test('figures: a frame around more than a few words is text; a drawing inside a frame is not', () => {
  const frame = (x0, y0, x1, y1) => [
    shape(x0, y0, x1, y0 + 0.6), shape(x0, y1 - 0.6, x1, y1), shape(x0, y0, x0 + 0.6, y1), shape(x1 - 0.6, y0, x1, y1),
    shape(x0 + 4, y1, x1 + 3, y1 + 3), shape(x1, y0 + 4, x1 + 3, y1 + 3), // a shadow
  ];
  const listing = ['$ make check', 'cc -O2 -c tide.c', 'ok 1 - levels'].map((t, k) => seg(t, 80, 220 + 12 * k, { size: 9 }));
  const rounded = [shape(72, 200, 540, 280, 4)];
  const bars = Array.from({ length: 5 }, (_, i) => shape(100 + i * 14, 215, 110 + i * 14, 270));
  const cases = [
    ['a shadowed box around a listing', frame(72, 200, 540, 270), listing, 0],
    ['a rounded frame around a listing', rounded, listing, 0],
    ['the same box around one word', frame(72, 200, 540, 270), [seg('Note', 80, 230)], 1],
    ['bars inside a frame', [...frame(72, 200, 540, 280), ...bars], listing, 1],
  ];
  for (const [name, paths, segs, n] of cases) assert.equal(fig(paths, segs).length, n, name);
});

test('figures: short labels are pulled in, lines of running text beside the drawing are not', () => {
  const bars = Array.from({ length: 5 }, (_, i) => shape(100 + i * 14, 200, 110 + i * 14, 260));
  // loose justified lines 10 points right of the bars: one piece per word
  const line = (y) => ['gentle', 'harbour', 'morning', 'breeze', 'cargo'].map((w, j) => seg(w, 176 + 48 * j, y, { x1: 176 + 48 * j + 36 }));
  const prose = [200, 213, 226, 239].flatMap(line);
  const [f] = fig(bars, [...prose, seg('Tonnes', 100, 275)]);
  assert.ok(f.x1 < 176, 'the words beside stay out');
  assert.ok(f.y1 >= 275, 'the axis label below is in');
  // a legend of short entries stacked beside the bars is pulled in
  const legend = ['North', 'South', 'East'].map((t, k) => seg(t, 176, 210 + 12 * k, { x1: 200 }));
  assert.ok(fig(bars, legend)[0].x1 >= 200);
});
