// Drawing analysis on hand-built operator lists: shapes, rules, pictures,
// the geometry helpers, clusters and figures.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import * as pdfjs from 'pdfjs-dist/legacy/build/pdf.mjs';
import { mul, graphics, area, overlap, near, segBox, cluster, figures, RULE_CAP } from '../../web/src/convert/graphics.js';

const { OPS } = pdfjs;
// a 612 × 792 page: user space y upwards
const VP = { width: 612, height: 792, transform: [1, 0, 0, -1, 0, 792] };
const U = (y) => 792 - y; // page-space y to user-space y

/** An operator list from [name, args] pairs. */
const list = (...pairs) => ({ fnArray: pairs.map(([n]) => OPS[n]), argsArray: pairs.map(([, a]) => a ?? null) });
const path = (ops, coords) => ['constructPath', [ops.map((n) => OPS[n]), coords, [0, 0, 0, 0]]];
const rectOp = (x, y, w, h) => path(['rectangle'], [x, y, w, h]);
const run = (...pairs) => graphics(pdfjs, list(...pairs), VP);

test('mul applies its second matrix first', () => {
  const scale = [2, 0, 0, 2, 0, 0];
  const shift = [1, 0, 0, 1, 10, 5];
  assert.deepEqual(mul(shift, scale), [2, 0, 0, 2, 10, 5]);
  assert.deepEqual(mul(scale, shift), [2, 0, 0, 2, 20, 10]);
});

test('geometry helpers', () => {
  const a = { x0: 0, y0: 0, x1: 10, y1: 10 };
  assert.equal(area(a), 100);
  assert.equal(area({ x0: 5, y0: 0, x1: 1, y1: 10 }), 0);
  assert.equal(overlap(a, { x0: 5, y0: 5, x1: 20, y1: 20 }), 25);
  assert.equal(overlap(a, { x0: 50, y0: 50, x1: 60, y1: 60 }), 0);
  assert.equal(near(a, { x0: 16, y0: 0, x1: 20, y1: 5 }, 6), true); // a gap of 6 counts
  assert.equal(near(a, { x0: 16.1, y0: 0, x1: 20, y1: 5 }, 6), false);
  assert.equal(near(a, { x0: 10, y0: 10, x1: 12, y1: 12 }, 0), true); // touching
  assert.deepEqual(segBox({ x0: 1, x1: 9, y: 100, size: 10 }), { x0: 1, x1: 9, y0: 90, y1: 103 });
});

test('operator walk: empty lists, clips and unpainted paths', () => {
  const empty = { images: [], paths: [], hLines: [], vLines: [], hiddenText: false };
  assert.deepEqual(run(), empty);
  assert.deepEqual(graphics(pdfjs, null, VP), empty);
  assert.deepEqual(run(rectOp(10, 10, 100, 100), ['clip'], ['endPath']), empty);
  assert.deepEqual(run(rectOp(10, 10, 100, 100), ['endPath']), empty);
  assert.deepEqual(run(['beginText'], ['showText', [[]]], ['endText']), empty);
});

test('operator walk: text shown invisibly, as a recognised text layer is', () => {
  const show = ['showText', [[]]];
  const cases = [
    ['visible text', [show], false],
    ['mode 3', [['setTextRenderingMode', [3]], show], true],
    ['mode 7 (clip only)', [['setTextRenderingMode', [7]], show], true],
    ['mode 3 set but nothing shown', [['setTextRenderingMode', [3]]], false],
    ['mode 3 undone by a restore', [['save'], ['setTextRenderingMode', [3]], ['restore'], show], false],
    ['mode 1 (stroked) is visible', [['setTextRenderingMode', [1]], show], false],
  ];
  for (const [name, ops, hidden] of cases) assert.equal(run(...ops).hiddenText, hidden, name);
});

test('rules: stroked lines, slants, short pieces, thin bars and outlines', () => {
  const line = (x0, y0, x1, y1) => path(['moveTo', 'lineTo'], [x0, U(y0), x1, U(y1)]);
  const cases = [
    ['a stroked line', [line(10, 100, 200, 100), ['stroke']], 1, 0],
    ['3 points long: no rule', [line(10, 100, 13, 100), ['stroke']], 0, 0],
    ['rising 1.5 over 100: no rule', [line(10, 100, 110, 101.5), ['stroke']], 0, 0],
    ['a vertical line', [line(50, 10, 50, 300), ['stroke']], 0, 1],
    ['a filled line gives none', [line(10, 100, 200, 100), ['fill']], 0, 0],
    ['a filled bar 2 high', [rectOp(10, U(102), 200, 2), ['fill']], 1, 0],
    ['a filled bar 2 wide', [rectOp(10, U(300), 2, 200), ['fill']], 0, 1],
    ['a filled box 20 high', [rectOp(10, U(120), 200, 20), ['fill']], 0, 0],
    ['the same box stroked', [rectOp(10, U(120), 200, 20), ['stroke']], 2, 2],
    ['closePath closes the outline', [path(['moveTo', 'lineTo', 'lineTo', 'closePath'], [0, U(0), 100, U(0), 100, U(100)]), ['closeStroke']], 1, 1],
    ['curves give none', [path(['moveTo', 'curveTo'], [0, U(0), 30, U(0), 60, U(0), 90, U(0)]), ['stroke']], 0, 0],
  ];
  for (const [name, ops, h, v] of cases) {
    const g = run(...ops);
    assert.deepEqual([g.hLines.length, g.vLines.length], [h, v], name);
  }
  const bar = run(rectOp(10, U(102), 200, 2), ['fill']).hLines[0];
  assert.deepEqual(bar, { y: 101, x0: 10, x1: 210 });
});

test('shapes: bounds with curve control points, counts, clamping', () => {
  const g = run(path(['moveTo', 'curveTo', 'lineTo', 'closePath'], [100, U(100), 120, U(50), 140, U(50), 160, U(100), 100, U(100)]), ['fill']);
  assert.deepEqual(g.paths, [{ x0: 100, y0: 50, x1: 160, y1: 100, n: 4, c: 1 }]);
  const off = run(rectOp(700, U(100), 50, 50), ['fill']).paths[0];
  assert.ok(off.x0 > off.x1 && area(off) === 0);
  const edge = run(rectOp(-50, U(100), 100, 50), ['fill']).paths[0];
  assert.equal(edge.x0, 0);
});

test('transformations: save and restore, forms, an empty stack', () => {
  const inForm = run(['paintFormXObjectBegin', [[1, 0, 0, 1, 100, 0], null]], rectOp(0, U(200), 50, 50), ['fill'], ['paintFormXObjectEnd']);
  assert.equal(inForm.paths[0].x0, 100);
  const after = run(['save'], ['transform', [1, 0, 0, 1, 100, 0]], ['restore'], rectOp(0, U(200), 50, 50), ['fill']);
  assert.equal(after.paths[0].x0, 0);
  const extra = run(['transform', [1, 0, 0, 1, 100, 0]], ['restore'], ['paintFormXObjectEnd'], rectOp(0, U(200), 50, 50), ['fill']);
  assert.equal(extra.paths[0].x0, 100);
});

test('pictures: size threshold and containment', () => {
  const pic = (a, b, c, d, e, f) => [['save'], ['transform', [a, b, c, d, e, f]], ['paintImageXObject', ['img', 1, 1]], ['restore']];
  assert.deepEqual(run(...pic(20, 0, 0, 300, 50, 50)).images, []); // 20 × 300
  const one = run(...pic(100, 0, 0, 100, 50, U(150)));
  assert.deepEqual(one.images, [{ x0: 50, y0: 50, x1: 150, y1: 150 }]);
  // a mask painted inside a photo (within 1 point) goes, whichever comes first;
  // the photo stays although the mask holds it within the tolerance too
  for (const order of [[0, 1], [1, 0]]) {
    const both = [pic(99, 0, 0, 99, 50.5, U(149.5)), pic(100, 0, 0, 100, 50, U(150))];
    const got = run(...both[order[0]], ...both[order[1]]);
    assert.deepEqual(got.images, [{ x0: 50, y0: 50, x1: 150, y1: 150 }]);
  }
  const twice = run(...pic(100, 0, 0, 100, 50, U(150)), ...pic(100, 0, 0, 100, 50, U(150)));
  assert.equal(twice.images.length, 1);
  const apart = run(...pic(100, 0, 0, 100, 50, U(150)), ...pic(100, 0, 0, 100, 300, U(150)));
  assert.equal(apart.images.length, 2);
});

test('the rule cap, and hostile numbers', () => {
  const coords = [];
  const ops = [];
  for (let k = 0; k < 210000; k++) { ops.push('moveTo', 'lineTo'); coords.push(10, k % 700, 200, k % 700); }
  const next = path(['rectangle', 'moveTo', 'lineTo'], [0, 5, 100, 1, 0, 9, 100, 9]);
  const g = run(path(ops, coords), ['stroke'], next, ['stroke']);
  // the cap stops the first path; the next one gets only its first operator's rule
  assert.equal(g.hLines.length, RULE_CAP + 2);
  assert.equal(g.paths.length, 2);
  const bad = run(['transform', [NaN, 0, 0, 1, 0, 0]], rectOp(0, 0, 100, 100), ['stroke']);
  assert.deepEqual([bad.paths.length, bad.hLines.length], [0, 0]);
  const huge = run(path(['moveTo', 'lineTo'], [-1e308, 100, 1e308, 100]), ['stroke'], rectOp(NaN, 'x', undefined, 5), ['fill'], ['constructPath', null], ['stroke']);
  assert.equal(huge.paths.length, 1);
  assert.ok(huge.paths[0].x0 === 0 && huge.paths[0].x1 === 612);
  assert.equal(graphics({}, list(rectOp(0, 0, 10, 10), ['fill']), VP).paths.length, 0);
});

test('cluster: groups within 6 points, chains, union boxes and order', () => {
  const b = (x0, y0, x1, y1, c = 0) => ({ x0, y0, x1, y1, c });
  const out = cluster([b(0, 0, 10, 10, 1), b(100, 0, 110, 10), b(16, 0, 20, 10, 2), b(26, 0, 30, 10), b(200, 200, 210, 210)]);
  assert.deepEqual(out, [
    { x0: 0, y0: 0, x1: 30, y1: 10, n: 3, c: 3 },
    { x0: 100, y0: 0, x1: 110, y1: 10, n: 1, c: 0 },
    { x0: 200, y0: 200, x1: 210, y1: 210, n: 1, c: 0 },
  ]);
  // a union box reaches what neither part reached: the large L joins the far box
  const grown = cluster([b(0, 0, 100, 5), b(300, 50, 310, 60), b(95, 8, 105, 200), b(104, 55, 296, 58)]);
  assert.equal(grown.length, 1);
  // the same groups as the rescanning definition on a random field
  let seed = 7;
  const rnd = () => ((seed = (seed * 16807) % 2147483647) / 2147483647);
  const boxes = [];
  for (let k = 0; k < 300; k++) { const x = rnd() * 600, y = rnd() * 780; boxes.push(b(x, y, x + rnd() * 20, y + rnd() * 20)); }
  assert.deepEqual(cluster(boxes), slowCluster(boxes));
});

// A grouping that compared every pair would take hours on these 200,000
// boxes; the timeout only guards against such a hang, speed is for bench/.
test('cluster: 200,000 touching and 200,000 scattered boxes', { timeout: 180000 }, () => {
  const b = (x0, y0, x1, y1, c = 0) => ({ x0, y0, x1, y1, c });
  const dots = [];
  for (let k = 0; k < 200000; k++) dots.push(b((k % 400) * 1.5, Math.floor(k / 400) * 1.5, (k % 400) * 1.5 + 0.5, Math.floor(k / 400) * 1.5 + 0.5));
  assert.equal(cluster(dots).length, 1);
  for (let k = 0; k < 200000; k++) { const x = (k % 400) * 20, y = Math.floor(k / 400) * 20; dots[k] = b(x, y, x + 1, y + 1); }
  assert.equal(cluster(dots).length, 200000);
});

function slowCluster(list) {
  const cl = list.map((x) => ({ x0: x.x0, y0: x.y0, x1: x.x1, y1: x.y1, n: 1, c: x.c || 0 }));
  for (let again = true; again;) {
    again = false;
    outer: for (let i = 0; i < cl.length; i++) {
      for (let j = i + 1; j < cl.length; j++) {
        if (near(cl[i], cl[j], 6)) {
          const a = cl[i], q = cl[j];
          cl[i] = { x0: Math.min(a.x0, q.x0), y0: Math.min(a.y0, q.y0), x1: Math.max(a.x1, q.x1), y1: Math.max(a.y1, q.y1), n: a.n + q.n, c: a.c + q.c };
          cl.splice(j, 1);
          again = true;
          break outer;
        }
      }
    }
  }
  return cl;
}

const shape = (x0, y0, x1, y1, c = 0, n = 1) => ({ x0, y0, x1, y1, n, c });
const seg = (x0, y, text, size = 10) => ({ x0, x1: x0 + text.length * size * 0.5, y, size, text, runs: [] });
const bars = (k, x = 100, y = 100) => Array.from({ length: k }, (_, i) => shape(x + i * 14, y, x + i * 14 + 10, y + 60));
const fig = (paths, segs = [], rot = [], tables = [], body = 10) => figures(paths, segs, VP, body, rot, tables);

test('figures: bars, curves, icons and panels', () => {
  const cases = [
    ['five bars within 6 points: one figure', bars(5), 1],
    ['four bars: none', bars(4), 0],
    ['three bars and a curved shape with 4 curves: one', [...bars(3), shape(142, 100, 172, 160, 4)], 1],
    ['five bars painted as one path: none', [shape(100, 100, 166, 160, 0, 20)], 0],
    ['a 30 × 30 icon of 8 curves', [shape(100, 100, 130, 130, 8)], 1],
    ['the same icon of 7 curves: none', [shape(100, 100, 130, 130, 7)], 0],
    ['a full-page background: none', [shape(0, 0, 612, 792, 0, 5), ...bars(0)], 0],
    ['a rounded panel of half the page: none', [shape(0, 0, 612, 396, 8, 9)], 0],
  ];
  for (const [name, paths, want] of cases) assert.equal(fig(paths).length, want, name);
  const [r] = fig(bars(5));
  assert.deepEqual(r, { x0: 96, y0: 96, x1: 170, y1: 164 });
  const edge = fig(bars(5, 0, 0))[0];
  assert.deepEqual([edge.x0, edge.y0], [0, 0]);
});

test('figures: a frame around running text, text-heavy regions and tables', () => {
  const frame = shape(90, 90, 400, 300, 0, 5);
  const prose = [seg(100, 120, 'The quick brown fox jumps'), seg(100, 140, 'over the lazy dog again')];
  assert.equal(fig([frame, ...bars(5, 120, 200)], prose).length, 1); // only the bars, the frame is not usable
  // bars under a table are not a figure; curved drawings inside it are, tightly
  const table = { x0: 90, y0: 90, x1: 200, y1: 170 };
  assert.equal(fig(bars(5), [], [], [table]).length, 0);
  const curvy = [shape(100, 100, 150, 150, 4), ...bars(5)];
  const found = fig(curvy, [], [], [table]);
  assert.equal(found.length, 0); // the curved shape lies over the table too
  // mostly text: the words cover the cluster, but a curved drawing sits inside it
  const words = [];
  for (let k = 0; k < 12; k++) words.push(seg(300, 312 + k * 12, 'wordywordy'));
  const busy = [shape(300, 300, 360, 460, 0, 6), shape(362, 300, 420, 350, 6)];
  assert.deepEqual(fig(busy, words), [{ x0: 358, y0: 296, x1: 424, y1: 354 }]);
  assert.equal(fig(busy, []).length, 1); // without the words the whole group is the figure
});

test('figures: side by side charts and labels', () => {
  const left = bars(5, 100, 100), right = bars(5, 266, 100); // 100 points apart
  assert.equal(fig([...left, ...right]).length, 1);
  const long = seg(180, 130, 'x'.repeat(49), 1);
  assert.equal(fig([...left, ...right], [long]).length, 2);
  const farRight = bars(5, 300, 100);
  assert.equal(fig([...left, ...farRight]).length, 2);
  // an axis title 10 points below the plot, at body size, is pulled in
  const title = seg(110, 180, 'Units sold');
  assert.equal(fig(left, [title])[0].y1, 180 + 3 + 4);
  for (const other of [seg(110, 186, 'Units sold', 16), seg(110, 180, 'y'.repeat(49), 1)]) {
    assert.equal(fig(left, [other])[0].y1, 164, other.text);
  }
  const side = { x0: 85, y0: 110, x1: 95, y1: 150, text: 'Count', item: {} };
  assert.equal(fig(left, [], [side])[0].x0, 81);
});
