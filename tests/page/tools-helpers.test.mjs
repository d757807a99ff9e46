// Page ranges, byte sizes, stems and escaping: the rules the user reads in every tool.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { allPages, esc, fmtBytes, parseRanges, stem } from '../../web/src/tools/helpers.js';

const NOT = (piece) => `"${piece}" is not a page or a range like 2-5.`;
const OUT = (piece, count) => `"${piece}" is outside this file (it has ${count} page${count === 1 ? '' : 's'}).`;

test('parseRanges: groups in written order, repeats and directions kept', () => {
  const cases = [
    ['', 10, []],
    [' , ;', 10, []],
    [',;,', 3, []],
    ['1-3, 5, 8-', 10, [[0, 1, 2], [4], [7, 8, 9]]],
    ['3-1', 3, [[2, 1, 0]]],
    ['-2', 5, [[0, 1]]],
    ['2 - 4', 5, [[1, 2, 3]]],
    ['4-', 4, [[3]]],
    ['1;;2,,3', 3, [[0], [1], [2]]],
    ['2, 2', 3, [[1], [1]]],
    ['1, 1', 3, [[0], [0]]],
    ['3-1, 2', 3, [[2, 1, 0], [1]]],
    ['007', 9, [[6]]],
    ['\t1\n-\u00a02 ', 5, [[0, 1]]],
    ['\u20031\u2003', 5, [[0]]],
    ['5-3', 5, [[4, 3, 2]]],
    ['1-1', 1, [[0]]],
  ];
  for (const [text, count, want] of cases) {
    assert.deepEqual(parseRanges(text, count), want, JSON.stringify(text));
  }
});

test('parseRanges: the two messages, on the first failing piece, quoting it trimmed', () => {
  const cases = [
    ['0', 5, OUT('0', 5)],
    ['2-6', 5, OUT('2-6', 5)],
    ['1', 0, OUT('1', 0)],
    ['2', 1, OUT('2', 1)],
    ['  12-  ', 3, OUT('12-', 3)],
    ['0-2', 4, OUT('0-2', 4)],
    ['-9', 4, OUT('-9', 4)],
    ['12345678901234567890', 12, OUT('12345678901234567890', 12)],
    ['9'.repeat(400), 3, OUT('9'.repeat(400), 3)],
    ['-', 5, NOT('-')],
    ['a', 5, NOT('a')],
    ['1-2-3', 5, NOT('1-2-3')],
    ['5 7', 9, NOT('5 7')],
    ['1\u20132', 5, NOT('1\u20132')],
    ['1\u22122', 5, NOT('1\u22122')],
    ['+1', 5, NOT('+1')],
    ['1.5', 5, NOT('1.5')],
    ['--2', 5, NOT('--2')],
    ['\u0661', 5, NOT('\u0661')],
    ['2, x, 99', 3, NOT('x')],
    ['99, x', 3, OUT('99', 3)],
    ['-', 0, NOT('-')],
  ];
  for (const [text, count, message] of cases) {
    assert.throws(() => parseRanges(text, count), { message }, JSON.stringify(text));
  }
});

test('fmtBytes: units, decimals and halves rounding up', () => {
  const cases = [
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1280, '1.3 KB'],
    [1075, '1.0 KB'],
    [10239, '10.0 KB'],
    [10240, '10 KB'],
    [10752, '11 KB'],
    [1048575, '1024 KB'],
    [1048576, '1.0 MB'],
    [1572864, '1.5 MB'],
    [10485759, '10.0 MB'],
    [10485760, '10 MB'],
    [5 * 1024 ** 3, '5120 MB'],
  ];
  for (const [n, text] of cases) assert.equal(fmtBytes(n), text, String(n));
});

test('stem drops only the last extension; nothing left gives "file"', () => {
  const cases = [
    ['report.pdf', 'report'],
    ['scan.final.pdf', 'scan.final'],
    ['archive.tar.gz', 'archive.tar'],
    ['.pdf', 'file'],
    ['notes.', 'notes.'],
    ['notes', 'notes'],
    ['', 'file'],
    ['Ärger.PDF', 'Ärger'],
  ];
  for (const [name, want] of cases) assert.equal(stem(name), want, name);
});

test('esc makes markup that shows exactly the text', () => {
  const text = `Tom & "Jerry's" <b>x</b>`;
  assert.equal(esc(text), 'Tom &amp; &quot;Jerry&#39;s&quot; &lt;b&gt;x&lt;/b&gt;');
  // Decoding the five entities gives the text back, and no tag or quote survives.
  const back = esc(text).replace(/&(amp|lt|gt|quot|#39);/g, (_, e) => ({ amp: '&', lt: '<', gt: '>', quot: '"', '#39': "'" })[e]);
  assert.equal(back, text);
  assert.doesNotMatch(esc(text), /[<>"']/);
  assert.equal(esc(12), '12');
});

test('allPages', () => {
  assert.deepEqual(allPages(0), []);
  assert.deepEqual(allPages(4), [0, 1, 2, 3]);
});
