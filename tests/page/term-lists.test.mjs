// Definition lists as LibreOffice sets them: a bold term with its description
// beside it at a tab, or on the lines below it. Each term stays with its
// description, entries in source order, whatever the reading order made of
// the two columns that terms and descriptions form.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { analyseBytes, blockText } from './doc-words.mjs';
import { paragraphs } from '../../web/src/convert/paragraphs.js';
import { OPTIONS, INTRO } from '../fixtures/term-lists/content.mjs';

const fixture = (name) => readFileSync(fileURLToPath(new URL(`../fixtures/term-lists/${name}`, import.meta.url)));
const flat = (s) => s.replace(/\s+/g, ' ').trim();

test('a term with its description beside it at a tab: one entry each, in order', async () => {
  const doc = await analyseBytes(fixture('beside.pdf'));
  const blocks = doc.pages.flatMap((p) => p.blocks);
  assert.deepEqual(blocks.map((b) => flat(blockText(b))), ['Options', INTRO, ...OPTIONS.map(([t, d]) => `${t} ${d}`)]);
  for (const b of blocks.slice(2)) {
    assert.equal(b.type, 'p');
    assert.equal(b.grp, undefined, 'no column section');
    assert.ok(b.runs[0].b && !b.runs[b.runs.length - 1].b, 'the term bold, its description not');
  }
});

test('a term on its line with its description below: term, then description, in order', async () => {
  const doc = await analyseBytes(fixture('below.pdf'));
  const blocks = doc.pages.flatMap((p) => p.blocks);
  assert.deepEqual(blocks.map((b) => flat(blockText(b))), ['Options', INTRO, ...OPTIONS.flat()]);
  assert.ok(blocks.slice(2).every((b) => b.type === 'p'), 'no term is a heading');
});

// A line of the reading sequence, as order.js makes it.
function line(text, x0, x1, y, side, frame) {
  const runs = [{ text, b: false, i: false, family: 'Liberation Serif', size: 10 }];
  return { y, size0: 10, x0, x1, runs, chars: new Map(), size: 10, text, col: side, fx0: frame[0], fx1: frame[1], grp: 7, side, sides: 2, tx: undefined, tgap: 0, t1: 0, rtl: false };
}

test('two columns of running text on common baselines stay two columns', () => {
  // a narrow column beside a wide one, every line full, the right column's
  // paragraph going on past the lines beside the left one
  const left = ['The board met on', 'Monday to discuss', 'the new budget.'].map((t, k) => line(t, 72, 160, 100 + 12 * k, 0, [72, 166]));
  const right = ['Members heard the treasurer report on the last quarter and', 'agreed that the reserve should grow before any new spending', 'was allowed, which most of them had asked for since spring.', 'The next meeting falls in June.']
    .map((t, k) => line(t, 172, 540, 100 + 12 * k, 1, [166, 540]));
  const blocks = paragraphs([...left, ...right], 612, 10);
  assert.deepEqual(blocks.map((b) => b.side), [0, 1]);
  assert.equal(flat(blocks.map((b) => blockText(b)).join(' ')), flat([...left, ...right].map((l) => l.text).join(' ')));
});
