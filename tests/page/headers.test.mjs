// Running headers and footers that a plain rule kept: a Writer document's
// header and page number a size up from its body, and a browser's date,
// title, address and page count set close over and under the text, or
// taken into a table at the top and foot of its pages. On hand-built pages:
// bare page numbers, lines repeated on many pages, and the bands set apart
// from the text block at the top and foot of a page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { analyseBytes, docWords, kinds } from './doc-words.mjs';
import { runsText } from '../../web/src/convert/text.js';
import { NOTES, PRINTED, RESULTS } from '../fixtures/code-headers/content.mjs';
import { BARE_PAGE_NUMBER, dropHeadersAndFooters, edgeBands } from '../../web/src/convert/analyse-doc.js';
import { seg } from './analyse-node.mjs';

const fixture = (name) => readFileSync(fileURLToPath(new URL(`../fixtures/code-headers/${name}`, import.meta.url)));
const words = (texts) => texts.join(' ').split(/\s+/).filter(Boolean);
const H = 792;
const W = 612;
const body = (k) => seg(`Body text of page ${k} that carries the most characters of all`, 72, 300, { x1: 540 });
const page = (n, segs, extra = {}) => ({ n, width: W, height: H, segs, pics: [], scanned: false, blocks: [], ...extra });
const kept = (pages) => pages.map((p) => p.segs.map((s) => s.text));

test('headers and footers go, and the text between them stays whole and in order', async () => {
  const cases = [
    ['notes.pdf', NOTES.paras],
    ['printed.pdf', PRINTED.paras],
  ];
  for (const [name, paras] of cases) {
    const doc = await analyseBytes(fixture(name));
    assert.equal(doc.total, 3, name);
    // every word of the text, in order, and nothing of the header or footer
    assert.deepEqual(docWords(doc), words(paras), name);
    assert.ok(kinds(doc).every(([type]) => type === 'p'), name);
  }
});

test('kept when asked to keep headers and footers', async () => {
  const doc = await analyseBytes(fixture('notes.pdf'), { clean: false });
  const texts = kinds(doc).map(([, t]) => t);
  assert.equal(texts.filter((t) => t === NOTES.header).length, 3);
  assert.deepEqual(texts.filter((t) => /^Page \d$/.test(t)), ['Page 1', 'Page 2', 'Page 3']);
});

test('a long table keeps its rows and the header row each page repeats, not the browser\'s header and footer', async () => {
  const doc = await analyseBytes(fixture('results.pdf'));
  const tables = doc.pages.map((p) => p.blocks.filter((b) => b.type === 'table'));
  assert.deepEqual(kinds(doc).map(([type]) => type), ['table', 'table', 'table']);
  const rows = tables.flat().map((t) => t.rows.map((r) => r.map((c) => runsText(c).trim())));
  for (const t of rows) assert.deepEqual(t[0], RESULTS.head);
  assert.deepEqual(rows.flatMap((t) => t.slice(1)), RESULTS.rows);
});

test('bare page numbers', () => {
  const cases = [
    ['Page 7 of 12', true], ['page 7', true], ['- 7 -', true], ['\u2013 7 \u2013', true], ['7/12', true],
    ['7', true], [' 12 ', true], ['PAGE 3', true], ['Page 7 / 12', true], ['1234', true],
    ['Page 7 of 12 pages', false], ['p. 7', false], ['12345', false], ['Chapter 7', false], ['7 of', false],
    // other scripts' digits: Arabic-Indic, Persian, Devanagari
    ['\u0667', true], ['- \u0661\u0662 -', true], ['\u06F7/\u06F1\u06F2', true], ['\u0967\u0968', true], ['\u0661\u0662\u0663\u0664\u0665', false],
  ];
  for (const [text, bare] of cases) assert.equal(BARE_PAGE_NUMBER.test(text), bare, text);
});

test('headers and footers go when repeated on many pages; page numbers always; big text stays', async (t) => {
  const header = (k) => seg('Annual Report 2025', 72, 40, { x1: 200 });
  const footer = (k) => seg(`${k}`, 300, 760, { x1: 306 });
  await t.test('two pages: only the bare page numbers go', () => {
    const pages = [1, 2].map((k) => page(k, [header(k), body(k), footer(k)]));
    dropHeadersAndFooters(pages);
    assert.deepEqual(kept(pages).map((l) => l.length), [2, 2]);
    assert.ok(pages.every((p) => p.segs[0].text === 'Annual Report 2025'));
  });
  await t.test('three pages: a line on two of them goes (many = 2)', () => {
    const pages = [1, 2, 3].map((k) => page(k, [body(k)]));
    pages[0].segs.unshift(seg('Draft copy', 72, 40, { x1: 150 }));
    pages[2].segs.unshift(seg('Draft copy', 72, 40, { x1: 150 }));
    // page 2's text block begins at the top: its first line is body text
    const block = [52, 64, 76, 88, 100].map((y) => seg('and then the body goes on, line after line', 72, y, { x1: 300 }));
    pages[1].segs.unshift(seg('Only here', 72, 40, { x1: 150 }), ...block);
    dropHeadersAndFooters(pages);
    assert.deepEqual(kept(pages).map((l) => l[0]), [pages[0].segs[0].text, 'Only here', pages[2].segs[0].text]);
    assert.ok(!kept(pages).flat().includes('Draft copy'));
  });
  await t.test('a line of its own above the text block stays when its text repeats nowhere, whatever stands around it', () => {
    const pages = [1, 2, 3].map((k) => page(k, [body(k)]));
    pages[0].segs.unshift(seg('Draft copy', 72, 40, { x1: 150 }));
    pages[2].segs.unshift(seg('Draft copy', 72, 40, { x1: 150 }));
    pages[1].segs.unshift(seg('Section two', 72, 40, { x1: 150 }));
    dropHeadersAndFooters(pages);
    assert.deepEqual(kept(pages).map((l) => l[0]), [pages[0].segs[0].text, 'Section two', pages[2].segs[0].text]);
  });
  await t.test('ten pages: a line must occur on five, or on pages near each other', () => {
    const cases = [
      [[0, 3, 6, 9], false], // three pages apart: no run, and fewer than five
      [[0, 2, 4, 6, 8], true], // five of ten
      [[0, 1, 2, 3], true], // four pages in a row: a run of pages
      [[4, 6], true], // every other page, as left or right pages carry it
    ];
    for (const [on, goes] of cases) {
      const pages = Array.from({ length: 10 }, (_, k) => page(k + 1, [body(k)]));
      for (const k of on) pages[k].segs.push(seg('Confidential', 72, 770, { x1: 150 }));
      dropHeadersAndFooters(pages);
      assert.equal(kept(pages).flat().includes('Confidential'), !goes, `on pages ${on}`);
    }
  });
  await t.test('numbers in a header make one key; other heights, other keys; big text at the top stays', () => {
    const pages = [3, 4, 5].map((k) => page(k, [seg(`Chapter ${k}`, 72, 40, { x1: 150 }), body(k)]));
    pages[0].segs.push(seg('Chapter 9', 72, 60, { x1: 150 })); // band 4, not 3: alone at that height
    pages.forEach((p) => p.segs.push(seg('Big Title', 72, 50, { size: 24, x1: 300 })));
    dropHeadersAndFooters(pages);
    assert.deepEqual(kept(pages)[0].filter((x) => x.startsWith('Chapter')), ['Chapter 9']);
    assert.ok(pages.every((p) => p.segs.some((s) => s.text === 'Big Title')));
  });
  await t.test('words of justified lines at the bottom are no footer, even when a word repeats', () => {
    // One piece per word, as justified lines come; "southern" and "1990" at the same height on every page.
    const words = (k) => [['alpha', 'beta', 'gamma'][k - 1], 'southern', 'marsh', '1990', 'end'].map((w, j) => seg(w, 72 + 60 * j, 705, { x1: 72 + 60 * j + 40 }));
    const pages = [1, 2, 3].map((k) => page(k, [body(k), ...words(k)]));
    dropHeadersAndFooters(pages);
    assert.ok(pages.every((p) => p.segs.length === 6));
  });
  await t.test('a header of a title and a far-off page number is two phrases, and both go', () => {
    const pages = [1, 2, 3].map((k) => page(k, [seg('Chapter One', 72, 40, { x1: 140 }), seg(`${k + 10}`, 520, 40, { x1: 540 }), body(k)]));
    dropHeadersAndFooters(pages);
    assert.ok(pages.every((p) => p.segs.length === 1));
  });
  await t.test('outside the edge zones nothing goes', () => {
    const pages = [1, 2, 3].map((k) => page(k, [seg('Repeated', 72, 100, { x1: 150 }), seg('7', 72, 690, { x1: 78 }), body(k)]));
    dropHeadersAndFooters(pages);
    assert.ok(pages.every((p) => p.segs.length === 3));
  });
});

test('header and footer bands: set apart from the text block, never its lines', () => {
  const H = 792;
  const block = (from, n) => Array.from({ length: n }, (_, k) => seg('body text line of the page', 72, from + 12.5 * k, { x1: 540 }));
  const cases = [
    // [name, segments, top band texts, bottom band texts]
    ['header and footer apart', [seg('Chapter 2: Basics', 72, 40), ...block(80, 54), seg('Page 3 of 20', 280, 774)], ['Chapter 2: Basics'], ['Page 3 of 20']],
    ['text block from the top to the bottom', block(40, 59), [], []],
    ['a two-line header', [seg('Manual', 72, 30), seg('Chapter 2', 72, 41), ...block(80, 40)], ['Manual', 'Chapter 2'], []],
    ['a page of nothing but a header', [seg('Chapter 2: Basics', 72, 40)], ['Chapter 2: Basics'], []],
  ];
  for (const [name, segs, top, bottom] of cases) {
    const b = edgeBands(segs, H, 10);
    assert.deepEqual([[...b.top].map((s) => s.text), [...b.bottom].map((s) => s.text)], [top, bottom], name);
  }
  assert.equal(edgeBands([seg('Head', 72, 40), ...block(80, 3)], H, 10).blockTop, 70);
});
