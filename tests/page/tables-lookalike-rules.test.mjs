// The rules that tell a table lookalike from a table, each on a few hand-built
// candidates: which rule refuses it, or none for a table.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { seg, run } from './analyse-node.mjs';
import { RULES, FIRED, refusal, blockCandidate, columnCounts, labelLines, tableRefusal, edgeRefusal } from '../../web/src/convert/tables-lookalike.js';
import { recordHeld } from '../../web/src/convert/tables-cells.js';

const refusedBy = (r) => (r ? r.refusedBy : null);

/** A block candidate from lines of [text, x0, x1] pieces, in columns [start, end]. */
function block(lines, cols, { family, pitch = 12 } = {}) {
  const spans = cols.map(([start, end]) => ({ start, end }));
  const ls = lines.map((pieces, k) => {
    const segs = pieces.map(([text, x0, x1]) => seg(text, x0, 100 + pitch * k, { x1, family }));
    return { y: 100 + pitch * k, size: 10, segs };
  });
  const colOf = (s) => {
    const c = (s.x0 + s.x1) / 2;
    let k = 0;
    while (k + 1 < spans.length && spans[k + 1].start - 1 <= c) k++;
    return k;
  };
  return blockCandidate(ls, spans, colOf, columnCounts(ls, spans, colOf), labelLines(ls, colOf));
}

const two = [[72, 200], [300, 400]];
const pair = (a, b) => [[a, 72, 72 + 5 * a.length], [b, 300, 300 + 5 * b.length]];

test('every rule has a name of its own and a stage', () => {
  const names = RULES.map((r) => r.name);
  assert.equal(new Set(names).size, names.length);
  for (const r of RULES) assert.ok(['block', 'rows', 'table', 'edge'].includes(r.stage), r.name);
});

test('block rules: which one refuses close lines in columns', () => {
  const long = 'words that run on as a sentence does';
  const justifiedLine = (words) => {
    // three words spread evenly from 72 to 400
    const w = words.map((t) => 5 * t.length);
    const gap = (328 - w.reduce((a, b) => a + b, 0)) / 2;
    let x = 72;
    return words.map((t, k) => { const p = [t, x, x + w[k]]; x += w[k] + gap; return p; });
  };
  const cases = [
    ['labels and numbers', [pair('North', '1,200'), pair('South', '980'), pair('West', '1,450')], two, {}, null],
    ['two lines of pairs and a line of one piece', [pair('North', '1,200'), pair('South', '980'), [['Total', 72, 97]]], two, {}, 'few-column-lines'],
    ['pieces without a word', [pair('--', '++'), pair('--', '++'), pair('--', '++')], two, {}, 'few-words'],
    ['two columns of long pieces', [pair(long, long), pair(long, long), pair(long, long)], [[72, 290], [300, 500]], {}, 'long-cells'],
    // a code at the left, its meaning at a tab: labelled lines are no running text
    ['codes and their meanings', [pair('a_g', long), pair('b_t', long), pair('m_x', long)], [[72, 200], [300, 500]], {}, null],
    ['typewriter output in columns', [[['sda1', 72, 92], ['50G', 200, 215], ['/srv', 300, 320]], [['sdb1', 72, 92], ['9G', 200, 210], ['/home', 300, 325]], [['tmpfs', 72, 97], ['4G', 200, 210], ['/run', 300, 320]]], [[72, 100], [200, 220], [300, 330]], { family: 'Courier' }, 'typewriter'],
    ['typewriter receipt', [[['Tea', 72, 87], ['2', 200, 205], ['1.45', 300, 320]], [['Loaf', 72, 92], ['1', 200, 205], ['3.20', 300, 320]], [['Jam', 72, 87], ['3', 200, 205], ['2.10', 300, 320]]], [[72, 100], [200, 210], [300, 330]], { family: 'Courier' }, null],
    // codes at a tab in a typewriter face, and signs for codes
    ['typewriter codes at a tab', [pair('a_g', 'mean Gregorian year'), pair('a_j', 'mean Julian year'), pair('a_t', 'tropical year')], two, { family: 'Courier New' }, null],
    ['signs for codes', [pair('%', long), pair('.', long), pair('{}', long)], [[72, 200], [300, 500]], {}, null],
    // a meaning that wraps now and then; descriptions that run on are a term list's
    ['a code list, one meaning wrapped', [...Array.from({ length: 10 }, (_, k) => pair(`c${k}`, long)), [[long, 300, 480]]], [[72, 200], [300, 500]], {}, null],
    ['terms whose descriptions run on', [pair('one', long), [[long, 300, 480]], pair('two', long), [[long, 300, 480]], pair('three', long)], [[72, 200], [300, 500]], {}, 'long-cells'],
    ['leader dots', [pair('Intro . . . . .', '3'), pair('Method . . . . .', '5'), pair('End . . . . .', '9')], two, {}, 'leader-dots'],
    ['page numbers going up, some led to', [pair('Intro . . . . .', '3'), pair('Method', '5'), pair('Results', '9'), pair('End', '12')], two, {}, 'contents-page-numbers'],
    ['page numbers going down are data', [pair('Intro . . . . .', '9'), pair('Method', '5'), pair('Results', '3'), pair('End', '1')], two, {}, null],
    ['equation numbers', [pair('sum = a + b', '(1)'), pair('mean = c + d', '(2)'), pair('max = e + f', '(3)')], two, {}, 'equation-numbers'],
    ['index columns', [pair('apple, 12', 'pear, 4'), pair('berry, 7', 'plum, 9'), pair('cherry, 3', 'quince, 21')], two, {}, 'index-entries'],
    ['a justified column cut at its word gaps', [justifiedLine(['alpha', 'beta', 'gamma']), justifiedLine(['deltas', 'epsilon', 'zeta']), justifiedLine(['eta', 'thetas', 'iota'])], [[72, 190], [200, 300], [310, 400]], {}, 'justified-block'],
  ];
  // Three page columns of running text, each line stopping just short of its column's edge.
  const run3 = (t) => [[t, 72, 176], [t, 200, 306], [t, 330, 436]];
  const text = 'running text goes on';
  cases.push(['columns of running text', [run3(text), run3(text), run3(text)], [[72, 180], [200, 310], [330, 440]], {}, 'running-columns']);
  for (const [name, lines, cols, opts, want] of cases) {
    assert.equal(refusedBy(refusal('block', block(lines, cols, opts))), want, name);
  }
});

test('rows rules: rows that carry running text on, or a column of one cell', () => {
  const cell = (t) => (t ? [run(t)] : []);
  const cols = [{ start: 72, end: 200 }, { start: 220, end: 400 }];
  // rows of texts, each cell's box spanning [x0, x1]
  const cand = (rows, boxes) => ({ rows: rows.map((r) => r.map(cell)), boxes, cols, size: 10 });
  const box = (x0, x1) => ({ x0, x1 });
  const cases = [
    ['data rows', cand([['North', '1,200'], ['South', '980'], ['West', '1,450']], [[box(72, 97), box(380, 400)], [box(72, 97), box(385, 400)], [box(72, 92), box(380, 400)]]), null],
    ['one row', cand([['North', '1,200']], [[box(72, 97), box(380, 400)]]), 'one-row'],
    ['a column with one cell', cand([['North', ''], ['South', 'x'], ['West', '']], [[box(72, 97), null], [box(72, 97), box(220, 225)], [box(72, 92), null]]), 'lone-cell-column'],
    ['sentences carried down a column', cand([['the words of a', 'one'], ['sentence that runs', 'two'], ['on and on, the', 'three']], [[box(72, 200), box(220, 240)], [box(72, 200), box(220, 240)], [box(72, 150), box(220, 250)]]), 'sentence-carried-down'],
    ['sentences carried across rows', cand([['one', 'The words of a'], ['line', 'Sentence that is'], ['on', 'And on to its end']], [[box(72, 90), box(220, 400)], [box(72, 90), box(220, 400)], [box(72, 85), box(220, 330)]]), 'sentence-carried-across'],
  ];
  for (const [name, c, want] of cases) assert.equal(refusedBy(refusal('rows', c)), want, name);
});

test('table rules: found tables of running text or list markers', () => {
  const cell = (t) => [run(t)];
  const tableOf = (rows) => ({ type: 'table', rows: rows.map((r) => r.map(cell)), cols: rows[0].map((_, k) => 72 + 100 * k), x0: 72, x1: 540, y0: 0, y1: 100 });
  const long = [['the first line of a column', 'the first line of the other'], ['more running text here', 'and more running text too'], ['a third line of text', 'a third line over there']];
  const labelledProse = tableOf(long);
  recordHeld(labelledProse, [], true);
  const cases = [
    ['running text', tableOf(long), 'prose-cells'],
    ['labelled lines of long meanings', labelledProse, null],
    ['data', tableOf([['North', '1,200'], ['South', '980'], ['West', '1,450']]), null],
    ['bullets', tableOf([['\u2022', 'Sales grew.'], ['\u2022', 'Offices opened.'], ['\u2022', 'Costs flat.']]), 'list-markers'],
    ['numbers', tableOf([['1.', 'Hire.'], ['2.', 'Open.'], ['3.', 'Review.']]), 'list-markers'],
    ['numbers and a total', tableOf([['1.', 'Hire.'], ['Total', '3'], ['3.', 'Review.']]), null],
  ];
  for (const [name, t, want] of cases) assert.equal(refusedBy(tableRefusal(t)), want, name);
});

test('edge rules: a running header taken in as a table row', () => {
  const row = (size, ...texts) => texts.map((t) => [run(t, { size })]);
  const gone = new Set(['annual report #']);
  const yes = () => true, no = () => false;
  const cases = [
    ['a header that went elsewhere', row(10, 'Annual report 2024', ''), row(10, 'North', '12'), yes, 'gone-header-row'],
    ['small print repeated on many pages', row(8, 'Acme Ltd', 'Page 3'), row(10, 'North', '12'), yes, 'running-header-row'],
    ['the table\'s own header, repeated', row(10, 'Region', 'Sales'), row(10, 'North', '12'), yes, null],
    ['small print on one page', row(8, 'Acme Ltd', 'Page 3'), row(10, 'North', '12'), no, null],
  ];
  for (const [name, r, beside, repeated, want] of cases) assert.equal(refusedBy(edgeRefusal(r, beside, gone, repeated)), want, name);
});

test('a refusal is counted against its rule', () => {
  const before = FIRED.get('one-row');
  refusal('rows', { rows: [[[run('a')]]], boxes: [[{ x0: 0, x1: 5 }]], cols: [{ start: 0, end: 5 }], size: 10 });
  assert.equal(FIRED.get('one-row'), before + 1);
});
