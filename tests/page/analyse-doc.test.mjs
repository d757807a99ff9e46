// The driver's steps that need no PDF: finishing the Doc and its body size,
// margins, main font, table membership, scans, and the tables that are prose
// or lists.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { margins, mainFont, finishDoc } from '../../web/src/convert/analyse-doc.js';
import { inTable, pageContent, findTables } from '../../web/src/convert/analyse-page.js';
import { tableRefusal } from '../../web/src/convert/tables-lookalike.js';
import { modelFaults } from '../../web/src/convert/model.js';
import { seg, picture, run, column } from './analyse-node.mjs';

const H = 792;
const W = 612;
const body = (k) => seg(`Body text of page ${k} that carries the most characters of all`, 72, 300, { x1: 540 });
const page = (n, segs, extra = {}) => ({ n, width: W, height: H, segs, pics: [], scanned: false, blocks: [], ...extra });

test('finishDoc: clean off keeps everything; the body size counts what is left', () => {
  const make = () => [1, 2, 3].map((k) => page(k, [seg('Running head', 72, 40, { x1: 150, size: 9 }), body(k), seg(`${k}`, 300, 760, { size: 9 })]));
  const kept3 = finishDoc(make(), { clean: false });
  assert.equal(kept3.pages[0].segs.length, 3);
  const clean = finishDoc(make(), { clean: true });
  assert.equal(clean.pages[0].segs.length, 1);
  assert.equal(clean.body, 10);
  assert.deepEqual(modelFaults(clean), []);
});

test('a document without pages', () => {
  const doc = finishDoc([], { clean: true });
  assert.deepEqual(
    { ...doc, pages: doc.pages.length },
    { pages: 0, body: 11, margin: 72, marginTop: 72, marginBottom: 72, width: 612, height: 792, mainFont: 'Calibri', scanned: [], total: 0 },
  );
});

test('margins are clamped into their ranges', () => {
  const cases = [
    { x0: 20, top: 50, bottom: 700, want: { margin: 30, marginTop: 46, marginBottom: 72 } },
    { x0: 150, top: 10, bottom: 780, want: { margin: 108, marginTop: 24, marginBottom: 24 } },
    { x0: 72, top: 100, bottom: 740, want: { margin: 72, marginTop: 72, marginBottom: 48 } },
  ];
  for (const c of cases) {
    // top = y − size; bottom = y + 0.3 × size (size 10)
    const pages = [page(1, [seg('top line', c.x0, c.top + 10), seg('bottom line', 200, c.bottom - 3)])];
    assert.deepEqual(margins(pages), c.want, JSON.stringify(c));
  }
  // Pictures count for top and bottom; tables do not; the bottom uses the first page's height.
  const pages = [
    page(1, [seg('text', 90, 300)], { pics: [picture(72, 40, 100, 100), { type: 'table', x0: 10, x1: 600, y0: 5, y1: 790 }] }),
    page(2, [], { height: 1000, pics: [picture(72, 700, 100, 80)] }),
  ];
  assert.deepEqual(margins(pages), { margin: 90, marginTop: 36, marginBottom: 24 });
  assert.deepEqual(margins([page(1, [])]), { margin: 72, marginTop: 72, marginBottom: 72 });
});

test('main font: most characters in paragraph runs, first met on ties, table cells not counted', () => {
  const para = (runs) => ({ type: 'p', runs, align: 'left' });
  const tbl = { type: 'table', rows: [[[run('x'.repeat(500), { family: 'Courier New' })]]] };
  const pages = [
    { blocks: [para([run('abcd', { family: 'Georgia' }), run('abcd', { family: 'Arial' })]), tbl] },
    { blocks: [{ type: 'img' }, para([run('ab', { family: 'Arial' }), run('ab', { family: 'Georgia' })])] },
  ];
  assert.equal(mainFont(pages), 'Georgia');
  pages[1].blocks.push(para([run('z', { family: 'Arial' })]));
  assert.equal(mainFont(pages), 'Arial');
  assert.equal(mainFont([{ blocks: [tbl] }]), 'Calibri');
});

test('a segment lies in a table by its baseline and centre', () => {
  const t = { x0: 100, x1: 300, y0: 100, y1: 200 };
  const cases = [
    { s: seg('in', 150, 150, { x1: 200 }), in: true },
    { s: seg('baseline on the top edge', 150, 100, { x1: 200 }), in: false },
    { s: seg('just below the bottom', 150, 204.9, { x1: 200 }), in: true },
    { s: seg('half a size below', 150, 205, { x1: 200 }), in: false },
    { s: seg('centre 1.5 left of the edge', 90, 150, { x1: 107 }), in: true },
    { s: seg('centre exactly 2 left', 90, 150, { x1: 106 }), in: false },
  ];
  for (const c of cases) assert.equal(inTable(c.s, t), c.in, c.s.text);
});

test('pageContent: scans, sideways text, claimed items, images off', () => {
  const g = { images: [{ x0: 72, y0: 72, x1: 300, y1: 300 }], paths: [], hLines: [], vLines: [] };
  const vp = { width: W, height: H };
  const item = (str, x, y) => ({ x, y, w: 6 * str.length, size: 10, str, b: false, i: false, family: 'Arial' });
  const side = { item: item('Axis title', 0, 0), x0: 40, y0: 300, x1: 50, y1: 360, text: 'Axis title' };
  const cases = [
    { name: 'no items at all', items: [], sideways: [], scanned: true },
    { name: 'only blank items', items: [item('   ', 72, 100)], sideways: [], scanned: true },
    { name: 'only sideways text', items: [], sideways: [side], scanned: false, segs: ['Axis title'] },
    { name: 'text claimed by a grid', items: [{ ...item('Cell', 80, 100), inTable: {} }], grids: [{ type: 'table', x0: 70, x1: 200, y0: 80, y1: 120 }], sideways: [], scanned: false, segs: [] },
  ];
  const blank = { images: [], paths: [], hLines: [], vLines: [] };
  const shape = { ...blank, paths: [{ x0: 72, y0: 72, x1: 300, y1: 300, n: 1, c: 0 }] };
  cases.push(
    { name: 'nothing drawn: an empty page, no scan', items: [], sideways: [], graphics: blank, scanned: false, segs: [] },
    { name: 'only blank items, nothing drawn', items: [item('   ', 72, 100)], sideways: [], graphics: blank, scanned: false },
    { name: 'no text over a drawing', items: [], sideways: [], graphics: shape, scanned: true },
  );
  for (const c of cases) {
    const r = pageContent({ items: c.items, sideways: c.sideways, graphics: c.graphics || g, grids: c.grids || [], viewport: vp }, { images: false });
    assert.equal(r.scanned, c.scanned, c.name);
    assert.deepEqual(r.rects, [], `${c.name}: nothing to crop with pictures off`);
    if (c.segs) assert.deepEqual(r.segs.map((s) => s.text), c.segs, c.name);
  }
  const withPics = pageContent({ items: [item('Some words', 72, 400)], sideways: [], graphics: g, grids: [], viewport: vp }, { images: true });
  assert.deepEqual(withPics.rects, g.images);
  // A sideways item becomes a segment whose baseline is its box's lower edge.
  const turned = pageContent({ items: [], sideways: [side], graphics: g, grids: [], viewport: vp }, { images: false }).segs[0];
  assert.deepEqual([turned.x0, turned.y], [40, 360]);
  // tables: false switches every table off, grids included.
  const off = pageContent({ items: [item('Cell', 80, 100)], sideways: [], graphics: g, grids: [], viewport: vp }, { tables: false });
  assert.deepEqual(off.tables, []);
});

test('found tables that are prose or lists are left to the text', () => {
  const cell = (t) => [run(t)];
  const tableOf = (rows) => ({ type: 'table', rows: rows.map((r) => r.map(cell)), cols: rows[0].map((_, k) => 72 + 100 * k), x0: 72, x1: 540, y0: 0, y1: 100 });
  const prose = tableOf([['the first line of a column', 'the first line of the other'], ['more running text here', 'and more running text too'], ['a third line of text', 'a third line over there']]);
  const data = tableOf([['North', '1,200'], ['South', '980'], ['West', '1,450']]);
  const bullets = tableOf([['\u2022', 'Sales grew.'], ['\u2022', 'Offices opened.'], ['\u2022', 'Costs flat.']]);
  const numbers = tableOf([['1.', 'Hire.'], ['2.', 'Open.'], ['3.', 'Review.']]);
  const mixed = tableOf([['1.', 'Hire.'], ['Total', '3'], ['3.', 'Review.']]);
  const refused = (t) => (tableRefusal(t) || { refusedBy: null }).refusedBy;
  assert.deepEqual([prose, data, bullets, numbers, mixed].map(refused), ['prose-cells', null, 'list-markers', 'list-markers', null]);
  // (Justified columns split into single words are checked on the article fixture.)
  // A table of label and number pairs is found.
  const pairs = column(72, 200, 100, 4).flatMap((s, k) => [seg(`Item ${k}`, 72, s.y, { x1: 120 }), seg(`${k * 100 + 5}`, 300, s.y, { x1: 320 })]);
  assert.equal(findTables(pairs, []).length, 1);
});
