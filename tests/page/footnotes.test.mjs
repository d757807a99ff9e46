// A footnote whose justified line has word spaces wider than the gap that
// parts two pieces of a line: the line comes in pieces, and all of them are
// the footnote's. It is one paragraph after the page's text, its lines in
// order and its hyphenated word joined.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { analyseBytes, blockText } from './analysis6-helpers.mjs';
import { BOOK } from '../fixtures/footnotes/content.mjs';

const flat = (s) => s.replace(/\s+/g, ' ').trim();

test('a groff -mom footnote broken over a hyphen is one paragraph, last, its word whole', async () => {
  const doc = await analyseBytes(readFileSync(fileURLToPath(new URL('../fixtures/footnotes/book.pdf', import.meta.url))));
  const blocks = doc.pages.flatMap((p) => p.blocks).map((b) => flat(blockText(b)));
  const [p1, p2, p3, p4] = BOOK.paragraphs;
  assert.deepEqual(blocks, [BOOK.title, p1, `${p2}* ${p3}`, p4, `*${BOOK.footnote}`]);
});
