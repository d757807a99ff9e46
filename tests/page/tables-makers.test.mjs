// Tables as groff's tbl, LibreOffice Writer and Calc and a browser set them, on PDFs
// made for these tests from known cells (tests/fixtures/tables-makers/make.mjs):
// every cell in its row and column, sums under lines over one column in rows of
// their own, and term lists that make no table.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { stubIo } from './analyse-node.mjs';
import { open } from '../../web/src/convert/pdf.js';
import { analyseOpened } from '../../web/src/convert/analyse.js';
import { modelFaults, makeDoc, makePage } from '../../web/src/convert/model.js';
import { docx } from '../../web/src/convert/writer-docx.js';
import { save, office, tempDir } from './writer-helpers.mjs';
import { fodtTables } from './office-tables.mjs';
import { GAUGES, TBL_RULINGS, SPANS, PRICES, SHEET, STATEMENT, TERMS, SITES, LISTS, TOTALS } from '../fixtures/tables-makers/content.mjs';
import { DEPARTURES } from '../fixtures/text-reading/content.mjs';

const OPTS = { images: true, clean: true, imgdpi: 150, pages: '' };
const norm = (s) => s.replace(/\s+/g, ' ').trim();
const textOf = (b) => b.runs.map((r) => r.text).join('');

async function analysed(path) {
  const bytes = readFileSync(new URL(`../fixtures/${path}`, import.meta.url));
  const doc = await analyseOpened(await open(new File([bytes], path, { type: 'application/pdf' })), OPTS, null, stubIo());
  assert.deepEqual(modelFaults(doc), [], `${path}: a sound model`);
  return doc.pages.flatMap((p) => p.blocks);
}

const cellText = (c) => (typeof c === 'string' ? c : Array.isArray(c) ? c.join(' ') : c.text);

/**
 * Where a found table's cells (rows of texts) differ from the source's rows: a
 * header cell over several columns is right in any one of them, the others empty.
 */
function cellFaults(got, source) {
  const out = [];
  if (got.length !== source.length) out.push(`${got.length} rows, not ${source.length}`);
  source.forEach((row, r) => {
    const have = got[r] || [];
    let k = 0;
    for (const c of row) {
      const span = (c && c.span) || 1;
      const want = norm(cellText(c));
      const filled = have.slice(k, k + span).map((t) => norm(t || ''));
      const ok = span === 1 ? filled[0] === want : filled.filter((t) => t).length === (want ? 1 : 0) && (!want || filled.includes(want));
      if (!ok) out.push(`row ${r + 1}, column ${k + 1}: ${JSON.stringify(filled.join(' | '))}, not ${JSON.stringify(want)}`);
      k += span;
    }
    if (have.length !== k) out.push(`row ${r + 1}: ${have.length} cells, not ${k}`);
  });
  return out;
}
const cellsOf = (t) => t.rows.map((r) => r.map((c) => c.map((x) => x.text).join('')));

const gauges = [GAUGES.header, ...GAUGES.rows];
const statement = [STATEMENT.header, ...STATEMENT.rows, ...STATEMENT.sums];

test('tables of groff, Writer, Calc and a browser: every cell in its row and column', async (t) => {
  const cases = [
    // ruled five ways by tbl and four by Writer, notes over several lines, numbers flush right
    ...Object.keys(TBL_RULINGS).map((name) => [`tables-makers/${name}.pdf`, gauges]),
    ...['writer-full', 'writer-box', 'writer-head', 'writer-verticals'].map((name) => [`tables-makers/${name}.pdf`, gauges]),
    // a header cell over three columns: in a box ruled under its header, without rules, in a grid
    ['tables-makers/tbl-spans.pdf', [...SPANS.header, ...SPANS.rows]],
    ['tables-makers/tbl-spans-open.pdf', [...SPANS.header, ...SPANS.rows]],
    ['tables-makers/tbl-spans-centre.pdf', [...SPANS.header, ...SPANS.rows]],
    ['tables-makers/writer-spans.pdf', [...SPANS.header, ...SPANS.rows]],
    ['tables-makers/calc-sheet.pdf', [...SHEET.header, ...SHEET.rows]],
    ['tables-makers/writer-prices.pdf', [PRICES.header, ...PRICES.rows]],
    // cells set in the middle of their rows, the notes above and below the station's line
    ['tables-makers/browser-table.pdf', gauges],
    ['tables-makers/writer-middle.pdf', gauges],
    // rows on grey backgrounds under a ruled header
    ['tables-makers/browser-striped.pdf', gauges],
    // a sheet without grid, its totals under lines over the numbers (its title stands above the table)
    ['tables-makers/calc-totals.pdf', [TOTALS.header, ...TOTALS.rows, TOTALS.total]],
    // names over two lines in the first column, the last of them at the table's foot
    ...['writer-sites', 'writer-sites-head', 'browser-grid', 'tbl-sites-box'].map((name) => [`tables-makers/${name}.pdf`, [SITES.header, ...SITES.rows]]),
    // headers flush left just after numbers flush right, a point or two apart
    ['text-reading/departures.pdf', DEPARTURES.table],
  ];
  for (const [path, want] of cases) {
    await t.test(path, async () => {
      const tables = (await analysed(path)).filter((b) => b.type === 'table');
      assert.equal(tables.length, 1, `${path}: one table`);
      assert.deepEqual(cellFaults(cellsOf(tables[0]), want), []);
    });
  }
});

test('sums under lines drawn over the amounts column are rows of their own; an underlined word splits nothing', async (t) => {
  for (const name of ['tbl-statement', 'tbl-statement-box', 'writer-statement']) {
    await t.test(name, async () => {
      const blocks = await analysed(`tables-makers/${name}.pdf`);
      const tables = blocks.filter((b) => b.type === 'table');
      assert.equal(tables.length, 1);
      // the second item's description runs over two lines, a word of its first underlined
      assert.deepEqual(cellFaults(cellsOf(tables[0]), statement), []);
      assert.deepEqual(tables[0].align, ['left', 'left', 'right', 'right']);
      assert.ok(!blocks.some((b) => b.runs && /Subtotal|593\.28/.test(textOf(b))), 'no sum left outside');
    });
  }
});

test('term lists as pandoc, a browser and groff -man set them, and lists, are no table', async (t) => {
  for (const name of ['terms-pandoc', 'terms-browser', 'terms-man']) {
    await t.test(name, async () => {
      const blocks = await analysed(`tables-makers/${name}.pdf`);
      assert.equal(blocks.filter((b) => b.type === 'table').length, 0);
      // pandoc sets the options' two hyphens as a dash
      const got = norm(blocks.filter((b) => b.runs).map(textOf).join(' ')).replace(/\u2013/g, '--');
      for (const [term, text] of TERMS.entries) assert.ok(got.includes(`${term} ${text}`), `${name}: ${term} before its text`);
    });
  }
  // numbered steps past nine (their numbers flush right before a tab) and bullets
  for (const name of ['writer-lists', 'browser-lists']) {
    await t.test(name, async () => {
      const blocks = await analysed(`tables-makers/${name}.pdf`);
      assert.equal(blocks.filter((b) => b.type === 'table').length, 0);
      const got = norm(blocks.filter((b) => b.runs).map(textOf).join(' '));
      LISTS.steps.forEach((step, k) => assert.ok(got.includes(`${k + 1}. ${step}`), `${name}: step ${k + 1}`));
      for (const b of LISTS.bullets) assert.ok(got.includes(b), `${name}: ${b}`);
    });
  }
});

test('the sums written to DOCX open in LibreOffice as rows of their own', { timeout: 600000 }, async () => {
  const dir = tempDir('tables-makers');
  try {
    const names = ['tbl-statement', 'writer-statement'];
    const files = [];
    for (const name of names) {
      const [table] = (await analysed(`tables-makers/${name}.pdf`)).filter((b) => b.type === 'table');
      const doc = makeDoc({ pages: [makePage({ n: 1, width: 612, height: 792 }, { blocks: [table] })], body: 10 });
      files.push(await save(await docx(doc, name), dir, `${name}.docx`));
    }
    const out = office(files, 'fodt', join(dir, 'fodt'), join(dir, 'profile'));
    for (const name of names) {
      const [back, ...rest] = fodtTables(readFileSync(join(out, `${name}.fodt`), 'utf8'));
      assert.equal(rest.length, 0, name);
      assert.deepEqual(cellFaults(back.rows, statement), [], name);
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

// The term rules live with the paragraphs; /work/handoff/tables-terms.patch brings them.
test('term lists: a term at the column edge over its indented text is no heading, and the text after the list a paragraph of its own', async () => {
  for (const name of ['terms-pandoc', 'terms-browser', 'terms-man']) {
    const blocks = (await analysed(`tables-makers/${name}.pdf`)).filter((b) => b.runs);
    const texts = blocks.map((b) => norm(textOf(b)).replace(/\u2013/g, '--'));
    for (const [term] of TERMS.entries) {
      const b = blocks[texts.findIndex((x) => x.startsWith(term))];
      assert.ok(b && !/^h/.test(b.type), `${name}: ${term} is no heading`);
    }
    assert.ok(texts.includes(TERMS.after), `${name}: "${TERMS.after}" a paragraph of its own`);
  }
});

test('a header over a group of columns, on the line above an unruled table, is its first row; a caption or a title is not', async () => {
  const { detectTables } = await import('../../web/src/convert/tables.js');
  const { segmentsOf } = await import('../../web/src/convert/segments.js');
  // five columns at 72, 140, 180, 220, 260; the numbers 20 points wide
  const body = [['Station', 'Jan', 'Feb', 'Mar', 'Days'], ['Holm Fell', '112.4', '98.0', '120.3', '19'], ['Kettle Moss', '87.1', '101.6', '93.0', '17'], ['Larkrigg', '140.9', '122.3', '131.8', '22']];
  const item = (x, y, str, w = str.length * 5) => ({ x, y, w, size: 10, str, b: false, i: false, family: 'Arial' });
  const lines = body.flatMap((row, k) => row.map((str, c) => item([72, 140, 180, 220, 260][c], 114 + 12 * k, str, c ? 20 : undefined)));
  const found = (above) => {
    const its = [above, ...lines];
    const [t, ...rest] = detectTables(segmentsOf(its.slice(), 0.8), its);
    assert.equal(rest.length, 0);
    return cellsOf(t);
  };
  const cases = [
    // over Jan..Mar (140 to 240), centred on 190
    ['a header centred over three columns', item(160, 102, 'Rainfall (mm)', 60), [['', '', 'Rainfall (mm)', '', ''], ...body]],
    ['a caption at the table\'s edge', item(72, 102, 'Table 2. Rainfall', 85), body],
    ['a title centred over the whole table', item(111, 102, 'Rainfall by station', 95), body],
    ['a line over two columns, not centred on them', item(150, 102, 'Rainfall (mm)', 60), body],
  ];
  for (const [name, above, want] of cases) assert.deepEqual(found(above), want, name);
});
