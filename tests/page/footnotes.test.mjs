// A footnote whose justified line has word spaces wider than the gap that
// parts two pieces of a line: the line comes in pieces, and all of them are
// the footnote's. It is one paragraph after the page's text, its lines in
// order and its hyphenated word joined. A note number raised after a word
// stays on its line.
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

test('WeasyPrint: a note number in <sup> stays on its line, at a paragraph end or after a hyphen', async () => {
  const { NOTES } = await import('../fixtures/hyphens-notes/content.mjs');
  const doc = await analyseBytes(readFileSync(fileURLToPath(new URL('../fixtures/hyphens-notes/notes.pdf', import.meta.url))));
  const blocks = doc.pages.flatMap((p) => p.blocks).map((b) => flat(blockText(b)));
  assert.deepEqual(blocks, NOTES.map(([before, n, after]) => `${before.replace(/\u00AD/g, '')}${n}${after}`));
});

test('a raised note number joins the word before it, up to the boundary and past it', async () => {
  const { segmentsOf } = await import('../../web/src/convert/segments.js');
  const it = (str, x, y, size, w) => ({ x, y, w, size, str, b: false, i: false, family: 'Arial' });
  // [note's text, its size, how far it is raised over a 10 pt line, pieces]
  const cases = [
    ['1', 7, 3, 1],
    ['1', 9, 4.5, 1], // raised exactly 0.45 × the line's size
    ['12', 8, 5.5, 1],
    ['1,3', 7, 4, 1],
    ['\u2020', 7, 4.5, 1],
    ['1', 9, 6.5, 2], // as high as the line above reaches
    ['1', 10, 4.5, 2], // of the line's own size: no superscript
    ['note', 7, 4.5, 2], // a word, not a note number
  ];
  for (const [note, size, raised, n] of cases) {
    const segs = segmentsOf([it('the vessel.', 72, 100, 10, 50), it(note, 122, 100 - raised, size, 4), it(' It sails', 126, 100, 10, 40)], 0.8);
    assert.equal(segs.length, n, `${note} ${size} pt raised ${raised}`);
    if (n === 1) assert.equal(segs[0].text, `the vessel.${note} It sails`);
  }
});
