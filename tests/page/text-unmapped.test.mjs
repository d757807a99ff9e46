// Glyphs the file gives no text for: a subset font whose ToUnicode map lacks
// some glyphs (conjuncts, ligatures) leaves pdf.js nothing but the code, which
// it reads as a character, a letter of another script inside a word. Such a
// glyph is left out, as a reader of the text would want; a font whose codes
// are its characters, with no map at all, keeps every letter.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { analyseBytes, blockText } from './doc-words.mjs';
import { LINES } from '../fixtures/text-unmapped/content.mjs';

const doc = await analyseBytes(readFileSync(fileURLToPath(new URL('../fixtures/text-unmapped/unmapped.pdf', import.meta.url))));
const got = doc.pages.flatMap((p) => p.blocks).map(blockText);

test('a glyph with no text of its own is left out of its word; mapped text stays whole', () => {
  const want = LINES.map((l) => [...l.text].filter((c) => !l.unmapped.includes(c)).join(''));
  assert.deepEqual(got, want);
});
