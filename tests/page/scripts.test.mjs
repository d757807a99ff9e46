// Right-to-left lines and paragraphs; Chinese, Japanese and Thai lines that
// join without spaces.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { isRtl, tightJoin } from '../../web/src/convert/unicode.js';
import { rtlOrder } from '../../web/src/convert/rtl.js';
import { segmentsOf } from '../../web/src/convert/segments.js';
import { readingOrder } from '../../web/src/convert/order.js';
import { paragraphs } from '../../web/src/convert/paragraphs.js';
import { ARABIC, CHINESE } from '../fixtures/headings-scripts/content.mjs';
import { analyseFixture, blockText, line, seg, run } from './page-blocks.mjs';

const W = 612;
const item = (x, y, str, o = {}) => ({ x, y, w: o.w ?? str.length * 5, size: 10, str, b: !!o.b, i: false, family: 'DejaVu Sans' });
// Control characters stand where the PDF draws a kashida without a character for it.
const visible = (s) => s.replace(/[\u0000-\u001F]/g, '');

test('direction of a text and reading order of its pieces', () => {
  const cases = [
    ['مرحبا بالعالم', true], ['שלום עולם', true], ['سلام دنیا', true],
    ['Hello world', false], ['2024', false], ['', false],
    ['مرحبا بكم Hello', true], ['Hello world and more مرحبا', false],
  ];
  for (const [text, want] of cases) assert.equal(isRtl(text), want, text);
  // Pieces as they stand left to right on the page; read from the right, a Latin
  // stretch (with the neutral piece inside it) keeps its own order.
  const order = (pieces) => rtlOrder(pieces, (p) => p).join(' ');
  assert.equal(order(['ج', 'ب', 'أ']), 'أ ب ج');
  assert.equal(order(['ج', 'New', '-', 'York', 'أ']), 'أ New - York ج');
  assert.equal(order(['ب', '2024', 'أ']), 'أ 2024 ب');
  assert.equal(order(['.', 'ب', 'أ']), 'أ ب .');
});

test('a right-to-left line: its bold first word, at the right, comes first', () => {
  // one baseline: the bold word at the right, the rest to its left, a footnote mark after the word
  const items = [item(100, 50, 'العمال كل يوم', { w: 80 }), item(185, 50, '1', { w: 4 }), item(192, 50, 'الميناء', { w: 40, b: true })];
  const [s] = segmentsOf(items, 0.8);
  assert.deepEqual(s.runs.map((r) => [r.text, r.b]), [['الميناء', true], [' 1 العمال كل يوم', false]]);
  // pieces of one line in two segments join from the right too
  const a = seg('الميناء', 400, 100, { x1: 440, b: true, runs: [run('الميناء', { b: true })] });
  const b = seg('يستقبل السفن', 100, 100, { x1: 380 });
  const [l] = readingOrder([b, a], [], 10);
  assert.equal(l.rtl, true);
  assert.equal(l.text, 'الميناء يستقبل السفن');
  assert.equal(l.runs[0].b, true);
});

test('right-to-left paragraphs end at a short line on the left, start at the right', () => {
  const rtl = (text, x0, y, o = {}) => ({ ...line(text, x0, y, { x1: 540, ...o }), rtl: true });
  const blocks = paragraphs([
    rtl('السطر الأول من الفقرة الأولى يملأ العمود', 72, 100),
    rtl('والسطر الأخير قصير.', 300, 112),
    rtl('الفقرة الثانية تبدأ هنا وتملأ العمود', 72, 124),
    rtl('ثم تستمر في السطر التالي حتى النهاية', 72, 136),
    rtl('وتنتهي.', 400, 148),
  ], W, 10);
  assert.deepEqual(blocks.map((b) => [b.type, b.align, b.rtl]), [['p', 'right', true], ['p', 'right', true]]);
  // A left-to-right paragraph of the same geometry reads differently: a line that starts
  // further right after a full line is an indented first line.
  const ltr = paragraphs([line('a full line', 72, 100, { x1: 540 }), line('starts further in', 300, 112, { x1: 540 })], W, 10);
  assert.equal(ltr.length, 2);
  assert.equal(ltr[0].rtl, undefined);
  // Set flush left, ragged at the right where each line starts: a start further in is
  // the rag, not a first-line indent, and the paragraphs part at their gap.
  const flushLeft = paragraphs([
    rtl('السطر الأول من الفقرة الأولى', 72, 100, { x1: 500 }),
    rtl('والسطر الثاني أطول قليلا من الأول', 72, 112, { x1: 540 }),
    rtl('والسطر الثالث أقصر مرة أخرى', 72, 124, { x1: 490 }),
    rtl('والسطر الأخير', 72, 136, { x1: 530 }),
    rtl('الفقرة الثانية بعد فراغ', 72, 160, { x1: 520 }),
    rtl('وتستمر هنا حتى تنتهي', 72, 172, { x1: 480 }),
  ], W, 10);
  assert.equal(flushLeft.length, 2);
});

test('a LibreOffice Arabic page: two paragraphs, each beginning with its bold word', async () => {
  const doc = await analyseFixture('arabic.pdf');
  const blocks = doc.pages[0].blocks;
  assert.equal(blocks.length, 2);
  for (const [b, first, rest] of [[blocks[0], ARABIC.first, ARABIC.paragraph1], [blocks[1], ARABIC.first2, ARABIC.paragraph2]]) {
    assert.equal(b.rtl, true);
    assert.equal(b.align, 'right');
    assert.deepEqual([b.runs[0].text, b.runs[0].b], [first, true]);
    // pdf.js turns the two letters of a lam-alef ligature around; every other word reads as written
    const got = visible(blockText(b)).split(' ');
    const want = `${first} ${rest}`.split(' ');
    const ligature = /\u0644[\u0622\u0623\u0625\u0627]/;
    assert.deepEqual(got.map((w, k) => (ligature.test(want[k]) ? '' : w)), want.map((w) => (ligature.test(w) ? '' : w)));
  }
});

test('no space between characters of scripts written without spaces', () => {
  const cases = [
    ['范围', '内', true], ['人', '数。', true], ['。', '在', true], ['調査', 'では', true],
    ['ภาษา', 'ไทย', true], ['中文', 'text', false], ['text', '中文', false], ['word', 'next', false],
  ];
  for (const [a, b, want] of cases) assert.equal(tightJoin(a, b), want, `${a}|${b}`);
  const lines = [line('在调查范', 72, 100, { x1: 540 }), line('围内我们记录了', 72, 114, { x1: 300 })];
  assert.equal(blockText(paragraphs(lines, W, 10)[0]), '在调查范围内我们记录了');
  // pieces of one line a little apart, as justified CJK text comes
  const [s] = segmentsOf([item(72, 50, '在调查', { w: 30 }), item(104, 50, '范围内', { w: 30 })], 0.8);
  assert.equal(s.text, '在调查范围内');
});

test('a LibreOffice Chinese and Japanese page: lines join without spaces', async () => {
  const doc = await analyseFixture('chinese.pdf');
  assert.deepEqual(doc.pages[0].blocks.map(blockText), [CHINESE.paragraph, CHINESE.japanese]);
  assert.equal(doc.mainFont, 'Noto Sans CJK JP');
});
