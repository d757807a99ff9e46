// Ruled tables: grids of crossing rules, their cells filled with the text items under them.

import { pushRun, runsText, styledAs } from './text.js';
import { isBlank } from './unicode.js';
import { MAX_CELLS, spaceBetween, widestWord, breakKept, lowerBound, finiteRule, uniq, mergeRules, numberUnderNumber, finishTable } from './tables-cells.js';
import { proseCells } from './tables-lookalike.js';

/**
 * @typedef {import('./model.js').TableBlock} TableBlock
 * @typedef {import('./text.js').TextItem} TextItem
 * @typedef {import('./graphics.js').Rule} Rule
 */

/** Past this many rule-pair tests on a page, further crossings are not sought. */
const TOUCH_BUDGET = 20000000;

/** Largest index in 0..n-1 whose edge is at most v (0 when none). */
const edgeIndex = (edges, n, v) => Math.max(0, Math.min(n - 1, lowerBound(edges.length, (i) => edges[i] <= v) - 1));

/**
 * Ruled tables from a page's rules, shapes and horizontal text items.
 * Claims the items of accepted grids (`inTable`); sorts the rule lists in place.
 * @param {Rule[]} hLines
 * @param {Rule[]} vLines
 * @param {TextItem[]} items  in text-content order
 * @param {import('./graphics.js').Shape[]} [paths]
 * @returns {TableBlock[]}
 */
export function ruledTables(hLines, vLines, items, paths = []) {
  hLines = Array.isArray(hLines) ? hLines : [];
  vLines = Array.isArray(vLines) ? vLines : [];
  items = Array.isArray(items) ? items : [];
  paths = Array.isArray(paths) ? paths : [];
  const H = mergeRules(hLines, 'y', 'x0', 'x1').filter((r) => finiteRule(r, 'y', 'x0', 'x1') && r.x1 - r.x0 >= MIN_H_RULE);
  const V = mergeRules(vLines, 'x', 'y0', 'y1').filter((r) => finiteRule(r, 'x', 'y0', 'y1') && r.y1 - r.y0 >= MIN_V_RULE);
  if (H.length < 2 || V.length < 2) return [];
  H.sort((a, b) => a.y - b.y || a.x0 - b.x0);
  V.sort((a, b) => a.x - b.x || a.y0 - b.y0);
  const groups = crossingGroups(H, V);
  const cand = claimable(items);
  const chart = chartTest(paths);
  const out = [];
  for (const g of groups.values()) {
    const grid = gridOf(g);
    if (!grid || chart(grid.box, grid.rowE, grid.colE)) continue;
    const { claims, claimed } = claimUnder(cand, grid);
    if (!claims.length) continue;
    const t = gridTable(claimed, grid.rowE, grid.colE, grid.box, grid.fullE);
    if (!t) { release(claims); continue; }
    out.push(t);
  }
  return out;
}

// Shorter rules are underlines, strike-throughs and ticks, not a grid's:
// a grid's rules span a cell at least.
const MIN_H_RULE = 12;
const MIN_V_RULE = 6;

// A rule ending this many points short of another still meets it: drawn
// borders stop at the other's edge, not at its middle.
const CROSS_SLACK = 2;

/** The rules that cross, gathered into grids by union-find over H followed by V. */
function crossingGroups(H, V) {
  const nH = H.length, N = nH + V.length;
  const parent = new Int32Array(N);
  for (let i = 0; i < N; i++) parent[i] = i;
  const find = (i) => {
    while (parent[i] !== i) { parent[i] = parent[parent[i]]; i = parent[i]; }
    return i;
  };
  const unite = (a, b) => {
    a = find(a); b = find(b);
    if (a === b) return;
    if (a < b) parent[b] = a; else parent[a] = b;
  };
  let budget = TOUCH_BUDGET;
  for (let vi = 0; vi < V.length && budget > 0; vi++) {
    const v = V[vi];
    const lo = lowerBound(nH, (k) => H[k].y < v.y0 - CROSS_SLACK);
    for (let k = lo; k < nH && H[k].y <= v.y1 + CROSS_SLACK; k++) {
      if (--budget <= 0) break;
      const h = H[k];
      if (v.x >= h.x0 - CROSS_SLACK && v.x <= h.x1 + CROSS_SLACK) unite(k, nH + vi);
    }
  }
  const groups = new Map();
  for (let i = 0; i < N; i++) {
    const r = find(i);
    let g = groups.get(r);
    if (!g) groups.set(r, (g = { h: [], v: [] }));
    if (i < nH) g.h.push(H[i]); else g.v.push(V[i - nH]);
  }
  return groups;
}

// An item's middle stands this fraction (1/n) of its size over its baseline:
// the middle of a lowercase letter, inside the cell even where the text sits low.
const MIDDLE_OVER_BASELINE = 3;

/** The non-blank items with their middles, by centre x, for the claim of each grid. */
function claimable(items) {
  const cand = [];
  items.forEach((it, idx) => {
    if (!it || typeof it.str !== 'string' || isBlank(it.str)) return;
    const cx = it.x + it.w / 2, cy = it.y - it.size / MIDDLE_OVER_BASELINE;
    if (Number.isFinite(cx) && Number.isFinite(cy)) cand.push({ it, idx, cx, cy });
  });
  cand.sort((a, b) => a.cx - b.cx);
  return cand;
}

// The first grids of a page test the shapes one by one; after so many, the
// shapes are indexed by x0 once and the many grids share that index.
const SHAPES_ONE_BY_ONE = 8;

/** Whether a grid is a chart's, by the page's shapes. */
function chartTest(paths) {
  let tested = 0;
  let shapes = null;
  let oddShapes = null;
  return (box, rowE, colE) => {
    if (++tested <= SHAPES_ONE_BY_ONE) return isChart(box, rowE, colE, paths, [], true);
    if (!shapes) {
      shapes = paths.filter((p) => p && p.x0 <= p.x1 && p.y0 <= p.y1).sort((a, b) => a.x0 - b.x0);
      oddShapes = paths.filter((p) => p && !(p.x0 <= p.x1 && p.y0 <= p.y1));
    }
    return isChart(box, rowE, colE, shapes, oddShapes, false);
  };
}

// Rule positions this close are one edge: a border drawn twice, or as the
// two sides of a thin box.
const EDGE_MERGE = 2;
// A rule reaching within this many points of the grid's sides runs across all of it.
const FULL_SLACK = 2;
// A grid narrower or lower than this (in points), or of a single cell, is a
// box round a word or a form's field, no table.
const MIN_GRID_WIDTH = 40;
const MIN_GRID_HEIGHT = 12;
const MIN_GRID_CELLS = 2;

/**
 * A group's row and column edges and its box; null when it has rules of one
 * direction only, or is too small for a table.
 */
function gridOf(g) {
  if (!g.h.length || !g.v.length) return null;
  let vy0 = Infinity, vy1 = -Infinity, hx0 = Infinity, hx1 = -Infinity;
  for (const v of g.v) { if (v.y0 < vy0) vy0 = v.y0; if (v.y1 > vy1) vy1 = v.y1; }
  for (const h of g.h) { if (h.x0 < hx0) hx0 = h.x0; if (h.x1 > hx1) hx1 = h.x1; }
  const rowE = uniq([...g.h.map((h) => h.y), vy0, vy1], EDGE_MERGE);
  // the rules across the whole grid; the others (a sum line over one column) stop short
  const fullE = uniq([...g.h.filter((h) => h.x0 <= hx0 + FULL_SLACK && h.x1 >= hx1 - FULL_SLACK).map((h) => h.y), vy0, vy1], EDGE_MERGE);
  const colE = uniq([...g.v.map((v) => v.x), hx0, hx1], EDGE_MERGE);
  const nr = rowE.length - 1, nc = colE.length - 1;
  if (nr < 1 || nc < 1 || nr * nc < MIN_GRID_CELLS) return null;
  const box = { x0: colE[0], y0: rowE[0], x1: colE[nc], y1: rowE[nr] };
  if (box.x1 - box.x0 < MIN_GRID_WIDTH || box.y1 - box.y0 < MIN_GRID_HEIGHT) return null;
  return { rowE, fullE, colE, nr, nc, box };
}

/**
 * Claims the items whose middles lie in a grid's box (`inTable`), each with
 * its row and column. `claims` holds what each item was claimed by before.
 */
function claimUnder(cand, grid) {
  const { rowE, colE, nr, nc, box } = grid;
  const claims = [];
  const claimed = [];
  const lo = lowerBound(cand.length, (k) => cand[k].cx < box.x0);
  for (let k = lo; k < cand.length && cand[k].cx <= box.x1; k++) {
    const c = cand[k];
    if (c.cy < box.y0 || c.cy > box.y1) continue;
    claims.push([c.it, c.it.inTable]);
    c.it.inTable = box;
    claimed.push({ c, r: edgeIndex(rowE, nr, c.cy), m: edgeIndex(colE, nc, c.cx) });
  }
  return { claims, claimed };
}

/** Gives the items of a grid refused back to what held them before. */
function release(claims) {
  for (const [it, prev] of claims) {
    if (prev === undefined) delete it.inTable; else it.inTable = prev;
  }
}

/** Items grouped into lines by baseline, top to bottom; each line left to right. */
function baselines(list) {
  const sorted = list.slice().sort((a, b) => a.c.it.y - b.c.it.y);
  const lines = [];
  for (const e of sorted) {
    const last = lines[lines.length - 1];
    if (last && e.c.it.y - last.y < 0.45 * Math.max(last.size, e.c.it.size)) {
      last.list.push(e);
      if (e.c.it.size > last.size) last.size = e.c.it.size;
    } else lines.push({ y: e.c.it.y, size: e.c.it.size, list: [e] });
  }
  for (const l of lines) l.list.sort((a, b) => a.c.it.x - b.c.it.x);
  return lines;
}

/**
 * Where the text between two rules parts into columns of its own: the gutters
 * that every line leaves clear, as the unruled finder takes them, kept only
 * where two lines or more hold text on both sides. A header cell over several
 * columns crosses their gutters: when the lines under the first one part into
 * more columns, and three lines or more are left, those columns hold. Returns
 * the gutters' middles.
 */
function subColumns(list) {
  if (list.length < 4) return [];
  const lines = baselines(list);
  if (lines.length < 2) return [];
  const all = gutterMiddles(lines, 0);
  if (lines.length < 4) return all;
  const under = gutterMiddles(lines, 1);
  return under.length > all.length ? under : all;
}

/** The gutters' middles of `subColumns`, from the lines after the first `skip`. */
function gutterMiddles(lines, skip) {
  const pieces = [];
  lines.forEach((l, li) => {
    if (li < skip) return;
    let cur = null;
    for (const { c: { it } } of l.list) {
      const x1 = it.x + it.w;
      if (cur && it.x - cur.x1 <= 0.8 * it.size) { if (x1 > cur.x1) cur.x1 = x1; continue; }
      cur = { x0: it.x, x1, size: it.size, li };
      pieces.push(cur);
    }
  });
  pieces.sort((a, b) => a.x0 - b.x0);
  const spans = [];
  for (const pc of pieces) {
    const cur = spans[spans.length - 1];
    if (cur && pc.x0 <= cur.end + 0.6 * pc.size) {
      if (pc.x1 > cur.end) cur.end = pc.x1;
      cur.lines.add(pc.li);
    } else spans.push({ start: pc.x0, end: pc.x1, lines: new Set([pc.li]) });
  }
  const cols = [spans[0]];
  for (let k = 1; k < spans.length; k++) {
    const top = cols[cols.length - 1], nx = spans[k];
    let shared = 0;
    for (const li of nx.lines) if (top.lines.has(li)) shared++;
    if (shared >= 2) cols.push(nx);
    else {
      top.end = Math.max(top.end, nx.end);
      for (const li of nx.lines) top.lines.add(li);
    }
  }
  const out = [];
  for (let k = 1; k < cols.length; k++) out.push((cols[k - 1].end + cols[k].start) / 2);
  return out;
}

/**
 * The table of one grid from the items it claimed ({c, r, m}: the candidate, its
 * row and column between rules); null when it is none. Rows come from the rules;
 * where no rule across the grid parts the body rows, from the baselines, a line
 * that leaves the first column empty continuing the row above (`fullE`: the row
 * edges of the rules across the whole grid). Columns come from the rules and,
 * between two rules, from the gutters the text leaves.
 */
function gridTable(claimed, rowE, colE, box, fullE = rowE) {
  // A frame round a box or an article holds long text in its cells.
  if (meanCellText(claimed, colE.length - 1) > 150) return null;
  const grid = new GridCells(claimed, rowE, colE, fullE);
  grid.placeColumns();
  if (!grid.placeRows()) return null;
  const kept = grid.keptCells();
  if (!kept) return null;
  const { rows, boxes, wordw, mean } = grid.fill(kept);
  // Rows read from baselines are rows as in an unruled table, and running text is no table there either.
  if (grid.split && proseCells(kept.cols.length, kept.rows.length, mean)) return null;
  return finishTable({
    type: 'table',
    rows,
    cols: kept.cols.map((m) => grid.lefts[m]),
    x0: box.x0, x1: box.x1, y0: box.y0, y1: box.y1,
    size: 10,
    ruled: true,
    wordw,
    boxes,
  });
}

/** The mean length of the text in a grid's cells between rules. */
function meanCellText(claimed, nc) {
  const bandCells = new Map();
  for (const e of claimed) {
    const key = e.r * nc + e.m;
    bandCells.set(key, (bandCells.get(key) || 0) + e.c.it.str.length + 1);
  }
  let chars = 0;
  for (const v of bandCells.values()) chars += v - 1;
  return chars / bandCells.size;
}

/** The items a grid claimed put in its columns (`e.col`) and rows (`e.row`), and the cells they fill. */
class GridCells {
  constructor(claimed, rowE, colE, fullE) {
    this.claimed = claimed;
    this.rowE = rowE;
    this.colE = colE;
    this.fullE = fullE;
    this.row = -1;
    this.split = false; // a band's rows came from its baselines
  }

  /** Columns from the rules and, between two rules, from the gutters the text leaves. */
  placeColumns() {
    const { claimed, colE } = this;
    const nc = colE.length - 1;
    const byCol = Array.from({ length: nc }, () => []);
    for (const e of claimed) byCol[e.m].push(e);
    const lefts = [];
    const base = [];
    for (let m = 0; m < nc; m++) {
      base.push(lefts.length);
      lefts.push(colE[m]);
      const subs = byCol[m].length ? subColumns(byCol[m]) : [];
      for (const x of subs) lefts.push(x);
      for (const e of byCol[m]) {
        let k = 0;
        while (k < subs.length && subs[k] <= e.c.cx) k++;
        e.col = base[m] + k;
      }
    }
    this.lefts = lefts;
    this.rights = lefts.map((_, k) => (k + 1 < lefts.length ? lefts[k + 1] : colE[nc]));
    this.cutsBetween = lefts.filter((x, k) => !base.includes(k));
  }

  /** Rows band by band between the rules; false when the grid would have too many cells. */
  placeRows() {
    const { claimed, rowE, fullE } = this;
    const bands = [...new Set(claimed.map((e) => e.r))].sort((a, b) => a - b);
    if (bands.length * this.lefts.length > MAX_CELLS) return false;
    const byBand = new Map(bands.map((r) => [r, []]));
    for (const e of claimed) byBand.get(e.r).push(e);
    let firstCol = Infinity;
    for (const e of claimed) if (e.col < firstCol) firstCol = e.col;
    this.firstCol = firstCol;
    // A rule over some columns only (a sum line) parts the lines round it, but
    // leaves the rows of the bands it bounds to their baselines.
    const fullOf = (r) => edgeIndex(fullE, fullE.length - 1, (rowE[r] + rowE[r + 1]) / 2);
    const fullBands = new Set(bands.map(fullOf)).size;
    const byLines = fullBands <= 2;
    const headBand = fullBands === 2 ? fullOf(bands[0]) : -1;
    for (const r of bands) {
      const list = byBand.get(r);
      if (!byLines || fullOf(r) === headBand) this.bandRow(list);
      else this.lineRows(list);
    }
    return true;
  }

  /** A band that is one row, or two where a header cell spans columns above their own header cells. */
  bandRow(list) {
    this.row++;
    // a header cell over several columns, above their own header cells, is a row of its own
    const lines = baselines(list);
    if (lines.length >= 2 && overColumns(lines[0], this.cutsBetween, this.colE)) {
      for (const e of lines[0].list) e.row = this.row;
      this.row++;
      for (const l of lines.slice(1)) for (const e of l.list) e.row = this.row;
      return;
    }
    for (const e of list) e.row = this.row;
  }

  /** A band's rows from its baselines, a line that leaves the first column empty continuing the row above. */
  lineRows(list) {
    const firstCol = this.firstCol;
    const lines = baselines(list);
    // the current row's text by column, and where its first cell's last line ends and begins
    const cur = { held: new Map(), firstEnd: -Infinity, firstLeft: Infinity };
    lines.forEach((l, li) => {
      const texts = new Map();
      for (const e of l.list) texts.set(e.col, (texts.has(e.col) ? texts.get(e.col) + ' ' : '') + e.c.it.str);
      const mine = l.list.filter((e) => e.col === firstCol);
      if (this.beginsRow(cur, l, li, texts, mine)) { this.row++; cur.held = new Map(); cur.firstLeft = Infinity; }
      if (mine.length) {
        cur.firstEnd = -Infinity;
        for (const e of mine) { cur.firstEnd = Math.max(cur.firstEnd, e.c.it.x + e.c.it.w); cur.firstLeft = Math.min(cur.firstLeft, e.c.it.x); }
      }
      for (const [col, t] of texts) cur.held.set(col, cur.held.has(col) ? `${cur.held.get(col)} ${t}` : t);
      for (const e of l.list) e.row = this.row;
    });
    if (lines.length > 1) this.split = true;
  }

  /** Whether a line of a band starts a row: it has text in the first column, or a number under a number. */
  beginsRow(cur, l, li, texts, mine) {
    const firstCol = this.firstCol, held = cur.held;
    let fresh = li === 0 || mine.length > 0 || numberUnderNumber(held, texts);
    // a line of the first cell alone goes on with it where the cell wraps, as in an unruled table
    if (fresh && li > 0 && mine.length === l.list.length && held.has(firstCol) && [...held.keys()].some((c) => c !== firstCol)) {
      const it = mine[0].c.it;
      const limit = this.rights[firstCol] - Math.max(0, Math.min(cur.firstLeft - this.lefts[firstCol], 0.6 * it.size));
      if (!breakKept(cur.firstEnd, { str: it.str, w: it.w, size: it.size }, limit)) fresh = false;
    }
    return fresh;
  }

  /** The items of each cell, and the rows and columns that hold any; null when fewer than two of either, or too many cells. */
  keptCells() {
    const width = this.lefts.length;
    const lists = new Map();
    for (const e of this.claimed) {
      const key = e.row * width + e.col;
      const l = lists.get(key);
      if (l) l.push(e.c); else lists.set(key, [e.c]);
    }
    const usedRows = new Set(), usedCols = new Set();
    for (const key of lists.keys()) { usedRows.add(Math.floor(key / width)); usedCols.add(key % width); }
    const rows = [...usedRows].sort((a, b) => a - b);
    const cols = [...usedCols].sort((a, b) => a - b);
    if (rows.length < 2 || cols.length < 2 || rows.length * cols.length > MAX_CELLS) return null;
    return { lists, rows, cols };
  }

  /** The kept cells' runs and text boxes, each column's widest word and the mean length of a cell. */
  fill({ lists, rows: keptRows, cols: keptCols }) {
    const { lefts, rights } = this;
    const width = lefts.length;
    const colPos = new Map(keptCols.map((m, j) => [m, j]));
    const rowPos = new Map(keptRows.map((r, j) => [r, j]));
    const rows = keptRows.map(() => keptCols.map(() => []));
    const boxes = keptRows.map(() => keptCols.map(() => null));
    const wordw = keptCols.map(() => 0);
    let filled = 0, chars = 0;
    for (const [key, list] of lists) {
      const col = key % width;
      const k = colPos.get(col);
      const ri = rowPos.get(Math.floor(key / width));
      const cell = rows[ri][k];
      boxes[ri][k] = cellRuns(cell, list, lefts[col], rights[col]);
      for (const c of list) wordw[k] = Math.max(wordw[k], widestWord(c.it.str, c.it.w));
      chars += runsText(cell).length;
      filled++;
    }
    return { rows, boxes, wordw, mean: chars / filled };
  }
}

/**
 * Whether a line of a grid's items holds a piece (words closer than 0.8 em, on
 * one side of every rule) across a column edge that the text leaves between two
 * rules (`cuts`).
 */
function overColumns(line, cuts, rules) {
  let x0 = Infinity, x1 = -Infinity;
  const across = () => cuts.some((x) => x0 < x - 1 && x1 > x + 1);
  for (const { c: { it } } of line.list) {
    if (x1 > -Infinity && (it.x - x1 > 0.8 * it.size || rules.some((x) => x >= x1 - 1 && x <= it.x + 1))) {
      if (across()) return true;
      x0 = Infinity;
    }
    x0 = Math.min(x0, it.x);
    x1 = Math.max(x1, it.x + it.w);
  }
  return across();
}

/**
 * Two or more curved or solid shapes inside the grid, off its lines: a chart.
 * `shapes` is every shape (`all`), or the well-formed ones ordered by x0.
 */
function isChart(box, rowE, colE, shapes, oddShapes, all) {
  const nearEdge = (edges, v) => {
    const k = lowerBound(edges.length, (i) => edges[i] < v);
    return (k < edges.length && Math.abs(edges[k] - v) < 1.5) || (k > 0 && Math.abs(edges[k - 1] - v) < 1.5);
  };
  const onGrid = (p) => nearEdge(colE, p.x0) && nearEdge(colE, p.x1) && nearEdge(rowE, p.y0) && nearEdge(rowE, p.y1);
  let count = 0;
  const test = (p) => {
    if (!(p.x0 >= box.x0 - 1 && p.y0 >= box.y0 - 1 && p.x1 <= box.x1 + 1 && p.y1 <= box.y1 + 1)) return false;
    if (p.c > 0 || (p.x1 - p.x0 > 3 && p.y1 - p.y0 > 3 && !onGrid(p))) count++;
    return count >= 2;
  };
  if (all) {
    for (const p of shapes) if (p && test(p)) return true;
    return false;
  }
  for (const p of oddShapes) if (test(p)) return true;
  const lo = lowerBound(shapes.length, (k) => shapes[k].x0 < box.x0 - 1);
  for (let k = lo; k < shapes.length && shapes[k].x0 <= box.x1 + 1; k++) if (test(shapes[k])) return true;
  return false;
}

/**
 * A cell's runs from its items, line by line, left to right; returns the box
 * its text covers. A line that ends where the next line's first word would
 * still have fitted before the cell's right edge was broken on purpose (an
 * address, a list of names): the break stays.
 */
function cellRuns(cell, list, left, right) {
  list.sort((a, b) => a.idx - b.idx);
  const its = list.map((c) => c.it);
  const sameLine = (a, b) => Math.abs(a.y - b.y) < 0.45 * Math.max(a.size, b.size);
  its.sort((a, b) => (sameLine(a, b) ? a.x - b.x : a.y - b.y));
  let x0 = Infinity, x1 = -Infinity;
  for (const it of its) { x0 = Math.min(x0, it.x); x1 = Math.max(x1, it.x + it.w); }
  // the text keeps as much room from the right edge as from the left
  const limit = right - Math.max(0, Math.min(x0 - left, 0.6 * (its[0] ? its[0].size : 10)));
  let prev = null;
  let lineEnd = -Infinity;
  for (const it of its) {
    const st = styledAs(it, '');
    const newLine = prev && !sameLine(prev, it);
    if (newLine && breakKept(lineEnd, it, limit)) pushRun(cell, { ...st, text: '\n' });
    else {
      const apart = prev && (newLine || it.x - (prev.x + prev.w) > 0.18 * it.size);
      if (apart && spaceBetween(prev.str, it.str)) pushRun(cell, { ...st, text: ' ' });
    }
    if (newLine) lineEnd = -Infinity;
    pushRun(cell, { ...st, text: it.str });
    lineEnd = Math.max(lineEnd, it.x + it.w);
    prev = it;
  }
  return { x0, x1 };
}
