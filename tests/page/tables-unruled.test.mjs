// Small unruled tables cut the right way: a monospace receipt, codes beside
// their meanings at a tab, a statement under a line of balances, and a
// table under two columns whose cells fall in one column or the other; and
// the unruled finder on hand-built lines: label and number columns, what is
// no table, merged columns, headings, continued rows, a large page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { stubIo } from './analyse-node.mjs';
import { open } from '../../web/src/convert/pdf.js';
import { analyseOpened } from '../../web/src/convert/analyse.js';
import { RECEIPT, CODES, STATEMENT, UNDER } from '../fixtures/tables-unruled/content.mjs';
import { detectTables } from '../../web/src/convert/tables.js';
import { segmentsOf } from '../../web/src/convert/segments.js';

const log = console.log;
console.log = (...a) => { if (!/^Warning: /.test(String(a[0]))) log(...a); };

const text = (runs) => runs.map((r) => r.text).join('');
async function blocks(name) {
  const bytes = readFileSync(new URL(`../fixtures/tables-unruled/${name}`, import.meta.url));
  const doc = await analyseOpened(await open(new File([bytes], 'f.pdf', { type: 'application/pdf' })), { pages: '', images: true, clean: true, imgdpi: 72 }, null, stubIo());
  return doc.pages.flatMap((p) => p.blocks);
}
const cells = (t) => t.rows.map((r) => r.map((c) => text(c)));
const tablesOf = (list) => list.filter((b) => b.type === 'table');

test('each row of a table keeps its cells side by side, and the lines round it stay text', async () => {
  const cases = [
    ['receipt-mono.pdf', [RECEIPT.header, ...RECEIPT.rows], [RECEIPT.title, RECEIPT.total, RECEIPT.after]],
    ['codes.pdf', CODES.rows, [CODES.title, CODES.after]],
    ['statement.pdf', [STATEMENT.header, ...STATEMENT.rows], [STATEMENT.title, STATEMENT.summary.join(' ')]],
  ];
  for (const [name, want, around] of cases) {
    const list = await blocks(name);
    const found = tablesOf(list);
    assert.equal(found.length, 1, name);
    assert.deepEqual(cells(found[0]), want, name);
    assert.deepEqual(list.filter((b) => b.runs).map((b) => text(b.runs).replace(/\s+/g, ' ')), around, name);
    // the numbers of the receipt are no headings
    assert.ok(list.every((b) => !/^h/.test(b.type) || b === list[0]), name);
  }
});

test('a borderless table under two columns keeps its columns, and the text below follows it', async () => {
  const list = await blocks('under-columns.pdf');
  const found = tablesOf(list);
  assert.equal(found.length, 1);
  assert.deepEqual(cells(found[0]), [UNDER.header, ...UNDER.rows]);
  const at = list.indexOf(found[0]);
  assert.deepEqual(list.slice(0, at).filter((b) => b.runs).map((b) => text(b.runs)), [UNDER.title, ...UNDER.paragraphs]);
  assert.deepEqual(list.slice(at + 1).map((b) => text(b.runs)), [UNDER.after]);
});

const cellTexts = (t) => t.rows.map((r) => r.map((c) => c.map((x) => x.text).join('')));
const item = (x, y, str, o = {}) => ({ x, y, w: o.w ?? str.length * 5, size: o.size ?? 10, str, b: !!o.b, i: false, family: 'Arial' });

/** Segments of lines of text pieces: [[x, text], ...] per line, 14 points apart. */
function lines(rows, o = {}) {
  const its = [];
  rows.forEach((row, k) => row.forEach(([x, t, b]) => its.push(item(x, 100 + k * (o.pitch ?? 14), t, { b }))));
  return segmentsOf(its, 0.8);
}

test('unruled: label and number columns', () => {
  // the numbers set flush right, as number columns are
  const [t, ...rest] = detectTables(lines([[[72, 'Apples'], [305, '12']], [[72, 'Pears'], [310, '7']], [[72, 'Plums'], [300, '103']]]));
  assert.equal(rest.length, 0);
  assert.deepEqual(cellTexts(t), [['Apples', '12'], ['Pears', '7'], ['Plums', '103']]);
  assert.deepEqual(t.align, ['left', 'right']);
  assert.deepEqual([t.cols, t.size, t.x0, t.x1, t.y0, t.y1], [[72, 300], 10, 72, 315, 89, 132]);
  assert.equal(t.header, false);
  assert.equal(t.ruled, undefined);
});

test('unruled: what is no table', () => {
  const prose = 'the words of a sentence here';
  const cases = [
    ['two lines of pairs', [[[72, 'Apples'], [300, '12']], [[72, 'Pears'], [300, '7']]]],
    ['two columns of running text', [0, 1, 2].map(() => [[72, prose], [320, prose]])],
    // and none in its last four lines either, where the five-line rule no longer holds
    ['three columns of longer text over five lines', [0, 1, 2, 3, 4].map(() => [[72, 'some longer words here'], [200, 'more longer words here'], [330, 'still more words here x']])],
    ['numbers only: too few words', [0, 1, 2].map(() => [[72, '1'], [300, '2']])],
  ];
  for (const [name, rows] of cases) assert.equal(detectTables(lines(rows)).length, 0, name);
  // lines further apart than 2.6 × size end the block
  assert.equal(detectTables(lines([[[72, 'Apples'], [300, '12']], [[72, 'Pears'], [300, '7']], [[72, 'Plums'], [300, '9']]], { pitch: 27 })).length, 0);
  assert.equal(detectTables(lines([[[72, 'Apples'], [300, '12']], [[72, 'Pears'], [300, '7']], [[72, 'Plums'], [300, '9']]], { pitch: 26 })).length, 1);
});

test('unruled: columns merge, headings centre, rows continue', () => {
  // a column used only by some lines beside one used only by the others: one column
  const merged = detectTables(lines([
    [[72, 'Name'], [200, 'aa'], [400, 'Total']],
    [[72, 'Ann'], [260, 'bb'], [400, '12']],
    [[72, 'Bob'], [200, 'cc'], [400, '13']],
  ]));
  assert.deepEqual(merged[0].cols, [72, 200, 400]);
  assert.deepEqual(cellTexts(merged[0])[1], ['Ann', 'bb', '12']);
  // a heading centred in the second column lands there; a header row of bold cells
  const head = detectTables(lines([
    [[72, 'Item', true], [330, 'Price', true]],
    [[72, 'Tea'], [300, 'Darjeeling first flush']],
    [[72, 'Rice'], [300, 'Basmati long grain']],
    [[72, 'Salt'], [300, 'Sea salt flakes']],
  ]))[0];
  assert.deepEqual(cellTexts(head)[0], ['Item', 'Price']);
  assert.equal(head.header, true);
  // a line whose first cell is empty continues the row above
  const wrap = detectTables(lines([
    [[72, 'Tea'], [300, 'green and']],
    [[300, 'black']],
    [[72, 'Rice'], [300, 'white']],
    [[72, 'Oats'], [300, 'rolled']],
  ]))[0];
  assert.deepEqual(cellTexts(wrap), [['Tea', 'green and black'], ['Rice', 'white'], ['Oats', 'rolled']]);
  // two one-piece lines in a row end the block, unless both start at a cell's left edge
  // (a cell wrapped over three lines)
  assert.equal(detectTables(lines([
    [[72, 'Tea'], [300, 'cup']], [[250, 'x']], [[250, 'y']], [[72, 'Rice'], [300, 'bowl']], [[72, 'Oats'], [300, 'dish']],
  ])).length, 0);
  // each wrapped line as full as the column allows: the next word did not fit
  const wrapped = detectTables(lines([
    [[72, 'Tea'], [300, 'large cup']], [[300, 'of green']], [[300, 'tea']], [[72, 'Rice'], [300, 'bowl']], [[72, 'Oats'], [300, 'dish']],
  ]));
  assert.deepEqual(cellTexts(wrapped[0]), [['Tea', 'large cup of green tea'], ['Rice', 'bowl'], ['Oats', 'dish']]);
});

test('unruled: a large page stays bounded', { timeout: 120000 }, () => {
  const rows = [];
  for (let k = 0; k < 600; k++) rows.push([[72, `Item ${k}`], [200, `value ${k}`], [330, String(k)]]);
  const found = detectTables(lines(rows, { pitch: 12 }));
  assert.equal(found.length, 1);
  assert.equal(found[0].rows.length, 600);
  assert.deepEqual(detectTables([]), []);
  assert.deepEqual(detectTables([{ y: NaN, x0: 0, x1: 1, size: 10, text: 'x', runs: [] }]), []);
});
