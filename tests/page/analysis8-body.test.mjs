// The document's body size and main font when code lines carry most of its
// characters: the prose's size and face, so prose set like the rest of the
// prose is body text, not a run of headings.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { docBody, mainFont, dropHeadersAndFooters } from '../../web/src/convert/analyse-doc.js';
import { bodyGuess, runsText } from '../../web/src/convert/text.js';
import { seg } from './analyse-node.mjs';
import { analyseBytes, sourceWords, docWords, inOrderShare } from './doc-words.mjs';
import { MANUAL } from '../fixtures/code-body/content.mjs';

const MONO = 'DejaVu Sans Mono';
const PROSE = 'DejaVu Serif';
const prose = (chars, size, y = 300) => seg('p'.repeat(chars), 72, y, { size, family: PROSE });
const code = (chars, size, y = 300) => seg('c'.repeat(chars), 72, y, { size, family: MONO });

test('the body size is the prose\'s when code carries the most-used size', () => {
  const cases = [
    // [what, segments, body, the old rule's answer too]
    ['no code: the most-used size', [prose(500, 12), prose(300, 10)], 12, true],
    ['some code at a smaller size: as before', [prose(500, 12), code(300, 10)], 12, true],
    ['code carries the most characters: the prose\'s size', [prose(400, 12), code(900, 10), prose(40, 14)], 12, false],
    ['code at the size of a smaller prose part: the prose\'s own most-used size', [prose(300, 11), prose(200, 10), code(600, 10)], 11, false],
    ['code most of the text, but its size mostly prose: as before', [prose(500, 10), code(300, 10), code(350, 9), code(350, 8)], 10, true],
    ['a listing with a title: the code\'s size', [prose(40, 14), code(900, 10)], 10, true],
    ['code alone', [code(900, 10), code(100, 9)], 10, true],
    ['nothing', [], 11, true],
  ];
  for (const [what, segs, body, asBefore] of cases) {
    assert.equal(docBody(segs), body, what);
    if (asBefore) assert.equal(docBody(segs), bodyGuess(segs), what);
  }
});

test('the main font is the prose\'s when code carries the most characters', () => {
  const block = (family, chars) => ({ type: 'p', runs: [{ text: 'x'.repeat(chars), b: false, i: false, family, size: 10 }] });
  const pageOf = (...blocks) => ({ blocks });
  const cases = [
    ['prose mostly', [block(PROSE, 500), block(MONO, 200)], PROSE],
    ['code mostly, prose a third', [block(MONO, 600), block('DejaVu Sans', 50), block(PROSE, 250)], PROSE],
    ['a listing with a title', [block('DejaVu Sans', 40), block(MONO, 900)], MONO],
    ['code alone', [block(MONO, 100)], MONO],
    ['nothing', [], 'Calibri'],
  ];
  for (const [what, blocks, family] of cases) assert.equal(mainFont([pageOf(...blocks)]), family, what);
});

test('a running header in the prose\'s size goes on code pages, as on any other', () => {
  const pages = [1, 2, 3].map((n) => ({
    n, width: 612, height: 792, pics: [], scanned: false, blocks: [],
    segs: [
      seg('Batch tools manual', 72, 40, { size: 12, family: PROSE }),
      prose(200, 12, 120),
      ...[200, 212, 224, 236, 248, 260].map((y) => code(80, 10, y)),
    ],
  }));
  dropHeadersAndFooters(pages);
  for (const p of pages) assert.ok(!p.segs.some((s) => s.text === 'Batch tools manual'), `page ${p.n}`);
  assert.ok(pages.every((p) => p.segs.length === 7));
});

test('a manual of command lines: prose paragraphs are paragraphs, headings headings, code lines code', async () => {
  const path = fileURLToPath(new URL('../fixtures/code-body/manual.pdf', import.meta.url));
  const doc = await analyseBytes(readFileSync(path));
  assert.equal(doc.body, 12);
  assert.equal(doc.mainFont, PROSE);
  const blocks = doc.pages.flatMap((p) => p.blocks).map((b) => ({ type: b.type, text: runsText(b.runs), runs: b.runs }));
  const holding = (piece) => blocks.filter((b) => b.text.includes(piece));
  assert.deepEqual(holding(MANUAL.title).map((b) => [b.type, b.text]), [['h1', MANUAL.title]]);
  for (const s of MANUAL.sections) {
    assert.deepEqual(holding(s.heading).map((b) => b.text), [s.heading]);
    assert.match(holding(s.heading)[0].type, /^h[2-4]$/, s.heading);
    for (const t of s.prose) assert.deepEqual(holding(t).map((b) => b.type), ['p'], t);
    for (const t of s.code) {
      const [b] = holding(t);
      assert.ok(b && b.type === 'p', t);
      assert.ok(b.runs.every((r) => r.family === MONO && r.size === 10 && !r.b), t);
    }
  }
  assert.ok(inOrderShare(sourceWords(path), docWords(doc)) > 0.99);
});
