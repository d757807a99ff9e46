// What is and is not a table: the unruled finder on PDFs made for these tests
// (tests/fixtures/tables-lookalikes/make.mjs) and on hand-built lines; how cell pieces join.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { stubIo } from './analyse-node.mjs';
import { open } from '../../web/src/convert/pdf.js';
import { analyseOpened } from '../../web/src/convert/analyse.js';
import { modelFaults } from '../../web/src/convert/model.js';
import { detectTables, ruledTables, widestWord } from '../../web/src/convert/tables.js';
import { segmentsOf } from '../../web/src/convert/segments.js';
import { JUSTIFIED, JUSTIFIED_RU, LANDSCAPE, CONTENTS, CONSOLE, EQUATIONS, INDEX, DEFINITIONS } from '../fixtures/tables-lookalikes/content.mjs';

const OPTS = { images: true, clean: true, imgdpi: 150, pages: '' };
const norm = (s) => s.replace(/\s+/g, ' ').trim();
const textOf = (b) => b.runs.map((r) => r.text).join('');
const cellTexts = (t) => t.rows.map((r) => r.map((c) => c.map((x) => x.text).join('')));

async function analysed(name) {
  const bytes = readFileSync(new URL(`../fixtures/tables-lookalikes/${name}`, import.meta.url));
  const file = new File([bytes], name, { type: 'application/pdf' });
  const doc = await analyseOpened(await open(file), OPTS, null, stubIo());
  assert.deepEqual(modelFaults(doc), [], `${name}: a sound model`);
  return doc.pages.flatMap((p) => p.blocks);
}

/** Every word of `want`, in order, in the blocks' text (spaces and tabs aside). */
function inOrder(blocks, want, name) {
  const got = norm(blocks.filter((b) => b.runs).map(textOf).join(' '));
  assert.equal(got, norm(want.join(' ')), `${name}: the source text, in order`);
}

test('text that only looks like columns stays text', async (t) => {
  const cases = [
    ['justified.pdf', [JUSTIFIED.title, ...JUSTIFIED.paragraphs]],
    ['justified-ru.pdf', [JUSTIFIED_RU.title, ...JUSTIFIED_RU.paragraphs]],
    ['console.pdf', [CONSOLE.before, ...CONSOLE.lines, CONSOLE.after]],
    ['equations.pdf', [EQUATIONS.before, ...EQUATIONS.equations.flat(), EQUATIONS.after]],
    ['index.pdf', [INDEX.title, ...INDEX.entries]],
  ];
  for (const [name, want] of cases) {
    await t.test(name, async () => {
      const blocks = await analysed(name);
      assert.equal(blocks.filter((b) => b.type === 'table').length, 0, `${name}: no table`);
      inOrder(blocks, want, name);
    });
  }
});

test('a contents page: one paragraph per entry, its page number after a tab', async () => {
  const blocks = await analysed('contents.pdf');
  assert.equal(blocks.filter((b) => b.type === 'table').length, 0);
  assert.ok(blocks.every((b) => b.grp === undefined), 'the page numbers are no column of their own');
  const entries = blocks.slice(1).map(textOf);
  assert.equal(entries.length, CONTENTS.entries.length);
  CONTENTS.entries.forEach(([title, n], k) => {
    assert.ok(entries[k].startsWith(title), entries[k]);
    assert.match(entries[k], new RegExp(`\\t${n}$`));
  });
});

test('a borderless table whose cells wrap over three lines stays whole, its widths measured', async () => {
  const blocks = await analysed('landscape.pdf');
  const tables = blocks.filter((b) => b.type === 'table');
  assert.equal(tables.length, 1);
  const [t] = tables;
  assert.deepEqual(cellTexts(t), [LANDSCAPE.header, ...LANDSCAPE.rows]);
  assert.equal(t.header, true);
  // the last column's widest word is its widest line: "Acknowledged", some 70 points of 10-point type
  const k = t.cols.length - 1;
  assert.ok(t.wordw[k] > 50 && t.wordw[k] < 90, `${t.wordw[k]}`);
  assert.ok(Math.abs(t.linew[k] - t.wordw[k]) < 0.5);
  assert.ok(t.linew[2] > t.wordw[2], 'the summary column holds lines of several words');
  assert.equal(blocks.filter((b) => b.runs && /T-10/.test(textOf(b))).length, 0, 'no row left outside');
});

// --- hand-built lines ---------------------------------------------------------

const item = (x, y, str, o = {}) => ({ x, y, w: o.w ?? str.length * 5, size: 10, str, b: !!o.b, i: false, family: o.family ?? 'Arial' });
/** Segments of lines given as [[x, text, {w, family}], ...], 14 points apart. */
function lines(rows) {
  const its = [];
  rows.forEach((row, k) => row.forEach(([x, str, o]) => its.push(item(x, 100 + k * 14, str, o))));
  return segmentsOf(its, 0.8);
}
/** A justified line: its words spread evenly between 72 and 240. */
function spread(words) {
  const widths = words.map((w) => w.length * 5);
  const gap = (168 - widths.reduce((a, w) => a + w, 0)) / (words.length - 1);
  let x = 72;
  return words.map((w, k) => {
    const piece = [x, w];
    x += widths[k] + gap;
    return piece;
  });
}

test('unruled: what is not a table', () => {
  const dots = '. . . . . . . . . . . .';
  const cases = [
    ['a justified narrow column split at its word gaps', [
      spread(['Looking', 'ahead,', 'the', 'board']), spread(['expects', 'the', 'new', 'pier']),
      spread(['to', 'open', 'in', 'the', 'spring']), spread(['once', 'the', 'last', 'pilings']),
      spread(['are', 'set', 'and', 'tested'])]],
    ['typewriter output', [
      [[72, 'Filesystem', { family: 'Deja Vu Sans Mono' }], [160, 'Size', { family: 'Deja Vu Sans Mono' }]],
      [[72, '/dev/sda1', { family: 'Deja Vu Sans Mono' }], [160, '50G', { family: 'Deja Vu Sans Mono' }]],
      [[72, 'tmpfs', { family: 'Deja Vu Sans Mono' }], [160, '3.9G', { family: 'Deja Vu Sans Mono' }]]]],
    ['a contents list with leaders', [
      [[72, 'Arrows'], [400, '62']], [[90, '2D boxes'], [200, dots], [400, '63']],
      [[90, '3D boxes'], [200, dots], [400, '64']], [[72, 'Boxplot'], [400, '64']]]],
    ['numbered equations', [
      [[220, 'area = width × height'], [520, '(1)']], [[220, 'volume = area × depth'], [520, '(2)']],
      [[220, 'mass = density × volume'], [520, '(3)']]]],
    ['a two-column index', [
      [[72, 'alignment, 12, 45'], [320, 'data, 30']], [[72, 'anchor, 7'], [320, 'deck, 6']],
      [[72, 'archive, 31–33'], [320, 'document, 1, 5']], [[72, 'author, 2'], [320, 'draft, 22']]]],
    ['lines that all continue the first row', [
      [[72, 'Notes'], [300, 'the first line']], [[300, 'of running text']], [[300, 'beside one label']], [[300, 'and more of it']]]],
  ];
  for (const [name, rows] of cases) assert.deepEqual(detectTables(lines(rows)), [], name);
});

test('unruled: tables that look a little like those stay tables', () => {
  const cases = [
    // label and value flush at both edges: no justified line among them
    ['labels and right-aligned numbers', [[[72, 'Apples'], [230, '12']], [[72, 'Pears'], [235, '7']], [[72, 'Plums'], [225, '103']]], 3],
    // even gaps, but every cell starts where the cells above start
    ['cells of one width', [0, 1, 2, 3].map((k) => [[72, `Item ${k}`], [150, `value ${k}`], [240, String(k)]]), 4],
    // page numbers without leader dots read as a label and number table
    ['rising numbers without leaders', [[[72, 'North'], [300, '5']], [[72, 'South'], [300, '105']], [[72, 'West'], [300, '205']]], 3],
    ['numbers in parentheses that do not rise', [[[72, 'Loss'], [300, '(12)']], [[72, 'Tax'], [300, '(3)']], [[72, 'Fees'], [300, '(7)']]], 3],
  ];
  for (const [name, rows, n] of cases) {
    const found = detectTables(lines(rows));
    assert.equal(found.length, 1, name);
    assert.equal(found[0].rows.length, n, name);
  }
});

test('cell pieces join with one space, none between CJK or Thai pieces', () => {
  // The lines below cover the gaps between the first line's pieces, so they share a cell.
  const below = [[[72, 'Sum'], [300, 'a longer value']], [[72, 'Mean'], [300, 'another value']]];
  const cases = [
    ['pieces bringing their own spaces', [[[72, 'Total'], [300, '0 '], [322, '1 '], [344, '2']], ...below], '0 1 2'],
    ['Chinese pieces', [[[72, 'Name'], [300, '范围', { w: 20 }], [332, '内', { w: 10 }]], ...below], '范围内'],
    ['Latin beside Chinese', [[[72, 'Name'], [300, 'PDF', { w: 15 }], [332, '文件', { w: 20 }]], ...below], 'PDF 文件'],
    // wrapped lines fill the column: the next character did not fit
    ['a Chinese cell wrapped onto the next line', [[[72, 'Name'], [300, '文档的文档的文', { w: 70 }]], [[300, '范围', { w: 20 }]], ...below], '文档的文档的文范围'],
    ['a Thai cell wrapped onto the next line', [[[72, 'Name'], [300, 'ภาษาภาษาภาษา', { w: 70 }]], [[300, 'ไทย', { w: 15 }]], ...below], 'ภาษาภาษาภาษาไทย'],
  ];
  for (const [name, rows, want] of cases) {
    const [t] = detectTables(lines(rows));
    assert.equal(cellTexts(t)[0][1], want, name);
  }
  // a ruled cell: items that end in a space, and CJK items side by side
  const H = (y) => ({ y, x0: 50, x1: 250 });
  const V = (x) => ({ x, y0: 100, y1: 140 });
  const its = [item(60, 115, 'a'), item(160, 115, '0 ', { w: 8 }), item(175, 115, '1', { w: 4 }),
    item(60, 135, 'b'), item(160, 135, '中', { w: 10 }), item(172, 135, '文', { w: 10 })];
  const [g] = ruledTables([H(100), H(120), H(140)], [V(50), V(150), V(250)], its, []);
  assert.deepEqual(cellTexts(g), [['a', '0 1'], ['b', '中文']]);
});

test('widestWord: the longest unbreakable run of a piece', () => {
  const cases = [
    ['Reassigned', 50, 50],
    ['Disk alerts on the build hosts', 150, 30], // "alerts": 6 of 30 characters
    ['  two  words ', 50, 25], // measured on the trimmed text
    ['文档的范围', 50, 10], // any character may end a line
    ['', 10, 0],
    ['word', 0, 0],
  ];
  for (const [text, w, want] of cases) assert.equal(widestWord(text, w), want, text);
});

test('definition lines: each a paragraph of its own ending in its kind, read in order', async () => {
  const blocks = await analysed('definitions.pdf');
  assert.equal(blocks.filter((b) => b.type === 'table').length, 0);
  assert.ok(blocks.every((b) => b.grp === undefined), 'the kinds are no column of their own');
  const want = [DEFINITIONS.before];
  for (const d of DEFINITIONS.items) want.push(...d.lines.map(([name, kind]) => `${name}\t${kind}`), d.text);
  want.push(DEFINITIONS.after);
  assert.deepEqual(blocks.map((b) => norm(textOf(b)).replace(/ (?=\[)/, '\t')), want);
});

test('in LibreOffice the converted pages keep all their words, in order', { timeout: 600000 }, async () => {
  const { docx } = await import('../../web/src/convert/writer-docx.js');
  const { fitPage } = await import('../../web/src/convert/flow-convert.js');
  const { tempDir, save, office } = await import('./writer-helpers.mjs');
  const { execFileSync } = await import('node:child_process');
  const { join } = await import('node:path');
  const sources = {
    justified: [JUSTIFIED.title, ...JUSTIFIED.paragraphs],
    contents: [CONTENTS.title, ...CONTENTS.entries.flat().map(String)],
    console: [CONSOLE.before, ...CONSOLE.lines, CONSOLE.after],
    equations: [EQUATIONS.before, ...EQUATIONS.equations.flat(), EQUATIONS.after],
    index: [INDEX.title, ...INDEX.entries],
  };
  const dir = tempDir('tables-lookalikes');
  const files = [];
  for (const name of Object.keys(sources)) {
    const bytes = readFileSync(new URL(`../fixtures/tables-lookalikes/${name}.pdf`, import.meta.url));
    const doc = fitPage(await analyseOpened(await open(new File([bytes], name)), OPTS, null, stubIo()));
    files.push(await save(await docx(doc, name), dir, `${name}.docx`));
  }
  const out = office(files, 'pdf', join(dir, 'pdf'), join(dir, 'profile'));
  for (const [name, want] of Object.entries(sources)) {
    // Line by line, since pdftotext reads text after a tab as a column of its own; but the
    // newsletter's columns one after the other. The index's two columns stand side by side
    // in one box, which pdftotext reads in an order of its own: there every word must be there.
    const args = name === 'justified' || name === 'index' ? [] : ['-layout'];
    const got = execFileSync('pdftotext', [...args, join(out, `${name}.pdf`), '-'], { encoding: 'utf8' }).split(/\s+/).filter((w) => !/^(\.\s?)+$/.test(w));
    let at = 0;
    for (const w of want.join(' ').split(/\s+/)) {
      const k = got.indexOf(w, name === 'index' ? 0 : at);
      assert.ok(k >= 0, `${name}: "${w}" after word ${at}`);
      if (name !== 'index') at = k + 1;
    }
  }
});
