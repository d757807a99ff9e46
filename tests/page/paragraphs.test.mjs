// Paragraphs: where a paragraph ends, how lines join (hyphens, ragged text),
// the kinds (headings, list items), alignment within the column and pitch.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { paragraphs, BULLET, NUMBERED, listStart } from '../../web/src/convert/paragraphs.js';
import { line, picture, table, run } from './analyse-node.mjs';

const W = 612;
const textOf = (b) => b.runs.map((r) => r.text).join('');
// A full line of the column 72–540 at baseline y.
const full = (text, y, o = {}) => line(text, 72, y, { x1: 540, ...o });

test('list markers at the start of a line', () => {
  const cases = [
    ['• item', true, false], ['- item', true, false], ['* item', true, false], ['► item', true, false],
    ['\u25CF item', true, false], ['\u2713 done', true, false], ['\u2014 dash', true, false],
    ['1. item', true, true], ['12) item', true, true], ['(3) item', true, true],
    ['a) item', true, true], ['(b) item', true, true], ['C. item', true, true],
    ['iv. item', true, true], ['IV) item', true, true], ['I. item', true, true],
    ['(iv) item', false], ['1.1 item', false], ['2024. item', false], ['-5 degrees', false],
    ['•item', false], ['1234) item', false], ['item • item', false],
  ];
  for (const [text, start, ordered] of cases) {
    assert.equal(listStart(text), start, text);
    if (!start) continue;
    const [b] = paragraphs([full(text, 100)], W, 10);
    assert.equal(b.type, 'li', text);
    assert.equal(b.list, true, text);
    assert.equal(b.ordered, ordered, text);
    assert.equal(textOf(b), text, 'the marker stays in the runs');
  }
  assert.equal(BULLET.exec('  \u2022 x')[1], '\u2022', 'BULLET captures the marker');
  assert.ok(NUMBERED.test('  3) x'));
});

test('a list start, a table or a picture starts a new paragraph', () => {
  const blocks = paragraphs([
    full('Body text that fills the line', 100),
    full('1. first item of the list', 112),
    full('continues the item', 124),
    table(72, 130, 540, 160),
    full('after the table', 175),
    picture(72, 180, 100, 50),
    full('after the picture', 245),
  ], W, 10);
  assert.deepEqual(blocks.map((b) => b.type), ['p', 'li', 'table', 'p', 'img', 'p']);
  assert.equal(textOf(blocks[1]), '1. first item of the list continues the item');
});

test('joining lines: spaces, hyphens mended only in Latin words', () => {
  const cases = [
    ['plain lines join with one space', 'the first line', 'the second', 'the first line the second'],
    ['a trailing space is not doubled', 'ends in a space ', 'next', 'ends in a space next'],
    ['inter- + national', 'the inter-', 'national body', 'the international body'],
    ['Inter- + National keeps the hyphen', 'the Inter-', 'National body', 'the Inter- National body'],
    ['a Greek hyphen stays', '\u03B1\u03B2\u03B3-', '\u03B4\u03B5\u03B6', '\u03B1\u03B2\u03B3- \u03B4\u03B5\u03B6'],
    ['a Cyrillic hyphen stays', '\u0434\u043E\u043C-', '\u0430\u043C\u0438', '\u0434\u043E\u043C- \u0430\u043C\u0438'],
    ['accented Latin joins', 'caf\u00E9-', '\u00E9l\u00E8ve', 'caf\u00E9\u00E9l\u00E8ve'],
    ['leading space of the next line goes', 'one', '   two', 'one two'],
    ['a U+2010 hyphen mends as "-" does', 'the soft\u2010', 'ware designed', 'the software designed'],
    ['Inter\u2010 + National keeps the U+2010 hyphen', 'the Inter\u2010', 'National body', 'the Inter\u2010 National body'],
    ['a soft hyphen at the line end joins without a trace', 'the Bremer\u00AD', 'Haven pilots', 'the BremerHaven pilots'],
    ['a soft hyphen inside a line is left out', 'the co\u00ADop\u00ADer\u00ADa\u00ADtive', 'port', 'the cooperative port'],
  ];
  for (const [name, a, b, want] of cases) {
    const blocks = paragraphs([full(a, 100), full(b, 112)], W, 10);
    assert.equal(blocks.length, 1, name);
    assert.equal(textOf(blocks[0]), want, name);
  }
});

test('a hyphenated line end in any script never counts as a short line', () => {
  // The previous line stops half way: short, unless it ends hyphenated before a lower-case word.
  const col = [full('a line that reaches the edge of the column', 88)];
  const short = (t1, t2) => paragraphs([...col, line(t1, 72, 100, { x1: 300 }), full(t2, 112)], W, 10).length;
  assert.equal(short('stops short', 'next line'), 2);
  assert.equal(short('\u03B1\u03B2\u03B3-', '\u03B4\u03B5\u03B6 next'), 1);
  assert.equal(short('inter-', 'national'), 1);
  assert.equal(short('Inter-', 'National'), 2);
  assert.equal(short('soft\u2010', 'ware'), 1);
  assert.equal(short('Bremer\u00AD', 'haven'), 1);
});

test('where paragraphs end', () => {
  // Column 72–540 (width 468): a fifth is 93.6, 8 % is 37.44.
  const cases = [
    { name: 'close lines of one size', lines: [full('a', 100), full('b', 117.5)], n: 1 },
    { name: 'gap over 1.75 × lead', lines: [full('a', 100), full('b', 117.6)], n: 2 },
    { name: 'line above the previous one', lines: [full('a', 100), full('b', 90)], n: 2 },
    { name: 'another column', lines: [full('a', 100), full('b', 112, { col: 1 })], n: 2 },
    { name: 'size differs by more than 12 %', lines: [full('a', 100), full('b', 112, { size: 11.3 })], n: 2 },
    { name: 'size within 12 %', lines: [full('a', 100), full('b', 112, { size: 11.1 })], n: 1 },
    { name: 'stops more than a fifth short', lines: [full('a', 88), line('b', 72, 100, { x1: 440 }), full('c', 112)], n: 2 },
    { name: 'stops 15 % short, no sentence end', lines: [full('a', 88), line('b', 72, 100, { x1: 470 }), full('c', 112)], n: 1 },
    { name: 'stops 15 % short after a full stop', lines: [full('a', 88), line('b.', 72, 100, { x1: 470 }), full('c', 112)], n: 2 },
    { name: 'stops 15 % short after a closing quote', lines: [full('a', 88), line('said \u201D', 72, 100, { x1: 470 }), full('c', 112)], n: 2 },
    { name: 'stops 15 % short after a full stop and a note number', lines: [full('a', 88), line('b.1', 72, 100, { x1: 470, runs: [run('b.'), run('1', { size: 9 })] }), full('c', 112)], n: 2 },
    { name: 'stops 15 % short after a number of its size', lines: [full('a', 88), line('version 2.1', 72, 100, { x1: 470 }), full('c', 112)], n: 1 },
    { name: 'stops 5 % short after a full stop', lines: [full('a', 88), line('b.', 72, 100, { x1: 520 }), full('c', 112)], n: 1 },
    { name: 'a bold line between body lines', lines: [full('a', 100), full('B', 112, { b: true }), full('c', 124)], n: 3 },
    { name: 'an indented first line after a full line', lines: [full('a', 100), line('b', 95, 112, { x1: 540 })], n: 2 },
    { name: 'a small indent', lines: [full('a', 100), line('b', 86, 112, { x1: 540 })], n: 1 },
    { name: 'a line ending in a label after a tab', lines: [full('void f (int x)\t[Function]', 100), full('void g (int y)\t[Function]', 112)], n: 2 },
    { name: 'a justified line stretched to a tab at every gap', lines: [full('one\ttwo\tthree', 100), full('four', 112)], n: 1 },
    { name: 'a tab before more than three words', lines: [full('Name\tthe value of it here', 100), full('goes on', 112)], n: 1 },
  ];
  for (const c of cases) assert.equal(paragraphs(c.lines, W, 10).length, c.n, c.name);
});

test('ragged lines (an address, a poem) stay one paragraph with line breaks', () => {
  const lines = [
    line('Jane Doe', 72, 100, { x1: 120 }),
    line('Flat 4, Orchard House', 72, 112, { x1: 170 }),
    line('Springfield', 72, 124, { x1: 125 }),
    // Sets the column's width; far enough below to be a paragraph of its own.
    full('A body line that sets the width of the column', 160),
  ];
  const blocks = paragraphs(lines, W, 10);
  assert.equal(blocks.length, 2);
  assert.equal(textOf(blocks[0]), 'Jane Doe\nFlat 4, Orchard House\nSpringfield');
  // Even ends: joined with spaces.
  const even = paragraphs([line('Jane Doe', 72, 100, { x1: 120 }), line('Flat 4', 72, 112, { x1: 125 }), full('body', 160)], W, 10);
  assert.equal(textOf(even[0]), 'Jane Doe Flat 4');
  // The line before the previous one counts for the short-line rule: right after a full line
  // of the same column, the first address line stops far short and ends the paragraph.
  const after = paragraphs([full('A full body line', 88), ...lines.slice(0, 2)], W, 10);
  assert.deepEqual(after.map(textOf), ['A full body line Jane Doe', 'Flat 4, Orchard House']);
});

test('kinds from size and bold, relative to the document body', () => {
  const cases = [
    { size: 16, want: 'h1' }, { size: 13, want: 'h2' }, { size: 11.5, want: 'h3' },
    { size: 11, want: 'p' }, { size: 11, b: true, want: 'h4' },
    { size: 9.5, b: true, want: 'h4' }, { size: 9, b: true, want: 'p' },
    { size: 10, b: true, text: 'A bold line.', want: 'p' },
    { size: 10, b: true, text: 'Bold, with a comma,', want: 'p' },
    { size: 10, b: true, text: 'x'.repeat(119), want: 'h4' },
    { size: 10, b: true, text: 'x'.repeat(120), want: 'p' },
    { size: 20, text: '\u2022 big bullet', want: 'li' },
  ];
  for (const c of cases) {
    const text = c.text || 'Heading words';
    const [b] = paragraphs([full(text, 100, { size: c.size, b: c.b })], W, 10);
    assert.equal(b.type, c.want, `${text.slice(0, 20)} ${c.size}${c.b ? ' bold' : ''}`);
  }
  // Two bold lines are one paragraph, so no h4.
  const two = paragraphs([full('Bold one', 100, { b: true }), full('Bold two', 112, { b: true })], W, 10);
  assert.deepEqual(two.map((b) => b.type), ['p']);
});

test('alignment within the column frame', () => {
  const cases = [
    { name: 'centred line', l: line('centred', 256, 100, { x1: 356 }), want: 'center' },
    { name: 'starts near the left edge, centre near the middle', l: line('wide', 100, 100, { x1: 512 }), want: 'left' },
    { name: 'right-aligned', l: line('right', 400, 100, { x1: 535 }), want: 'right' },
    { name: 'past 40 % but ends far from the edge', l: line('mid', 400, 100, { x1: 480 }), want: 'left' },
    { name: 'centred in the right column of a group', l: line('col', 390, 100, { x1: 460, fx0: 310, fx1: 540 }), want: 'center' },
  ];
  for (const c of cases) assert.equal(paragraphs([c.l], W, 10)[0].align, c.want, c.name);
  // Without a frame the page is the frame.
  const bare = line('centred', 256, 100, { x1: 356 });
  delete bare.fx0;
  delete bare.fx1;
  assert.equal(paragraphs([bare], W, 10)[0].align, 'center');
});

test('pitch: the upper middle of the baseline gaps, within 0.95 to 2.2 × size', () => {
  const para = (gaps) => {
    let y = 100;
    const ls = [full('l0', y)];
    gaps.forEach((g, k) => ls.push(full(`l${k + 1}`, (y += g))));
    return paragraphs(ls, W, 10);
  };
  assert.equal('pitch' in para([])[0], false);
  assert.equal(para([14])[0].pitch, 14);
  assert.equal('pitch' in para([9])[0], false);
  assert.equal(para([12, 13, 14, 15])[0].pitch, 14);
  assert.equal(para([12, 14])[0].pitch, 14);
  assert.equal(para([9.5])[0].pitch, 9.5);
  const [b] = para([12, 12]);
  assert.equal(b.y0, 90);
  assert.equal(b.yEnd, 124);
  assert.equal(b.size, 10);
});

test('blocks carry the first line\u2019s frame and group, trimmed runs, and empty paragraphs go', () => {
  const first = line('  Text in a group ', 310, 100, { x1: 540, fx0: 300, fx1: 540, grp: 5, runs: [run('  '), run('Text', { b: true }), run(' in a group ')] });
  first.side = 1;
  const [b] = paragraphs([first], W, 10);
  assert.deepEqual([b.fx0, b.fx1, b.grp, b.side, b.sides], [300, 540, 5, 1, 2]);
  assert.deepEqual(b.runs.map((r) => r.text), ['Text', ' in a group']);
  assert.equal('grp' in paragraphs([full('x', 100)], W, 10)[0], false);
  const blank = full(' ', 100);
  assert.deepEqual(paragraphs([blank, picture(72, 120, 50, 50)], W, 10).map((b) => b.type), ['img']);
});
