// The table score on our own fixtures: every PDF made from known cells is
// converted as the app converts it, and each of its tables' cells is compared
// with the source's, text and row and column. Pages with no table count the
// tables found on them. Prints a score per fixture (cells right / cells
// asked for and cells found besides) and overall.
//   node bench/tables-score.mjs [-v] [name...]   (-v: the cells that are wrong)
import { readFileSync } from 'node:fs';
import { stubIo } from '../tests/page/analysis2-helpers.mjs';
import { open } from '../web/src/convert/pdf.js';
import { analyseOpened } from '../web/src/convert/analyse.js';
import * as A5 from '../tests/fixtures/analysis5/content.mjs';
import * as A6 from '../tests/fixtures/analysis6/content.mjs';
import * as A7 from '../tests/fixtures/analysis7/content.mjs';
import * as A10 from '../tests/fixtures/analysis10/content.mjs';

const fixtures = new URL('../tests/fixtures/', import.meta.url);
// pdf.js says so when a standard font's data is out of its reach; the text is read all the same
const say = console.log;
console.log = (...a) => { if (!/^Warning: /.test(String(a[0]))) say(...a); };

// A source cell: text, its lines, an underlined text, or {text, span} over `span` columns.
const textOf = (c) => (typeof c === 'string' ? c : Array.isArray(c) ? c.join(' ') : c.text);
const spanOf = (c) => (c && typeof c === 'object' && !Array.isArray(c) && c.span) || 1;
const money = (v) => (typeof v === 'number' ? (v % 1 ? v.toFixed(2) : String(v)) : v);

const register = [A7.REGISTER.header, ...A7.REGISTER.rows];
const gauges = [A10.GAUGES.header, ...A10.GAUGES.rows];
const spans = [...A10.SPANS.header, ...A10.SPANS.rows];
const statement = [A10.STATEMENT.header, ...A10.STATEMENT.rows, ...A10.STATEMENT.sums];
const inv = A7.INVOICE;

/** Each fixture and the tables its first pages hold, top to bottom; [] where there is none. */
const CASES = [
  ...Object.keys(A7.RULINGS).map((name) => [`analysis7/${name}.pdf`, [register]]),
  ['analysis7/orders.pdf', [[A7.ORDERS.header, ...A7.ORDERS.rows.map((r) => r.map(money))]]],
  ['analysis7/invoice.pdf', [
    [['Invoice no.', '2041'], ['Date', '8 March 2024'], ['Billed to', inv.parties[1][1]], ['Shipped from', inv.parties[1][0]]],
    [inv.header, ...inv.rows, ['', inv.total[0], '', '', inv.total[1]]],
  ]],
  ['analysis5/landscape.pdf', [[A5.LANDSCAPE.header, ...A5.LANDSCAPE.rows]]],
  ['analysis6/departures.pdf', [A6.DEPARTURES.table]],
  ...Object.keys(A10.TBL_RULINGS).map((name) => [`analysis10/${name}.pdf`, [gauges]]),
  ['analysis10/tbl-spans.pdf', [spans]],
  ['analysis10/tbl-spans-open.pdf', [spans]],
  ['analysis10/tbl-spans-centre.pdf', [spans]],
  ['analysis10/writer-spans.pdf', [spans]],
  ['analysis10/writer-prices.pdf', [[A10.PRICES.header, ...A10.PRICES.rows]]],
  ['analysis10/calc-sheet.pdf', [[...A10.SHEET.header, ...A10.SHEET.rows]]],
  ['analysis10/tbl-statement.pdf', [statement]],
  ['analysis10/tbl-statement-box.pdf', [statement]],
  ['analysis10/writer-statement.pdf', [statement]],
  ['analysis10/browser-table.pdf', [gauges]],
  ['analysis10/calc-totals.pdf', [[[{ text: A10.TOTALS.title, span: 5 }], A10.TOTALS.header, ...A10.TOTALS.rows, A10.TOTALS.total]]],
  ['analysis10/writer-middle.pdf', [gauges]],
  ['analysis10/browser-striped.pdf', [gauges]],
  ...['writer-full', 'writer-box', 'writer-head', 'writer-verticals'].map((n) => [`analysis10/${n}.pdf`, [gauges]]),
  ...['writer-sites', 'writer-sites-head', 'browser-grid', 'tbl-sites-box'].map((n) => [`analysis10/${n}.pdf`, [[A10.SITES.header, ...A10.SITES.rows]]]),
  // no table: prose, lists, term lists, columns of text, slides
  ...['justified', 'justified-ru', 'contents', 'console', 'equations', 'index', 'definitions'].map((n) => [`analysis5/${n}.pdf`, []]),
  ...['options', 'manpage', 'slide', 'slide-browser', 'footnote', 'firstlines', 'dropcap'].map((n) => [`analysis6/${n}.pdf`, []]),
  ...['three-short', 'three-page'].map((n) => [`analysis7/${n}.pdf`, []]),
  ...['terms-pandoc', 'terms-browser', 'terms-man', 'writer-lists', 'browser-lists'].map((n) => [`analysis10/${n}.pdf`, []]),
];

const norm = (s) => String(s).replace(/\s+/g, ' ').trim();

/** A source table as a grid of cells {text, from, to} (columns from..to inclusive). */
function sourceGrid(rows) {
  return rows.map((row) => {
    let k = 0;
    return row.map((c) => {
      const cell = { text: norm(textOf(c)), from: k, to: k + spanOf(c) - 1 };
      k += spanOf(c);
      return cell;
    });
  });
}

/**
 * How a found table (rows of cell texts) scores against a source grid placed at
 * row offset dr and column offset dc: cells right, and found cells outside the
 * source's that hold text.
 */
function scoreAt(found, grid, dr, dc) {
  let right = 0;
  const wrong = [];
  const used = new Set();
  grid.forEach((row, r) => {
    for (const cell of row) {
      if (!cell.text) continue;
      const fr = found[r + dr];
      let ok = false;
      if (fr) {
        // a cell over several columns is right in any one of them, the others empty
        const at = [];
        for (let k = cell.from; k <= cell.to; k++) if (fr[k + dc] !== undefined && fr[k + dc] !== '') at.push(k + dc);
        ok = at.length === 1 && fr[at[0]] === cell.text;
        for (let k = cell.from; k <= cell.to; k++) used.add(`${r + dr},${k + dc}`);
      }
      if (ok) right++;
      else wrong.push({ r, k: cell.from, want: cell.text, got: fr ? cell.from + dc < fr.length ? fr[cell.from + dc] : '(none)' : '(no row)' });
    }
    for (let k = row.length ? row[row.length - 1].to + 1 : 0; k < (found[r + dr] || []).length; k++) used.add(`${r + dr},${k}`);
  });
  const extra = [];
  found.forEach((row, r) => row.forEach((t, k) => {
    if (t && !used.has(`${r},${k}`)) extra.push({ r, k, got: t });
  }));
  // a cell of the source found empty in a used place is wrong already; a found cell holding text
  // the source leaves empty is a cell found besides
  grid.forEach((row, r) => row.forEach((cell) => {
    if (cell.text) return;
    const t = (found[r + dr] || [])[cell.from + dc];
    if (t) extra.push({ r: r + dr, k: cell.from + dc, got: t });
  }));
  return { right, wrong, extra };
}

/** The best placing of a found table over a source table, within two rows and one column. */
function best(found, grid) {
  let top = null;
  for (let dr = -2; dr <= 2; dr++) {
    for (let dc = -1; dc <= 1; dc++) {
      const s = scoreAt(found, grid, dr, dc);
      const v = s.right - s.extra.length;
      if (!top || v > top.v) top = { ...s, v };
    }
  }
  return top;
}

const cellsOf = (grid) => grid.reduce((n, row) => n + row.filter((c) => c.text).length, 0);
const foundCells = (t) => t.reduce((n, row) => n + row.filter((c) => c).length, 0);

async function score(file, sources) {
  const bytes = readFileSync(new URL(file, fixtures));
  const doc = await analyseOpened(await open(new File([bytes], file, { type: 'application/pdf' })), { images: true, clean: true, imgdpi: 150, pages: '' }, null, stubIo());
  const found = doc.pages.flatMap((p) => p.blocks).filter((b) => b.type === 'table')
    .map((t) => t.rows.map((row) => row.map((c) => norm(c.map((r) => r.text).join('')))));
  const grids = sources.map(sourceGrid);
  // each source table takes the found table that scores best for it; what is left over is found besides
  const left = found.slice();
  let right = 0, asked = 0, besides = 0;
  const notes = [];
  for (const g of grids) {
    asked += cellsOf(g);
    let pick = -1, top = null;
    left.forEach((f, k) => {
      const s = best(f, g);
      if (!top || s.v > top.v) { top = s; pick = k; }
    });
    if (pick < 0 || top.right === 0) { notes.push('a table not found'); continue; }
    left.splice(pick, 1);
    right += top.right;
    besides += top.extra.length;
    for (const w of top.wrong) notes.push(`row ${w.r + 1} col ${w.k + 1}: want ${JSON.stringify(w.want)}, got ${JSON.stringify(w.got)}`);
    for (const e of top.extra) notes.push(`found besides at row ${e.r + 1} col ${e.k + 1}: ${JSON.stringify(e.got)}`);
  }
  for (const f of left) {
    besides += foundCells(f);
    notes.push(`a table found besides: ${JSON.stringify(f.slice(0, 2))}${f.length > 2 ? ' …' : ''}`);
  }
  return { right, asked, besides, falseTables: left.length, notes };
}

const args = process.argv.slice(2);
const verbose = args.includes('-v');
const names = args.filter((a) => a !== '-v');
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
