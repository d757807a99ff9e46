// One-line paragraphs set close together (code, contents entries, definition lines)
// keep their baseline distance in DOCX rather than opening up with paragraph spacing,
// and headings set tighter than the heading styles keep the source's spacing.
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { markLeads } from '../../web/src/convert/analyse-doc.js';
import { docx } from '../../web/src/convert/writer-docx.js';
import { docOf, page, para, heading, part, save, office, tempDir } from './writer-helpers.mjs';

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

test('a heading keeps its baseline distances from the blocks above and below', () => {
  const h = (y, o = {}) => heading(3, 'H', { y0: y - 13, yEnd: y, size: 13, ...o });
  const cases = [
    ['between two paragraphs', [at('a', 100), h(122), at('b', 140)], [22, 18]],
    ['first on the page', [h(100), at('b', 118)], [undefined, 18]],
    ['in another column', [at('a', 100, { fx0: 320 }), h(122)], [undefined, undefined]],
    ['two headings', [h(100), h(120)], [20, 20]],
  ];
  for (const [name, blocks, [before, after]] of cases) {
    markLeads(blocks);
    const hs = blocks.filter((b) => b.type === 'h3');
    assert.equal(hs[hs.length - 1].before, before, `${name}: before`);
    assert.equal(hs[0].after, after, `${name}: after`);
  }
});

test('DOCX narrows a heading spacing to the source, never widens it', async () => {
  const spacing = async (o) => {
    const xml = await part(await docx(docOf([page([heading(2, 'Title', { size: 12, ...o })])]), 't'), 'word/document.xml');
    return (/<w:pStyle w:val="Heading2"\/>(<w:spacing [^>]*\/>)?/.exec(xml) || [])[1];
  };
  // 26 pt from the baseline above: 26 − 0.9 × 12 − 8 = 7.2 pt before; 18 pt to the next: 18 − 15.6 = 2.4 after
  assert.equal(await spacing({ before: 26, after: 18 }), '<w:spacing w:before="144" w:after="48"/>');
  assert.equal(await spacing({ before: 60, after: 40 }), undefined, 'a loose source keeps the style');
  assert.equal(await spacing({ before: 10 }), '<w:spacing w:before="0"/>');
  assert.equal(await spacing({}), undefined);
});

test('LibreOffice keeps a page of tightly set headings on one page', async () => {
  // 15 sections of a heading and two lines, 44 pt a section, fill 660 of the 684 pt text
  // height; with the heading styles' spacing they would take 880
  const blocks = [];
  for (let k = 0, y = 66; k < 15; k++, y += 44) {
    blocks.push(heading(3, `${k + 1} Section`, { size: 11, run: { size: 11, b: true }, y0: y - 11, yEnd: y }));
    blocks.push(para(`Two lines of body text under the heading of section ${k + 1}.\nThe second line.`, { y0: y + 4, yEnd: y + 25.5, pitch: 11.5, size: 10, run: { size: 10 } }));
  }
  markLeads(blocks);
  const dir = tempDir('headings');
  const file = await save(await docx(docOf([page(blocks)], { margin: 72 }), 'headings'), dir, 'headings.docx');
  const pdf = join(office([file], 'pdf', join(dir, 'out'), join(dir, 'profile')), 'headings.pdf');
  assert.equal(Number(/Pages:\s+(\d+)/.exec(execFileSync('pdfinfo', [pdf], { encoding: 'utf8' }))[1]), 1);
});
