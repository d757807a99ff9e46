// Right-to-left text as LibreOffice and XeTeX print it: pdf.js reverses a
// right-to-left run character by character, so a glyph standing for two
// letters (lam-alef) must be turned back, and it reads the kerning between two
// pieces of an Arabic word as a space; Arabic and Hebrew headings on a line of
// their own stay apart from their paragraphs. Mixed Hebrew, Arabic and
// English in a left-to-right Writer document: a line mostly in a right-to-left
// script but set out from the left reads from the left, each right-to-left
// stretch from its own right end; a paragraph set right to left still reads
// from the right. Checked in the Doc and in DOCX.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { analyseBytes, blockText } from './doc-words.mjs';
import { readPageText } from '../../web/src/convert/text.js';
import { NOTICE, ARTICLE } from '../fixtures/right-to-left/content.mjs';
import { body } from './writer-helpers.mjs';
import { docx } from '../../web/src/convert/writer-docx.js';
import { rtf } from '../../web/src/convert/writer-rtf.js';
import { BIDI } from '../fixtures/right-to-left-mixed/content.mjs';

globalThis.Tinkwell = globalThis.window.Tinkwell;
const fixture = (name) => readFileSync(fileURLToPath(new URL(`../fixtures/right-to-left/${name}`, import.meta.url)));
const words = (s) => s.split(/\s+/).filter(Boolean);
const bare = (w) => w.replace(/^[.,،]+|[.,،]+$/g, '');
const notice = await analyseBytes(fixture('notice.pdf'));
const noticeBlocks = notice.pages.flatMap((p) => p.blocks);

test('a lam-alef glyph reads lam then alef; a lam after an alef of its own stays', () => {
  const VP = { width: 612, height: 792, transform: [1, 0, 0, -1, 0, 792] };
  const NONE = () => ({ b: false, i: false, family: 'DejaVu Sans' });
  const g = (unicode) => ({ unicode, fontChar: unicode, width: 500 });
  // "الأول ألف" drawn from the left: ف ل أ, a space, ل و لأ ا; pdf.js reverses the characters
  const ops = { fnArray: [44, 44], argsArray: [[[g('ف'), g('ل'), g('أ'), g(' '), g('ل'), -20, g('و'), g('لأ'), g('ا')]], [[g('ف'), g('ل'), g('أ')]]] };
  const at = (y) => [11, 0, 0, 11, 72, y];
  const content = { items: [{ str: 'األول ألف', transform: at(700), width: 60 }, { str: 'ألف', transform: at(680), width: 20 }] };
  assert.deepEqual(readPageText(content, VP, NONE, ops).items.map((it) => it.str), ['الأول ألف', 'ألف']);
  // without the operator list, or with no glyph of several letters, nothing changes
  assert.equal(readPageText(content, VP, NONE).items[0].str, 'األول ألف');
  const plain = { fnArray: [44], argsArray: [[[g('ف'), g('ل'), g('أ')]]] };
  assert.equal(readPageText(content, VP, NONE, plain).items[0].str, 'األول ألف');
});

test('LibreOffice Arabic: every word spelt as typed, ligatures and all', () => {
  const got = new Set(noticeBlocks.flatMap((b) => words(blockText(b)).map(bare)));
  const missing = words(NOTICE[1].text).map(bare).filter((w) => !got.has(w));
  assert.deepEqual(missing, []);
  // a sentence's full stop at its end, also where a left-to-right paragraph sets it at the right
  for (const k of [3, 5]) assert.equal(blockText(noticeBlocks[k]), NOTICE[(k - 1) / 2].text);
});

test('each heading on a line of its own stays apart from its paragraph, in every script', () => {
  const got = noticeBlocks.map((b) => words(blockText(b)).map(bare).sort());
  const want = NOTICE.flatMap((e) => [e.heading, e.text]).map((t) => words(t).map(bare).sort());
  assert.deepEqual(got, want);
  // the Arabic and Hebrew headings, flush left at the body's size, read as set
  for (const k of [2, 4]) assert.equal(noticeBlocks[k].rtl, true);
  for (const k of [2, 4]) assert.equal(noticeBlocks[k].align, 'left');
  // and the part set right to left reads as set: a heading, then its paragraph at the right
  assert.deepEqual([noticeBlocks[10].type, noticeBlocks[11].align, noticeBlocks[11].rtl], ['h3', 'right', true]);
});

test('XeTeX Arabic: a word whose pieces the font kerns apart stays one word', async () => {
  const doc = await analyseBytes(fixture('contents-xetex.pdf'));
  const blocks = doc.pages.flatMap((p) => p.blocks);
  assert.equal(blockText(blocks[0]), ARTICLE.contents);
  assert.match(blocks[0].type, /^h\d$/);
  // every word as typed, and no word glued to the next
  const got = blocks.flatMap((b) => words(blockText(b)).map(bare));
  const want = ARTICLE.sections.flatMap(([h, t]) => [...words(h), ...words(t)]).map(bare);
  assert.deepEqual(want.filter((w) => !got.includes(w)), []);
  // besides the contents' title and page numbers
  assert.deepEqual(got.filter((w) => !want.includes(w) && w !== ARTICLE.contents && !/^[\u0660-\u0669]+$/.test(w)), []);
});

test('XeTeX Arabic: a page with little but its running header keeps the kerned word whole', async () => {
  // too few spaces between words on the page to measure them by
  const doc = await analyseBytes(fixture('header-xetex.pdf'));
  const got = doc.pages.flatMap((p) => p.blocks).flatMap((b) => words(blockText(b)).map(bare)).filter((w) => !/^[\u0660-\u0669]+$/.test(w));
  assert.deepEqual(got, [ARTICLE.contents, ...words(ARTICLE.last)]);
});

const mixed = await analyseBytes(readFileSync(fileURLToPath(new URL('../fixtures/right-to-left-mixed/bidi.pdf', import.meta.url))));
const mixedBlocks = mixed.pages.flatMap((p) => p.blocks);

// each source paragraph, whether it reads right to left, and the kind it is
const CASES = [
  [BIDI.title, false, 'h1'],
  [BIDI.intro, false, 'p'],
  [BIDI.heHeading, false, null], // Hebrew first, an English brand name at its end
  [BIDI.heParagraph, false, 'p'], // an English word inside Hebrew
  [BIDI.arLine, false, 'p'], // Arabic first, Latin at its end
  [BIDI.enLine, false, 'p'], // English ending in a Hebrew word
  [BIDI.heLong, true, 'p'], // several lines, the Latin on the last, one paragraph
  [BIDI.heRtl, true, 'p'], // set right to left: read from the right
];

test('every paragraph whole, its words in logical order, and its direction', () => {
  assert.equal(mixedBlocks.length, CASES.length, mixedBlocks.map(blockText).join('\n'));
  CASES.forEach(([text, rtl, type], k) => {
    const b = mixedBlocks[k];
    assert.deepEqual(words(blockText(b)), words(text), text);
    assert.equal(b.rtl === true, rtl, `direction of ${text}`);
    if (type) assert.equal(b.type, type, text);
    else assert.match(b.type, /^h\d$/, text);
  });
});

test('DOCX: w:bidi only on the paragraphs read right to left; the Hebrew runs before the brand name, only they marked', async () => {
  const xml = await body(await docx(mixed, 'bidi'));
  const paras = xml.match(/<w:p>.*?<\/w:p>/g).filter((p) => /<w:t/.test(p));
  const text = (p) => [...p.matchAll(/<w:t[^>]*>([^<]*)<\/w:t>/g)].map((m) => m[1]).join('');
  CASES.forEach(([src, rtl], k) => {
    assert.deepEqual(words(text(paras[k])), words(src), src);
    assert.equal(paras[k].includes('<w:bidi/>'), rtl, `w:bidi on ${src}`);
  });
  // the heading's Hebrew is marked as right-to-left text, the brand name is not
  assert.match(paras[2], /<w:rtl\/><\/w:rPr><w:t[^>]*>[^<]*הוספת[^<]*<\/w:t><\/w:r>.*Apple Pay/);
  assert.doesNotMatch(paras[2].slice(paras[2].lastIndexOf('<w:r>')), /<w:rtl\/>/);
});

test('RTF: a run mixing directions marks only its right-to-left part', async () => {
  const text = await (await rtf(mixed)).text();
  // the brand name is a group of its own after the heading's Hebrew, not marked right to left
  const brand = text.match(/\{([^{}]*)Apple Pay\}/g);
  assert.ok(brand && brand.length >= 2, 'Apple Pay as a group of its own');
  for (const g of brand) assert.doesNotMatch(g, /\\rtlch/);
  assert.equal((text.match(/\\rtlpar/g) || []).length, 2, 'two paragraphs set right to left');
});
