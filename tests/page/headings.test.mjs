// Headings that begin with a number, headings by face at body size, and
// lines that hang under the text of a marker or a term.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { paragraphs } from '../../web/src/convert/paragraphs.js';
import { HEADINGS, FACES } from '../fixtures/headings-scripts/content.mjs';
import { analyseFixture, kinds, line, run, blockText } from './page-blocks.mjs';

const W = 612;
const BODY = 10;
const full = (text, y, o = {}) => line(text, 72, y, { x1: 540, family: 'Liberation Serif', ...o });
const at = (text, x0, y, o = {}) => line(text, x0, y, { family: 'Liberation Serif', ...o });
const body = (y) => full('Body text of the page that runs on and fills the column to its edge.', y);
const typesOf = (lines) => paragraphs(lines, W, BODY).map((b) => b.type);

test('a LibreOffice page of numbered headings, a numbered list, a hanging heading and a definition', async () => {
  const doc = await analyseFixture('headings.pdf');
  const got = kinds(doc.pages[0]);
  assert.deepEqual(got.map(([k]) => k), ['h2', 'p', 'h2', 'p', 'li', 'li', 'li', 'h2', 'p', 'h4', 'p', 'p', 'p']);
  assert.deepEqual([got[0][1], got[2][1], got[9][1]], [HEADINGS.first, HEADINGS.second, HEADINGS.fourth]);
  assert.deepEqual(got.slice(4, 7).map(([, t]) => t), HEADINGS.steps.map((s, k) => `${k + 1}. ${s}`));
  // the second line hangs under the text, and the heading is one
  assert.equal(got[7][1], `3. ${HEADINGS.third}`);
  // the definition keeps its first line
  assert.equal(got[11][1], `${HEADINGS.term} ${HEADINGS.definition}`);
  const blocks = doc.pages[0].blocks;
  assert.equal(blocks[0].list, false, 'a heading is no list item');
  assert.deepEqual([blocks[4].list, blocks[4].ordered], [true, true]);
});

test('numbered lines: headings when they stand out on their own, list items otherwise', () => {
  const cases = [
    { name: 'larger, on its own', lines: [full('1. Summary', 100, { size: 13, b: true, x1: 150 }), body(125)], want: ['h2', 'p'] },
    { name: 'bold at body size', lines: [body(88), full('2. Results by region', 112, { b: true, x1: 200 }), body(130)], want: ['p', 'h4', 'p'] },
    { name: 'body face', lines: [full('1. A step of the list', 100, { x1: 220 }), body(125)], want: ['li', 'p'] },
    { name: 'a sentence', lines: [full('1. Summary.', 100, { b: true, x1: 150 }), body(125)], want: ['li', 'p'] },
    {
      name: 'a list of bold steps',
      lines: [full('1. Count the vessels', 100, { b: true, x1: 220 }), full('2. Weigh the cargo', 114, { b: true, x1: 220 }), body(140)],
      want: ['li', 'li', 'p'],
    },
    {
      name: 'large numbered points of a slide',
      lines: [full('1. Define the goals', 100, { size: 20, x1: 300 }), full('2. Measure the tide', 128, { size: 20, x1: 300 })],
      want: ['li', 'li'],
    },
    { name: 'a large bullet stays an item', lines: [full('\u2022 Big point', 100, { size: 20, x1: 300 }), body(130)], want: ['li', 'p'] },
  ];
  for (const c of cases) assert.deepEqual(typesOf(c.lines), c.want, c.name);
});

test('faces at body size: bold, italic or sans lines on their own are headings; captions, body faces and mono are not', () => {
  const face = (text, o) => full(text, 112, { x1: 260, ...o });
  const withFamily = (text, family, i = false) =>
    line(text, 72, 112, { x1: 260, runs: [run(text, { family, i })] });
  const cases = [
    ['bold', face('Notes on the method', { b: true }), 'h4'],
    ['italic', withFamily('Where the numbers come from', 'Liberation Serif', true), 'h4'],
    ['sans', withFamily('Where the numbers come from', 'Arial'), 'h4'],
    ['italic caption', withFamily('Figure 2 The harbour at dawn', 'Liberation Serif', true), 'p'],
    ['monospace', withFamily('make install', 'Courier New'), 'p'],
    ['body face', face('An ordinary short line'), 'p'],
    ['sentence', withFamily('It ends in a full stop.', 'Liberation Serif', true), 'p'],
    ['web address', withFamily('http://www.example.org/survey.html', 'Liberation Serif', true), 'p'],
    ['a bold number', face('22', { b: true }), 'p'],
    ['a chart label', withFamily('7 5', 'Arial'), 'p'],
    ['a term in lower case', withFamily('string', 'Liberation Serif', true), 'p'],
    ['a path', withFamily('/etc/profile', 'Liberation Serif', true), 'p'],
    ['a contents entry', withFamily('Where the numbers come from\t71', 'Arial'), 'p'],
    ['a bold contents entry', face('Notes on the method . . . . 12', { b: true }), 'p'],
  ];
  for (const [name, l, want] of cases) {
    // set apart by space above and below, as a heading is
    const blocks = paragraphs([body(76), body(88), l, body(136), body(148)], W, BODY);
    assert.deepEqual(blocks.map((b) => b.type), ['p', want, 'p'], name);
  }
  // Without the space: the face alone sets the italic heading apart from the body around it.
  const close = paragraphs([body(88), body(100), withFamily('Where the numbers come from', 'Liberation Serif', true), body(124)], W, BODY);
  assert.deepEqual(close.map((b) => b.type), ['p', 'h4', 'p']);
  // An italic body makes an italic line nothing special; a sans body a sans line.
  const italicBody = (y) => line('An italic body line that runs on to the edge of the column.', 72, y, { x1: 540, runs: [run('An italic body line that runs on to the edge of the column.', { i: true })] });
  assert.deepEqual(paragraphs([italicBody(88), italicBody(100), line('Short italic', 72, 124, { x1: 200, runs: [run('Short italic', { i: true })] }), italicBody(148)], W, BODY).map((b) => b.type), ['p', 'p', 'p']);
  // An italic line that fills the column is part of its paragraph.
  const inside = paragraphs([body(88), line('x'.repeat(60), 72, 100, { x1: 540, runs: [run('x'.repeat(60), { family: 'Liberation Serif', i: true })] }), body(112)], W, BODY);
  assert.equal(inside.length, 1);
});

test('TeX fonts: bold and oblique sans headings at body size, the body in a serif', async () => {
  const doc = await analyseFixture('faces.pdf');
  const got = kinds(doc.pages[0]);
  assert.deepEqual(got.map(([k]) => k), ['p', 'h4', 'p', 'h4', 'p', 'h4', 'p']);
  assert.deepEqual([got[1][1], got[3][1], got[5][1]], [FACES.bold1, FACES.bold2, FACES.oblique]);
  assert.equal(doc.mainFont, 'Times New Roman');
  const [intro, bold, , , , oblique] = doc.pages[0].blocks;
  assert.ok(intro.runs.some((r) => r.i && r.text.includes(FACES.italicWords)), 'CMTI10 is italic');
  assert.deepEqual([bold.runs[0].b, bold.runs[0].family], [true, 'Times New Roman']);
  assert.deepEqual([oblique.runs[0].i, oblique.runs[0].family], [true, 'Arial']);
});

test('a second line under the text of a marker or a term continues it; an indented first line does not', () => {
  const sized = { size: 12, b: true };
  const cases = [
    {
      name: 'numbered heading, marker as a piece of its own',
      lines: [
        { ...full('3. Results by region and by quarter for every kind of vessel', 100, { ...sized, x1: 530 }), tx: 101, tgap: 14, t1: 2 },
        at('that called at the harbour', 101, 115, { ...sized, x1: 300 }),
        body(140),
      ],
      want: [['h3', '3. Results by region and by quarter for every kind of vessel that called at the harbour'], ['p']],
    },
    {
      name: 'bullet item in one piece',
      lines: [full('\u2022 A point that runs on over the end of its first line', 100), at('and goes on under its text', 79, 112, { x1: 300 }), body(140)],
      want: [['li', '\u2022 A point that runs on over the end of its first line and goes on under its text'], ['p']],
    },
    {
      name: 'definition after a term',
      lines: [{ ...full('--output=FILE\tWrite the survey to FILE instead of', 100), tx: 172, tgap: 40, t1: 13 }, at('the standard output.', 172, 112, { x1: 300 }), body(140)],
      want: [['p', '--output=FILE\tWrite the survey to FILE instead of the standard output.'], ['p']],
    },
    {
      // justified pieces: the second word sits where the next paragraph's first line starts
      name: 'indented first line after a full line of words',
      lines: [{ ...full('The harbour was quiet all through the night and into the day', 100), tx: 92, tgap: 3, t1: 3 }, at('A new paragraph', 92, 112, { x1: 540 })],
      want: [['p'], ['p']],
    },
  ];
  for (const c of cases) {
    const got = paragraphs(c.lines, W, BODY).map((b) => [b.type, blockText(b)]);
    assert.deepEqual(got.map((g, k) => g.slice(0, c.want[k] ? c.want[k].length : 2)), c.want, c.name);
  }
});
