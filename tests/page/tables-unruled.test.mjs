// Small unruled tables cut the right way: a monospace receipt, codes beside
// their meanings at a tab, a statement under a line of balances, and a
// table under two columns whose cells fall in one column or the other.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { stubIo } from './analyse-node.mjs';
import { open } from '../../web/src/convert/pdf.js';
import { analyseOpened } from '../../web/src/convert/analyse.js';
import { RECEIPT, CODES, STATEMENT, UNDER } from '../fixtures/tables-unruled/content.mjs';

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
