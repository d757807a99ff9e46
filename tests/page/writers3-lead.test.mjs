// One-line paragraphs set close together (code, contents entries, definition lines)
// keep their baseline distance in DOCX rather than opening up with paragraph spacing.
import test from 'node:test';
import assert from 'node:assert/strict';
import { markLeads } from '../../web/src/convert/analyse-doc.js';
import { docx } from '../../web/src/convert/writer-docx.js';
import { docOf, page, para, heading, part } from './writers1-lib.mjs';

// A one-line paragraph whose baseline is at `y`.
const at = (text, y, o = {}) => para(text, { y0: y - 11, yEnd: y, ...o });

test('a close run of one-line paragraphs keeps its baseline distance', () => {
  const cases = [
    ['lines 13 pt apart', [at('a', 100), at('b', 113)], [13, undefined]],
    ['a paragraph gap', [at('a', 100), at('b', 122)], [undefined, undefined]],
    ['a multi-line paragraph keeps its pitch', [at('a', 100, { pitch: 13 }), at('b', 113)], [undefined, undefined]],
    ['a heading', [heading(2, 'H', { y0: 89, yEnd: 100 }), at('b', 113)], [undefined, undefined]],
    ['another column', [at('a', 100), at('b', 113, { fx0: 320 })], [undefined, undefined]],
    ['overlapping lines', [at('a', 100), at('b', 101)], [undefined, undefined]],
  ];
  for (const [name, blocks, want] of cases) {
    markLeads(blocks);
    assert.deepEqual(blocks.map((b) => b.lead), want, name);
  }
});

test('DOCX writes the lead as an exact line with no space after', async () => {
  const blocks = [at('first line', 100), at('second line', 113), at('last line', 126)];
  markLeads(blocks);
  const xml = await part(await docx(docOf([page(blocks)]), 't'), 'word/document.xml');
  const spacing = [...xml.matchAll(/<w:p>(?:(?!<\/w:p>).)*?<w:t[^>]*>([^<]+)<\/w:t>/g)]
    .map((m) => [m[1], (/<w:spacing [^>]*>/.exec(m[0]) || [''])[0]]);
  assert.deepEqual(spacing, [
    ['first line', '<w:spacing w:after="0" w:line="260" w:lineRule="exact"/>'],
    ['second line', '<w:spacing w:after="0" w:line="260" w:lineRule="exact"/>'],
    ['last line', ''],
  ]);
});
