// Lines that start larger than their text (tests/fixtures/headings-size, made by
// make.py with ReportLab): a numbered list whose numbers are set a size up, a
// reference card whose typewriter terms are set a size up from their descriptions,
// and a page made mostly of references in a smaller size than its text.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { analyseBytes } from './doc-words.mjs';
import { runsText } from '../../web/src/convert/text.js';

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

test('a page made mostly of references keeps the size of its text as the body size', async () => {
  const doc = await analyseBytes(readFileSync(new URL('../fixtures/headings-size/references.pdf', import.meta.url)));
  assert.equal(doc.body, 10);
  const blocks = doc.pages.flatMap((p) => p.blocks);
  assert.deepEqual(blocks.filter((b) => /^h/.test(b.type)).map((b) => runsText(b.runs)), ['Gauges at the harbour', 'References']);
  assert.ok(blocks.filter((b) => b.type === 'p').length >= 18, 'the text and the references are paragraphs');
});
