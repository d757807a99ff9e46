// Text items, sideways text, segments, sizes and runs, on hand-built pdf.js text content.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readPageText, isSideways, sameStyle, pushRun, runsText } from '../../web/src/convert/text.js';
import { segmentsOf, bodyGuess, mostUsedSize, halfPoint } from '../../web/src/convert/segments.js';

const VP = { width: 612, height: 792, transform: [1, 0, 0, -1, 0, 792] };
const NONE = () => ({ b: false, i: false, family: 'Calibri' });
const item = (x, y, str, o = {}) => ({ x, y, w: o.w ?? str.length * 5, size: o.size ?? 10, str, b: !!o.b, i: !!o.i, family: o.family ?? 'Calibri' });
const texts = (segs) => segs.map((s) => s.text);

test('reading a page: positions, sizes, dropped and sideways items', () => {
  const content = {
    items: [
      { str: 'Hello', transform: [12, 0, 0, 12, 72, 700], width: 30, height: 12, fontName: 'f' },
      { str: '', transform: [12, 0, 0, 12, 72, 700], width: 0, height: 0 }, // end-of-line item
      { str: 'zero', transform: [1, 0, 0, 0, 10, 10], width: 20, height: 0 }, // size 10
      { str: 'h', transform: [1, 0, 0, 0, 10, 20], width: 5, height: 7 }, // size from height
      { str: 'tiny', transform: [0.5, 0, 0, 0.5, 10, 30], width: 2, height: 0.5 }, // below 1 pt
      { str: '   ', transform: [10, 0, 0, 10, 100, 700], width: 15, height: 10 }, // blank, kept
      { str: 'Up', transform: [0, 10, -10, 0, 300, 400], width: 20, height: 10 }, // sideways
      { str: '  ', transform: [0, 10, -10, 0, 300, 400], width: 20, height: 10 }, // blank sideways
      { str: 'slight', transform: [10, 0.4, 0, 10, 50, 50], width: 20, height: 10 }, // under 0.05: horizontal
      { str: 'nan', transform: [10, 0, 0, 10, NaN, 50], width: 20, height: 10 },
      { str: 7, transform: [10, 0, 0, 10, 5, 5] },
      { str: 'no matrix' },
    ],
    styles: { f: { fontFamily: 'serif' } },
  };
  const { items, sideways } = readPageText(content, VP, null);
  assert.deepEqual(items.map((i) => i.str), ['Hello', 'zero', 'h', '   ', 'slight']);
  const [hello, zero, h] = items;
  assert.deepEqual([hello.x, hello.y, hello.w, hello.size, hello.family], [72, 92, 30, 12, 'Times New Roman']);
  assert.equal(zero.size, 10);
  assert.equal(h.size, 7);
  assert.equal(sideways.length, 1);
  const s = sideways[0];
  assert.equal(s.text, 'Up');
  // runs up from (300, 400) in user space: 20 along y, 10 to the left
  assert.deepEqual([s.x0, s.y0, s.x1, s.y1], [290, 372, 300, 392]);
  assert.equal(s.item.str, 'Up');
});

test('sideways test reads the matrix after the display rotation', () => {
  assert.equal(isSideways([10, 0, 0, 10, 0, 0]), false);
  assert.equal(isSideways([0, 10, -10, 0, 0, 0]), true);
  assert.equal(isSideways([10, 0.6, 0, 10, 0, 0]), true);
  assert.equal(isSideways([0, 0, 0, 10, 0, 0]), false); // no direction at all
  // /Rotate 90 and 270 viewports at scale 1 on a 612 × 792 page
  const rot90 = { width: 792, height: 612, transform: [0, 1, 1, 0, 0, 0] };
  const rot270 = { width: 792, height: 612, transform: [0, -1, -1, 0, 792, 612] };
  const cases = [
    // [viewport, text matrix, sideways on the displayed page]
    [rot90, [10, 0, 0, 10, 100, 200], true], // upright in its own space: runs down the displayed page
    [rot90, [0, 10, -10, 0, 100, 500], false], // drawn turned so that it reads across
    [rot270, [0, -10, 10, 0, 500, 100], false],
    [rot270, [10, 0, 0, 10, 100, 200], true],
  ];
  for (const [vp, transform, sideways] of cases) {
    const out = readPageText({ items: [{ str: 'Across', transform, width: 30 }] }, vp, NONE);
    assert.equal(out.sideways.length, sideways ? 1 : 0, JSON.stringify(transform));
    assert.equal(out.items.length, sideways ? 0 : 1);
  }
  // the origin is still the point on the displayed page
  const [it] = readPageText({ items: [{ str: 'A', transform: [0, 10, -10, 0, 100, 500], width: 8 }] }, rot90, NONE).items;
  assert.deepEqual([it.x, it.y, it.size], [500, 100, 10]);
});

test('segmentsOf: joining gaps, baselines and the split gap', () => {
  const cases = [
    // [name, items, splitGap, expected texts]
    ['gap of 0.18 × size joins without a space', [item(0, 100, 'ab', { w: 10, size: 50 }), item(19, 100, 'cd', { size: 50 })], 0.8, ['abcd']],
    ['a little more gets a space', [item(0, 100, 'ab', { w: 10, size: 50 }), item(19.01, 100, 'cd', { size: 50 })], 0.8, ['ab cd']],
    ['wider gap joins with one space', [item(0, 100, 'ab', { w: 10 }), item(12, 100, 'cd')], 0.8, ['ab cd']],
    ['gap up to splitGap × size joins', [item(0, 100, 'ab', { w: 10 }), item(18, 100, 'cd')], 0.8, ['ab cd']],
    ['wider than splitGap starts a new segment', [item(0, 100, 'ab', { w: 10 }), item(18.1, 100, 'cd')], 0.8, ['ab', 'cd']],
    ['split gap 2.5', [item(0, 100, 'ab', { w: 10 }), item(35, 100, 'cd')], 2.5, ['ab cd']],
    ['overlap by more than half a size starts anew', [item(0, 100, 'abcd', { w: 20 }), item(14.9, 100, 'x')], 0.8, ['abcd', 'x']],
    ['overlap up to half a size joins', [item(0, 100, 'abcd', { w: 20 }), item(15, 100, 'x')], 0.8, ['abcdx']],
    ['baselines 0.45 × size apart never join', [item(0, 100, 'ab', { w: 10 }), item(12, 104.5, 'cd')], 0.8, ['ab', 'cd']],
    ['a superscript a little higher joins', [item(0, 100, 'x', { w: 10 }), item(10.5, 96, '2', { size: 7 })], 0.8, ['x2']],
    ['an item text starting with a space adds none', [item(0, 100, 'ab', { w: 10 }), item(14, 100, ' cd')], 0.8, ['ab cd']],
    ['a blank item gives one space', [item(0, 100, 'ab', { w: 10 }), item(10, 100, ' ', { w: 40 }), item(12, 100, 'cd')], 0.8, ['ab cd']],
    ['two blanks still one space', [item(0, 100, 'ab', { w: 10 }), item(10, 100, ' ', { w: 1 }), item(11, 100, ' ', { w: 1 }), item(12, 100, 'cd')], 0.8, ['ab cd']],
    ['a blank with no segment to its left is dropped', [item(0, 100, ' '), item(5, 100, 'ab')], 0.8, ['ab']],
    ['blank only: nothing', [item(0, 100, '  ')], 0.8, []],
    ['sorted by y, then x0', [item(300, 100, 'right'), item(0, 200, 'low'), item(0, 100, 'left')], 0.8, ['left', 'right', 'low']],
  ];
  for (const [name, items, gap, want] of cases) assert.deepEqual(texts(segmentsOf(items, gap)), want, name);
});

test('segmentsOf: segment fields, and a blank item does not widen the segment', () => {
  const segs = segmentsOf([item(50, 100, 'Hello', { w: 25, b: true }), item(75, 100, ' ', { w: 60 }), item(80, 100, 'world', { w: 25 })], 0.8);
  assert.equal(segs.length, 1);
  const [s] = segs;
  assert.deepEqual([s.y, s.size0, s.x0, s.x1, s.size, s.text], [100, 10, 50, 105, 10, 'Hello world']);
  // the space is styled as the blank item, so it goes with the plain word
  assert.deepEqual(s.runs.map((r) => [r.text, r.b]), [['Hello', true], [' world', false]]);
  assert.deepEqual([...s.chars], [[10, 10]]); // inserted spaces are not counted
});

test('most-used size: half points and ties', () => {
  const seg = segmentsOf([item(0, 100, 'abcdefghij', { w: 50, size: 9.8 }), item(50, 100, 'klmno', { w: 25, size: 12 })], 0.8)[0];
  assert.equal(seg.size, 10);
  const cases = [
    [[[10.5, 5], [12, 5]], 12],
    [[[12, 5], [9, 5]], 9],
    [[[10.5, 5], [11.5, 5]], 10.5],
    [[[11.5, 5], [10.5, 5]], 11.5],
    [[[10, 3], [12, 7]], 12],
    [[], 11],
  ];
  for (const [entries, want] of cases) assert.equal(mostUsedSize(new Map(entries)), want, JSON.stringify(entries));
  assert.equal(halfPoint(10.25), 10.5);
  assert.equal(halfPoint(10.24), 10);
});

test('bodyGuess counts full texts per size; 11 when empty', () => {
  assert.equal(bodyGuess([]), 11);
  const segs = [{ size: 10, text: 'a b c d' }, { size: 14, text: 'Heading' }, { size: 10, text: 'e' }];
  assert.equal(bodyGuess(segs), 10); // 8 characters at 10 against 7 at 14
  assert.equal(bodyGuess([{ size: 10.5, text: 'abcd' }, { size: 12, text: 'abcd' }]), 12);
});

test('runs: sameStyle, pushRun and runsText', () => {
  const r = (text, size, o = {}) => ({ text, b: !!o.b, i: !!o.i, family: o.family ?? 'Arial', size });
  const runs = [];
  pushRun(runs, r('a', 10));
  pushRun(runs, r('b', 10.5));
  assert.deepEqual(runs, [r('ab', 10)]);
  pushRun(runs, r('c', 10.75));
  pushRun(runs, r('d', 10.75, { b: true }));
  pushRun(runs, r('e', 10.75, { family: 'Times' }));
  assert.equal(runs.length, 4);
  assert.equal(runsText(runs), 'abcde');
  const src = r('x', 9);
  const list = pushRun([], src);
  list[0].text = 'changed';
  assert.equal(src.text, 'x'); // a copy is appended
  assert.equal(sameStyle(r('', 10), r('', 10.59)), true);
  assert.equal(sameStyle(r('', 10, { i: true }), r('', 10)), false);
});

// Speed is measured in bench/; the timeout only guards against a hang.
test('hostile inputs: many items, huge and non-finite numbers', { timeout: 120000 }, () => {
  const many = [];
  for (let k = 0; k < 100000; k++) many.push(item((k % 500) * 6, Math.floor(k / 500) * 12, 'w', { w: 5 }));
  const segs = segmentsOf(many, 0.8);
  assert.equal(segs.length, 200);
  assert.ok(segs.every((s) => s.text === 'w'.repeat(500)));
  // one column of overlapping items with distinct baselines: none joins another
  const column = [];
  for (let k = 0; k < 100000; k++) column.push(item(10, k * 0.01, 'x', { w: 8 }));
  const stacked = segmentsOf(column, 0.8);
  assert.equal(stacked.length, 100000);
  assert.ok(stacked.every((s, k) => s.text === 'x' && s.y === k * 0.01));
  const odd = [item(1e300, 1e300, 'a'), item(-1e300, 5, 'b', { size: 1e6 }), item(0, 0, 'c', { w: -50 })];
  assert.equal(segmentsOf(odd, 0.8).length, 3);
  const page = readPageText({ items: [{ str: 'x', transform: [Infinity, 0, 0, Infinity, 0, 0] }, { str: 'y', transform: ['a', 'b'] }] }, VP, NONE);
  assert.deepEqual(page, { items: [], sideways: [] });
  assert.deepEqual(readPageText(null, VP, NONE), { items: [], sideways: [] });
});
