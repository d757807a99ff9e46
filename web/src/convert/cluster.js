// Grouping of shapes that lie within 6 points of each other. Merging is
// monotone (a union box is near whatever one of its parts was near), so the
// groups are the same whatever order the merges happen in. Rounds over a
// grid of cells: each box is tested against the groups already met in its
// cells; the groups' union boxes then go through the next round, until a
// round merges nothing. Boxes live in typed arrays: pages hold hundreds of
// thousands of shapes, and an object per shape per round costs more than
// the grouping.

/**
 * @typedef {{x0: number, y0: number, x1: number, y1: number, n: number, c: number, tight?: boolean}} ShapeCluster
 */

// Shapes whose boxes come within this many points of each other are near.
const D = 6;
// A box over more cells than this (a frame round the page) is tested against
// every group met so far instead: its cells would cost more than the groups.
const MAX_CELLS = 4096;
// Cell numbers are clamped to this many either side of zero, so that keys of
// far-off or huge coordinates stay exact.
const SPAN = 1 << 20;
// A cell's side: twice the median box's larger side, so that most boxes fall
// in a cell or two, and no less than this many points.
const CELL_PER_BOX = 2;
const MIN_CELL = 8;
// The cells sit in a flat array while the boxes' extent holds at most this
// many cells a box, and this many more; a sparser extent keys them in a map.
const FLAT_PER_BOX = 4;
const FLAT_SPARE = 65536;

/**
 * @param {{x0: number, y0: number, x1: number, y1: number, c?: number}[]} list
 * @returns {ShapeCluster[]} one per group, in the order of each group's first box
 */
export function cluster(list) {
  return clusterGroups(list).groups;
}

/**
 * The groups of `cluster`, and for each box of the list the index of its group.
 * @param {{x0: number, y0: number, x1: number, y1: number, c?: number}[]} list
 * @returns {{groups: ShapeCluster[], of: Int32Array}}
 */
export function clusterGroups(list) {
  const n = list.length;
  let B = {
    x0: new Float64Array(n), y0: new Float64Array(n), x1: new Float64Array(n), y1: new Float64Array(n),
    n: new Float64Array(n), c: new Float64Array(n), len: n,
  };
  for (let i = 0; i < n; i++) {
    const b = list[i];
    B.x0[i] = b.x0; B.y0[i] = b.y0; B.x1[i] = b.x1; B.y1[i] = b.y1;
    B.n[i] = 1;
    B.c[i] = Number(b.c) || 0;
  }
  const of = new Int32Array(n);
  for (let i = 0; i < n; i++) of[i] = i;
  for (;;) {
    const { next, index } = round(B);
    for (let i = 0; i < n; i++) of[i] = index[of[i]];
    const done = next.len === B.len;
    B = next;
    if (done) break;
  }
  const groups = new Array(B.len);
  for (let k = 0; k < B.len; k++) {
    groups[k] = { x0: B.x0[k], y0: B.y0[k], x1: B.x1[k], y1: B.y1[k], n: B.n[k], c: B.c[k] };
  }
  return { groups, of };
}

/** One round: the groups in the order of their first box, and each box's group. */
function round(B) {
  const n = B.len;
  const { x0, y0, x1, y1 } = B;
  const { cellOf, flat, keyed, keyOf } = gridOf(B);
  const u = unionsOf(B);
  const { ux0, uy0, ux1, uy1, parent, find, join } = u;
  const big = [];
  const mark = new Int32Array(n).fill(-1);
  let stamp = 0;
  let r = 0; // the group of the box being placed
  let bx0 = 0, by0 = 0, bx1 = 0, by1 = 0; // that box, as it came into the round
  const nearB = (q) => bx0 - D <= ux1[q] && ux0[q] - D <= bx1 && by0 - D <= uy1[q] && uy0[q] - D <= by1;
  // tests the roots listed in l against the box, keeping each root once
  const scan = (l) => {
    const s = ++stamp; // once per list: a root may sit in several cells
    let keep = 0;
    for (let j = 0; j < l.length; j++) {
      let q = find(l[j]);
      if (mark[q] === s) continue;
      mark[q] = s;
      if (q !== r && nearB(q)) {
        r = join(r, q);
        mark[r] = s;
        q = r;
      }
      l[keep++] = q;
    }
    l.length = keep;
  };
  for (let i = 0; i < n; i++) {
    bx0 = x0[i]; by0 = y0[i]; bx1 = x1[i]; by1 = y1[i];
    const lo = Math.min(bx0, bx1) - D / 2, hi = Math.max(bx0, bx1) + D / 2;
    const lo2 = Math.min(by0, by1) - D / 2, hi2 = Math.max(by0, by1) + D / 2;
    if (!(Number.isFinite(lo) && Number.isFinite(hi) && Number.isFinite(lo2) && Number.isFinite(hi2))) continue;
    r = i;
    const cx0 = cellOf(lo), cx1 = cellOf(hi), cy0 = cellOf(lo2), cy1 = cellOf(hi2);
    if ((cx1 - cx0 + 1) * (cy1 - cy0 + 1) > MAX_CELLS) {
      for (let q = 0; q < i; q++) {
        if (parent[q] === q && find(r) !== q && nearB(q)) r = join(find(r), q);
      }
      big.push(i);
      continue;
    }
    if (big.length) scan(big);
    for (let cx = cx0; cx <= cx1; cx++) {
      for (let cy = cy0; cy <= cy1; cy++) {
        const key = keyOf(cx, cy);
        const l = flat ? flat[key] : keyed.get(key);
        if (!l) {
          if (flat) flat[key] = [find(i)]; else keyed.set(key, [find(i)]);
          continue;
        }
        scan(l);
        l.push(find(i));
      }
    }
  }
  return nextRound(u);
}

/**
 * The grid of a round, its cells sized by the boxes: the cell of a
 * coordinate, and the cells' lists of roots, in a flat array or by key.
 */
function gridOf(B) {
  const n = B.len;
  const { x0, y0, x1, y1 } = B;
  const dims = [];
  let gx0 = Infinity, gx1 = -Infinity, gy0 = Infinity, gy1 = -Infinity;
  for (let i = 0; i < n; i++) {
    const a = Math.min(x0[i], x1[i]), z = Math.max(x0[i], x1[i]);
    const c = Math.min(y0[i], y1[i]), e = Math.max(y0[i], y1[i]);
    if (!(Number.isFinite(a) && Number.isFinite(z) && Number.isFinite(c) && Number.isFinite(e))) continue;
    dims.push(Math.max(z - a, e - c));
    if (a < gx0) gx0 = a;
    if (z > gx1) gx1 = z;
    if (c < gy0) gy0 = c;
    if (e > gy1) gy1 = e;
  }
  dims.sort((a, b) => a - b);
  const S = Math.max(MIN_CELL, CELL_PER_BOX * (dims.length ? dims[dims.length >> 1] : 0));
  const cellOf = (v) => Math.max(-SPAN, Math.min(SPAN, Math.floor(v / S))) + SPAN;
  const ox = cellOf(gx0 - D), oy = cellOf(gy0 - D);
  const cols = cellOf(gx1 + D) - ox + 1, rows = cellOf(gy1 + D) - oy + 1;
  const flat = cols > 0 && rows > 0 && cols * rows <= FLAT_PER_BOX * n + FLAT_SPARE ? new Array(cols * rows) : null;
  const keyed = flat ? null : new Map();
  const keyOf = (cx, cy) => (flat ? (cx - ox) * rows + (cy - oy) : cx * (2 * SPAN + 1) + cy);
  return { cellOf, flat, keyed, keyOf };
}

/**
 * The groups of a round as a union-find over its boxes: each root holds its
 * group's union box, its count of shapes and its sum of c.
 */
function unionsOf(B) {
  const n = B.len;
  const bn = B.n.slice(0, n), bc = B.c.slice(0, n);
  const ux0 = B.x0.slice(0, n), uy0 = B.y0.slice(0, n), ux1 = B.x1.slice(0, n), uy1 = B.y1.slice(0, n);
  const parent = new Int32Array(n);
  for (let i = 0; i < n; i++) parent[i] = i;
  const find = (i) => {
    while (parent[i] !== i) { parent[i] = parent[parent[i]]; i = parent[i]; }
    return i;
  };
  const join = (a, b) => {
    // the earlier box's root stays the root
    if (b < a) { const t = a; a = b; b = t; }
    if (ux0[b] < ux0[a]) ux0[a] = ux0[b];
    if (uy0[b] < uy0[a]) uy0[a] = uy0[b];
    if (ux1[b] > ux1[a]) ux1[a] = ux1[b];
    if (uy1[b] > uy1[a]) uy1[a] = uy1[b];
    bn[a] += bn[b];
    bc[a] += bc[b];
    parent[b] = a;
    return a;
  };
  return { n, bn, bc, ux0, uy0, ux1, uy1, parent, find, join };
}

/** The boxes of the next round, one per group in the order of its first box, and each box's group. */
function nextRound({ n, bn, bc, ux0, uy0, ux1, uy1, find }) {
  const index = new Int32Array(n);
  const at = new Int32Array(n).fill(-1);
  let m = 0;
  for (let i = 0; i < n; i++) {
    const root = find(i);
    if (at[root] < 0) at[root] = m++;
    index[i] = at[root];
  }
  const next = {
    x0: new Float64Array(m), y0: new Float64Array(m), x1: new Float64Array(m), y1: new Float64Array(m),
    n: new Float64Array(m), c: new Float64Array(m), len: m,
  };
  for (let i = 0; i < n; i++) {
    if (find(i) !== i) continue;
    const k = at[i];
    next.x0[k] = ux0[i]; next.y0[k] = uy0[i]; next.x1[k] = ux1[i]; next.y1[k] = uy1[i];
    next.n[k] = bn[i]; next.c[k] = bc[i];
  }
  return { next, index };
}
