// Tables: ruled ones from grids of crossing rules, unruled ones from close
// lines whose pieces leave the same empty gutters. Both end in `finishTable`.

import { pushRun, runsText, isBlank, tightJoin, isTight, styledAs } from './text.js';

/**
 * @typedef {import('./model.js').TableBlock} TableBlock
 * @typedef {import('./text.js').Segment} Segment
 * @typedef {import('./text.js').TextItem} TextItem
 * @typedef {import('./graphics.js').Rule} Rule
 */

/** A numeric cell value: 12.5, (1,234), −3.2%, $ 100, €1.000,50. */
export const NUMERIC = /^[\s(+\-\u2212\u2013$€£¥₹]*[0-9][0-9.,\s]*%?\)?\s*$/;

/** The segments each unruled table holds in its cells, for the page to leave out of its text. */
const HELD = new WeakMap();

/** Unruled tables whose every line starts with a short label (a code beside its meaning). */
const LABELLED = new WeakSet();

/** Whether a table's every row is one line starting with a short label: its long cells are no running text. */
export const labelled = (t) => LABELLED.has(t);

/**
 * Whether every line of a block starts with a short label in the first
 * column (a code or a key of a word or two) and goes on in another: the
 * list of codes and their meanings that a tab sets in two columns. Two page
 * columns of running text have long lines in both.
 */
function labelLines(block, colOf) {
  if (block.length < 3) return false;
  return block.every((l) => {
    const first = l.segs.filter((s) => colOf(s) === 0);
    if (!first.length || first.length === l.segs.length) return false;
    const t = textOf(first);
    return t.length <= 12 && t.split(/\s+/).length <= 2 && /[\p{L}\p{N}]/u.test(t);
  });
}

/** The segments an unruled table holds (none for a ruled one, whose items are claimed instead). */
export const heldSegments = (t) => HELD.get(t) || [];

/** A ruled table larger than this many cells is a pattern, not data. */
export const MAX_CELLS = 1000000;

/** Past this many rule-pair tests on a page, further crossings are not sought. */
const TOUCH_BUDGET = 20000000;

const WORDISH = /[\p{L}\p{N}]{2}/u;

/** Whether two pieces of one cell need a space between them; scripts without spaces join directly. */
function spaceBetween(before, after) {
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

/** Appends a piece's runs to a cell, with one space between it and what the cell holds. */
function joinPiece(cell, runs) {
  if (!runs.length) return;
  if (cell.length && spaceBetween(cell[cell.length - 1].text, runs[0].text)) pushRun(cell, styledAs(runs[0], ' '));
  for (const r of runs) pushRun(cell, r);
}

const lowerBound = (n, below) => {
  let lo = 0, hi = n;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (below(mid)) lo = mid + 1; else hi = mid;
  }
  return lo;
};

/** Largest index in 0..n-1 whose edge is at most v (0 when none). */
const edgeIndex = (edges, n, v) => Math.max(0, Math.min(n - 1, lowerBound(edges.length, (i) => edges[i] <= v) - 1));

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

/**
 * Whether a line that leaves the first column empty brings a number into a
 * column whose cell in the row above is a number already: a cell holds one
 * number, so the line is a row of its own (the sums under a list of items).
 * @param {Map<number, string>} held  the row above, text by column
 * @param {Map<number, string>} line  the line, text by column
 */
function numberUnderNumber(held, line) {
  for (const [k, t] of line) {
    const above = held.get(k);
    if (above !== undefined && NUMERIC.test(t.trim()) && NUMERIC.test(above.trim())) return true;
  }
  return false;
}

// ---------------------------------------------------------------- unruled

/**
 * Unruled tables among a page's segments (split at gaps over 0.8 letters),
 * given in baseline order, then `x0`. With the page's text items, columns
 * closer together than that are found too.
 * @param {Segment[]} fine
 * @param {TextItem[]} [items]
 * @param {{hLines?: Rule[], vLines?: Rule[]}} [rules] the page's rules: a rule between
 *   two lines parts their rows, and a frame of rules round a table is kept
 * @returns {TableBlock[]} top to bottom
 */
export function detectTables(fine, items, rules) {
  // cells' borders come in pieces: joined, a frame's side is one rule
  const H = rules && Array.isArray(rules.hLines) ? mergeRules(rules.hLines.filter((r) => r && finiteRule(r, 'y', 'x0', 'x1')), 'y', 'x0', 'x1') : [];
  const V = rules && Array.isArray(rules.vLines) ? mergeRules(rules.vLines.filter((r) => r && finiteRule(r, 'x', 'y0', 'y1')), 'x', 'y0', 'y1') : [];
  // the items by baseline, made when a block first asks for them
  let byLine = null;
  const onLine = items ? () => byLine || (byLine = lineItems(items)) : null;
  const lines = [];
  for (const s of fine || []) {
    if (!s || !Number.isFinite(s.y) || !Number.isFinite(s.x0) || !Number.isFinite(s.x1)) continue;
    const last = lines[lines.length - 1];
    if (last && Math.abs(s.y - last.y) < 0.45 * Math.max(last.size, s.size)) {
      last.segs.push(s);
      if (s.size > last.size) last.size = s.size;
    } else lines.push({ y: s.y, size: s.size, segs: [s] });
  }
  for (const l of lines) l.segs.sort((a, b) => a.x0 - b.x0);
  const close = (a, b) => b.y - a.y <= 2.6 * Math.max(a.size, b.size);
  const blankBefore = (a, b) => b.y - a.y > 1.6 * Math.max(a.size, b.size);
  const underFirst = (a, b) => a.segs.length >= 2 && b.segs.length === 1
    && Math.abs(b.segs[0].x0 - a.segs[0].x0) <= Math.max(1.5, 0.15 * b.size) && b.segs[0].x1 < a.segs[1].x0;
  const out = [];
  let i = 0;
  let taken = 0; // lines before this one belong to a table found
  while (i < lines.length) {
    if (lines[i].segs.length < 2) { i++; continue; }
    let j = i + 1;
    // A cell wrapped over several lines leaves lines of one piece, each starting at the
    // left edge of a cell other than the first: they stay in the block, even at its end.
    const edges = lines[i].segs.map((s) => s.x0);
    const first = lines[i].segs[0].x1;
    const wrapped = (l) => {
      const x = l.segs[0].x0;
      return x > first && edges.some((e) => Math.abs(e - x) <= Math.max(1.5, 0.15 * l.size));
    };
    while (j < lines.length && close(lines[j - 1], lines[j])) {
      if (lines[j].segs.length < 2) {
        let m = j + 1;
        while (m < lines.length && lines[m].segs.length < 2 && close(lines[m - 1], lines[m]) && wrapped(lines[m - 1]) && wrapped(lines[m])) m++;
        const nx = lines[m];
        const next = nx && nx.segs.length >= 2 && close(lines[m - 1], nx);
        if (!next && (m === j + 1 || !wrapped(lines[j]))) {
          // the old rule: a single one-piece line only before a line of pieces; at the
          // end, a line under the first cell of the line above, as far as that cell
          // (more of a first cell that wraps: the table keeps it only if so)
          // (set off by a blank line, it is a line of its own: a total under a receipt)
          if (m === j + 1 && (wrapped(lines[j]) || underFirst(lines[j - 1], lines[j])) && !blankBefore(lines[j - 1], lines[j])) j = m;
          break;
        }
        // the one-piece lines kept start at a cell's left edge, which later wrapped lines may share
        for (let w = j; w < m; w++) edges.push(lines[w].segs[0].x0);
        j = m;
        if (!next) break;
      }
      for (const s of lines[j].segs) edges.push(s.x0);
      j++;
    }
    // the line just above, which may be a header over some of the columns
    const overOf = (k) => (k > taken && lines[k].y - lines[k - 1].y <= 2 * Math.max(lines[k].size, lines[k - 1].size) ? lines[k - 1] : null);
    const make = (a, b) => {
      const block = lines.slice(a, b);
      const narrow = onLine && block.length >= 3 ? narrowColumns(block, onLine()) : null;
      return narrow ? blockTable(narrow.block, narrow.cuts, H, overOf(a)) : blockTable(block, [], H, overOf(a));
    };
    let t = make(i, j);
    if (t && t !== PROSE && j - i >= 4) {
      // One table keeps one set of columns: a first or last line of another
      // structure (a line of balances over a statement, a total under a
      // receipt) that runs over the gutters of the rest is none of its rows.
      // Such a line has fewer pieces than the line beside it.
      const table = (x) => x && x !== PROSE && x.cols.length > t.cols.length;
      if (lines[j - 1].segs.length === 1) {
        const shorter = make(i, j - 1);
        if (table(shorter)) { t = shorter; j--; }
      }
      if (lines[i].segs.length < lines[i + 1].segs.length) {
        const later = make(i + 1, j);
        if (table(later)) { t = later; i++; }
      }
    }
    if (t === PROSE) {
      // Its later lines are the same running text, no table in them either; but for
      // rows that start under it (a table under two columns, each cell in one column).
      const rows = rowsUnder(lines, i, j);
      const under = rows && make(rows.from, rows.to);
      // one row a line, three rows or more: cells that wrap would be running text's lines
      if (under && under !== PROSE && under.rows.length >= 3 && under.rows.length === rows.to - rows.from) {
        if (framed(under, H, V)) under.frame = true;
        out.push(under);
        i = taken = rows.to;
      } else i = j;
    } else if (t) { if (framed(t, H, V)) t.frame = true; out.push(t); i = taken = j; } else i++;
  }
  return out;
}

/**
 * Rows of a table at the end of a block of running text: three lines or more
 * whose pieces start or end where those of the first of them do, that first
 * line holding three pieces or more and a piece that no piece of the line
 * above lines up with (pieces starting far right of the edges of the text's
 * columns). Null when there are none.
 * @returns {{from: number, to: number}|null} lines from..to-1
 */
function rowsUnder(lines, i, j) {
  const tol = (l) => Math.max(1.5, 0.15 * l.size);
  const fits = (l, ref) => l.segs.every((s) => ref.segs.some((r) => Math.abs(s.x0 - r.x0) <= tol(l) || Math.abs(s.x1 - r.x1) <= tol(l)));
  for (let k = i + 1; k + 2 < j; k++) {
    const l = lines[k];
    if (l.segs.length < 3 || fits(l, lines[k - 1])) continue;
    let m = k + 1;
    while (m < j && lines[m].segs.length >= 2 && fits(lines[m], l)) m++;
    if (m - k >= 3) return { from: k, to: m };
  }
  return null;
}

/**
 * Whether rules close round an unruled table: one above its first line and one
 * below its last, each within a line and a half and across all its text, and one
 * at each end of them from the one to the other. A box round more than the table
 * stands further off; rules inside it would have made it a grid.
 */
function framed(t, H, V) {
  if (!H.length || !V.length) return false;
  const s = t.size, tol = 2;
  const across = (r) => r.x0 <= t.x0 + tol && r.x1 >= t.x1 - tol;
  const tops = H.filter((r) => across(r) && r.y >= t.y0 - 1.5 * s && r.y <= t.y0 + 0.5 * s);
  const bottoms = H.filter((r) => across(r) && r.y > t.y1 - 0.4 * s && r.y <= t.y1 + 1.5 * s);
  const side = (x, top, bottom) => V.some((v) => Math.abs(v.x - x) <= tol && v.y0 <= top.y + tol && v.y1 >= bottom.y - tol);
  return tops.some((top) => bottoms.some((bottom) => Math.abs(top.x0 - bottom.x0) <= tol && Math.abs(top.x1 - bottom.x1) <= tol
    && side(top.x0, top, bottom) && side(top.x1, top, bottom)));
}

// ---------------------------------------------------------------- narrow gutters

/** The non-blank items by half-point baseline band, for finding a segment's pieces. */
function lineItems(items) {
  const map = new Map();
  for (const it of items) {
    if (!it || typeof it.str !== 'string' || isBlank(it.str) || !Number.isFinite(it.x) || !Number.isFinite(it.y) || !(it.w >= 0)) continue;
    const k = Math.round(it.y * 2);
    const l = map.get(k);
    if (l) l.push(it); else map.set(k, [it]);
  }
  return map;
}

/** The items a segment was made of, left to right. */
function piecesOf(s, onLine) {
  const out = [];
  const k = Math.round(s.y * 2), reach = Math.ceil(0.9 * s.size);
  for (let d = -reach; d <= reach; d++) {
    for (const it of onLine.get(k + d) || []) {
      if (Math.abs(it.y - s.y) < 0.45 * Math.max(it.size, s.size) && it.x >= s.x0 - 0.5 && it.x + it.w <= s.x1 + 0.5) out.push(it);
    }
  }
  return out.sort((a, b) => a.x - b.x);
}

/** Where a decimal point of a numeric piece stands, estimated from its share of the text. */
function decimalAt(p) {
  const t = p.text;
  const at = t.lastIndexOf('.');
  if (at < 0 || !NUMERIC.test(t)) return null;
  return p.x0 + ((p.x1 - p.x0) * (at + 0.5)) / t.length;
}

/**
 * A candidate block whose segments straddle narrow gutters that are columns: the
 * gap is too narrow to split a segment, but the cells beside it line up over
 * most lines, flush left after it, flush right before it or on their decimal
 * points (a spreadsheet printed without grid). Such segments are split there.
 */
function narrowColumns(block, onLine) {
  if (block.length < 3) return null;
  // every line's pieces: its items, apart where they leave a visible gap
  const parts = block.map((l) => {
    const out = [];
    for (const s of l.segs) {
      let cur = null;
      for (const it of piecesOf(s, onLine)) {
        if (cur && it.x - cur.x1 <= Math.max(1, 0.1 * it.size)) {
          cur.items.push(it);
          cur.x1 = Math.max(cur.x1, it.x + it.w);
          continue;
        }
        cur = { x0: it.x, x1: it.x + it.w, size: it.size, items: [it], seg: s };
        out.push(cur);
      }
    }
    for (const p of out) p.text = p.items.map((it) => it.str).join('').trim();
    return out;
  });
  // spans as the unruled finder makes them, only with no tolerance for a gap
  const all = [];
  parts.forEach((ps, li) => { for (const p of ps) all.push({ p, li }); });
  all.sort((a, b) => a.p.x0 - b.p.x0);
  const spans = [];
  for (const e of all) {
    const cur = spans[spans.length - 1];
    if (cur && e.p.x0 <= cur.end + Math.max(1, 0.1 * e.p.size)) {
      cur.end = Math.max(cur.end, e.p.x1);
      cur.list.push(e);
    } else spans.push({ start: e.p.x0, end: e.p.x1, list: [e] });
  }
  if (spans.length < 2) return null;
  const linesOf = (sp) => new Set(sp.list.map((e) => e.li));
  const cols = [spans[0]];
  for (let k = 1; k < spans.length; k++) {
    const top = cols[cols.length - 1], nx = spans[k];
    const a = linesOf(top);
    if ([...linesOf(nx)].some((li) => a.has(li)) && !narrowMerge(top, nx, block)) cols.push(nx);
    else {
      top.end = Math.max(top.end, nx.end);
      top.list.push(...nx.list);
    }
  }
  // the narrow gutters among them that cut a segment
  const cuts = [];
  for (let k = 1; k < cols.length; k++) {
    const g = cols[k].start - cols[k - 1].end;
    if (g < 0.6 * cols[k].list[0].p.size) cuts.push((cols[k - 1].end + cols[k].start) / 2);
  }
  if (!cuts.length) return null;
  const split = block.map((l, li) => {
    const segs = [];
    for (const s of l.segs) {
      const mine = parts[li].filter((p) => p.seg === s);
      const inside = cuts.filter((x) => x > s.x0 && x < s.x1);
      if (!inside.length || mine.length < 2 || !allOf(s, mine)) { segs.push(s); continue; }
      let group = [];
      const flush = () => { if (group.length) segs.push(pieceSegment(s, group)); group = []; };
      let c = 0;
      for (const p of mine) {
        while (c < inside.length && p.x0 > inside[c]) { flush(); c++; }
        group.push(p);
      }
      flush();
    }
    return { ...l, segs };
  });
  return { block: split, cuts };
}

/**
 * Whether two spans that share lines are one column after all: a gap narrower than
 * the unruled finder's is a gutter only where the cells beside it line up.
 */
function narrowMerge(left, right, block) {
  const size = left.list[0].p.size;
  if (right.start - left.end >= 0.6 * size) return false;
  const last = new Map(), first = new Map();
  for (const e of left.list) if (!last.has(e.li) || e.p.x1 > last.get(e.li).x1) last.set(e.li, e.p);
  for (const e of right.list) if (!first.has(e.li) || e.p.x0 < first.get(e.li).x0) first.set(e.li, e.p);
  const tol = Math.max(1, 0.12 * size);
  const lined = (vals, n) => n >= 3 && mostAligned(vals, tol) >= Math.max(3, 0.7 * n);
  const lp = [...last.values()], rp = [...first.values()];
  const dec = (list) => list.map(decimalAt).filter((v) => v !== null);
  const aligned = lined(lp.map((p) => p.x1), lp.length) || lined(rp.map((p) => p.x0), rp.length)
    || lined(dec(lp), lp.length) || lined(dec(rp), rp.length);
  if (aligned && Math.min(last.size, first.size) >= Math.min(3, block.length)) return false;
  // A header set flush left just after a column of numbers set flush right: the
  // numbers end in line, with more of their line after them, and the header
  // starts past that edge. Justified text ends in line only at its column's edge.
  const inner = [...last].filter(([li, p]) => NUMERIC.test(p.text) && !first.has(li)
    && block[li].segs.some((s) => s.x0 > p.x1 + 0.5 * size));
  const edges = inner.map(([, p]) => p.x1);
  if (inner.length < 3 || mostAligned(edges, tol) < Math.max(3, 0.7 * lp.length)) return true;
  const edge = Math.max(...edges);
  return !rp.every((p) => p.x0 >= edge);
}

const letterCount = (t) => t.replace(/\s/g, '').length;

/** Whether a segment's pieces hold all of its text: split, it must lose none. */
function allOf(s, pieces) {
  let n = 0;
  for (const p of pieces) for (const it of p.items) n += letterCount(it.str);
  return n === letterCount(s.text);
}

/** A segment of some of a segment's items. */
function pieceSegment(s, pieces) {
  const runs = [];
  let prev = null;
  for (const p of pieces) {
    for (const it of p.items) {
      if (prev && it.x - (prev.x + prev.w) > 0.18 * it.size && spaceBetween(prev.str, it.str)) pushRun(runs, styledAs(it, ' '));
      pushRun(runs, styledAs(it, it.str));
      prev = it;
    }
  }
  const x0 = pieces[0].x0, x1 = Math.max(...pieces.map((p) => p.x1));
  const text = runsText(runs);
  return { ...s, x0, x1, runs, text, src: s.src || s };
}

const PROSE = 'prose';

// What looks like columns but is text: typewriter output, contents lists, numbered
// equations, indexes and justified running text.
const MONO = /mono|courier|typewriter|cmtt|consol|menlo|inconsolata|fixedsys|source ?code/i;
const LEADER = /(?:\.\s?){4,}|\u2026{2,}|(?:\u00B7\s?){4,}/;
const PAGE_NO = /^\d{1,4}$/;
const EQ_NO = /^\(\s*(\d{1,3}(?:[.\-]\d{1,3})*)\s*([a-z]?)\s*\)$/;
const INDEX_ENTRY = /^\D.*,\s*\d{1,4}(?:\s*[-\u2013]\s*\d{1,4})?(?:\s*,\s*\d{1,4}(?:\s*[-\u2013]\s*\d{1,4})?)*$/;
const INDEX_LETTER = /^\p{Lu}$/u;
const LETTERS = /\p{L}/gu;

const textOf = (segs) => segs.map((s) => s.text.trim()).join(' ');

/** Equation numbers (1), (2.3), (4a) as comparable lists; null when one is none. */
function equationNumbers(texts) {
  const out = [];
  for (const t of texts) {
    const m = EQ_NO.exec(t);
    if (!m) return null;
    out.push([...m[1].split(/[.\-]/).map(Number), m[2] ? m[2].charCodeAt(0) : 0]);
  }
  return out;
}

const before = (a, b) => {
  for (let k = 0; k < Math.max(a.length, b.length); k++) {
    const x = a[k] ?? -1, y = b[k] ?? -1;
    if (x !== y) return x < y;
  }
  return false;
};

/**
 * Justified running text: most lines with words fill the column from edge to edge,
 * one piece with its spaces or pieces at even word gaps. A cell column holds ragged
 * text, one word wide columns or numbers.
 * @param {{segs: object[], size: number}[]} lines each line's pieces in the column, left to right
 */
function justified(lines, start, end) {
  let full = 0, counted = 0;
  const seconds = [];
  for (const { segs, size } of lines) {
    if (!segs.length) continue;
    counted++;
    const text = textOf(segs);
    const letters = (text.match(LETTERS) || []).length;
    if (letters < 0.5 * text.replace(/\s/g, '').length) continue;
    const tol = Math.max(1, 0.2 * size);
    if (segs[0].x0 > start + tol || segs[segs.length - 1].x1 < end - tol) continue;
    if (segs.length === 1) {
      if (/\S\s+\S/.test(text)) full++;
      continue;
    }
    if (segs.length === 2) {
      // A label and its value, unless the value is a word pushed to the right edge.
      const v = segs[1].text.trim();
      if (!NUMERIC.test(v) && (v.match(LETTERS) || []).length >= 0.5 * v.length) {
        full++;
        seconds.push({ x0: segs[1].x0, x1: segs[1].x1, last: true });
      }
      continue;
    }
    const gaps = [];
    for (let k = 1; k < segs.length; k++) gaps.push(segs[k].x0 - segs[k - 1].x1);
    const mean = gaps.reduce((a, g) => a + g, 0) / gaps.length;
    if (gaps.every((g) => Math.abs(g - mean) <= Math.max(0.15 * size, 0.2 * mean))) {
      full++;
      seconds.push({ x0: segs[1].x0, x1: segs[1].x1, last: segs.length === 2 });
    }
  }
  // Cells start (or, flush right, end) where the cells above do; stretched words fall
  // where their line puts them, a few at one place by chance.
  // (A line's last piece ends at the column's edge in justified text too.)
  if (mostAligned(seconds.map((s) => s.x0)) > 0.5 * seconds.length) return false;
  if (mostAligned(seconds.filter((s) => !s.last).map((s) => s.x1)) > 0.5 * seconds.length) return false;
  return full >= 3 && full >= 0.5 * counted;
}

/** The largest number of values that lie within `tol` of each other. */
function mostAligned(vals, tol = 1) {
  const v = vals.slice().sort((a, b) => a - b);
  let best = 0;
  for (let lo = 0, hi = 0; hi < v.length; hi++) {
    while (v[hi] - v[lo] > tol) lo++;
    best = Math.max(best, hi - lo + 1);
  }
  return best;
}

/**
 * How many columns after the first hold numbers on at least three lines and
 * on nearly all lines that hold anything there but the first (a header).
 */
function numberColumns(grid, n) {
  let count = 0;
  for (let k = 1; k < n; k++) {
    const list = grid.map((row) => textOf(row[k])).filter((t) => t);
    const nums = list.filter((t) => NUMERIC.test(t)).length;
    if (nums >= 3 && nums >= list.length - 1) count++;
  }
  return count;
}

/** True when a candidate block's columns are those of text, not of cells. */
function notTable(block, cols, colOf) {
  const segs = block.flatMap((l) => l.segs);
  const n = cols.length;
  // The pieces of each line by column.
  const grid = block.map((l) => {
    const byCol = cols.map(() => []);
    for (const s of l.segs) byCol[colOf(s)].push(s);
    return byCol;
  });
  const texts = (k) => grid.map((row) => textOf(row[k])).filter((t) => t);
  // Typewriter output is text, but for a list of numbers in columns beside its
  // words (a till receipt): two columns or more of numbers, under a header or not.
  if (segs.every((s) => s.runs.every((r) => isBlank(r.text) || MONO.test(r.family || ''))) && numberColumns(grid, n) < 2) return true;
  const leaders = block.filter((l) => l.segs.some((s) => LEADER.test(s.text))).length;
  if (leaders >= 0.5 * block.length) return true;

  const last = texts(n - 1);
  const leftText = grid.filter((row) => row[n - 1].length && row.slice(0, n - 1).some((c) => c.length)).length;
  // Page numbers that never go down, beside entries some of which run to them by
  // leader dots: a contents list (without the dots it reads as a label and number table).
  if (leaders && last.length >= 3 && leftText === last.length && last.every((t) => PAGE_NO.test(t))) {
    const nums = last.map(Number);
    if (nums.every((v, k) => k === 0 || v >= nums[k - 1])) return true;
  }
  // Numbers in parentheses that go up, at the right or (numbered on the left) the left: equations.
  for (const list of [last, texts(0)]) {
    const eq = list.length >= 2 && equationNumbers(list);
    if (eq && eq.every((v, k) => k === 0 || before(eq[k - 1], v))) return true;
  }
  // Columns of index entries: a term, then its pages.
  let indexCols = 0;
  for (let k = 0; k < n; k++) {
    const list = texts(k);
    const entries = list.filter((t) => INDEX_ENTRY.test(t)).length;
    if (entries >= 3 && entries + list.filter((t) => INDEX_LETTER.test(t)).length >= 0.6 * list.length) indexCols++;
  }
  if (indexCols >= 2) return true;

  // Justified text, across the whole block (a narrow column split at its word gaps)
  // or in every column (page columns whose word gaps split them further).
  const start = cols[0].start, end = cols[n - 1].end;
  if (justified(block.map((l) => ({ segs: l.segs, size: l.size })), start, end)) return true;
  return cols.every((c, k) => justified(grid.map((row, li) => ({ segs: row[k], size: block[li].size })), c.start, c.end));
}

/**
 * Columns of running text side by side: every line holds text in every column,
 * and in each column every line but the last is full, the next line's first word
 * not fitting after it. Rows of a table start with a cell's first line, which
 * leaves the last line of the cell above short.
 */
function runningColumns(block, cols, colOf) {
  const grid = block.map((l) => {
    const byCol = cols.map(() => null);
    for (const s of l.segs) {
      const k = colOf(s);
      byCol[k] = byCol[k] ? { x0: byCol[k].x0, x1: s.x1, first: byCol[k].first } : { x0: s.x0, x1: s.x1, first: s };
    }
    return byCol;
  });
  if (grid.some((row) => row.some((c) => !c))) return false;
  for (let k = 0; k < cols.length; k++) {
    for (let li = 0; li + 1 < grid.length; li++) {
      const next = grid[li + 1][k].first;
      if (breakKept(grid[li][k].x1, { str: next.text, w: next.x1 - next.x0, size: next.size }, cols[k].end + 0.5)) return false;
    }
  }
  return true;
}

/**
 * The table of a candidate block; null when it is none, PROSE when it is running
 * text. `cuts`: narrow gutters that part columns whatever their width.
 */
function blockTable(block, cuts = [], hRules = [], over = null) {
  const textsOf = (cells) => new Map(cells.map((c, k) => [k, runsText(c)]).filter(([, t]) => t.trim()));
  const L = block.length;
  const entries = [];
  block.forEach((l, li) => { for (const s of l.segs) entries.push({ s, li }); });
  entries.sort((a, b) => a.s.x0 - b.s.x0);
  const words = (L + 31) >> 5;
  const spans = [];
  for (const e of entries) {
    const cur = spans[spans.length - 1];
    if (cur && e.s.x0 <= cur.end + 0.6 * e.s.size && !cuts.some((x) => x > cur.end && x < e.s.x0)) {
      if (e.s.x1 > cur.end) cur.end = e.s.x1;
    } else spans.push({ start: e.s.x0, end: e.s.x1, occ: new Uint32Array(words) });
  }
  const centre = (s) => (s.x0 + s.x1) / 2;
  const spanIndex = (list, c) => Math.max(0, lowerBound(list.length, (k) => list[k].start - 1 <= c) - 1);
  for (const e of entries) {
    const k = spanIndex(spans, centre(e.s));
    spans[k].occ[e.li >> 5] |= 1 << (e.li & 31);
  }
  const cols = [spans[0]];
  for (let t = 1; t < spans.length; t++) {
    const top = cols[cols.length - 1];
    const nx = spans[t];
    let shared = false;
    for (let w = 0; w < words && !shared; w++) if (top.occ[w] & nx.occ[w]) shared = true;
    if (shared) cols.push(nx);
    else {
      if (nx.end > top.end) top.end = nx.end;
      for (let w = 0; w < words; w++) top.occ[w] |= nx.occ[w];
    }
  }
  if (cols.length < 2) return null;
  const colOf = (s) => spanIndex(cols, centre(s));
  let multi = 0, wordy = 0;
  const total = cols.map(() => 0), nseg = cols.map(() => 0);
  for (const l of block) {
    const seen = new Set();
    for (const s of l.segs) {
      const k = colOf(s);
      seen.add(k);
      if (WORDISH.test(s.text)) wordy++;
      total[k] += s.text.trim().length;
      nseg[k]++;
    }
    if (seen.size >= 2) multi++;
  }
  if (multi < 3 || wordy < L) return null;
  const mean = total.reduce((a, c) => a + c, 0) / Math.max(1, nseg.reduce((a, n) => a + n, 0));
  const labels = labelLines(block, colOf);
  if (!labels && ((cols.length === 2 && L >= 3 && mean > 15) || (cols.length <= 3 && L >= 5 && mean > 22))) return PROSE;

  if (notTable(block, cols, colOf)) return PROSE;
  if (L >= 3 && mean > 15 && runningColumns(block, cols, colOf)) return PROSE;

  // What each column must hold: its widest word, and its widest line as set in the PDF.
  const wordw = cols.map(() => 0), linew = cols.map(() => 0);
  // How far a cell's text may run: as far as its column's widest line, or, before a
  // column set flush left, to that column less the table's narrowest gutter. Text
  // set flush right has the same room at its left.
  let gutter = Infinity;
  for (let k = 1; k < cols.length; k++) gutter = Math.min(gutter, cols[k].start - cols[k - 1].end);
  const starts = cols.map(() => []), stops = cols.map(() => []);
  for (const l of block) {
    const seen = new Set();
    for (const s of l.segs) {
      const k = colOf(s);
      if (!seen.has(k)) starts[k].push(s.x0);
      seen.add(k);
    }
    const lastOf = new Map();
    for (const s of l.segs) lastOf.set(colOf(s), s.x1);
    for (const [k, x] of lastOf) stops[k].push(x);
  }
  const flush = (vals) => vals.length >= 2 && mostAligned(vals, Math.max(1, 0.12 * block[0].size)) >= 0.8 * vals.length;
  const flushLeft = starts.map(flush), flushRight = stops.map((v, k) => flush(v) && !flushLeft[k]);
  const limit = cols.map((c, k) => (k + 1 < cols.length && flushLeft[k + 1] ? Math.max(c.end, cols[k + 1].start - gutter) : c.end));
  const rows = [];
  const boxes = [];
  let ends = null; // where the current row's cells end and begin on their last line
  let heads = null;
  // A rule between two lines parts their rows when it runs across a gutter, or
  // over the whole width of a column with clear space under the text above (a
  // sum line over the amounts). It lies below the upper line's baseline and
  // above the lower line's capitals. An underline of a cell's text sits just
  // under its baseline and within its column, a strike-through higher up: neither
  // parts anything.
  const gutters = cols.slice(1).map((c, k) => [cols[k].end, c.start]);
  const tolX = Math.max(1, 0.1 * block[0].size);
  const ruleBetween = (a, b) => {
    // the rules come ordered by y
    for (let k = lowerBound(hRules.length, (n) => hRules[n].y <= a.y); k < hRules.length && hRules[k].y < b.y - 0.6 * b.size; k++) {
      const r = hRules[k];
      if (gutters.some(([x0, x1]) => r.x0 <= x0 && r.x1 >= x1)) return true;
      if (r.y - a.y >= 0.3 * a.size && cols.some((c) => r.x0 <= c.start + tolX && r.x1 >= c.end - tolX)) return true;
    }
    return false;
  };
  let above = null;
  // A cell set in the middle of its row starts above the row's first line: a
  // line that leaves the first column empty, closer to the line under it, which
  // starts a row, than to the line above, begins that row. The lines of one cell
  // keep one pitch; rows stand further apart.
  let leading = false;
  const startsRow = (l) => l && l.segs.length && colOf(l.segs[0]) === 0;
  // A line with text in the first column alone goes on with that column's cell
  // when the cell's last line had no room for its first word (the cell wraps) and
  // the row above holds more than its first cell: a row of its own would leave
  // the columns beside it empty.
  const wrapsFirst = (prev, cells, firsts) => {
    if (!prev || !cells[0].length || cells.some((c, k) => k > 0 && c.length) || !prev[0].length || !prev.some((c, k) => k > 0 && c.length)) return false;
    if (flushRight[0] || Math.abs(firsts[0].x0 - heads[0]) > Math.max(1.5, 0.15 * firsts[0].size)) return false;
    const piece = { str: firsts[0].text, w: firsts[0].x1 - firsts[0].x0, size: firsts[0].size };
    return !breakKept(ends[0], piece, limit[0]);
  };
  let kept = L; // lines of the table: a last line under the first cell that is no more of it is not
  for (let li = 0; li < L; li++) {
    const l = block[li];
    const cells = cols.map(() => []);
    const firsts = cols.map(() => null);
    const from = cols.map(() => Infinity), to = cols.map(() => -Infinity);
    for (const s of l.segs) {
      const k = colOf(s);
      if (!firsts[k]) firsts[k] = s;
      joinPiece(cells[k], s.runs);
      wordw[k] = Math.max(wordw[k], widestWord(s.text, s.x1 - s.x0));
      from[k] = Math.min(from[k], s.x0);
      to[k] = Math.max(to[k], s.x1);
    }
    from.forEach((x, k) => { if (to[k] > x) linew[k] = Math.max(linew[k], to[k] - x); });
    const prev = rows[rows.length - 1];
    const parted = above && (ruleBetween(above, l) || (prev && numberUnderNumber(textsOf(prev), textsOf(cells))));
    const next = block[li + 1];
    const leads = above && !cells[0].length && startsRow(next) && next.y - l.y < l.y - above.y - 0.25 * l.size && !ruleBetween(l, next);
    const wraps = wrapsFirst(prev, cells, firsts);
    const goesOn = prev && !parted && (leading || (!cells[0].length && !leads) || wraps);
    if (li === L - 1 && L > 1 && l.segs.length === 1 && colOf(l.segs[0]) === 0 && !goesOn) { kept = L - 1; break; }
    above = l;
    leading = leads;
    if (goesOn) {
      const box = boxes[boxes.length - 1];
      cells.forEach((cell, k) => {
        if (!cell.length) return;
        const first = firsts[k];
        const piece = { str: first.text, w: first.x1 - first.x0, size: first.size };
        const kept = prev[k].length && !(wraps && k === 0) && (flushRight[k]
          ? breakKept(-heads[k], piece, -cols[k].start)
          : breakKept(ends[k], piece, limit[k]));
        if (kept) pushRun(prev[k], styledAs(cell[0], '\n'));
        joinPiece(prev[k], cell);
        ends[k] = to[k];
        heads[k] = from[k];
        box[k] = box[k] ? { x0: Math.min(box[k].x0, from[k]), x1: Math.max(box[k].x1, to[k]) } : { x0: from[k], x1: to[k] };
      });
    } else {
      rows.push(cells);
      boxes.push(cells.map((c, k) => (c.length ? { x0: from[k], x1: to[k] } : null)));
      ends = to.slice();
      heads = from.slice();
    }
  }
  // Every line but one continued the first row: one cell of running text per column is no data table.
  if (rows.length < 2) return null;
  if (weakEvidence(rows, boxes, cols, block[0].size)) return null;
  let first = block[0];
  const last = block[kept - 1];
  // A header over some of the columns (a group of number columns under one name):
  // the line above the table whose every piece runs across a gutter, starts past
  // the first column and stands centred over the columns it spans. A caption or a
  // title over the table starts at its edge or centres over all of it.
  const group = (s) => {
    const mid = (s.x0 + s.x1) / 2, tol = Math.max(1.5, 0.3 * s.size);
    if (s.x0 < cols[0].end) return false;
    for (let a = 1; a < cols.length; a++) {
      for (let b = a + 1; b < cols.length; b++) {
        if (s.x0 < cols[b].start && s.x1 > cols[a].end && Math.abs(mid - (cols[a].start + cols[b].end) / 2) <= tol) return true;
      }
    }
    return false;
  };
  if (over && over.segs.every(group)) {
    const cells = cols.map(() => []);
    for (const s of over.segs) joinPiece(cells[colOf(s)], s.runs);
    rows.unshift(cells);
    boxes.unshift(cols.map(() => null));
    first = over;
  }
  const held = [];
  for (const l of first === over ? [over, ...block.slice(0, kept)] : block.slice(0, kept)) for (const sg of l.segs) held.push(sg.src || sg);
  const table = finishTable({
    type: 'table',
    rows,
    cols: cols.map((c) => c.start),
    x0: cols[0].start,
    x1: cols[cols.length - 1].end,
    y0: first.y - 1.1 * first.size,
    y1: last.y + 0.4 * last.size,
    size: first.size,
    wordw,
    linew,
    boxes,
  });
  HELD.set(table, held);
  if (labels) LABELLED.add(table);
  return table;
}

/**
 * Whether an unruled table's rows fail to tell it from running text whose
 * word gaps line up by chance: cells one under the other that carry a
 * sentence on (the upper one full to its column's edge, an edge where two
 * cells or more end, of several words or
 * hyphenated, ending in a letter or a comma, the lower one going on in lower
 * case) on two in five of such pairs or more, or a column with a cell on one
 * row only, or rows whose last cell, words at the table's right edge, goes on in
 * lower case in the next row's first cell on half the rows or more. Rows of
 * a table start afresh in every column; a word gap that lines up by chance
 * makes a column on a line or two.
 */
function weakEvidence(rows, boxes, cols, size) {
  for (let k = 1; k < cols.length; k++) {
    let n = 0;
    for (const row of boxes) if (row[k]) n++;
    if (n < 2) return true;
  }
  let pairs = 0, carried = 0;
  const tol = Math.max(1.5, 0.25 * size);
  for (let k = 0; k < cols.length; k++) {
    // the column's right edge, where lines of running text end: two cells or more end there
    const end = cols[k].end;
    let atEdge = 0;
    for (const row of boxes) if (row[k] && row[k].x1 >= end - tol) atEdge++;
    for (let r = 0; r + 1 < rows.length; r++) {
      const a = runsText(rows[r][k]).trim(), b = runsText(rows[r + 1][k]).trim();
      if (!a || !b) continue;
      pairs++;
      const box = boxes[r][k];
      const full = atEdge >= 2 && box && box.x1 >= end - tol;
      if (full && RUNS_ON.test(a) && (/\s/.test(a) || /-$/.test(a)) && /^\p{Ll}/u.test(b)) carried++;
    }
  }
  // A row's last cell at the table's right edge going on in the next row's first
  // cell: the lines of one column of running text, cut at its word gaps.
  const last = cols.length - 1;
  let atRight = 0;
  for (const row of boxes) if (row[last] && row[last].x1 >= cols[last].end - tol) atRight++;
  let rowPairs = 0, rowCarried = 0;
  for (let r = 0; r + 1 < rows.length; r++) {
    let k = last;
    while (k >= 0 && !runsText(rows[r][k]).trim()) k--;
    let m = 0;
    while (m <= last && !runsText(rows[r + 1][m]).trim()) m++;
    if (k < 0 || m > last) continue;
    rowPairs++;
    const box = boxes[r][k];
    const a = runsText(rows[r][k]).trim();
    // words, not a quantity with its unit (822 MB/s)
    if (k === last && atRight >= 2 && box && box.x1 >= cols[last].end - tol && RUNS_ON.test(a) && !/\p{N}/u.test(a)
      && /^\p{Ll}/u.test(runsText(rows[r + 1][m]).trim())) rowCarried++;
  }
  return (carried > 0 && carried >= 0.4 * pairs) || (rowCarried > 0 && rowCarried >= 0.5 * rowPairs);
}

/** A cell's text that a sentence goes on from: it ends in a letter, a comma or a hyphen. */
const RUNS_ON = /[\p{L},\-\u00AD]$/u;

// ---------------------------------------------------------------- ruled

const finiteRule = (r, pos, from, to) => Number.isFinite(r[pos]) && Number.isFinite(r[from]) && Number.isFinite(r[to]);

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
  const H = mergeRules(hLines, 'y', 'x0', 'x1').filter((r) => finiteRule(r, 'y', 'x0', 'x1') && r.x1 - r.x0 >= 12);
  const V = mergeRules(vLines, 'x', 'y0', 'y1').filter((r) => finiteRule(r, 'x', 'y0', 'y1') && r.y1 - r.y0 >= 6);
  if (H.length < 2 || V.length < 2) return [];
  H.sort((a, b) => a.y - b.y || a.x0 - b.x0);
  V.sort((a, b) => a.x - b.x || a.y0 - b.y0);

  // grids: union-find over H followed by V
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
    const lo = lowerBound(nH, (k) => H[k].y < v.y0 - 2);
    for (let k = lo; k < nH && H[k].y <= v.y1 + 2; k++) {
      if (--budget <= 0) break;
      const h = H[k];
      if (v.x >= h.x0 - 2 && v.x <= h.x1 + 2) unite(k, nH + vi);
    }
  }
  const groups = new Map();
  for (let i = 0; i < N; i++) {
    const r = find(i);
    let g = groups.get(r);
    if (!g) groups.set(r, (g = { h: [], v: [] }));
    if (i < nH) g.h.push(H[i]); else g.v.push(V[i - nH]);
  }

  // items by centre x, for the claim of each grid
  const cand = [];
  items.forEach((it, idx) => {
    if (!it || typeof it.str !== 'string' || isBlank(it.str)) return;
    const cx = it.x + it.w / 2, cy = it.y - it.size / 3;
    if (Number.isFinite(cx) && Number.isFinite(cy)) cand.push({ it, idx, cx, cy });
  });
  cand.sort((a, b) => a.cx - b.cx);
  // the first grids test the shapes one by one; many grids share an index by x0
  let tested = 0;
  let shapes = null;
  let oddShapes = null;
  const chart = (box, rowE, colE) => {
    if (++tested <= 8) return isChart(box, rowE, colE, paths, [], true);
    if (!shapes) {
      shapes = paths.filter((p) => p && p.x0 <= p.x1 && p.y0 <= p.y1).sort((a, b) => a.x0 - b.x0);
      oddShapes = paths.filter((p) => p && !(p.x0 <= p.x1 && p.y0 <= p.y1));
    }
    return isChart(box, rowE, colE, shapes, oddShapes, false);
  };

  const out = [];
  for (const g of groups.values()) {
    if (!g.h.length || !g.v.length) continue;
    let vy0 = Infinity, vy1 = -Infinity, hx0 = Infinity, hx1 = -Infinity;
    for (const v of g.v) { if (v.y0 < vy0) vy0 = v.y0; if (v.y1 > vy1) vy1 = v.y1; }
    for (const h of g.h) { if (h.x0 < hx0) hx0 = h.x0; if (h.x1 > hx1) hx1 = h.x1; }
    const rowE = uniq([...g.h.map((h) => h.y), vy0, vy1], 2);
    // the rules across the whole grid; the others (a sum line over one column) stop short
    const fullE = uniq([...g.h.filter((h) => h.x0 <= hx0 + 2 && h.x1 >= hx1 - 2).map((h) => h.y), vy0, vy1], 2);
    const colE = uniq([...g.v.map((v) => v.x), hx0, hx1], 2);
    const nr = rowE.length - 1, nc = colE.length - 1;
    if (nr < 1 || nc < 1 || nr * nc < 2) continue;
    const box = { x0: colE[0], y0: rowE[0], x1: colE[nc], y1: rowE[nr] };
    if (box.x1 - box.x0 < 40 || box.y1 - box.y0 < 12) continue;
    if (chart(box, rowE, colE)) continue;

    // claim the items under the grid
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
    const release = () => {
      for (const [it, prev] of claims) {
        if (prev === undefined) delete it.inTable; else it.inTable = prev;
      }
    };
    if (!claims.length) continue;
    const t = gridTable(claimed, rowE, colE, box, fullE);
    if (!t) { release(); continue; }
    out.push(t);
  }
  return out;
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
  const nr = rowE.length - 1, nc = colE.length - 1;
  // A frame round a box or an article holds long text in its cells.
  const bandCells = new Map();
  for (const e of claimed) {
    const key = e.r * nc + e.m;
    bandCells.set(key, (bandCells.get(key) || 0) + e.c.it.str.length + 1);
  }
  let chars = 0;
  for (const v of bandCells.values()) chars += v - 1;
  if (chars / bandCells.size > 150) return null;

  // columns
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
  const rights = lefts.map((_, k) => (k + 1 < lefts.length ? lefts[k + 1] : colE[nc]));
  const cutsBetween = lefts.filter((x, k) => !base.includes(k));

  // rows
  const bands = [...new Set(claimed.map((e) => e.r))].sort((a, b) => a - b);
  if (bands.length * lefts.length > MAX_CELLS) return null;
  const byBand = new Map(bands.map((r) => [r, []]));
  for (const e of claimed) byBand.get(e.r).push(e);
  let firstCol = Infinity;
  for (const e of claimed) if (e.col < firstCol) firstCol = e.col;
  // A rule over some columns only (a sum line) parts the lines round it, but
  // leaves the rows of the bands it bounds to their baselines.
  const fullOf = (r) => edgeIndex(fullE, fullE.length - 1, (rowE[r] + rowE[r + 1]) / 2);
  const fullBands = new Set(bands.map(fullOf)).size;
  const byLines = fullBands <= 2;
  const headBand = fullBands === 2 ? fullOf(bands[0]) : -1;
  let row = -1;
  let split = false;
  for (const r of bands) {
    const list = byBand.get(r);
    if (!byLines || fullOf(r) === headBand) {
      row++;
      // a header cell over several columns, above their own header cells, is a row of its own
      const lines = baselines(list);
      if (lines.length >= 2 && overColumns(lines[0], cutsBetween, colE)) {
        for (const e of lines[0].list) e.row = row;
        row++;
        for (const l of lines.slice(1)) for (const e of l.list) e.row = row;
        continue;
      }
      for (const e of list) e.row = row;
      continue;
    }
    const lines = baselines(list);
    let held = new Map(); // the current row's text by column
    let firstEnd = -Infinity, firstLeft = Infinity; // the first cell's last line
    lines.forEach((l, li) => {
      const texts = new Map();
      for (const e of l.list) texts.set(e.col, (texts.has(e.col) ? texts.get(e.col) + ' ' : '') + e.c.it.str);
      const mine = l.list.filter((e) => e.col === firstCol);
      let fresh = li === 0 || mine.length > 0 || numberUnderNumber(held, texts);
      // a line of the first cell alone goes on with it where the cell wraps, as in an unruled table
      if (fresh && li > 0 && mine.length === l.list.length && held.has(firstCol) && [...held.keys()].some((c) => c !== firstCol)) {
        const it = mine[0].c.it;
        const limit = rights[firstCol] - Math.max(0, Math.min(firstLeft - lefts[firstCol], 0.6 * it.size));
        if (!breakKept(firstEnd, { str: it.str, w: it.w, size: it.size }, limit)) fresh = false;
      }
      if (fresh) { row++; held = new Map(); firstLeft = Infinity; }
      if (mine.length) {
        firstEnd = -Infinity;
        for (const e of mine) { firstEnd = Math.max(firstEnd, e.c.it.x + e.c.it.w); firstLeft = Math.min(firstLeft, e.c.it.x); }
      }
      for (const [col, t] of texts) held.set(col, held.has(col) ? `${held.get(col)} ${t}` : t);
      for (const e of l.list) e.row = row;
    });
    if (lines.length > 1) split = true;
  }

  const cells = new Map();
  for (const e of claimed) {
    const key = e.row * lefts.length + e.col;
    const l = cells.get(key);
    if (l) l.push(e.c); else cells.set(key, [e.c]);
  }
  const usedRows = new Set(), usedCols = new Set();
  for (const key of cells.keys()) { usedRows.add(Math.floor(key / lefts.length)); usedCols.add(key % lefts.length); }
  const keptRows = [...usedRows].sort((a, b) => a - b);
  const keptCols = [...usedCols].sort((a, b) => a - b);
  if (keptRows.length < 2 || keptCols.length < 2 || keptRows.length * keptCols.length > MAX_CELLS) return null;
  const colPos = new Map(keptCols.map((m, j) => [m, j]));
  const rowPos = new Map(keptRows.map((r, j) => [r, j]));
  const rows = keptRows.map(() => keptCols.map(() => []));
  const boxes = keptRows.map(() => keptCols.map(() => null));
  const wordw = keptCols.map(() => 0);
  let filled = 0;
  chars = 0;
  for (const [key, list] of cells) {
    const col = key % lefts.length;
    const k = colPos.get(col);
    const ri = rowPos.get(Math.floor(key / lefts.length));
    const cell = rows[ri][k];
    boxes[ri][k] = cellRuns(cell, list, lefts[col], rights[col]);
    for (const c of list) wordw[k] = Math.max(wordw[k], widestWord(c.it.str, c.it.w));
    chars += runsText(cell).length;
    filled++;
  }
  // Rows read from baselines are rows as in an unruled table, and running text is no table there either.
  const mean = chars / filled;
  const n = keptCols.length, L = keptRows.length;
  if (split && ((n === 2 && L >= 3 && mean > 15) || (n <= 3 && L >= 5 && mean > 22))) return null;
  return finishTable({
    type: 'table',
    rows,
    cols: keptCols.map((m) => lefts[m]),
    x0: box.x0, x1: box.x1, y0: box.y0, y1: box.y1,
    size: 10,
    ruled: true,
    wordw,
    boxes,
  });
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

/** Whether a line ending at `end` left room before `limit` for the first word of the piece that follows. */
function breakKept(end, next, limit) {
  const t = String(next.str).trim();
  if (!t || !(next.w > 0)) return false;
  const word = isTight(t[0]) ? t[0] : t.split(/\s/)[0];
  const w = (next.w * word.length) / Math.max(1, String(next.str).length);
  // the word's width is the piece's share by characters; a short word that starts
  // with a capital is wider, so it must fit with a quarter em to spare
  return end + 0.55 * next.size + w < limit;
}
