// Real tables cut the right way (tests/fixtures/tables-cut): a ConTeXt table with
// rules at its top, its bottom and under its header, its caption set under it.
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
