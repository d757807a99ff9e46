// Real files that earlier mends missed (tests/fixtures/shared-documents): a till
// receipt whose item names wrap round their numbers, and codes set beside their
// meanings at a tab in a typewriter face.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { analyseBytes } from './doc-words.mjs';
import { runsText } from '../../web/src/convert/text.js';

const log = console.log;
console.log = (...a) => { if (!/^Warning: /.test(String(a[0]))) log(...a); };

const doc = (name, o) => analyseBytes(readFileSync(new URL(`../fixtures/shared-documents/${name}`, import.meta.url)), o);
const cells = (t) => t.rows.map((r) => r.map((c) => runsText(c).replace(/\s+/g, ' ').trim()));

test('a receipt: one table, a row per item with its wrapped name whole, no heading but the shop', async () => {
  const blocks = (await doc('receipt-wrapped-items.pdf')).pages.flatMap((p) => p.blocks);
  const tables = blocks.filter((b) => b.type === 'table');
  assert.equal(tables.length, 1);
  assert.deepEqual(cells(tables[0]), [
    ['Item', 'Qty', 'Price', 'Total'],
    ['Oat milk 1L', '2', '1.45', '2.90'],
    ['Sourdough loaf', '1', '3.20', '3.20'],
    ['Free range eggs x6', '1', '2.65', '2.65'],
    ['Cheddar 400g', '1', '4.10', '4.10'],
    ['Apples Braeburn', '6', '0.35', '2.10'],
    ['Dish soap', '1', '1.99', '1.99'],
  ]);
  const headings = blocks.filter((b) => /^h/.test(b.type)).map((b) => runsText(b.runs));
  assert.deepEqual(headings, ['GREENLEAF GROCERS']);
});

test('a code list at a tab: each code on one line with its meaning', async () => {
  const d = await doc('code-list-at-a-tab.pdf', { pages: '16-22' });
  // every entry as [code, meaning]: a table row, or a paragraph whose code a tab or a space sets off
  const entries = [];
  const loose = [];
  for (const b of d.pages.flatMap((p) => p.blocks)) {
    if (b.type === 'table') for (const [code, meaning] of cells(b)) entries.push([code, meaning]);
    else if (b.size === 11) {
      const t = runsText(b.runs);
      if (/\n/.test(t.trim())) loose.push(t);
      else entries.push(t.trim().split(/\s+/).slice(0, 1).concat(t.trim().replace(/^\S+\s+/, '').replace(/\s+/g, ' ')));
    }
  }
  assert.deepEqual(loose, [], 'no paragraph holds several lines of the list');
  const meaning = new Map(entries);
  for (const [code, want] of [
    ['a_g', 'mean Gregorian year (time)'],
    ['%', 'percent (fraction)'],
    ['.', 'multiplication'],
    ['beth-U', 'Bethesda unit (biologic activity of factor VIII inhibitor)'],
    ['cd', 'candela (luminous intensity)'],
    ['Cel', 'degree Celsius (temperature)'],
    ['hp_C', 'homeopathic potency of centesimal series (homeopathic potency)'],
    ['MET', 'metabolic equivalent (metabolic cost of physical activity)'],
    ['qt', 'quart, U.S. (fluid volume)'],
    ['yd_us', 'yard, U.S. (length)'],
    ['Ti', 'tebi (2^40)'],
    ['kg.m/s2', 'Newtons (N)'],
  ]) assert.equal(meaning.get(code), want, code);
  assert.ok(entries.length > 290, `${entries.length} entries`);
  for (const [code, m] of entries) assert.ok(code && m, `${code}: ${m}`);
});
