// A footnote whose justified line has word spaces wider than the gap that
// parts two pieces of a line: the line comes in pieces, and all of them are
// the footnote's. It is one paragraph after the page's text, its lines in
// order and its hyphenated word joined.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { analyseBytes, blockText } from './doc-words.mjs';
import { BOOK } from '../fixtures/footnotes/content.mjs';

const flat = (s) => s.replace(/\s+/g, ' ').trim();

test('a groff -mom footnote broken over a hyphen is one paragraph, last, its word whole', async () => {
  const doc = await analyseBytes(readFileSync(fileURLToPath(new URL('../fixtures/footnotes/book.pdf', import.meta.url))));
  const blocks = doc.pages.flatMap((p) => p.blocks).map((b) => flat(blockText(b)));
  const [p1, p2, p3, p4] = BOOK.paragraphs;
  assert.deepEqual(blocks, [BOOK.title, p1, `${p2}* ${p3}`, p4, `*${BOOK.footnote}`]);
});

test('a footnote line in pieces is marked whole; another column beside it is not', async () => {
  const { markFootnotes } = await import('../../web/src/convert/analyse-page.js');
  const seg = (text, x0, x1, y, size) => ({ text, x0, x1, y, size });
  const body = [0, 1, 2, 3, 4, 5].map((k) => seg('Body text of the left column goes on here.', 72, 290, 500 + 14 * k, 10));
  const right = seg('The right column runs on to the foot of the page.', 300, 520, 700, 10);
  const note = [seg('*Justice sideboard cor', 72, 160, 700, 8), seg('versicle sweetmeat het-', 168, 288, 700, 8), seg('erogamy?', 72, 110, 710, 8)];
  const segs = [...body, ...note, right];
  markFootnotes([{ x0: 72, x1: 110, y: 690 }], segs, [], { width: 595, height: 842 });
  assert.deepEqual(segs.filter((s) => s.foot), note);
});
