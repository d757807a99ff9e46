// Lines that start larger than their text (tests/fixtures/headings-size, made by
// make.py with ReportLab): a numbered list whose numbers are set a size up, a
// reference card whose typewriter terms are set a size up from their descriptions,
// and a page made mostly of references in a smaller size than its text.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { analyseBytes } from './doc-words.mjs';
import { runsText } from '../../web/src/convert/text.js';
import { paragraphs } from '../../web/src/convert/paragraphs.js';
import { line, run } from './analyse-node.mjs';

const log = console.log;
console.log = (...a) => { if (!/^Warning: /.test(String(a[0]))) log(...a); };

const blocksOf = async (name) => (await analyseBytes(readFileSync(new URL(`../fixtures/headings-size/${name}`, import.meta.url)))).pages.flatMap((p) => p.blocks);

test('a larger number or term that starts a line of body text makes no heading', async () => {
  for (const [name, title, first] of [
    ['numbered.pdf', 'Level crossings', '1 The requirement'],
    ['card.pdf', 'Shell reference', 'ls -l'],
  ]) {
    const blocks = await blocksOf(name);
    const headings = blocks.filter((b) => /^h/.test(b.type)).map((b) => runsText(b.runs));
    assert.deepEqual(headings, [title], name);
    assert.ok(blocks.some((b) => b.type === 'p' && runsText(b.runs).startsWith(first)), `${name}: ${first} starts a paragraph`);
  }
});

test('a larger number or term that starts a line keeps its text and starts an item', async () => {
  for (const [name, items] of [
    ['numbered.pdf', [
      '1 The requirement for every crossing is a clear view of the line in both directions, kept free of growth all year.',
      '4 The surface between the rails is level with the road, with no gap wider than a hand at either rail.',
    ]],
    ['card.pdf', [
      'ls -l list the files of a folder with their sizes and dates',
      'cd dir go into a folder',
      'rm file remove a file for good: there is no bin to take it back from, so look twice at a name with a star in it before you press the key',
      'mkdir d make a folder',
      'cat f print a file',
      'find . -name x look for files by name under the folder and every folder in it, however deep, printing the path of each one found',
      'du -sh d how much room a folder takes',
    ]],
  ]) {
    const texts = (await blocksOf(name)).map((b) => runsText(b.runs).replace(/\s+/g, ' '));
    for (const item of items) assert.ok(texts.includes(item), `${name}: ${item}\n${texts.join('\n')}`);
  }
});

test('where sizes break paragraphs: the size of the text, a larger lead aside', () => {
  // full lines of the column 72–540, 12 pt apart; each line given as [size, text] runs and its size
  const at = (y, size, ...runs) => {
    const rs = runs.map(([z, t]) => run(t, { size: z }));
    return line(rs.map((r) => r.text).join(''), 72, y, { size, x1: 540, runs: rs });
  };
  const cases = [
    { name: 'a number set larger, then its text going on', n: 1, lines: [at(100, 12, [12, '1 '], [10, 'The first item of the list']), at(112, 10, [10, 'goes on under it'])] },
    { name: 'a term set larger under the line of another', n: 2, lines: [at(100, 8, [8, 'ls -l '], [7, 'list the files of a folder']), at(110, 8, [8, 'cd dir '], [7, 'go into a folder'])] },
    { name: 'a term set larger after the line of text before it', n: 2, lines: [at(100, 7, [7, 'the end of the entry above it']), at(110, 8, [8, 'cd dir '], [7, 'go into a folder'])] },
    { name: 'a heading above body text', n: 2, lines: [at(100, 14, [14, 'A heading']), at(116, 10, [10, 'Body text under it'])] },
    { name: 'small print after body text', n: 2, lines: [at(100, 10, [10, 'Body text of the page']), at(110, 8, [8, 'a caption or small print'])] },
    { name: 'inline code set smaller, a third of the line', n: 1, lines: [at(100, 11, [10.9, 'For short insertions within the text, use ']), at(114, 11, [10.9, 'where '], [9.3, '\\text<language>[option]{...} '], [10.9, 'is one of these'])] },
    { name: 'inline code set smaller, most of the line', n: 1, lines: [at(100, 10, [10, 'The script is entered in the dialog as fol-']), at(113, 9, [10, 'lows: '], [9, '/usr/bin/muttprint -f $f'], [10, '.'])] },
  ];
  for (const c of cases) assert.equal(paragraphs(c.lines, 612, 10).length, c.n, c.name);
});

test('a page made mostly of references keeps the size of its text as the body size', async () => {
  const doc = await analyseBytes(readFileSync(new URL('../fixtures/headings-size/references.pdf', import.meta.url)));
  assert.equal(doc.body, 10);
  const blocks = doc.pages.flatMap((p) => p.blocks);
  assert.deepEqual(blocks.filter((b) => /^h/.test(b.type)).map((b) => runsText(b.runs)), ['Gauges at the harbour', 'References']);
  assert.ok(blocks.filter((b) => b.type === 'p').length >= 18, 'the text and the references are paragraphs');
});
