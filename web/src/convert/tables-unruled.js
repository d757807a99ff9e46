// Unruled tables: close lines whose pieces leave the same empty gutters, less
// what only looks like columns (running text, contents lists, equations, indexes).

import { pushRun, runsText, styledAs } from './text.js';
import { isBlank } from './unicode.js';
import { NUMERIC, spaceBetween, widestWord, breakKept, lowerBound, finiteRule, mergeRules, numberUnderNumber, finishTable, recordHeld, mostAligned } from './tables-cells.js';
import { refusal, blockCandidate, columnCounts, labelLines } from './tables-lookalike.js';

/**
 * @typedef {import('./model.js').TableBlock} TableBlock
 * @typedef {import('./segments.js').Segment} Segment
 * @typedef {import('./text.js').TextItem} TextItem
 * @typedef {import('./graphics.js').Rule} Rule
 */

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
  const H = joinedRules(rules && rules.hLines, 'y', 'x0', 'x1');
  const V = joinedRules(rules && rules.vLines, 'x', 'y0', 'y1');
  const onLine = lazyLineItems(items);
  const lines = segmentLines(fine);
  const page = { lines, H, V, onLine, taken: 0 }; // lines before `taken` belong to a table found
  const out = [];
  let i = 0;
  while (i < lines.length) {
    if (lines[i].segs.length < 2) { i++; continue; }
    let j = blockEnd(lines, i);
    let t = tableOf(page, i, j);
    if (isTable(t) && j - i >= STRAY_END_LINES) ({ t, i, j } = withoutStrayEnds(page, t, i, j));
    if (t && t.prose) {
      const under = tableUnderProse(page, i, j);
      if (under) {
        keepTable(out, under.table, page);
        i = page.taken = under.to;
      } else i = j;
    } else if (isTable(t)) { keepTable(out, t, page); i = page.taken = j; } else i++;
  }
  return out;
}

/** A page's rules of one direction, those with finite ends, joined where they meet. */
function joinedRules(list, at, from, to) {
  return Array.isArray(list) ? mergeRules(list.filter((r) => r && finiteRule(r, at, from, to)), at, from, to) : [];
}

/** The items by baseline, made when a block first asks for them; null without items. */
function lazyLineItems(items) {
  let byLine = null;
  return items ? () => byLine || (byLine = lineItems(items)) : null;
}

// Segments whose baselines lie closer than this share of the larger size
// stand on one line.
const SAME_BASELINE = 0.45;

/** The segments gathered into lines by baseline, each line's left to right. */
function segmentLines(fine) {
  const lines = [];
  for (const s of fine || []) {
    if (!s || !Number.isFinite(s.y) || !Number.isFinite(s.x0) || !Number.isFinite(s.x1)) continue;
    const last = lines[lines.length - 1];
    if (last && Math.abs(s.y - last.y) < SAME_BASELINE * Math.max(last.size, s.size)) {
      last.segs.push(s);
      if (s.size > last.size) last.size = s.size;
    } else lines.push({ y: s.y, size: s.size, segs: [s] });
  }
  for (const l of lines) l.segs.sort((a, b) => a.x0 - b.x0);
  return lines;
}

// Lines up to this many times the larger size apart are rows of one block:
// rows parted by a blank line still stand together, a wider gap ends it.
const ROW_REACH = 2.6;
// Lines further apart than this many sizes have a blank line between them.
const BLANK_LINE = 1.6;
// Starts within this many points, or this share of the size, stand at one
// edge: pieces set flush at a cell's edge drift by a point or so.
const EDGE_SLACK_MIN = 1.5;
const EDGE_SLACK = 0.15;
// A line of fewer pieces after a gap this many times the rows' own spacing
// stands apart from them.
const SET_OFF_SPREAD = 1.3;

const closeLines = (a, b) => b.y - a.y <= ROW_REACH * Math.max(a.size, b.size);
const blankBefore = (a, b) => b.y - a.y > BLANK_LINE * Math.max(a.size, b.size);
const atEdge = (x, e, size) => Math.abs(e - x) <= Math.max(EDGE_SLACK_MIN, EDGE_SLACK * size);

/** A line of one piece under the first cell of a line of pieces, as far as that cell. */
const underFirst = (a, b) => a.segs.length >= 2 && b.segs.length === 1
  && atEdge(a.segs[0].x0, b.segs[0].x0, b.size) && b.segs[0].x1 < a.segs[1].x0;

/**
 * A line of fewer pieces set off by a blank line wider than the rows' own
 * spacing: a line of its own, a caption set under the table, a total.
 */
const setOff = (lines, j) => lines[j].segs.length >= 2 && lines[j].segs.length < lines[j - 1].segs.length && blankBefore(lines[j - 1], lines[j])
  && lines[j].y - lines[j - 1].y > SET_OFF_SPREAD * (lines[j - 1].y - lines[j - 2].y);

/**
 * Whether lines k and k+1 are the end of a first cell that wraps round the
 * cells beside it (set in the middle of their row) and the next row's first
 * line: two one-piece lines in the first column of the block's first line,
 * after a line of pieces that leaves that column empty and before another.
 */
function roundRows(lines, k, head) {
  const left = head.segs[0].x0, second = head.segs[1].x0, first = head.segs[0].x1;
  const inFirst = (l) => l && l.segs.length === 1 && atEdge(left, l.segs[0].x0, l.size) && l.segs[0].x1 < second;
  const beside = (l, end) => l && l.segs.length >= 2 && l.segs[0].x0 > Math.max(end, first);
  return inFirst(lines[k]) && inFirst(lines[k + 1]) && beside(lines[k - 1], Math.max(lines[k].segs[0].x1, lines[k + 1].segs[0].x1))
    && beside(lines[k + 2], Math.max(lines[k].segs[0].x1, lines[k + 1].segs[0].x1)) && closeLines(lines[k], lines[k + 1]) && closeLines(lines[k + 1], lines[k + 2]);
}

/** The end of the run of one-piece lines from j that are all wrapped cells. */
function wrappedRunEnd(lines, j, wrapped) {
  let m = j + 1;
  while (m < lines.length && lines[m].segs.length < 2 && closeLines(lines[m - 1], lines[m]) && wrapped(lines[m - 1]) && wrapped(lines[m])) m++;
  return m;
}

/** The end (exclusive) of the candidate block of close lines that starts at line i, a line of pieces. */
function blockEnd(lines, i) {
  // A cell wrapped over several lines leaves lines of one piece, each starting at the
  // left edge of a cell other than the first: they stay in the block, even at its end.
  const edges = lines[i].segs.map((s) => s.x0);
  const first = lines[i].segs[0].x1;
  const wrapped = (l) => {
    const x = l.segs[0].x0;
    return x > first && edges.some((e) => atEdge(x, e, l.size));
  };
  let j = i + 1;
  while (j < lines.length && closeLines(lines[j - 1], lines[j])) {
    if (lines[j].segs.length < 2 && roundRows(lines, j, lines[i])) { j += 2; continue; }
    if (j - i >= 2 && setOff(lines, j)) break;
    if (lines[j].segs.length < 2) {
      const m = wrappedRunEnd(lines, j, wrapped);
      const nx = lines[m];
      const next = nx && nx.segs.length >= 2 && closeLines(lines[m - 1], nx);
      if (!next && (m === j + 1 || !wrapped(lines[j]))) {
        // no run of wrapped lines leads on to a line of pieces: a single one-piece line
        // stays only before a line of pieces; at the end, a line under the first cell
        // of the line above, as far as that cell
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
  return j;
}

// A line up to this many sizes above a block may be a header over some of its columns.
const HEADER_REACH = 2;
// Blocks of fewer lines are not searched for narrow gutters: too few lines
// to tell columns from chance.
const NARROW_MIN_LINES = 3;

/** The line just above line k, which may be a header over some of the columns; none in a table found. */
const headerOver = (page, k) => {
  const { lines } = page;
  return k > page.taken && lines[k].y - lines[k - 1].y <= HEADER_REACH * Math.max(lines[k].size, lines[k - 1].size) ? lines[k - 1] : null;
};

/** The table (or refusal, or null) of lines a..b-1, split at narrow gutters when the items tell them. */
function tableOf(page, a, b) {
  const block = page.lines.slice(a, b);
  const narrow = page.onLine && block.length >= NARROW_MIN_LINES ? narrowColumns(block, page.onLine()) : null;
  return narrow ? blockTable(narrow.block, narrow.cuts, page.H, headerOver(page, a)) : blockTable(block, [], page.H, headerOver(page, a));
}

// Only a block of this many lines or more is tried without its first or last line.
const STRAY_END_LINES = 4;

/**
 * One table keeps one set of columns: a first or last line of another
 * structure (a line of balances over a statement, a total under a receipt)
 * that runs over the gutters of the rest is none of its rows. Such a line has
 * fewer pieces than the line beside it.
 */
function withoutStrayEnds(page, t, i, j) {
  const { lines } = page;
  const table = (x) => isTable(x) && x.cols.length > t.cols.length;
  if (lines[j - 1].segs.length === 1) {
    const shorter = tableOf(page, i, j - 1);
    if (table(shorter)) { t = shorter; j--; }
  }
  if (lines[i].segs.length < lines[i + 1].segs.length) {
    const later = tableOf(page, i + 1, j);
    if (table(later)) { t = later; i++; }
  }
  return { t, i, j };
}

// Rows under running text make a table only when there are this many: with
// fewer, they may be its own lines.
const PROSE_TABLE_ROWS = 3;

/**
 * A block of running text has no table in its later lines either; but for
 * rows that start under it (a table under two columns, each cell in one
 * column), one row a line: cells that wrap would be running text's lines.
 * @returns {{table: TableBlock, to: number}|null}
 */
function tableUnderProse(page, i, j) {
  const rows = rowsUnder(page.lines, i, j);
  const under = rows && tableOf(page, rows.from, rows.to);
  return isTable(under) && under.rows.length >= PROSE_TABLE_ROWS && under.rows.length === rows.to - rows.from ? { table: under, to: rows.to } : null;
}

/** A table found joins the page's, with a frame if rules close round it. */
function keepTable(out, t, page) {
  if (framed(t, page.H, page.V)) t.frame = true;
  out.push(t);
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

/**
 * The table of a candidate block; null when it has no columns, the refusal of
 * the rule that tells it is none otherwise (`prose` when it is running text).
 * `cuts`: narrow gutters that part columns whatever their width.
 */
function blockTable(block, cuts = [], hRules = [], over = null) {
  const cols = blockColumns(block, cuts);
  if (!cols) return null;
  const colOf = (s) => spanIndex(cols, centre(s));
  const labels = labelLines(block, colOf);
  const no = refusal('block', blockCandidate(block, cols, colOf, columnCounts(block, cols, colOf), labels));
  if (no) return no;
  const reader = new BlockRows(block, cols, colOf, hRules);
  reader.readLines();
  const weak = refusal('rows', { rows: reader.rows, boxes: reader.boxes, cols, size: block[0].size });
  if (weak) return weak;
  if (over && over.segs.every((s) => groupHeader(s, cols))) reader.headWith(over);
  const table = reader.table();
  recordHeld(table, reader.held(over), labels);
  return table;
}

const centre = (s) => (s.x0 + s.x1) / 2;

/** A found table, not a refusal nor nothing. */
const isTable = (t) => !!t && t.refusedBy === undefined;

/** The span of a list ordered by start that a centre falls in (the first when it is before them all). */
const spanIndex = (list, c) => Math.max(0, lowerBound(list.length, (k) => list[k].start - 1 <= c) - 1);

/** A row's texts by column, the empty cells left out. */
const cellTexts = (cells) => new Map(cells.map((c, k) => [k, runsText(c)]).filter(([, t]) => t.trim()));

/**
 * A block's columns: spans of pieces that overlap or nearly touch (not across a
 * narrow gutter of `cuts`), two spans one column where no line has text in both.
 * Null when fewer than two.
 */
function blockColumns(block, cuts) {
  const words = (block.length + 31) >> 5;
  const spans = lineSpans(block, cuts, words);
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
  return cols.length < 2 ? null : cols;
}

/** The spans of `blockColumns`, left to right, each with a bit for every line whose pieces centre in it. */
function lineSpans(block, cuts, words) {
  const entries = [];
  block.forEach((l, li) => { for (const s of l.segs) entries.push({ s, li }); });
  entries.sort((a, b) => a.s.x0 - b.s.x0);
  const spans = [];
  for (const e of entries) {
    const cur = spans[spans.length - 1];
    if (cur && e.s.x0 <= cur.end + 0.6 * e.s.size && !cuts.some((x) => x > cur.end && x < e.s.x0)) {
      if (e.s.x1 > cur.end) cur.end = e.s.x1;
    } else spans.push({ start: e.s.x0, end: e.s.x1, occ: new Uint32Array(words) });
  }
  for (const e of entries) {
    const k = spanIndex(spans, centre(e.s));
    spans[k].occ[e.li >> 5] |= 1 << (e.li & 31);
  }
  return spans;
}

/**
 * A header over some of the columns (a group of number columns under one name):
 * the line above the table whose every piece runs across a gutter, starts past
 * the first column and stands centred over the columns it spans. A caption or a
 * title over the table starts at its edge or centres over all of it.
 */
function groupHeader(s, cols) {
  const mid = (s.x0 + s.x1) / 2, tol = Math.max(1.5, 0.3 * s.size);
  if (s.x0 < cols[0].end) return false;
  for (let a = 1; a < cols.length; a++) {
    for (let b = a + 1; b < cols.length; b++) {
      if (s.x0 < cols[b].start && s.x1 > cols[a].end && Math.abs(mid - (cols[a].start + cols[b].end) / 2) <= tol) return true;
    }
  }
  return false;
}

/** The rows of a block with its columns found, read line by line, and the table they make. */
class BlockRows {
  constructor(block, cols, colOf, hRules) {
    this.block = block;
    this.cols = cols;
    this.colOf = colOf;
    this.hRules = hRules;
    // What each column must hold: its widest word, and its widest line as set in the PDF.
    this.wordw = cols.map(() => 0);
    this.linew = cols.map(() => 0);
    this.rows = [];
    this.boxes = [];
    this.ends = null; // where the current row's cells end and begin on their last line
    this.heads = null;
    this.above = null;
    // A cell set in the middle of its row starts above the row's first line: a
    // line that leaves the first column empty, closer to the line under it, which
    // starts a row, than to the line above, begins that row. The lines of one cell
    // keep one pitch; rows stand further apart.
    this.leading = false;
    this.kept = block.length; // lines of the table: a last line under the first cell that is no more of it is not
    this.first = block[0];
    this.measureRoom();
    this.gutters = cols.slice(1).map((c, k) => [cols[k].end, c.start]);
    this.tolX = Math.max(1, 0.1 * block[0].size);
  }

  /**
   * How far a cell's text may run: as far as its column's widest line, or, before a
   * column set flush left, to that column less the table's narrowest gutter. Text
   * set flush right has the same room at its left.
   */
  measureRoom() {
    const { block, cols, colOf } = this;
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
    const flushLeft = starts.map(flush);
    this.flushRight = stops.map((v, k) => flush(v) && !flushLeft[k]);
    this.limit = cols.map((c, k) => (k + 1 < cols.length && flushLeft[k + 1] ? Math.max(c.end, cols[k + 1].start - gutter) : c.end));
  }

  /**
   * A rule between two lines parts their rows when it runs across a gutter, or
   * over the whole width of a column with clear space under the text above (a
   * sum line over the amounts). It lies below the upper line's baseline and
   * above the lower line's capitals. An underline of a cell's text sits just
   * under its baseline and within its column, a strike-through higher up: neither
   * parts anything.
   */
  ruleBetween(a, b) {
    const { hRules, gutters, cols, tolX } = this;
    // the rules come ordered by y
    for (let k = lowerBound(hRules.length, (n) => hRules[n].y <= a.y); k < hRules.length && hRules[k].y < b.y - 0.6 * b.size; k++) {
      const r = hRules[k];
      if (gutters.some(([x0, x1]) => r.x0 <= x0 && r.x1 >= x1)) return true;
      if (r.y - a.y >= 0.3 * a.size && cols.some((c) => r.x0 <= c.start + tolX && r.x1 >= c.end - tolX)) return true;
    }
    return false;
  }

  startsRow(l) {
    return l && l.segs.length && this.colOf(l.segs[0]) === 0;
  }

  /**
   * A line with text in the first column alone goes on with that column's cell
   * when the cell's last line had no room for its first word (the cell wraps) and
   * the row above holds more than its first cell: a row of its own would leave
   * the columns beside it empty.
   */
  wrapsFirst(prev, cells, firsts) {
    if (!prev || !cells[0].length || cells.some((c, k) => k > 0 && c.length) || !prev[0].length || !prev.some((c, k) => k > 0 && c.length)) return false;
    if (this.flushRight[0] || Math.abs(firsts[0].x0 - this.heads[0]) > Math.max(1.5, 0.15 * firsts[0].size)) return false;
    const piece = { str: firsts[0].text, w: firsts[0].x1 - firsts[0].x0, size: firsts[0].size };
    return !breakKept(this.ends[0], piece, this.limit[0]);
  }

  /**
   * Rows whose first cell wraps round the cells beside it, set in the middle of
   * the row: a line that leaves the first column empty, its baseline between two
   * lines of the first column alone that stand a line's pitch apart (the lines
   * of one cell; rows stand further apart). That cell's lines before and after
   * it at the same pitch are the row's too. Map of line index to "start" (the
   * row's first line) or "on".
   */
  roundRows() {
    const { block, colOf } = this;
    const marks = new Map();
    const firstOnly = (l) => l && l.segs.length && l.segs.every((s) => colOf(s) === 0);
    for (let li = 1; li + 1 < block.length; li++) {
      const l = block[li], up = block[li - 1], down = block[li + 1];
      if (marks.has(li - 1) && marks.get(li - 1) !== 'start') continue;
      if (!l.segs.length || l.segs.some((s) => colOf(s) === 0) || !firstOnly(up) || !firstOnly(down)) continue;
      const pitch = down.y - up.y;
      if (!(l.y > up.y && l.y < down.y && pitch <= 1.6 * Math.max(up.size, down.size))) continue;
      const same = (a, b) => firstOnly(a) && firstOnly(b) && Math.abs(b.y - a.y - pitch) <= 0.15 * b.size;
      let from = li - 1, to = li + 1;
      while (from > 0 && !marks.has(from - 1) && same(block[from - 1], block[from])) from--;
      while (to + 1 < block.length && same(block[to], block[to + 1])) to++;
      marks.set(from, 'start');
      for (let k = from + 1; k <= to; k++) marks.set(k, 'on');
      li = to;
    }
    return marks;
  }

  /**
   * Whether a line that leaves the first column empty begins the row under it: the
   * lines of a cell set in the middle of its row, one or more, stand above the row's
   * first line, each closer to the next, and the last to that line, than the first
   * is to the line above.
   */
  leadsRow(li, above) {
    const { block } = this;
    const room = block[li].y - above.y - 0.25 * block[li].size;
    for (let k = li; k + 1 < block.length; k++) {
      const a = block[k], b = block[k + 1];
      if (!(b.y - a.y < room) || this.ruleBetween(a, b)) return false;
      if (this.startsRow(b)) return true;
    }
    return false;
  }

  readLines() {
    const { block } = this;
    const L = block.length;
    const round = this.roundRows();
    for (let li = 0; li < L; li++) {
      const l = block[li];
      const line = this.lineCells(l);
      const { cells } = line;
      const prev = this.rows[this.rows.length - 1];
      const above = this.above;
      const parted = above && (this.ruleBetween(above, l) || (prev && numberUnderNumber(cellTexts(prev), cellTexts(cells))));
      const leads = above && !cells[0].length && this.leadsRow(li, above);
      const mark = round.get(li);
      const wraps = mark ? mark === 'on' && cells[0].length > 0 : this.wrapsFirst(prev, cells, line.firsts);
      const goesOn = mark ? mark === 'on' && !!prev : prev && !parted && (this.leading || (!cells[0].length && !leads) || wraps);
      if (li === L - 1 && L > 1 && l.segs.length === 1 && this.colOf(l.segs[0]) === 0 && !goesOn) { this.kept = L - 1; break; }
      this.above = l;
      this.leading = leads;
      if (goesOn) this.goOn(prev, line, wraps);
      else this.startRow(line);
    }
  }

  /** A line's pieces by column, with where each column's text starts and ends; counts its widths. */
  lineCells(l) {
    const { cols, colOf, wordw, linew } = this;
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
    return { cells, firsts, from, to };
  }

  /** A line that goes on with the row above: each cell keeps its break where the line above had room for its first word. */
  goOn(prev, { cells, firsts, from, to }, wraps) {
    const { cols, ends, heads, limit, flushRight } = this;
    const box = this.boxes[this.boxes.length - 1];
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
  }

  startRow({ cells, from, to }) {
    this.rows.push(cells);
    this.boxes.push(cells.map((c, k) => (c.length ? { x0: from[k], x1: to[k] } : null)));
    this.ends = to.slice();
    this.heads = from.slice();
  }

  /** The line above the table, a header over some of its columns, as its first row. */
  headWith(over) {
    const { cols, colOf } = this;
    const cells = cols.map(() => []);
    for (const s of over.segs) joinPiece(cells[colOf(s)], s.runs);
    this.rows.unshift(cells);
    this.boxes.unshift(cols.map(() => null));
    this.first = over;
  }

  /** The segments the table holds, for the page to leave out of its text. */
  held(over) {
    const { block, kept, first } = this;
    const held = [];
    for (const l of first === over ? [over, ...block.slice(0, kept)] : block.slice(0, kept)) for (const sg of l.segs) held.push(sg.src || sg);
    return held;
  }

  table() {
    const { cols, first } = this;
    const last = this.block[this.kept - 1];
    return finishTable({
      type: 'table',
      rows: this.rows,
      cols: cols.map((c) => c.start),
      x0: cols[0].start,
      x1: cols[cols.length - 1].end,
      y0: first.y - 1.1 * first.size,
      y1: last.y + 0.4 * last.size,
      size: first.size,
      wordw: this.wordw,
      linew: this.linew,
      boxes: this.boxes,
    });
  }
}

/** Appends a piece's runs to a cell, with one space between it and what the cell holds. */
function joinPiece(cell, runs) {
  if (!runs.length) return;
  if (cell.length && spaceBetween(cell[cell.length - 1].text, runs[0].text)) pushRun(cell, styledAs(runs[0], ' '));
  for (const r of runs) pushRun(cell, r);
}
