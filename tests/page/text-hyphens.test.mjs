// Words broken at a line end by a U+2010 HYPHEN (WeasyPrint's hyphenation) or
// at a soft hyphen read whole; a soft hyphen inside a line is no text.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { analyseBytes, blockText } from './doc-words.mjs';
import { softHyphenEnds } from '../../web/src/convert/text.js';
import { segmentsOf } from '../../web/src/convert/segments.js';
import { HYPHENATED, TYPED, SOFT, SOFT_TEXT } from '../fixtures/hyphens-notes/content.mjs';

const log = console.log;
console.log = (...a) => { if (!/^Warning: /.test(String(a[0]))) log(...a); };
const blocksOf = async (name) => {
  const doc = await analyseBytes(readFileSync(fileURLToPath(new URL(`../fixtures/hyphens-notes/${name}`, import.meta.url))));
  return doc.pages.flatMap((p) => p.blocks).map(blockText);
};

test('WeasyPrint: words hyphenated at a line end by U+2010 or at a soft hyphen read whole', async () => {
  // "well‐" ends a line: as with "-", the hyphen goes; inside a line "two‐storey" keeps it
  const typed = TYPED.replace('well\u2010known', 'wellknown');
  assert.deepEqual(await blocksOf('hyphens.pdf'), [...HYPHENATED, typed, SOFT.replace(/\u00AD/g, '')]);
});

test('a file that maps its line-end hyphen to U+00AD: the broken words join without a trace', async () => {
  assert.deepEqual(await blocksOf('soft.pdf'), [SOFT_TEXT]);
});

test('a soft hyphen inside a piece of a line is left out; one that ends it stays for the join', () => {
  const it = (str, x, w) => ({ x, y: 100, w, size: 10, str, b: false, i: false, family: 'Arial' });
  const [s] = segmentsOf([it('the co\u00ADop\u00ADer\u00ADa\u00ADtive', 72, 90), it(' ac\u00AD\u2010', 162, 20), it('regis\u00AD', 182, 25)], 0.8);
  assert.equal(s.text, 'the cooperative ac\u2010regis\u00AD');
});

test('the operator list tells which line ends lost a soft hyphen', () => {
  const g = (s) => [...s].map((u) => ({ unicode: u }));
  const line = (str, hasEOL = true) => ({ str, hasEOL });
  const cases = [
    // [pieces of text drawn, pdf.js's items, the items that get it back]
    [[g('keeps a regis\u00AD')], [line('keeps a regis'), line('ter')], [0]],
    [[g('keeps a regis'), g('\u00AD')], [line('keeps a regis'), line('ter')], [0]],
    [[g('keeps a'), [-300, ...g('regis\u00AD')]], [line('keeps a regis'), line('ter')], [0]],
    // unseen inside a line, its advance taken back: no line end
    [[g('the co'), [...g('\u00AD'), 333], g('operative')], [line('the cooperative')], []],
    // the word does not end a line there
    [[g('a regis\u00AD')], [line('a regis', false), line('ter')], []],
    // an empty item marks the line's end
    [[g('a regis\u00AD')], [line('a regis', false), line('', true), line('ter')], [0]],
  ];
  for (const [drawn, list, want] of cases) {
    const got = softHyphenEnds(list, { argsArray: drawn.map((gl) => [gl]) });
    assert.deepEqual(got ? list.map((it, k) => (got.has(it) ? k : -1)).filter((k) => k >= 0) : [], want, JSON.stringify(list));
  }
});
