// The score's documents: what each one says, block by block, and which tool prints it.
// make.mjs prints them; doc-score.mjs reads its ground truth (the words in reading order,
// the tables and their cells) from here through truth().
//
// A document: { name, gen: 'writer' | 'chromium' | 'groff' | 'latex', cat, lang, font, size, blocks }.
// cat: prose (justified, one to three columns), lists (and term lists), unruled (small
// tables without rules), ruled (tables), mixed (letters and reports: a guard on what is right).
// Blocks:
//   { h, level }               a heading
//   { p, note }                a justified paragraph; `note` a footnote (marked "*", at the page's foot)
//   { line }                   one unjustified line (a masthead's issue line, a balance line)
//   { ul: [...] } { ol: [...] } bullets; numbered items (the numbers are part of the text)
//   { dl: [[term, text]], mode: 'tab' | 'below' }   a term list
//   { table: rows, head, rule: 'grid' | 'head' | 'none', form: 'table' | 'pre' | 'tab', widths, pageRows }
//        `pageRows`: rows per page, the header repeated on each (each page's part is a table)
//   { eq, words, n }           a numbered displayed equation: LaTeX source, its words, its number
//   { align: [[eq, words, why]], chapter, first }   equations aligned at "=", numbered chapter.first on,
//        each with its reason ("by (3.24)") in a column of its own
//   { cols, blocks, widths }   a section in `cols` columns (widths: side-by-side boxes instead)
import { textGen } from './words.mjs';

const docs = [];
const add = (d) => docs.push(d);

// --- justified prose in one, two and three columns ---------------------------------

function prose(seed, lang, { heads = 3, paras = 3, cols = 1 } = {}) {
  const g = textGen(seed, lang);
  const blocks = [];
  for (let k = 0; k < heads; k++) {
    blocks.push({ h: g.title(2 + (k % 2)), level: 2 });
    for (let j = 0; j < paras; j++) blocks.push({ p: g.para(3, 6) });
  }
  return cols > 1 ? [{ cols, blocks }] : blocks;
}

add({ name: 'writer-prose-1', gen: 'writer', cat: 'prose', lang: 'en', font: 'Liberation Serif', size: 11, blocks: [{ h: 'Annual Report of the Lower Valley', level: 1 }, ...prose(101, 'en', { heads: 4, paras: 3 })] });
add({ name: 'writer-prose-2-de', gen: 'writer', cat: 'prose', lang: 'de', font: 'DejaVu Serif', size: 9.5, blocks: [{ h: 'Bericht über das Jahr', level: 1 }, ...prose(102, 'de', { cols: 2, heads: 3, paras: 3 })] });
add({ name: 'writer-prose-3', gen: 'writer', cat: 'prose', lang: 'en', font: 'Liberation Sans', size: 9, blocks: [{ h: 'Notes from the Field', level: 1 }, ...prose(103, 'en', { cols: 3, heads: 3, paras: 3 })] });
{
  // two columns of justified text with a footnote, then a full-width heading and a ruled table
  const g = textGen(104, 'en');
  const blocks = [{ p: g.para(4, 6) }, { p: g.para(4, 6), note: g.sentence(10, 16) }, { p: g.para(4, 6) }, { p: g.para(3, 5) }];
  const rows = [['Station', 'Morning', 'Evening', 'Change']];
  for (let k = 0; k < 6; k++) rows.push([g.cap(g.word()) + ' ' + g.cap(g.word()), String(g.int(100, 999)), String(g.int(100, 999)), String(g.int(1, 99))]);
  add({ name: 'writer-columns-note-table', gen: 'writer', cat: 'prose', lang: 'en', font: 'Liberation Serif', size: 10, blocks: [
    { h: 'Readings of the Spring', level: 1 }, { cols: 2, blocks }, { h: 'Readings at the Stations', level: 2 },
    { table: rows, head: true, rule: 'grid' }, { p: g.para(2, 3) }] });
}
{
  // a narrow justified column beside a heading
  const g = textGen(105, 'en');
  add({ name: 'chromium-narrow-beside-heading', gen: 'chromium', cat: 'prose', lang: 'en', font: 'DejaVu Sans', size: 9, blocks: [
    { cols: 2, widths: [160, 220], blocks: [[{ h: 'Looking ahead to the coming year', level: 2 }], [{ p: g.para(4, 5) }, { p: g.para(4, 5) }, { p: g.para(3, 4) }]] },
    { p: g.para(3, 4) }] });
}
{
  // a three-column newsletter with a masthead and its issue line
  const g = textGen(106, 'en');
  const blocks = [];
  for (let k = 0; k < 4; k++) {
    blocks.push({ h: g.title(3), level: 3 });
    blocks.push({ p: g.para(3, 5) }, { p: g.para(2, 4) });
  }
  add({ name: 'chromium-newsletter-3', gen: 'chromium', cat: 'prose', lang: 'en', font: 'Liberation Serif', size: 9.5, blocks: [
    { h: 'The Harbour Courier', level: 1 }, { line: 'Volume 4 · Issue 12 · March 2025 · Free to members' }, { cols: 3, blocks }] });
}
add({ name: 'chromium-prose-2-fr', gen: 'chromium', cat: 'prose', lang: 'fr', font: 'DejaVu Serif', size: 10, blocks: [{ h: 'Chronique de la saison', level: 1 }, ...prose(107, 'fr', { cols: 2, heads: 3, paras: 3 })] });
add({ name: 'chromium-prose-1-de', gen: 'chromium', cat: 'prose', lang: 'de', font: 'P052', size: 11, blocks: [{ h: 'Die Gemeinde am Fluss', level: 1 }, ...prose(108, 'de', { heads: 3, paras: 3 })] });
add({ name: 'chromium-prose-3-de', gen: 'chromium', cat: 'prose', lang: 'de', font: 'Nimbus Sans', size: 8.5, blocks: [{ h: 'Aus dem Verein', level: 1 }, ...prose(109, 'de', { cols: 3, heads: 4, paras: 2 })] });
add({ name: 'groff-prose-2', gen: 'groff', cat: 'prose', lang: 'en', font: 'T', size: 10, blocks: [{ h: 'On the Keeping of Records', level: 1 }, ...prose(110, 'en', { cols: 2, heads: 3, paras: 3 })] });
add({ name: 'groff-prose-1-fr', gen: 'groff', cat: 'prose', lang: 'fr', font: 'H', size: 10, blocks: [{ h: 'Le marché du samedi', level: 1 }, ...prose(111, 'fr', { heads: 3, paras: 2 })] });
add({ name: 'groff-prose-2-de', gen: 'groff', cat: 'prose', lang: 'de', font: 'P', size: 9, blocks: [{ h: 'Die alte Mühle', level: 1 }, ...prose(112, 'de', { cols: 2, heads: 4, paras: 2 })] });
add({ name: 'latex-prose-2', gen: 'latex', cat: 'prose', lang: 'en', size: 10, blocks: [{ h: 'A Survey of Small Harbours', level: 1 }, ...prose(113, 'en', { cols: 2, heads: 3, paras: 3 })] });
add({ name: 'latex-prose-2-fr', gen: 'latex', cat: 'prose', lang: 'fr', size: 11, blocks: [{ h: 'Étude des petits ports', level: 1 }, ...prose(114, 'fr', { cols: 2, heads: 2, paras: 4 })] });
{
  const g = textGen(115, 'en');
  const blocks = [{ h: 'Sums of Three Quantities', level: 1 }, { p: g.para(3, 4) }];
  const eqs = [
    ['x = y - z + w', 'x = y − z + w'],
    ['a + b = c', 'a + b = c'],
    ['u = 2v + 3w', 'u = 2v + 3w'],
    ['p - q = r + s', 'p − q = r + s'],
  ];
  eqs.forEach(([eq, words], k) => {
    blocks.push({ eq, words, n: k + 1 });
    blocks.push({ p: g.para(2, 4) });
  });
  add({ name: 'latex-equations', gen: 'latex', cat: 'prose', lang: 'en', size: 11, blocks });
}

// --- lists and term lists -------------------------------------------------------------

const OPTIONS = ['--dry-run', '--verbose', '--output', '--force', '--quiet', '--keep-going', '--jobs', '--directory', '--config', '--no-color'];
function terms(seed, lang, n, names) {
  const g = textGen(seed, lang);
  return Array.from({ length: n }, (_, k) => [names ? names[k % names.length] : g.cap(g.word()), g.sentence(8, 22)]);
}
function lists(seed, lang) {
  const g = textGen(seed, lang);
  return [
    { h: g.title(3), level: 2 }, { p: g.para(2, 3) },
    { ol: Array.from({ length: 11 }, (_, k) => `${k + 1}. ${g.sentence(5, 14)}`) },
    { p: g.para(1, 2) },
    { ul: Array.from({ length: 6 }, () => g.sentence(4, 12)) },
    { p: g.para(1, 2) },
  ];
}
add({ name: 'writer-terms-tab', gen: 'writer', cat: 'lists', lang: 'en', font: 'Liberation Serif', size: 10, blocks: [{ h: 'Options', level: 1 }, { p: textGen(201).para(2, 3) }, { dl: terms(202, 'en', 10, OPTIONS), mode: 'tab' }] });
add({ name: 'writer-terms-below', gen: 'writer', cat: 'lists', lang: 'en', font: 'Liberation Sans', size: 10, blocks: [{ h: 'Commands', level: 1 }, { dl: terms(203, 'en', 9, ['build', 'clean', 'install', 'check', 'list', 'show', 'remove', 'update', 'search']), mode: 'below' }] });
add({ name: 'writer-terms-tab-de', gen: 'writer', cat: 'lists', lang: 'de', font: 'DejaVu Sans', size: 9, blocks: [{ h: 'Begriffe', level: 1 }, { dl: terms(204, 'de', 10), mode: 'tab' }] });
add({ name: 'writer-lists', gen: 'writer', cat: 'lists', lang: 'en', font: 'Liberation Serif', size: 11, blocks: lists(205, 'en') });
add({ name: 'chromium-terms', gen: 'chromium', cat: 'lists', lang: 'en', font: 'DejaVu Serif', size: 10, blocks: [{ h: 'Glossary', level: 1 }, { dl: terms(206, 'en', 10), mode: 'below' }] });
add({ name: 'chromium-lists-fr', gen: 'chromium', cat: 'lists', lang: 'fr', font: 'Nimbus Sans', size: 10.5, blocks: lists(207, 'fr') });
add({ name: 'chromium-lists', gen: 'chromium', cat: 'lists', lang: 'en', font: 'Liberation Sans', size: 10, blocks: lists(208, 'en') });
add({ name: 'groff-terms', gen: 'groff', cat: 'lists', lang: 'en', font: 'T', size: 10, blocks: [{ h: 'Options', level: 1 }, { dl: terms(209, 'en', 10, OPTIONS), mode: 'tab' }] });
add({ name: 'groff-lists-de', gen: 'groff', cat: 'lists', lang: 'de', font: 'H', size: 10, blocks: lists(210, 'de') });
add({ name: 'latex-lists', gen: 'latex', cat: 'lists', lang: 'en', size: 10, blocks: lists(211, 'en') });
add({ name: 'latex-terms', gen: 'latex', cat: 'lists', lang: 'en', size: 11, blocks: [{ h: 'Terms', level: 1 }, { dl: terms(212, 'en', 9), mode: 'below' }] });

// --- small unruled tables ---------------------------------------------------------------

const money = (c) => (c / 100).toFixed(2);
const ITEMS = ['Milk 1L', 'Bread', 'Eggs x6', 'Apples', 'Coffee', 'Butter', 'Cheese', 'Rice 1kg', 'Tea bags', 'Oranges', 'Soap', 'Honey'];
function receipt(seed, n) {
  const g = textGen(seed);
  const rows = [['Item', 'Qty', 'Price', 'Total']];
  let sum = 0;
  for (let k = 0; k < n; k++) {
    const q = g.int(1, 4), p = g.int(49, 899);
    sum += q * p;
    rows.push([ITEMS[(seed + k * 5) % ITEMS.length], String(q), money(p), money(q * p)]);
  }
  return { rows, sum: money(sum) };
}
{
  const { rows, sum } = receipt(301, 9);
  add({ name: 'chromium-receipt-mono', gen: 'chromium', cat: 'unruled', lang: 'en', font: 'DejaVu Sans Mono', size: 10, blocks: [
    { line: 'CORNER STORE  12 HIGH STREET' }, { table: rows, head: true, rule: 'none', form: 'pre' }, { line: `TOTAL ${sum}` }, { line: 'Thank you for shopping with us' }] });
}
{
  const { rows, sum } = receipt(302, 7);
  add({ name: 'writer-receipt-mono', gen: 'writer', cat: 'unruled', lang: 'en', font: 'Liberation Mono', size: 9, blocks: [
    { line: 'MARKET HALL DELI' }, { table: rows, head: true, rule: 'none', form: 'pre' }, { line: `TOTAL DUE ${sum}` }] });
}
{
  const { rows, sum } = receipt(303, 8);
  add({ name: 'groff-receipt-mono', gen: 'groff', cat: 'unruled', lang: 'en', font: 'C', size: 10, blocks: [
    { line: 'STATION KIOSK' }, { table: rows, head: true, rule: 'none', form: 'pre' }, { line: `TOTAL ${sum}` }] });
}
{
  // a bank statement over three pages, its header repeated on each
  const g = textGen(304);
  const rows = [['Date', 'Description', 'Paid out', 'Paid in', 'Balance']];
  let bal = 231540;
  const open = bal;
  const shops = ['Card TRAINLINE', 'Card CORNER STORE', 'Transfer RENT', 'Salary ACME LTD', 'Card PETROL', 'Direct debit WATER', 'Card BOOKSHOP', 'Cash machine'];
  for (let k = 0; k < 66; k++) {
    const inc = k % 9 === 4;
    const amt = inc ? g.int(100000, 300000) : g.int(200, 20000);
    bal += inc ? amt : -amt;
    rows.push([`${String(1 + Math.floor(k / 3)).padStart(2, '0')} Sep 2025`, inc ? 'Salary ACME LTD' : shops[g.int(0, shops.length - 1)].replace('Salary ACME LTD', 'Card MARKET'),
      inc ? '' : money(amt), inc ? money(amt) : '', money(bal)]);
  }
  const fmt = (c) => money(c).replace(/\B(?=(\d{3})+\.)/g, ',');
  for (const r of rows.slice(1)) for (const k of [2, 3, 4]) if (r[k]) r[k] = fmt(Math.round(Number(r[k]) * 100));
  add({ name: 'chromium-statement', gen: 'chromium', cat: 'unruled', lang: 'en', font: 'Liberation Sans', size: 9, blocks: [
    { h: 'Current Account Statement', level: 1 }, { line: `Opening balance ${fmt(open)} Closing balance ${fmt(bal)}` },
    { table: rows, head: true, rule: 'none', pageRows: 24 }] });
}
function invoice(seed, lang) {
  const g = textGen(seed, lang);
  const rows = [lang === 'de' ? ['Pos.', 'Beschreibung', 'Menge', 'Preis', 'Betrag'] : ['No.', 'Description', 'Qty', 'Unit price', 'Amount']];
  for (let k = 0; k < 7; k++) {
    const q = g.int(1, 12), p = g.int(500, 9900);
    rows.push([String(k + 1), g.cap(g.word()) + ' ' + g.word(), String(q), money(p), money(q * p)]);
  }
  return rows;
}
add({ name: 'chromium-invoice', gen: 'chromium', cat: 'unruled', lang: 'en', font: 'DejaVu Sans', size: 9.5, blocks: [
  { h: 'Invoice 2207', level: 1 }, { line: 'Billed to: Harbour Supplies, 4 Quay Road' }, { table: invoice(305, 'en'), head: true, rule: 'none' }, { p: 'Payment is due within thirty days of the date of this invoice.' }] });
add({ name: 'writer-invoice-de', gen: 'writer', cat: 'unruled', lang: 'de', font: 'Liberation Sans', size: 10, blocks: [
  { h: 'Rechnung 4410', level: 1 }, { line: 'An: Gärtnerei Müller, Hauptstraße 5' }, { table: invoice(306, 'de'), head: true, rule: 'none' }, { p: 'Zahlbar innerhalb von vierzehn Tagen ohne Abzug.' }] });
function codes(seed, n, lang = 'en') {
  const g = textGen(seed, lang);
  return Array.from({ length: n }, (_, k) => [`E${String(100 + k * 7 + (seed % 5))}`, g.sentence(3, 8).replace(/[.?]$/, '')]);
}
add({ name: 'writer-codes-tab', gen: 'writer', cat: 'unruled', lang: 'en', font: 'Liberation Serif', size: 10, blocks: [
  { h: 'Error Codes', level: 1 }, { table: codes(307, 70), head: false, rule: 'none', form: 'tab' }] });
add({ name: 'groff-codes-tab', gen: 'groff', cat: 'unruled', lang: 'en', font: 'T', size: 10, blocks: [
  { h: 'Status Codes', level: 1 }, { table: codes(308, 30), head: false, rule: 'none', form: 'tab' }] });
add({ name: 'chromium-codes-fr', gen: 'chromium', cat: 'unruled', lang: 'fr', font: 'DejaVu Serif', size: 10, blocks: [
  { h: 'Codes de retour', level: 1 }, { table: codes(309, 25, 'fr'), head: false, rule: 'none' }] });
{
  // a borderless table under two columns whose cells fall inside one column or the other
  const g = textGen(310);
  const rows = [['Service', 'Arrivals', 'Departures'], ['Ferries', '1,204', '1,198'], ['Buses', '3,551', '3,560'], ['Trains', '8,002', '7,985'], ['Taxis', '642', '650'], ['Bicycles', '219', '230']];
  add({ name: 'writer-table-under-columns', gen: 'writer', cat: 'unruled', lang: 'en', font: 'Liberation Serif', size: 10, blocks: [
    { h: 'Travel at the Harbour', level: 1 }, { cols: 2, blocks: [{ p: g.para(3, 4) }, { p: g.para(3, 4) }] }, { line: '' },
    { table: rows, head: true, rule: 'none', widths: [2.5, 2, 2] }, { p: g.para(2, 3) }] });
}
{
  const g = textGen(311);
  const rows = [['Size', 'Width', 'Height', 'Weight']];
  for (const s of ['Small', 'Medium', 'Large', 'Extra large', 'Giant']) rows.push([s, `${g.int(10, 90)} cm`, `${g.int(10, 90)} cm`, `${g.int(1, 20)} kg`]);
  add({ name: 'groff-tbl-unruled', gen: 'groff', cat: 'unruled', lang: 'en', font: 'T', size: 10, blocks: [
    { p: g.para(1, 2) }, { table: rows, head: true, rule: 'none' }, { p: g.para(1, 2) }] });
  const rows2 = [['Town', 'People', 'Area', 'Founded']];
  for (let k = 0; k < 6; k++) rows2.push([g.cap(g.word()), String(g.int(1000, 90000)), String(g.int(10, 300)), String(g.int(1100, 1900))]);
  add({ name: 'latex-tabular-unruled', gen: 'latex', cat: 'unruled', lang: 'en', size: 11, blocks: [
    { p: g.para(2, 3) }, { table: rows2, head: true, rule: 'none' }, { p: g.para(1, 2) }] });
}

// --- ruled tables ----------------------------------------------------------------------

function data(seed, lang, nrows, ncols) {
  const g = textGen(seed, lang);
  const head = [g.cap(g.word()), ...Array.from({ length: ncols - 1 }, () => g.cap(g.word()))];
  const rows = [head];
  for (let k = 0; k < nrows; k++) rows.push([g.cap(g.word()) + (k % 3 === 0 ? ' ' + g.word() : ''), ...Array.from({ length: ncols - 1 }, (_, j) => (j === ncols - 2 && k % 2 ? g.words(3) : String(g.int(1, 9999))))]);
  return { g, rows };
}
function ruled(name, gen, seed, lang, rule, font, size, nrows = 8, ncols = 4, extra = {}) {
  const { g, rows } = data(seed, lang, nrows, ncols);
  add({ name, gen, cat: 'ruled', lang, font, size, blocks: [{ h: g.title(3), level: 2 }, { p: g.para(2, 3) }, { table: rows, head: true, rule, ...extra }, { p: g.para(1, 2) }] });
}
ruled('writer-grid', 'writer', 401, 'en', 'grid', 'Liberation Serif', 10);
ruled('writer-head-rule', 'writer', 402, 'en', 'head', 'Liberation Sans', 10, 9, 5);
ruled('writer-grid-de', 'writer', 403, 'de', 'grid', 'DejaVu Sans', 9, 10, 3);
ruled('chromium-grid', 'chromium', 404, 'en', 'grid', 'DejaVu Serif', 10);
ruled('chromium-head-rule-fr', 'chromium', 405, 'fr', 'head', 'Nimbus Sans', 10, 8, 5);
ruled('chromium-grid-pages', 'chromium', 406, 'en', 'grid', 'Liberation Sans', 10, 60, 4, { pageRows: 30 });
ruled('groff-tbl-box', 'groff', 407, 'en', 'box', 'T', 10);
ruled('groff-tbl-allbox', 'groff', 408, 'de', 'grid', 'H', 9, 8, 5);
ruled('latex-tabular-grid', 'latex', 409, 'en', 'grid', 'charter', 10);
ruled('latex-tabular-head', 'latex', 410, 'fr', 'head', 'helvet', 11, 7, 4);

// --- more of each, other tools and languages -------------------------------------------

add({ name: 'groff-prose-3', gen: 'groff', cat: 'prose', lang: 'en', font: 'T', size: 9, blocks: [{ h: 'Three Columns of Minutes', level: 1 }, ...prose(116, 'en', { cols: 3, heads: 3, paras: 3 })] });
add({ name: 'latex-multicol-3-de', gen: 'latex', cat: 'prose', lang: 'de', size: 10, blocks: [{ h: 'Drei Spalten', level: 1 }, ...prose(117, 'de', { cols: 3, heads: 3, paras: 3 })] });
add({ name: 'writer-prose-3-fr', gen: 'writer', cat: 'prose', lang: 'fr', font: 'Liberation Serif', size: 9, blocks: [{ h: 'Lettre de la vallée', level: 1 }, ...prose(118, 'fr', { cols: 3, heads: 3, paras: 3 })] });
{
  // a magazine page: three columns, a heading across all of them half way down
  const g = textGen(119, 'en');
  const story = () => [{ p: g.para(3, 5) }, { p: g.para(3, 5) }, { p: g.para(2, 4) }];
  add({ name: 'chromium-magazine-3', gen: 'chromium', cat: 'prose', lang: 'en', font: 'DejaVu Serif', size: 8.5, blocks: [
    { h: 'The Quarterly of the Coast', level: 1 },
    { cols: 3, blocks: [{ h: g.title(3), level: 3 }, ...story(), { h: g.title(4), level: 2, span: true }, { h: g.title(2), level: 3 }, ...story()] }] });
}
add({ name: 'writer-terms-below-fr', gen: 'writer', cat: 'lists', lang: 'fr', font: 'DejaVu Serif', size: 10, blocks: [{ h: 'Lexique', level: 1 }, { dl: terms(213, 'fr', 10), mode: 'below' }] });
add({ name: 'chromium-terms-beside', gen: 'chromium', cat: 'lists', lang: 'en', font: 'Liberation Serif', size: 10.5, blocks: [{ h: 'Options', level: 1 }, { p: textGen(214).para(1, 2) }, { dl: terms(215, 'en', 10, OPTIONS), mode: 'tab' }] });
add({ name: 'groff-terms-de', gen: 'groff', cat: 'lists', lang: 'de', font: 'H', size: 10, blocks: [{ h: 'Begriffe', level: 1 }, { dl: terms(216, 'de', 9), mode: 'tab' }] });
{
  const { rows, sum } = receipt(312, 10);
  add({ name: 'latex-receipt-mono', gen: 'latex', cat: 'unruled', lang: 'en', size: 10, blocks: [
    { line: 'HARBOUR CAFE' }, { table: rows, head: true, rule: 'none', form: 'pre' }, { line: `TOTAL ${sum}` }] });
}
{
  const g = textGen(313, 'en');
  const rows = [['Product', 'Pack', 'Price']];
  for (let k = 0; k < 12; k++) rows.push([g.cap(g.word()) + ' ' + g.word(), `${g.int(1, 24)} x ${g.int(100, 500)} g`, money(g.int(99, 4999))]);
  add({ name: 'chromium-price-list', gen: 'chromium', cat: 'unruled', lang: 'en', font: 'Nimbus Sans', size: 10, blocks: [
    { h: 'Price List', level: 1 }, { p: g.para(1, 2) }, { table: rows, head: true, rule: 'none' }, { p: g.sentence() }] });
}
add({ name: 'writer-codes-tab-de', gen: 'writer', cat: 'unruled', lang: 'de', font: 'DejaVu Sans', size: 9, blocks: [
  { h: 'Fehlercodes', level: 1 }, { table: codes(314, 40, 'de'), head: false, rule: 'none', form: 'tab' }] });
ruled('writer-grid-fr', 'writer', 411, 'fr', 'grid', 'DejaVu Serif', 9.5, 7, 4);
ruled('groff-tbl-box-fr', 'groff', 412, 'fr', 'box', 'T', 10, 8, 3);
ruled('chromium-grid-de', 'chromium', 413, 'de', 'grid', 'P052', 10, 9, 4);

// Narrow justified columns, where word gaps are wide and may line up by chance.
for (const [k, font, size] of [[1, 'Liberation Sans', 10], [2, 'DejaVu Serif', 9], [3, 'Nimbus Sans Narrow', 11]]) {
  const g = textGen(120 + k, k === 2 ? 'de' : 'en');
  add({ name: `writer-columns-note-table-${k}`, gen: 'writer', cat: 'prose', lang: k === 2 ? 'de' : 'en', font, size, blocks: [
    { cols: 2, blocks: [{ p: g.para(4, 5) }, { p: g.para(4, 5), note: g.sentence(12, 20) }, { p: g.para(3, 5) }, { p: g.para(3, 4) }] },
    { h: g.title(3), level: 2 },
    { table: [['Item', 'Count', 'Share'], ...Array.from({ length: 5 }, () => [g.cap(g.word()), String(g.int(10, 999)), `${g.int(1, 60)} %`])], head: true, rule: 'grid' }] });
}
for (const [k, font, size, width] of [[1, 'Liberation Serif', 11, 170], [2, 'DejaVu Sans', 10, 150]]) {
  const g = textGen(130 + k, 'en');
  add({ name: `chromium-narrow-beside-heading-${k}`, gen: 'chromium', cat: 'prose', lang: 'en', font, size, blocks: [
    { cols: 2, widths: [140, width], blocks: [[{ h: g.title(4), level: 2 }], [{ p: g.para(5, 7) }, { p: g.para(5, 7) }]] },
    { cols: 2, widths: [140, width], blocks: [[{ h: g.title(3), level: 2 }], [{ p: g.para(4, 6) }]] }] });
}
for (const [k, font, size] of [[1, 'Liberation Sans', 10.5], [2, 'DejaVu Serif', 10]]) {
  const g = textGen(140 + k, 'en');
  const blocks = [];
  for (let j = 0; j < 5; j++) blocks.push({ h: g.title(3), level: 3 }, { p: g.para(3, 5) }, { p: g.para(2, 4) });
  add({ name: `chromium-newsletter-3-${k}`, gen: 'chromium', cat: 'prose', lang: 'en', font, size, blocks: [
    { h: g.title(3), level: 1 }, { line: `No. ${g.int(10, 99)} · Autumn 2025 · ${g.title(2)}` }, { cols: 3, blocks }] });
}

{
  // aligned equations with numbers and reasons, which line up as a table would
  const g = textGen(150, 'en');
  const align = [
    ['x &= y - z + w', 'x = y − z + w', 'by (3.24)'],
    ['&= 2y - z', '= 2y − z', 'by (3.12)'],
    ['u + v &= w', 'u + v = w', 'by definition'],
    ['a &= b + c + d', 'a = b + c + d', 'by (2.7)'],
    ['&= c + 2d', '= c + 2d', 'since b = d'],
  ];
  add({ name: 'latex-equations-aligned', gen: 'latex', cat: 'prose', lang: 'en', size: 11, blocks: [
    { h: 'Sums Again', level: 2 }, { p: g.para(3, 4) }, { align: align.slice(0, 3), chapter: 3, first: 15 }, { p: g.para(2, 3) },
    { align: align.slice(3), chapter: 3, first: 18 }, { p: g.para(2, 3) }] });
}

// Mixed reports and a letter: what already comes out right must stay right.
{
  const g = textGen(160, 'en');
  add({ name: 'writer-letter', gen: 'writer', cat: 'mixed', lang: 'en', font: 'Liberation Sans', size: 11, blocks: [
    { line: 'Harbour Supplies Ltd' }, { line: '4 Quay Road, Portmellon' }, { line: '12 March 2025' }, { line: 'Dear Ms Tregarthen,' },
    { p: g.para(3, 5) }, { p: g.para(3, 5) }, { p: g.para(2, 3) }, { line: 'Yours sincerely,' }, { line: 'Alan Pascoe' }] });
}
for (const [k, gen, font, lang] of [[1, 'chromium', 'DejaVu Sans', 'en'], [2, 'groff', 'T', 'fr'], [3, 'latex', null, 'en']]) {
  const g = textGen(170 + k, lang);
  const { rows } = data(180 + k, lang, 5, 3);
  const blocks = [{ h: g.title(3), level: 1 }, { p: g.para(3, 4), note: gen === 'latex' ? g.sentence(8, 14) : undefined }, { ul: Array.from({ length: 4 }, () => g.sentence(4, 10)) },
    { h: g.title(2), level: 2 }, { p: g.para(2, 3) }, { table: rows, head: true, rule: 'grid' }, { p: g.para(2, 3) }, { dl: terms(190 + k, lang, 4), mode: 'tab' }];
  add({ name: `${gen}-report-mixed`, gen, cat: 'mixed', lang, font, size: 10, blocks });
}

// one category after another in the listing
const CATS = ['prose', 'lists', 'unruled', 'ruled', 'mixed'];
docs.sort((a, b) => CATS.indexOf(a.cat) - CATS.indexOf(b.cat));
export const DOCS = docs;

// --- ground truth -------------------------------------------------------------------------

/** A table block's parts as they stand on the pages: the header repeated over each page's rows. */
export function tableParts(b) {
  if (!b.pageRows) return [b.table];
  const [head, ...body] = b.table;
  const out = [];
  for (let k = 0; k < body.length; k += b.pageRows) out.push([head, ...body.slice(k, k + b.pageRows)]);
  return out;
}

/** A document's words in reading order (footnotes at its end) and its tables as rows of cell texts. */
export function truth(doc) {
  const text = [], notes = [], tables = [];
  const walk = (blocks) => {
    for (const b of blocks) {
      if (Array.isArray(b)) walk(b);
      else if (b.cols) walk(b.blocks);
      else if (b.h !== undefined) text.push(b.h);
      else if (b.p !== undefined) {
        text.push(b.p);
        if (b.note) notes.push(b.note);
      } else if (b.line !== undefined) text.push(b.line);
      else if (b.ul) text.push(...b.ul);
      else if (b.ol) text.push(...b.ol);
      else if (b.dl) for (const [t, d] of b.dl) text.push(t, d);
      else if (b.eq) text.push(`${b.words} (${b.n})`);
      else if (b.align) b.align.forEach(([, w, why], k) => text.push(`${w} ${why} (${b.chapter}.${b.first + k})`));
      else if (b.table) {
        for (const part of tableParts(b)) {
          tables.push(part);
          for (const row of part) text.push(...row);
        }
      }
    }
  };
  walk(doc.blocks);
  return { text: [...text, ...notes].join(' '), tables };
}
