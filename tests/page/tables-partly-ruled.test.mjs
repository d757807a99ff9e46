// Tables with some rules and not others, narrow gaps, cells of several lines and
// text set in three columns, on PDFs made for these tests
// (tests/fixtures/tables-partly-ruled/make.mjs): each table's rows and columns as in the
// source, and the same once written to DOCX and read back by LibreOffice.
// Set TABLES_PARTLY_RULED_KEEP=folder to keep the DOCX files and what LibreOffice made of them.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, cpSync, mkdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { stubIo, pdfjsLib } from './analyse-node.mjs';
import { open } from '../../web/src/convert/pdf.js';
import { analyseOpened } from '../../web/src/convert/analyse.js';
import { modelFaults, makeDoc, makePage } from '../../web/src/convert/model.js';
import { detectTables } from '../../web/src/convert/tables.js';
import { readPageText } from '../../web/src/convert/text.js';
import { segmentsOf } from '../../web/src/convert/segments.js';
import { docx } from '../../web/src/convert/writer-docx.js';
import { save, office, tempDir } from './writer-helpers.mjs';
import { fodtTables } from './office-tables.mjs';
import { REGISTER, RULINGS, ORDERS, THREE, INVOICE } from '../fixtures/tables-partly-ruled/content.mjs';

const OPTS = { images: true, clean: true, imgdpi: 150, pages: '' };
const norm = (s) => s.replace(/\s+/g, ' ').trim();
const textOf = (b) => b.runs.map((r) => r.text).join('');
const cellTexts = (t) => t.rows.map((r) => r.map((c) => c.map((x) => x.text).join('')));
const fixture = (name) => new URL(`../fixtures/tables-partly-ruled/${name}`, import.meta.url);

async function analysed(name) {
  const bytes = readFileSync(fixture(name));
  const doc = await analyseOpened(await open(new File([bytes], name, { type: 'application/pdf' })), OPTS, null, stubIo());
  assert.deepEqual(modelFaults(doc), [], `${name}: a sound model`);
  return doc;
}
const blocksOf = (doc) => doc.pages.flatMap((p) => p.blocks);

/** The unruled tables of a fixture's first page, found from its segments and text items as the page driver has them. */
async function unruledOf(name) {
  const pdf = await pdfjsLib.getDocument({ data: new Uint8Array(readFileSync(fixture(name))), isEvalSupported: false }).promise;
  try {
    const page = await pdf.getPage(1);
    const viewport = page.getViewport({ scale: 1 });
    await page.getOperatorList();
    const { items } = readPageText(await page.getTextContent(), viewport, page.commonObjs);
    return { tables: detectTables(segmentsOf(items.slice(), 0.8), items), viewport };
  } finally {
    await pdf.destroy();
  }
}

const REGISTER_ROWS = [REGISTER.header, ...REGISTER.rows];
const ORDER_ROWS = [ORDERS.header, ...ORDERS.rows.map((r) => r.map((v) => (typeof v === 'number' ? (v % 1 ? v.toFixed(2) : String(v)) : v)))];
const ITEM_ROWS = [INVOICE.header, ...INVOICE.rows, ['', INVOICE.total[0], '', '', INVOICE.total[1]]];
const DETAILS = [
  ['Invoice no.', '2041'], ['Date', '8 March 2024'],
  ['Billed to', INVOICE.parties[1][1].join('\n')], ['Shipped from', INVOICE.parties[1][0].join('\n')],
];

// --- the analysis -------------------------------------------------------------

test('a register ruled five ways: one table of its rows and columns, nothing of it left outside', async (t) => {
  for (const name of Object.keys(RULINGS)) {
    await t.test(name, async () => {
      const blocks = blocksOf(await analysed(`${name}.pdf`));
      const tables = blocks.filter((b) => b.type === 'table');
      assert.equal(tables.length, 1, `${name}: one table`);
      assert.deepEqual(cellTexts(tables[0]), REGISTER_ROWS);
      assert.deepEqual(tables[0].align, ['left', 'right', 'right'], `${name}: the numbers flush right, as set`);
      // a boxed register keeps its rules: as a grid, or its frame alone
      const boxed = RULINGS[name](1, 0, REGISTER_ROWS.length, 3).includes('l');
      assert.equal(Boolean(tables[0].ruled || tables[0].frame), boxed, `${name}: its rules kept`);
      assert.equal(blocks.filter((b) => b.type === 'img').length, 0, `${name}: no picture of the grid`);
      assert.ok(!blocks.some((b) => b.runs && /Ashcombe|1,207/.test(textOf(b))), `${name}: no cell read again as text`);
    });
  }
});

test('a spreadsheet printed without grid: eight columns, however narrow the gaps between them', async () => {
  const { tables } = await unruledOf('orders.pdf');
  assert.equal(tables.length, 1);
  const [t] = tables;
  assert.deepEqual(cellTexts(t), ORDER_ROWS);
  // Calc sets numbers flush right and text flush left; the order numbers are all of one width
  assert.deepEqual(t.align, ['right', 'left', 'left', 'left', 'right', 'right', 'right', 'left']);
  assert.equal(t.ruled, undefined, 'a table without rules');
});

test('narrow gaps part columns only where the cells beside them line up', () => {
  // one item per word, 2.5 points apart, beside a column of numbers: every gap that
  // runs down all four lines falls where it may, with nothing lined up beside it
  const its = [];
  const lines = ['Rope and twine', 'Lantern wicks', 'Anchor chain links', 'Sail cloth'];
  lines.forEach((line, k) => {
    let x = 72;
    for (const w of line.split(' ')) {
      its.push({ x, y: 100 + 14 * k, w: w.length * 5, size: 10, str: w, b: false, i: false, family: 'Arial' });
      x += w.length * 5 + 2.5;
    }
    its.push({ x: 300, y: 100 + 14 * k, w: 10, size: 10, str: String(10 + k), b: false, i: false, family: 'Arial' });
  });
  const found = detectTables(segmentsOf(its.slice(), 0.8), its);
  assert.equal(found.length, 1);
  assert.deepEqual(cellTexts(found[0]).map((r) => r[0]), lines, 'no column inside the text');

  // labels flush left, then numbers 5.5 points on whose decimal points line up:
  // neither edge of the numbers does, nor the labels' right edges
  const item = (x, k, str) => ({ x, y: 100 + 14 * k, w: str.length * 5, size: 10, str, b: false, i: false, family: 'Arial' });
  const rows = [['Rope', '12.5', 117.5], ['Lantern', '103.75', 112.5], ['Anchor', '1.25', 122.5], ['Sail', '7.5', 120]];
  const dec = rows.flatMap(([label, value, x], k) => [item(72, k, label), item(x, k, value)]);
  const [t] = detectTables(segmentsOf(dec.slice(), 0.8), dec);
  assert.deepEqual(cellTexts(t), rows.map(([label, value]) => [label, value]));
  // without the items the finder has only the usual gutters: one column
  assert.equal(detectTables(segmentsOf(dec.slice(), 0.8)).length, 0);
});

test('rules of the page: one across a gutter or over a whole column parts two rows, a frame round a table is kept', () => {
  // an items list whose last line, its first column empty, is a note or a total
  const items = [['Pos.', 'Description', 'Amount'], ['1', 'Mooring rope', '154.00'], ['2', 'Brass lantern', '128.00'], ['3', 'Fender, large', '107.40']];
  const itemsOf = (lines) => lines.flatMap((row, k) => row.map((str, c) => ({ x: [72, 110, 300][c], y: 100 + 14 * k, w: str.length * 5, size: 10, str, b: false, i: false, family: 'Arial' })).filter((it) => it.str));
  const found = (rules, lines = [...items, ['', 'Carriage paid', '']]) => {
    const its = itemsOf(lines);
    return detectTables(segmentsOf(its.slice(), 0.8), its, rules);
  };
  const rule = (y, x0, x1) => ({ y, x0, x1 });
  const noted = [...items, ['', 'Carriage paid', '']];
  const joined = [...items.slice(0, 3), ['3', 'Fender, large\nCarriage paid', '107.40']];
  const cases = [
    ['no rule: a line with its first cell empty goes on with the row above', [], joined],
    ['a rule across the table between them', [rule(147, 68, 340)], noted],
    ['a rule across one gutter only', [rule(147, 150, 340)], noted],
    // the descriptions run from 110 to 175
    ['an underline of the widest cell of a column, under its baseline', [rule(143.5, 110, 175)], joined],
    ['a rule over the whole column, clear of the text above', [rule(149, 110, 175)], noted],
    ['a rule under part of a column', [rule(149, 120, 160)], joined],
    ['a rule under the last line', [rule(158, 68, 340)], joined],
  ];
  for (const [name, hLines, want] of cases) {
    const [t, ...rest] = found({ hLines, vLines: [] });
    assert.equal(rest.length, 0, name);
    assert.deepEqual(cellTexts(t), want, name);
  }
  // a number under a number: a cell holds one, so the total is a row of its own, ruled or not
  const total = [...items, ['', 'Total', '389.40']];
  for (const hLines of [[], [rule(149, 295, 335)]]) assert.deepEqual(cellTexts(found({ hLines, vLines: [] }, total)[0]), total);

  // a frame: rules above the first line and below the last, and down both ends
  const box = (top, bottom, x0, x1) => ({ hLines: [rule(top, x0, x1), rule(bottom, x0, x1)], vLines: [{ x: x0, y0: top, y1: bottom }, { x: x1, y0: top, y1: bottom }] });
  const frames = [
    ['a frame round it', box(86, 163, 68, 360), true],
    ['drawn cell by cell', { hLines: [rule(86, 68, 200), rule(86, 200, 360), rule(163, 68, 200), rule(163, 200, 360)], vLines: box(86, 163, 68, 360).vLines }, true],
    ['a box round more than the table', box(40, 163, 68, 360), false],
    ['open at its right', { ...box(86, 163, 68, 360), vLines: [{ x: 68, y0: 86, y1: 163 }] }, false],
    ['a box beside the table', box(86, 163, 320, 500), false],
  ];
  for (const [name, rules, want] of frames) assert.equal(Boolean(found(rules)[0].frame), want, name);
  assert.equal(found().at(0).frame, undefined, 'without the rules of the page, no frame');
});

test('three columns of running text are text, read column by column', async (t) => {
  const cases = [
    ['three-short.pdf', [THREE.title, ...THREE.short]],
    ['three-page.pdf', [THREE.title, ...THREE.page, ...THREE.page.slice(0, 3)]],
  ];
  for (const [name, want] of cases) {
    await t.test(name, async () => {
      const blocks = blocksOf(await analysed(name));
      assert.equal(blocks.filter((b) => b.type === 'table').length, 0, `${name}: no table`);
      const got = norm(blocks.filter((b) => b.runs).map(textOf).join(' '));
      assert.ok(got.startsWith(norm(want.join(' '))), `${name}: the columns in reading order`);
    });
  }
});

test('an invoice: address cells keep their lines, each column its side', async () => {
  const blocks = blocksOf(await analysed('invoice.pdf'));
  const [details, items, ...rest] = blocks.filter((b) => b.type === 'table');
  assert.equal(rest.length, 0);
  assert.deepEqual(cellTexts(details), DETAILS);
  assert.equal(details.ruled, true);
  // the total under its rule is a row of its own, not more of the last item's description
  assert.deepEqual(cellTexts(items), ITEM_ROWS);
  // positions flush left as the source sets them, prices and amounts flush right, quantities as numbers
  assert.deepEqual(items.align, ['left', 'left', 'right', 'right', 'right']);
  // the wrapped unit prices are one line of text in their cells
  assert.deepEqual(cellTexts(items).slice(1, 4).map((r) => r[3]), INVOICE.rows.slice(0, 3).map((r) => r[3]));
});

// --- written to DOCX and read back by LibreOffice -------------------------------

test('the tables written to DOCX open in LibreOffice with their rows, cells, lines and borders', { timeout: 600000 }, async () => {
  const dir = tempDir('tables-partly-ruled');
  try {
    const docs = {
      lnn: await analysed('ruled-lnn.pdf'),
      verticals: await analysed('ruled-verticals.pdf'),
      frame: await analysed('ruled-frame.pdf'),
      invoice: await analysed('invoice.pdf'),
    };
    const { tables, viewport } = await unruledOf('orders.pdf');
    docs.orders = makeDoc({ pages: [makePage({ n: 1, width: viewport.width, height: viewport.height }, { blocks: tables })], width: viewport.width, height: viewport.height });
    const files = [];
    for (const [name, doc] of Object.entries(docs)) files.push(await save(await docx(doc, name), dir, `${name}.docx`));
    const out = office(files, 'fodt', join(dir, 'fodt'), join(dir, 'profile'));
    const back = (name) => fodtTables(readFileSync(join(out, `${name}.fodt`), 'utf8'));
    const cases = [
      ['lnn', [{ rows: REGISTER_ROWS, borders: 'grid' }]],
      ['verticals', [{ rows: REGISTER_ROWS, borders: 'grid' }]],
      // the source's frame, and no rule inside it
      ['frame', [{ rows: REGISTER_ROWS, borders: 'frame' }]],
      ['orders', [{ rows: ORDER_ROWS, borders: false }]],
    ];
    for (const [name, want] of cases) assert.deepEqual(back(name), want, name);
    const [details, items] = back('invoice');
    assert.deepEqual(details, { rows: DETAILS, borders: 'grid' }, 'the address lines stay lines of their cells');
    assert.deepEqual(items, { rows: ITEM_ROWS, borders: false });
    const keep = process.env.TABLES_PARTLY_RULED_KEEP;
    if (keep) {
      mkdirSync(keep, { recursive: true });
      cpSync(dir, keep, { recursive: true, filter: (p) => !p.includes('profile') });
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
