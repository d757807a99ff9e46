// Running text whose word gaps line up by chance is no table: justified
// narrow columns, columns out of step, numbered displayed equations.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { stubIo } from './analyse-node.mjs';
import { open } from '../../web/src/convert/pdf.js';
import { analyseOpened } from '../../web/src/convert/analyse.js';

const log = console.log;
console.log = (...a) => { if (!/^Warning: /.test(String(a[0]))) log(...a); };

const text = (runs) => runs.map((r) => r.text).join('');
async function blocks(name) {
  const bytes = readFileSync(new URL(`../fixtures/${name}`, import.meta.url));
  const doc = await analyseOpened(await open(new File([bytes], 'f.pdf', { type: 'application/pdf' })), { pages: '', images: true, clean: true, imgdpi: 72 }, null, stubIo());
  return doc.pages.flatMap((p) => p.blocks);
}
const said = (list) => list.filter((b) => b.runs).map((b) => text(b.runs)).join(' ').replace(/\s+/g, ' ');

test('running text makes no unruled table', async () => {
  for (const name of ['tables-running-text/newsletter.pdf', 'tables-running-text/beside.pdf', 'tables-running-text/equations.pdf', 'text-kept/section-table.pdf']) {
    const found = (await blocks(name)).filter((b) => b.type === 'table' && !b.ruled);
    assert.deepEqual(found.map((t) => t.rows.map((r) => r.map(text))), [], name);
  }
});

test('the lines of text that are no table read in order', async () => {
  const news = said(await blocks('tables-running-text/newsletter.pdf'));
  const order = ['The Lantern Quarterly', 'Issue 14, published in the autumn', 'Harbour news', 'From the board', 'Members write', 'Looking ahead'];
  const at = order.map((t) => news.indexOf(t));
  assert.ok(at.every((v, k) => v >= 0 && (k === 0 || v > at[k - 1])), JSON.stringify(at));
  // a heading beside one narrow column: the heading whole, then the column
  const beside = (await blocks('tables-running-text/beside.pdf')).filter((b) => b.runs);
  assert.equal(text(beside[0].runs), 'Looking ahead, the board');
  assert.match(beside[0].type, /^h/);
  assert.ok(beside.slice(1).every((b) => b.type === 'p'));
  const eq = said(await blocks('tables-running-text/equations.pdf'));
  const marks = ['(3.15)', 'by (3.24)', '(3.16)', 'by (3.15)', '(3.17)', 'by (3.16)', '(3.18)', 'by (3.17)', 'The last of them'];
  const pos = marks.map((t) => eq.indexOf(t));
  assert.ok(pos.every((v, k) => v >= 0 && (k === 0 || v > pos[k - 1])), JSON.stringify(pos));
});
