// Words broken at a line end by a U+2010 HYPHEN (WeasyPrint's hyphenation) or
// at a soft hyphen read whole; a soft hyphen inside a line is no text.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { analyseBytes, blockText } from './doc-words.mjs';
import { segmentsOf } from '../../web/src/convert/text.js';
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
