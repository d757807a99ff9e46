// Ruled tables on hand-built rules and items: the number test, rule merging, finishing a
// table, grids and what is no grid, cell text, and hostile sizes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { NUMERIC, uniq, mergeRules, finishTable, ruledTables, MAX_CELLS } from '../../web/src/convert/tables.js';

const cellTexts = (t) => t.rows.map((r) => r.map((c) => c.map((x) => x.text).join('')));
const item = (x, y, str, o = {}) => ({ x, y, w: o.w ?? str.length * 5, size: o.size ?? 10, str, b: !!o.b, i: false, family: 'Arial' });
const H = (y, x0, x1) => ({ y, x0, x1 });
const V = (x, y0, y1) => ({ x, y0, y1 });

/** Rules of a grid with the given edges. */
function grid(xs, ys) {
  return {
    h: ys.map((y) => H(y, xs[0], xs[xs.length - 1])),
    v: xs.map((x) => V(x, ys[0], ys[ys.length - 1])),
  };
}
/** Items centred in the cells of a grid, one text per cell. */
function fill(xs, ys, texts, o = {}) {
  const out = [];
  texts.forEach((row, r) => row.forEach((t, c) => {
    if (t) out.push(item(xs[c] + 3, ys[r + 1] - 4, t, typeof o === 'function' ? o(r, c) : o));
  }));
  return out;
}

test('NUMERIC: the examples', () => {
  for (const v of ['12.5', '(1,234)', '−3.2%', '$ 100', '€1.000,50', '7', '-4', '–2', '£3 ', '50%)']) assert.ok(NUMERIC.test(v), v);
  for (const v of ['12 kg', '1e5', '12-15', 'n/a', '', '%5', '12%%', '£', '5))']) assert.ok(!NUMERIC.test(v), v);
});

test('uniq and mergeRules', () => {
  assert.deepEqual(uniq([10, 3.5, 11.5, 12.5, 1, 13, 3], 2), [1, 3.5, 10, 12.5]);
  assert.deepEqual(uniq([], 2), []);
  const cases = [
    ['pieces 1 point apart across and under 2 along merge', [H(100, 0, 50), H(101, 51.5, 100)], 1],
    ['3 points apart along stay separate', [H(100, 0, 50), H(100, 53, 100)], 2],
    ['1.3 points apart across stay separate', [H(100, 0, 50), H(101.3, 10, 100)], 2],
  ];
  for (const [name, lines, want] of cases) assert.equal(mergeRules(lines, 'y', 'x0', 'x1').length, want, name);
  const src = [H(100, 60, 100), H(100.5, 0, 61)];
  const merged = mergeRules(src, 'y', 'x0', 'x1');
  // sorted by position, the first piece is the one at 100: it keeps its position and start
  assert.deepEqual(merged, [{ y: 100, x0: 60, x1: 100 }]);
  assert.notEqual(merged[0], src[0]);
  assert.deepEqual(src.map((r) => r.y), [100, 100.5]); // sorted in place
});

test('finishTable: trimming, header and alignment', () => {
  const r = (text, b = false) => ({ text, b, i: false, family: 'Arial', size: 10 });
  const t = finishTable({
    type: 'table', cols: [0, 50, 100],
    rows: [
      [[r(' Name ', true)], [r('Qty', true)], [r(' ', false), r('Note', true)]],
      [[r(' a')], [r('12 ')], [r('x')]],
      [[r('b')], [r('(3)')], [r('4')]],
      [[r('c')], [], [r('')]],
    ],
  });
  assert.deepEqual(cellTexts(t)[0], ['Name', 'Qty', 'Note']);
  assert.deepEqual(t.rows[0][2].length, 1); // the run left empty went
  assert.equal(t.header, true);
  assert.deepEqual(t.align, ['left', 'right', 'left']); // x and 4: 50 % numeric stays left
  const one = finishTable({ type: 'table', cols: [0, 10], rows: [[[r('A', true)], [r('1')]], [[r('B')], [r('2')]]] });
  assert.equal(one.header, false);
  assert.deepEqual(one.align, ['left', 'right']);
  const single = finishTable({ type: 'table', cols: [0, 10], rows: [[[r('H', true)], [r('Q', true)]], [[r('B')], [r('2')]]] });
  assert.deepEqual(single.align, ['left', 'left']); // one value below the header
});

test('ruled: a 2 × 2 grid with a bold first row', () => {
  const xs = [50, 150, 250], ys = [100, 120, 140];
  const g = grid(xs, ys);
  const items = fill(xs, ys, [['Name', 'Qty'], ['Apple', '3']], (r) => ({ b: r === 0 }));
  const [t, ...rest] = ruledTables(g.h, g.v, items, []);
  assert.equal(rest.length, 0);
  assert.deepEqual(cellTexts(t), [['Name', 'Qty'], ['Apple', '3']]);
  assert.deepEqual([t.header, t.ruled, t.size, t.cols, t.x0, t.x1, t.y0, t.y1], [true, true, 10, [50, 150], 50, 250, 100, 140]);
  assert.ok(items.every((i) => i.inTable && i.inTable.x0 === 50));
});

test('ruled: rejected grids, short rules, frames and charts', () => {
  const xs = [50, 150, 250], ys = [100, 120, 140];
  const texts = [['Name', 'Qty'], ['Apple', '3']];
  const g = grid(xs, ys);
  const long = 'word '.repeat(40);
  const cases = [
    ['no items', g, [], [], 0],
    ['a frame around a paragraph', grid([50, 400], [100, 200]), [item(60, 120, 'Some text in a box')], [], 0],
    ['long paragraphs in the cells', g, fill(xs, ys, [[long, long], [long, long]]), [], 0],
    ['bars inside the grid: a chart', g, fill(xs, ys, texts), [{ x0: 60, y0: 105, x1: 70, y1: 138, n: 5, c: 0 }, { x0: 80, y0: 110, x1: 90, y1: 138, n: 5, c: 0 }], 0],
    ['curves inside the grid: a chart', g, fill(xs, ys, texts), [{ x0: 60, y0: 105, x1: 61, y1: 106, n: 2, c: 1 }, { x0: 160, y0: 125, x1: 161, y1: 126, n: 2, c: 1 }], 0],
    ['shaded cells on the grid do not count', g, fill(xs, ys, texts), [{ x0: 50.5, y0: 100, x1: 150, y1: 120.5, n: 1, c: 0 }, { x0: 150, y0: 100, x1: 250, y1: 120, n: 1, c: 0 }, { x0: 50, y0: 100, x1: 250, y1: 140, n: 5, c: 0 }], 1],
    ['11-point horizontal and 5-point vertical rules are ignored', { h: [H(100, 50, 61), H(120, 50, 61)], v: [V(50, 100, 105), V(61, 100, 105)] }, [item(52, 110, 'a')], [], 0],
  ];
  for (const [name, rules, items, paths, want] of cases) {
    const got = ruledTables(rules.h.map((r) => ({ ...r })), rules.v.map((r) => ({ ...r })), items, paths);
    assert.equal(got.length, want, name);
    if (!want) assert.ok(items.every((i) => !('inTable' in i)), `${name}: claims released`);
  }
});

test('ruled: a grid drawn twice, a footer rule, a later grid claiming again', () => {
  // doubled rules 3 points apart: the empty rows and columns between them go
  const xs = [50, 53, 150, 153, 250, 253], ys = [100, 103, 120, 123, 140, 143];
  const g = grid(xs, ys);
  const items = [item(60, 116, 'A'), item(160, 116, 'B'), item(60, 136, 'C'), item(160, 136, '1')];
  const [t] = ruledTables(g.h, g.v, items, []);
  assert.deepEqual(cellTexts(t), [['A', 'B'], ['C', '1']]);
  assert.deepEqual(t.cols, [53, 153]);
  // a footer rule and a rule beside the table change nothing
  const g2 = grid([50, 150, 250], [100, 120, 140]);
  const its = fill([50, 150, 250], [100, 120, 140], [['a', 'b'], ['c', 'd']]);
  const tables = ruledTables([...g2.h, H(700, 50, 500)], [...g2.v, V(400, 100, 300)], its, []);
  assert.equal(tables.length, 1);
  assert.ok(its.every((i) => i.inTable));
});

test('ruled: cell text order, spaces and lines', () => {
  const g = grid([0, 200, 400], [0, 40, 80]);
  const items = [
    item(40, 15, 'world', { w: 25 }), item(10, 15, 'Hello', { w: 25 }), // same line, given out of order
    item(10, 30, 'next', { w: 20 }), item(210, 15, 'ab', { w: 10 }), item(220.5, 15, 'cd', { w: 10 }),
    item(10, 60, 'x'), item(210, 60, 'y'),
  ];
  const [t] = ruledTables(g.h, g.v, items, []);
  // "next" would have fitted after "Hello world": the line was broken on purpose
  assert.deepEqual(cellTexts(t), [['Hello world\nnext', 'abcd'], ['x', 'y']]);
  // a line that fills its cell wrapped: its next line joins it with a space
  const full = [
    item(10, 15, 'Hello world and more words here', { w: 180 }), item(10, 30, 'next', { w: 20 }),
    item(210, 15, 'ab', { w: 10 }), item(10, 60, 'x'), item(210, 60, 'y'),
  ];
  assert.deepEqual(cellTexts(ruledTables(g.h, g.v, full, [])[0])[0], ['Hello world and more words here next', 'ab']);
});

test('ruled: large grids stay whole, hostile ones stay bounded', { timeout: 120000 }, () => {
  const n = 120;
  const xs = Array.from({ length: n + 1 }, (_, k) => 10 + k * 5);
  const ys = Array.from({ length: n + 1 }, (_, k) => 10 + k * 6);
  const h = [], v = [];
  // every cell edge as its own piece, as generators draw them
  for (const y of ys) for (let k = 0; k < n; k++) h.push(H(y, xs[k], xs[k + 1]));
  for (const x of xs) for (let k = 0; k < n; k++) v.push(V(x, ys[k], ys[k + 1]));
  const items = [];
  for (let r = 0; r < n; r++) for (let c = 0; c < n; c++) items.push(item(xs[c] + 1, ys[r + 1] - 1, String((r * c) % 10), { w: 2, size: 4 }));
  const [t] = ruledTables(h, v, items, []);
  assert.equal(t.rows.length, n);
  assert.equal(t.rows[0].length, n);
  // one item per row and column of a huge grid: over the cell cap, no table
  const m = 1200;
  const hx = [], vx = [], its = [];
  for (let k = 0; k <= m; k++) { hx.push(H(k * 3, 0, m * 3)); vx.push(V(k * 3, 0, m * 3)); }
  for (let k = 0; k < m; k++) its.push(item(k * 3 + 0.5, k * 3 + 2, 'x', { w: 1, size: 1.5 }));
  assert.ok(m * m > MAX_CELLS);
  assert.deepEqual(ruledTables(hx, vx, its, []), []);
  assert.deepEqual(ruledTables([H(NaN, 0, 100), H(10, 0, 100)], [V(0, NaN, 50), V(50, 0, 50)], [], []), []);
  assert.deepEqual(ruledTables(undefined, null, null), []);
});
