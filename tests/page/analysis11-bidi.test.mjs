// Mixed Hebrew, Arabic and English in a left-to-right Writer document: a line
// mostly in a right-to-left script but set out from the left reads from the
// left, each right-to-left stretch from its own right end; a paragraph set
// right to left still reads from the right. Checked in the Doc and in DOCX.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { body } from './writer-helpers.mjs';
import { analyseBytes, blockText } from './doc-words.mjs';
import { docx } from '../../web/src/convert/writer-docx.js';
import { rtf } from '../../web/src/convert/writer-rtf.js';
import { BIDI } from '../fixtures/right-to-left-mixed/content.mjs';

globalThis.Tinkwell = globalThis.window.Tinkwell;
const doc = await analyseBytes(readFileSync(fileURLToPath(new URL('../fixtures/right-to-left-mixed/bidi.pdf', import.meta.url))));
const blocks = doc.pages.flatMap((p) => p.blocks);
const words = (s) => s.split(/\s+/).filter(Boolean);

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
  assert.equal(blocks.length, CASES.length, blocks.map(blockText).join('\n'));
  CASES.forEach(([text, rtl, type], k) => {
    const b = blocks[k];
    assert.deepEqual(words(blockText(b)), words(text), text);
    assert.equal(b.rtl === true, rtl, `direction of ${text}`);
    if (type) assert.equal(b.type, type, text);
    else assert.match(b.type, /^h\d$/, text);
  });
});

test('DOCX: w:bidi only on the paragraphs read right to left; the Hebrew runs before the brand name, only they marked', async () => {
  const xml = await body(await docx(doc, 'bidi'));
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
  const text = await (await rtf(doc)).text();
  // the brand name is a group of its own after the heading's Hebrew, not marked right to left
  const brand = text.match(/\{([^{}]*)Apple Pay\}/g);
  assert.ok(brand && brand.length >= 2, 'Apple Pay as a group of its own');
  for (const g of brand) assert.doesNotMatch(g, /\\rtlch/);
  assert.equal((text.match(/\\rtlpar/g) || []).length, 2, 'two paragraphs set right to left');
});
