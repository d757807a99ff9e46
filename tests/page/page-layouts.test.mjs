// Page layouts made by real tools (tests/fixtures/page-layouts): each read in
// the order a reader takes it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { PAPER, COLUMNS, SIDEBAR, NUMBERED } from '../fixtures/page-layouts/content.mjs';
import { analyseBytes, kinds, docWords, inOrderShare } from './doc-words.mjs';
import { dropLineNumbers } from '../../web/src/convert/analyse-page.js';

const path = (name) => fileURLToPath(new URL(`../fixtures/page-layouts/${name}`, import.meta.url));
const analyse = (name, o) => analyseBytes(readFileSync(path(name)), o);
const norm = (t) => t.replace(/\s+/g, ' ').trim();
const pageText = (doc, n) => norm(doc.pages[n - 1].blocks.map((b) => kinds({ pages: [{ blocks: [b] }] })[0][1]).join(' '));

test('a two-column paper: the rights block stays out of the right column, a long code line out of the references', async () => {
  const doc = await analyse('paper.pdf');
  const one = pageText(doc, 1);
  // the left column's paragraphs, then the right column's, none broken by the block at the left column's foot
  for (const p of PAPER.intro.slice(0, 4)) assert.ok(one.includes(norm(p)), `whole: ${p.slice(0, 40)}…`);
  // its notices come after the columns' text, as footnotes do, not inside the paragraph beside them
  assert.ok(one.indexOf('Permission to make digital') > one.indexOf(norm(PAPER.intro[4]).slice(0, 60)));
  assert.ok(one.endsWith('https://doi.org/10.1145/0000000.0000000'), 'nothing of the right column after the rights block');
  const two = pageText(doc, 2);
  const blocks = kinds({ pages: [doc.pages[1]] });
  // the line of code that comes close to the gutter is a line of its own column
  assert.ok(blocks.some(([, t]) => t === PAPER.code.trim()), 'the code line alone');
  for (const p of [PAPER.before, ...PAPER.after]) assert.ok(two.includes(norm(p)), `whole: ${p.slice(0, 40)}…`);
  // the references in their order, the left column's text before them
  const refs = two.slice(two.indexOf('REFERENCES'));
  assert.ok(two.indexOf(norm(PAPER.after[0])) < two.indexOf('REFERENCES'));
  const numbers = [...refs.matchAll(/\[(\d+)\]/g)].map((m) => Number(m[1]));
  assert.deepEqual(numbers, PAPER.refs.map((_, k) => k + 1));
  assert.ok(refs.includes('International Colloquium on Automata, Languages and Programming'));
});

test('two pages on one sheet: the left page read through, then the right one', async (t) => {
  const words = (text) => text.split(/\s+/).filter(Boolean);
  // a2ps sets a minus sign for the hyphen-minus
  const source = words(readFileSync(path('colors.py'), 'utf8'));
  for (const name of ['two-up-a2ps.pdf', 'two-up-enscript.pdf']) {
    await t.test(name, async () => {
      const doc = await analyse(name);
      const share = inOrderShare(source, docWords(doc).map((w) => w.replace(/\u2212/g, '-')));
      assert.ok(share >= 0.98, `${share.toFixed(3)} of the listing's words in order`);
    });
  }
  await t.test('three columns a page, two pages a sheet', async () => {
    const doc = await analyse('two-up-columns.pdf');
    assert.ok(!doc.pages[0].blocks.some((b) => b.type === 'table'), 'running text is no table');
    const share = inOrderShare(words(COLUMNS.flatMap((c) => [c.heading, ...c.paragraphs]).join(' ')), docWords(doc));
    assert.ok(share >= 0.98, `${share.toFixed(3)} of the words in order`);
  });
});

test('a shaded box floated beside a paragraph is read whole, and the paragraph beside it too', async () => {
  const doc = await analyse('sidebar.pdf');
  const blocks = kinds(doc);
  const box = [['h4', SIDEBAR.heading], ...SIDEBAR.items.map((i) => ['li', `\u2022 ${i}`])];
  const at = blocks.findIndex(([, t]) => t === SIDEBAR.heading);
  assert.deepEqual(blocks.slice(at, at + box.length), box);
  // each paragraph whole, none broken where its lines run beside the box
  const paras = blocks.filter(([type]) => type === 'p').map(([, t]) => norm(t));
  assert.deepEqual(paras, SIDEBAR.paragraphs);
});

test('line numbers in the margin are left out: no number in the text, no table, the headings whole', async () => {
  const doc = await analyse('numbered.pdf');
  const blocks = kinds(doc);
  assert.ok(!blocks.some(([type]) => type === 'table'));
  // every line numbered at the left on the first page, every fifth at the right on the second
  assert.deepEqual(blocks.filter(([type]) => type === 'h2').map(([, t]) => t),
    [NUMBERED.title, ...NUMBERED.sections.map((s, k) => `${k + 1} ${s.heading}`)]);
  const text = blocks.map(([, t]) => norm(t)).join(' ');
  for (const s of NUMBERED.sections) for (const p of s.paragraphs) assert.ok(text.includes(norm(p)), `whole: ${p.slice(0, 40)}…`);
});

test('which margin numbers are line numbers', () => {
  const item = (str, x, y, { size = 10, family = 'Times New Roman' } = {}) => ({ str, x, y, w: 0.5 * size * str.length, size, b: false, i: false, family });
  // sixteen text lines 12 points apart, 72 to about 200; `numbers` gives [text, line index] for each number
  const page = ({ numbers, size = 6, family, x = 60 }) => {
    const text = Array.from({ length: 16 }, (_, k) => item(`a line of running text ${k}`, 72, 100 + 12 * k, { family }));
    return [...text, ...numbers.map(([n, k]) => item(n, x, 100 + 12 * k, { size }))];
  };
  const cases = [
    { name: 'every line, small, at the left', numbers: [['1', 0], ['2', 1], ['3', 2], ['4', 3]], gone: 4 },
    { name: 'every fifth, at the right', numbers: [['5', 4], ['10', 9], ['15', 14]], x: 400, gone: 3 },
    { name: 'rising by more than the lines between', numbers: [['5', 4], ['10', 6], ['15', 8]], x: 400, gone: 0 },
    { name: 'footnote marks, one to every two lines', numbers: [['3', 0], ['4', 2], ['5', 4]], gone: 0 },
    { name: 'numbered rows at the size of their text', numbers: [['1', 0], ['2', 1], ['3', 2], ['4', 3]], size: 10, gone: 0 },
    { name: 'a listing\'s line numbers', numbers: [['1', 0], ['2', 1], ['3', 2], ['4', 3]], family: 'Courier New', gone: 0 },
  ];
  for (const c of cases) {
    const items = page(c);
    assert.equal(items.length - dropLineNumbers(items).length, c.gone, c.name);
  }
});
