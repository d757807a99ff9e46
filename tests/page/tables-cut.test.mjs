// Real tables cut the right way (tests/fixtures/tables-cut): a ConTeXt table with
// rules at its top, its bottom and under its header, its caption set under it; and
// rows whose first cell wraps round the cells beside it, on hand-built lines.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { analyseBytes } from './doc-words.mjs';
import { runsText } from '../../web/src/convert/text.js';

const log = console.log;
console.log = (...a) => { if (!/^Warning: /.test(String(a[0]))) log(...a); };

test('a caption under a table is none of its rows, and the columns stay apart', async () => {
  const doc = await analyseBytes(readFileSync(new URL('../fixtures/tables-cut/tides.pdf', import.meta.url)));
  const blocks = doc.pages.flatMap((p) => p.blocks);
  const tables = blocks.filter((b) => b.type === 'table');
  assert.equal(tables.length, 1);
  assert.deepEqual(tables[0].rows.map((r) => r.map((c) => runsText(c).trim())), [
    ['Constituent', 'Amplitude (m)', 'Phase (deg)'],
    ['M2', '1.12', '312'], ['S2', '0.38', '345'], ['N2', '0.22', '291'], ['K1', '0.09', '104'], ['O1', '0.07', '352'],
  ]);
  const after = blocks.slice(blocks.indexOf(tables[0]) + 1).map((b) => (b.runs ? runsText(b.runs) : '')).join(' ');
  assert.match(after.replace(/\s+/g, ' '), /^Table 1 Tidal constituents at the harbour gauge\./);
});

test('a first cell that wraps round the cells beside it makes one row', async () => {
  const { seg } = await import('./analyse-node.mjs');
  const { detectTables } = await import('../../web/src/convert/tables.js');
  // [baseline, [x0, text]...]: names wrap onto two lines, their numbers set between them
  const lines = [
    [100, [72, 'Item'], [200, 'Qty'], [260, 'Price']],
    [116, [72, 'Tea'], [200, '2'], [260, '1.45']],
    [132, [72, 'Sourdough']], [139, [200, '1'], [260, '3.20']], [146, [72, 'loaf']],
    [162, [72, 'Free range']], [169, [200, '1'], [260, '2.65']], [176, [72, 'eggs x6']],
    [192, [72, 'Jam'], [200, '3'], [260, '2.10']],
  ];
  const segs = lines.flatMap(([y, ...pieces]) => pieces.map(([x, t]) => seg(t, x, y)));
  const found = detectTables(segs);
  assert.equal(found.length, 1);
  assert.deepEqual(found[0].rows.map((r) => r.map((c) => runsText(c).trim())), [
    ['Item', 'Qty', 'Price'], ['Tea', '2', '1.45'], ['Sourdough loaf', '1', '3.20'], ['Free range eggs x6', '1', '2.65'], ['Jam', '3', '2.10'],
  ]);
});
