// Accented letters drawn as a letter and a spacing accent over or under it
// (TeX's default font encoding) read as one letter, as do the whole letters of
// the T1 encoding; an accent over no letter stays.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { analyseBytes, blockText } from './doc-words.mjs';
import { joinAccents } from '../../web/src/convert/text.js';
import { CENTRED, PARAGRAPHS } from '../fixtures/accents/content.mjs';

const log = console.log;
console.log = (...a) => { if (!/^Warning: /.test(String(a[0]))) log(...a); };

for (const name of ['ot1', 't1']) {
  test(`pdflatex's ${name.toUpperCase()} accents give each word as it is spelled`, async () => {
    const doc = await analyseBytes(readFileSync(fileURLToPath(new URL(`../fixtures/accents/${name}.pdf`, import.meta.url))));
    const got = doc.pages.flatMap((p) => p.blocks).map(blockText);
    assert.deepEqual(got, PARAGRAPHS.map((p) => p.text));
    for (const t of got) assert.equal(t, t.normalize('NFC'));
  });
}

test('an accent moved right to centre it over a wide letter leaves no space inside the word', async () => {
  const doc = await analyseBytes(readFileSync(fileURLToPath(new URL('../fixtures/accents/centred.pdf', import.meta.url))));
  assert.deepEqual(doc.pages.flatMap((p) => p.blocks).map(blockText), CENTRED.text);
});

const item = (str, x, w, { y = 100, size = 10, b = false, i = false, family = 'Times New Roman' } = {}) => ({ x, y, w, size, str, b, i, family });

test('an accent joins the letter it overlaps, and only that one', () => {
  const cases = [
    // [items, texts after]
    [[item('G\u00B4', 0, 12), item('erard', 7.3, 22)], ['G', '\u00E9rard']],
    [[item('Lema\u02C6', 0, 25), item('\u0131tre', 21.1, 14)], ['Lema', '\u00EEtre']],
    [[item('\u02C7', 10, 5), item('\u0237', 9.6, 3)], ['\u01F0']],
    // raised over a capital, as an item of its own
    [[item('the ', 0, 16), item('\u02D9', 17.8, 2.8, { y: 97.5 }), item('Zywiec', 16, 30)], ['the ', '\u017Bywiec']],
    // the letter first, the cedilla drawn back under it, then the word goes on
    [[item('the C', 0, 22), item('\u00B8elik', 19, 22)], ['the \u00C7', 'elik']],
    // no backward move: the accent stands alone
    [[item('signs \u00B4', 0, 30), item('and', 32, 15)], ['signs \u00B4', 'and']],
    // an accent borrowed from another font, over the letter after it rather than the one it touches before
    [[item('m', 0, 8), item('\u02C6', 8.2, 5.6, { family: 'CMR' }), item('eme', 8.3, 15)], ['m', '\u00EAme']],
    [[item('appara', 0, 30), item('\u02C6', 28.9, 7.9, { family: 'CMR' }), item('\u0131t', 30, 6)], ['appara', '\u00EEt']],
    // another size, or set far below the letter's baseline: not its accent
    [[item('G\u00B4', 0, 12, { size: 7 }), item('erard', 7.3, 22)], ['G\u00B4', 'erard']],
    [[item('\u00AF', 10, 5, { y: 105 }), item('o', 9.6, 5)], ['\u00AF', 'o']],
    // a cedilla raised over the letter is no cedilla of it
    [[item('\u00B8', 10, 4.4, { y: 96 }), item('c', 9.8, 4.4)], ['\u00B8', 'c']],
  ];
  for (const [items, want] of cases) assert.deepEqual(joinAccents(items).map((it) => it.str), want, want.join('|'));
});

test('a space before an accent goes only where the operator list shows the letter at the end of the glyph before', () => {
  // "el" (8.3 pt at 10 pt), a move right of `gap`, a caron 3.3 wide, a move back to `at`, then "c"
  const ops = (gap, at) => ({ argsArray: [['g_d0_f1', 10], [['e', 'l'].map((u) => ({ unicode: u, width: u === 'e' ? 556 : 278 }))], [8.34 + gap, 0], [[{ unicode: '\u02C7', width: 333 }]], [at - 8.34 - gap, 0], [[{ unicode: 'c', width: 500 }]]] });
  const items = (gap, at) => [item('el \u02C7', 0, 8.34 + gap + 3.33), item('ca', at, 10)];
  const cases = [
    // [gap, where the letter starts, texts after]
    [1.2, 8.34, ['el', '\u010Da']],
    // a word space before an accented letter that starts a word
    [1.2 + 2.8, 8.34 + 2.8, ['el ', '\u010Da']],
    // the letter starts where the accent's move began, not where "el" ended
    [1.2, 9.54, ['el ', '\u010Da']],
  ];
  for (const [gap, at, want] of cases) assert.deepEqual(joinAccents(items(gap, at), ops(gap, at)).map((it) => it.str), want, want.join('|'));
  // without the operator list, nothing tells the move from a word space
  assert.deepEqual(joinAccents(items(1.2, 8.34)).map((it) => it.str), ['el ', '\u010Da']);
});
