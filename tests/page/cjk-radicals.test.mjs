// Chinese printed by Chromium in Noto CJK: the file's own map names look-alike
// radicals (⼀ U+2F00, ⺠ U+2EA0…) for common ideographs; the text reads with
// the ideographs, so a search for 市民 finds it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { analyseBytes, blockText } from './doc-words.mjs';
import { ideographs } from '../../web/src/convert/unicode.js';
import { CHINESE } from '../fixtures/radicals/content.mjs';

const RADICAL = /[\u2E80-\u2EFF\u2F00-\u2FDF]/u;

test('radicals become the ideographs they stand for; other text is left alone', () => {
  const cases = [
    ['⼀⽉⼀⽇', '一月一日'], // Kangxi radicals: their decompositions
    ['⼈⺠', '人民'], // Kangxi, then the supplement
    ['⻅⻋⻔⻓⻰⻳', '见车门长龙龟'],
    ['⺀⺁', '⺀⺁'], // forms of a stroke with no ideograph of their own stay
    ['人民 Ab 1', '人民 Ab 1'],
  ];
  for (const [from, to] of cases) assert.equal(ideographs(from), to, from);
});

test('a Chromium print in Noto CJK reads with ideographs, every paragraph whole', async () => {
  const doc = await analyseBytes(readFileSync(fileURLToPath(new URL('../fixtures/radicals/chinese-browser.pdf', import.meta.url))));
  const blocks = doc.pages.flatMap((p) => p.blocks);
  assert.deepEqual(blocks.map(blockText), [CHINESE.title, ...CHINESE.paragraphs]);
  assert.equal(blocks[0].type, 'h1');
  assert.ok(!blocks.some((b) => RADICAL.test(blockText(b))));
});
