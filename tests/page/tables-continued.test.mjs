// A table continued from page to page (tests/fixtures/tables-continued): a
// ReportLab report whose header row, in small bold print over larger rows, is
// repeated at the top of each page under a running header; and the same with
// long notes centred in their rows, wrapping onto lines above the row's others.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { analyseBytes } from './doc-words.mjs';
import { runsText } from '../../web/src/convert/text.js';
import { edgeRefusal } from '../../web/src/convert/tables-lookalike.js';

const log = console.log;
console.log = (...a) => { if (!/^Warning: /.test(String(a[0]))) log(...a); };

const HEADER = ['Date', 'Crew', 'Vessel', 'Hours', 'Notes'];
const cells = (t) => t.rows.map((r) => r.map((c) => runsText(c).replace(/\s+/g, ' ').trim()));

const doc = (name) => analyseBytes(readFileSync(new URL(`../fixtures/tables-continued/${name}`, import.meta.url)));

/** Each page's one table, its header row checked; the data rows of all pages. */
function dataRows(d) {
  const data = [];
  for (const [k, p] of d.pages.entries()) {
    const tables = p.blocks.filter((b) => b.type === 'table');
    assert.equal(tables.length, 1, `page ${k + 1}: one table`);
    const [head, ...rows] = cells(tables[0]);
    assert.deepEqual(head, HEADER, `page ${k + 1}: the header row`);
    assert.ok(tables[0].rows[0].every((c) => c.every((r) => r.b)), `page ${k + 1}: the header stays bold`);
    for (const r of rows) assert.match(r[0], /^2026-\d\d-\d\d$/, `page ${k + 1}: a row per date, not ${r.join(' | ')}`);
    data.push(...rows);
    // the running header and footer go, as on any page
    const text = p.blocks.map((b) => (b.runs ? runsText(b.runs) : '')).join(' ');
    assert.doesNotMatch(text, /Harbour Operations|Confidential|Page \d/, `page ${k + 1}: no running header or footer`);
  }
  return data;
}

test('a repeated header row in small print heads the table on every page it goes on to', async () => {
  const d = await doc('crew-log.pdf');
  assert.equal(d.pages.length, 3);
  const data = dataRows(d);
  assert.equal(data.length, 90);
  assert.deepEqual(data[0], ['2026-03-01', 'Alpha', 'Kestrel', '1.0', 'Routine patrol']);
  assert.deepEqual(data[89], ['2026-04-02', 'Bravo', 'Merlin', '11.3', 'Training drill']);
});

test('a note centred in its row, wrapping above the row\'s other cells, stays in that row', async () => {
  const data = dataRows(await doc('crew-log-wrapped.pdf'));
  assert.equal(data.length, 90);
  const long = 'Towed the disabled yacht Marigold back to the inner harbour after her engine failed off the point';
  // mid-page, and in the first row under the repeated header on page 2
  for (const i of [5, 40]) assert.equal(data[i][4], long, `row ${i}`);
  assert.equal(data[4][4], 'Fuel transfer');
  assert.equal(data[39][4], 'Fuel transfer');
});

test('edge rules: a small row repeated at the top goes unless it heads the table elsewhere', () => {
  const run = (text, size) => ({ text, b: false, i: false, family: 'Helvetica', size });
  const row = (size, ...texts) => texts.map((t) => [run(t, size)]);
  const yes = () => true, no = () => false;
  const cases = [
    ['small print repeated, never a table\'s first row clear of the edge', row(8, 'Acme Ltd', 'Page 3'), yes, no, 'running-header-row'],
    ['small print repeated, heading the table where it starts mid-page', row(8, 'Date', 'Crew'), yes, yes, null],
    ['heading the table elsewhere, on one page', row(8, 'Date', 'Crew'), no, yes, null],
  ];
  for (const [name, r, repeated, heads, want] of cases) {
    const got = edgeRefusal(r, row(9, '2026-03-14', 'Delta'), new Set(), repeated, heads);
    assert.equal(got ? got.refusedBy : null, want, name);
  }
});
