// What both table finders share: cells made of pieces, rows parted by numbers,
// rules joined along their line, and the finish that trims cells and aligns columns.

import { runsText } from './text.js';
import { isBlank, tightJoin, isTight } from './unicode.js';

/**
 * @typedef {import('./model.js').TableBlock} TableBlock
 * @typedef {import('./graphics.js').Rule} Rule
 */

/** A numeric cell value: 12.5, (1,234), −3.2%, $ 100, €1.000,50. */
export const NUMERIC = /^[\s(+\-\u2212\u2013$€£¥₹]*[0-9][0-9.,\s]*%?\)?\s*$/;

/** A ruled table larger than this many cells is a pattern, not data. */
export const MAX_CELLS = 1000000;

/** The segments each unruled table holds in its cells, for the page to leave out of its text. */
const HELD = new WeakMap();

/** Unruled tables whose every line starts with a short label (a code beside its meaning). */
const LABELLED = new WeakSet();

/** Whether a table's every row is one line starting with a short label: its long cells are no running text. */
export const labelled = (t) => LABELLED.has(t);

/** The segments an unruled table holds (none for a ruled one, whose items are claimed instead). */
export const heldSegments = (t) => HELD.get(t) || [];

/** Records what an unruled table holds, and whether its rows are labelled lines. */
export function recordHeld(t, segs, isLabelled) {
  HELD.set(t, segs);
  if (isLabelled) LABELLED.add(t);
}

/** Whether two pieces of one cell need a space between them; scripts without spaces join directly. */
export function spaceBetween(before, after) {
  if (!before || !after || /\s$/.test(before) || /^\s/.test(after)) return false;
  return !tightJoin(before, after);
}

/**
 * The width of the longest unbreakable run of a piece `w` points wide: its widest
 * word, or one character of a script that breaks anywhere.
 */
export function widestWord(text, w) {
  const t = String(text || '').trim();
  if (!t || !(w > 0)) return 0;
  let best = 0, run = 0;
  for (const ch of t) {
    if (/\s/.test(ch)) run = 0;
    else if (isTight(ch)) run = ch.length;
    else run += ch.length;
    if (run > best) best = run;
  }
  return (w * best) / t.length;
}

/** Whether a line ending at `end` left room before `limit` for the first word of the piece that follows. */
export function breakKept(end, next, limit) {
  const t = String(next.str).trim();
  if (!t || !(next.w > 0)) return false;
  const word = isTight(t[0]) ? t[0] : t.split(/\s/)[0];
  const w = (next.w * word.length) / Math.max(1, String(next.str).length);
  // the word's width is the piece's share by characters; a short word that starts
  // with a capital is wider, so it must fit with a quarter em to spare
  return end + 0.55 * next.size + w < limit;
}

export const lowerBound = (n, below) => {
  let lo = 0, hi = n;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (below(mid)) lo = mid + 1; else hi = mid;
  }
  return lo;
};

export const finiteRule = (r, pos, from, to) => Number.isFinite(r[pos]) && Number.isFinite(r[from]) && Number.isFinite(r[to]);

/**
 * Distinct values, ascending: a value within `tol` above the last kept one is dropped.
 * @param {number[]} vals
 * @param {number} tol
 */
export function uniq(vals, tol) {
  const s = vals.slice().sort((a, b) => a - b);
  const out = [];
  for (const v of s) if (!out.length || v > out[out.length - 1] + tol) out.push(v);
  return out;
}

/**
 * Rules joined along their line (copies). Sorts `lines` in place.
 * @param {Rule[]} lines
 * @param {string} pos  "y" or "x"
 * @param {string} from  "x0" or "y0"
 * @param {string} to  "x1" or "y1"
 */
export function mergeRules(lines, pos, from, to) {
  lines.sort((a, b) => a[pos] - b[pos] || a[from] - b[from]);
  const out = [];
  for (const r of lines) {
    const last = out[out.length - 1];
    if (last && Math.abs(r[pos] - last[pos]) <= 1.2 && r[from] <= last[to] + 2) {
      if (r[to] > last[to]) last[to] = r[to];
    } else out.push({ ...r });
  }
  return out;
}

/**
 * Whether a line that leaves the first column empty brings a number into a
 * column whose cell in the row above is a number already: a cell holds one
 * number, so the line is a row of its own (the sums under a list of items).
 * @param {Map<number, string>} held  the row above, text by column
 * @param {Map<number, string>} line  the line, text by column
 */
export function numberUnderNumber(held, line) {
  for (const [k, t] of line) {
    const above = held.get(k);
    if (above !== undefined && NUMERIC.test(t.trim()) && NUMERIC.test(above.trim())) return true;
  }
  return false;
}

/** The largest number of values that lie within `tol` of each other. */
export function mostAligned(vals, tol = 1) {
  const v = vals.slice().sort((a, b) => a - b);
  let best = 0;
  for (let lo = 0, hi = 0; hi < v.length; hi++) {
    while (v[hi] - v[lo] > tol) lo++;
    best = Math.max(best, hi - lo + 1);
  }
  return best;
}

/**
 * Completes a table: cells trimmed, `header` and `align` set.
 * @param {TableBlock} t
 * @returns {TableBlock}
 */
export function finishTable(t) {
  for (const row of t.rows) {
    for (let k = 0; k < row.length; k++) {
      let cell = row[k];
      if (!cell.length) continue;
      // One space between words: pieces that bring their own spaces leave doubles behind.
      // A kept line break stays, without the spaces around it.
      let prevSpace = false;
      for (const r of cell) {
        r.text = r.text.replace(/\s{2,}/g, (m) => (m.includes('\n') ? '\n' : ' '));
        if (prevSpace) r.text = r.text.replace(/^\s+/, (m) => (m.includes('\n') ? '\n' : ''));
        if (r.text) prevSpace = /\s$/.test(r.text);
      }
      for (let j = 1; j < cell.length; j++) {
        if (cell[j].text.startsWith('\n') && / $/.test(cell[j - 1].text)) cell[j - 1].text = cell[j - 1].text.replace(/ +$/, '');
      }
      // trim as one text: runs left empty at either end go, and the next run is trimmed in turn
      while (cell.length && !(cell[0].text = cell[0].text.replace(/^\s+/, ''))) cell.shift();
      while (cell.length && !(cell[cell.length - 1].text = cell[cell.length - 1].text.replace(/\s+$/, ''))) cell.pop();
      cell = cell.filter((r) => r.text !== '');
      row[k] = cell;
    }
  }
  t.header = t.rows.length > 1 && t.rows[0].every((cell) => cell.every((r) => r.b || isBlank(r.text)));
  const ncols = t.cols.length;
  t.align = [];
  // Cells set flush right are right-aligned, numbers or not; numbers go right, but
  // for positions (1, 2, 3 …), which label their rows as the source sets them.
  const sides = t.boxes ? t.cols.map((_, k) => alignedSide(t, k)) : [];
  for (let k = 0; k < ncols; k++) {
    let count = 0, num = 0;
    for (let ri = t.header ? 1 : 0; ri < t.rows.length; ri++) {
      const cell = t.rows[ri][k];
      if (!cell) continue;
      const v = runsText(cell).trim();
      if (!v) continue;
      count++;
      if (NUMERIC.test(v)) num++;
    }
    const numeric = count >= 2 && num >= 0.7 * count;
    if (sides[k] === 'right') t.align.push('right');
    else if (sides[k] === 'left' && positions(t, k)) t.align.push('left');
    else t.align.push(numeric ? 'right' : 'left');
  }
  delete t.boxes;
  return t;
}

/**
 * The side a column's cells are set flush to, from where their text lies: right
 * edges in line and left edges not is flush right, and the other way round flush
 * left; cells all of one width go by the header's cell, else give SAME. Null when
 * the text does not tell (centred or ragged cells, or fewer than two).
 */
function alignedSide(t, k) {
  const box = (ri) => (t.boxes[ri] && t.boxes[ri][k]) || null;
  const data = [];
  for (let ri = t.header ? 1 : 0; ri < t.rows.length; ri++) if (box(ri)) data.push(box(ri));
  if (data.length < 2) return null;
  const tol = Math.max(1, 0.12 * (t.size || 10));
  const spread = (vals) => {
    let lo = Infinity, hi = -Infinity;
    for (const v of vals) { if (v < lo) lo = v; if (v > hi) hi = v; }
    return hi - lo;
  };
  const left = spread(data.map((b) => b.x0)) <= tol;
  const right = spread(data.map((b) => b.x1)) <= tol;
  if (right && !left) return 'right';
  if (left && !right) return 'left';
  if (!left || !right) return null;
  if (t.header && box(0)) {
    const h = box(0);
    const atLeft = Math.abs(h.x0 - data[0].x0) <= tol, atRight = Math.abs(h.x1 - data[0].x1) <= tol;
    if (atLeft && !atRight) return 'left';
    if (atRight && !atLeft) return 'right';
  }
  return SAME;
}

/** What `alignedSide` says of a column whose cells are all of one width. */
const SAME = 'same';

/** A column of row positions: whole numbers counting up by one, as in 1., 2., 3. */
function positions(t, k) {
  const vals = [];
  for (let ri = t.header ? 1 : 0; ri < t.rows.length; ri++) {
    const v = runsText(t.rows[ri][k] || []).trim();
    if (!v) continue;
    const m = /^(\d{1,4})[.)]?$/.exec(v);
    if (!m) return false;
    vals.push(Number(m[1]));
  }
  return vals.length >= 2 && vals.every((v, i) => i === 0 || v === vals[i - 1] + 1);
}
