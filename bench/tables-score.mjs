// The table score on our own fixtures: every PDF made from known cells is
// converted as the app converts it, and each of its tables' cells is compared
// with the source's, text and row and column. Pages with no table count the
// tables found on them. Prints a score per fixture (cells right / cells
// asked for and cells found besides) and overall.
//   node bench/tables-score.mjs [-v] [--root DIR] [name...]
// -v: the cells that are wrong; --root: the converter of another checkout, on these fixtures.
import { readFileSync } from 'node:fs';
import { loadConverter, foundTables, scoreTables } from './docs/score-lib.mjs';
import * as A5 from '../tests/fixtures/tables-lookalikes/content.mjs';
import * as A6 from '../tests/fixtures/text-reading/content.mjs';
import * as A7 from '../tests/fixtures/tables-partly-ruled/content.mjs';
import * as A10 from '../tests/fixtures/tables-makers/content.mjs';

const fixtures = new URL('../tests/fixtures/', import.meta.url);
const money = (v) => (typeof v === 'number' ? (v % 1 ? v.toFixed(2) : String(v)) : v);

const register = [A7.REGISTER.header, ...A7.REGISTER.rows];
const gauges = [A10.GAUGES.header, ...A10.GAUGES.rows];
const spans = [...A10.SPANS.header, ...A10.SPANS.rows];
const statement = [A10.STATEMENT.header, ...A10.STATEMENT.rows, ...A10.STATEMENT.sums];
const inv = A7.INVOICE;

/** Each fixture and the tables its first pages hold, top to bottom; [] where there is none. */
const CASES = [
  ...Object.keys(A7.RULINGS).map((name) => [`tables-partly-ruled/${name}.pdf`, [register]]),
  ['tables-partly-ruled/orders.pdf', [[A7.ORDERS.header, ...A7.ORDERS.rows.map((r) => r.map(money))]]],
  ['tables-partly-ruled/invoice.pdf', [
    [['Invoice no.', '2041'], ['Date', '8 March 2024'], ['Billed to', inv.parties[1][1]], ['Shipped from', inv.parties[1][0]]],
    [inv.header, ...inv.rows, ['', inv.total[0], '', '', inv.total[1]]],
  ]],
  ['tables-lookalikes/landscape.pdf', [[A5.LANDSCAPE.header, ...A5.LANDSCAPE.rows]]],
  ['text-reading/departures.pdf', [A6.DEPARTURES.table]],
  ...Object.keys(A10.TBL_RULINGS).map((name) => [`tables-makers/${name}.pdf`, [gauges]]),
  ['tables-makers/tbl-spans.pdf', [spans]],
  ['tables-makers/tbl-spans-open.pdf', [spans]],
  ['tables-makers/tbl-spans-centre.pdf', [spans]],
  ['tables-makers/writer-spans.pdf', [spans]],
  ['tables-makers/writer-prices.pdf', [[A10.PRICES.header, ...A10.PRICES.rows]]],
  ['tables-makers/calc-sheet.pdf', [[...A10.SHEET.header, ...A10.SHEET.rows]]],
  ['tables-makers/tbl-statement.pdf', [statement]],
  ['tables-makers/tbl-statement-box.pdf', [statement]],
  ['tables-makers/writer-statement.pdf', [statement]],
  ['tables-makers/browser-table.pdf', [gauges]],
  ['tables-makers/calc-totals.pdf', [[[{ text: A10.TOTALS.title, span: 5 }], A10.TOTALS.header, ...A10.TOTALS.rows, A10.TOTALS.total]]],
  ['tables-makers/writer-middle.pdf', [gauges]],
  ['tables-makers/browser-striped.pdf', [gauges]],
  ...['writer-full', 'writer-box', 'writer-head', 'writer-verticals'].map((n) => [`tables-makers/${n}.pdf`, [gauges]]),
  ...['writer-sites', 'writer-sites-head', 'browser-grid', 'tbl-sites-box'].map((n) => [`tables-makers/${n}.pdf`, [[A10.SITES.header, ...A10.SITES.rows]]]),
  // no table: prose, lists, term lists, columns of text, slides
  ...['justified', 'justified-ru', 'contents', 'console', 'equations', 'index', 'definitions'].map((n) => [`tables-lookalikes/${n}.pdf`, []]),
  ...['options', 'manpage', 'slide', 'slide-browser', 'footnote', 'firstlines', 'dropcap'].map((n) => [`text-reading/${n}.pdf`, []]),
  ...['three-short', 'three-page'].map((n) => [`tables-partly-ruled/${n}.pdf`, []]),
  ...['terms-pandoc', 'terms-browser', 'terms-man', 'writer-lists', 'browser-lists'].map((n) => [`tables-makers/${n}.pdf`, []]),
];

const args = process.argv.slice(2);
const rootAt = args.indexOf('--root');
const conv = await loadConverter(rootAt >= 0 ? args[rootAt + 1] : undefined);

async function score(file, sources) {
  const doc = await conv.convert(readFileSync(new URL(file, fixtures)), file);
  return scoreTables(foundTables(doc), sources);
}

const verbose = args.includes('-v');
const names = args.filter((a, k) => !a.startsWith('-') && !(rootAt >= 0 && k === rootAt + 1));
let R = 0, D = 0, F = 0;
for (const [file, sources] of CASES) {
  if (names.length && !names.some((n) => file.includes(n))) continue;
  const s = await score(file, sources);
  const denom = s.asked + s.besides;
  R += s.right;
  D += denom;
  F += s.falseTables;
  const figure = denom ? (s.right / denom).toFixed(3) : '—';
  console.log(`${file.padEnd(34)} ${figure.padStart(6)}  ${String(s.right).padStart(3)}/${String(denom).padEnd(3)}${sources.length ? '' : '  (no table)'}${s.falseTables ? `  false tables: ${s.falseTables}` : ''}`);
  if (verbose) for (const n of s.notes) console.log(`    ${n}`);
}
console.log(`${'overall'.padEnd(34)} ${(D ? R / D : 0).toFixed(3).padStart(6)}  ${R}/${D}  false tables: ${F}`);
