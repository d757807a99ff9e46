// Reading order of one page: a recursive XY-cut of its segments and tables
// into regions, read top to bottom and left to right, with every line keeping
// the frame of the column it sits in; pictures are placed afterwards.

import { pushRun, runsText, styledAs } from './text.js';
import { isRtl, hasRtl, tightJoin, closing } from './unicode.js';
import { rtlOrder, ltrOrder, mixedDirections } from './rtl.js';
import { listStart } from './paragraphs.js';

/**
 * @typedef {object} ColumnFrame
 * @property {number} x0 left edge of the column
 * @property {number} x1 right edge of the column
 * @property {number} [grp] column group id; absent outside groups
 * @property {number} [side] 0-based column within the group
 * @property {number} [sides] number of columns of the group
 */

/**
 * @typedef {object} LayoutBox
 * @property {number} x0
 * @property {number} x1
 * @property {number} y0
 * @property {number} y1
 * @property {number} chars weight in the column test
 * @property {object} item the Segment or TableBlock
 */

/**
 * @typedef {object} LayoutLeaf
 * @property {LayoutBox[]} list
 * @property {ColumnFrame} frame
 */

/**
 * A Segment with the fields of its column added.
 * @typedef {object} TextLine
 * @property {number} y
 * @property {number} size0
 * @property {number} x0
 * @property {number} x1
 * @property {object[]} runs
 * @property {object} chars
 * @property {number} size
 * @property {string} text
 * @property {number} col ordinal of the line's frame on the page
 * @property {number} fx0
 * @property {number} fx1
 * @property {number} [grp]
 * @property {number} [side]
 * @property {number} [sides]
 * @property {number} [tx] left edge of the line's second piece, where its text goes on after a marker or a term
 * @property {number} [tgap] the gap before that piece
 * @property {number} [t1] length of the first piece's text
 * @property {boolean} [rtl] the line reads right to left; its runs are in reading order
 */

// Group ids stay unique for as long as the converter is loaded, across pages
// and documents, so a writer never mistakes two groups for one.
let layoutGroups = 0;

/** The last group id handed out (0 before the first). */
export function lastGroup() {
  return layoutGroups;
}

function boxOfSegment(s) {
  return { x0: s.x0, x1: s.x1, y0: s.y - s.size, y1: s.y + 0.3 * s.size, chars: s.text.trim().length, item: s };
}

function boxOfTable(t) {
  return { x0: t.x0, x1: t.x1, y0: t.y0, y1: t.y1, chars: 100, item: t };
}

// Array.prototype.sort is stable, which the cut relies on for its ties.
const byY0 = (a, b) => a.y0 - b.y0;
const byX0 = (a, b) => a.x0 - b.x0;

/** The widest empty horizontal band: { width, line } (width 0 when none). */
function widestBand(list) {
  const sorted = list.slice().sort(byY0);
  let bottom = sorted[0].y1;
  let width = 0;
  let line = 0;
  for (let k = 1; k < sorted.length; k++) {
    const b = sorted[k];
    const gap = b.y0 - bottom;
    if (gap > 0 && gap > width) {
      width = gap;
      line = (bottom + b.y0) / 2;
    }
    if (b.y1 > bottom) bottom = b.y1;
  }
  return { width, line };
}

// Bare page numbers at the right (a contents list) belong to the lines beside them.
const numbersOnly = (side) => side.every((x) => x.item.type === undefined && /^\s*\d{1,4}\s*$/.test(x.item.text));

/**
 * Short labels set flush right, each on the baseline of a line on the left and
 * far from its end (the kind tags of definition lines, "[Function]"), end
 * those lines: read as columns, the names above would run together and the
 * tags follow them all.
 */
function lineEnds(side, other) {
  let right = -Infinity;
  for (const x of side) if (x.x1 > right) right = x.x1;
  return side.every((x) => {
    const s = x.item;
    if (s.type !== undefined || right - x.x1 > 2 || s.text.trim().split(/\s+/).length > 3) return false;
    // farther from the line's text than it is wide: a column beside another is wider than its gutter
    return other.some((o) => o.item.type === undefined && Math.abs(o.item.y - s.y) < 0.3 * s.size && x.x0 - o.x1 >= x.x1 - x.x0);
  });
}

/**
 * True when every line with pieces on both sides of `line` is a line set
 * justified across it, its pieces a word each: the gap there is one of its
 * word spaces, about as wide as the most of the others. A gutter is wider
 * than the word spaces beside it, and a column's line is mostly one piece.
 */
function oneWordSpace(list, line) {
  const rows = new Map();
  for (const b of list) {
    if (b.item.type !== undefined) return false;
    const key = Math.round(b.item.y);
    if (!rows.has(key)) rows.set(key, []);
    rows.get(key).push(b);
  }
  // A line of two words has no other space to judge by; it goes with the
  // rest, as long as at least half the lines can be judged.
  let judged = 0;
  let crossing = 0;
  for (const row of rows.values()) {
    if (!row.some((b) => b.x1 <= line) || !row.some((b) => b.x0 >= line)) continue;
    crossing += 1;
    let across = 0;
    const others = [];
    for (const [g0, g1] of lineGaps(row)) {
      if (g0 <= line && g1 >= line) across = g1 - g0;
      else others.push(g1 - g0);
    }
    if (!others.length) continue;
    others.sort((a, b) => a - b);
    const space = others[others.length >> 1];
    if (across > 1.25 * space || across < 0.8 * space) return false;
    judged += 1;
  }
  return judged > 0 && 2 * judged >= crossing;
}

/** The widest accepted column gutter: { line, left, right } or null. */
function bestGutter(list, body) {
  const sorted = list.slice().sort(byX0);
  const least = Math.max(8, 0.7 * body);
  let right = sorted[0].x1;
  let edge = sorted[0];
  let best = null;
  let bestWidth = 0;
  for (let k = 1; k < sorted.length; k++) {
    const b = sorted[k];
    const gap = b.x0 - right;
    // beside a shaded box, its drawn edge parts the text however narrow the gap
    const need = b.item.type === 'shade' || edge.item.type === 'shade' ? Math.min(least, 1) : least;
    if (gap >= need && (best === null || gap > bestWidth)) {
      const sides = columnsAt(list, (right + b.x0) / 2, body);
      if (sides) {
        best = sides;
        bestWidth = gap;
      }
    }
    if (b.x1 > right) {
      right = b.x1;
      edge = b;
    }
  }
  return best;
}

/** The two sides of a gutter at `line`, or null when they are no columns. */
function columnsAt(list, line, body) {
  const left = [];
  const right = [];
  let lc = 0;
  let rc = 0;
  let ln = 0;
  let rn = 0;
  for (const x of list) {
    const n = x.item.type === 'shade' ? x.item.n : 1;
    if (x.x1 <= line) {
      left.push(x);
      lc += x.chars;
      ln += n;
    } else if (x.x0 >= line) {
      right.push(x);
      rc += x.chars;
      rn += n;
    }
  }
  if (ln >= 2 && rn >= 2 && (lc >= 25 || heading(left, body)) && rc >= 25 && !numbersOnly(right) && !lineEnds(right, left) &&
    !oneWordSpace(list, line)) return { line, left, right };
  return null;
}

/**
 * A gutter that holds for its columns where a line or two of one side come
 * close to it (a long line of code, a wide formula): { line, left, right }
 * or null. Without those few lines the gap between the columns is a full
 * gutter; with them it is still empty, only narrower. Their own column
 * keeps them: read with the lines beside them, they would join the other
 * column's text.
 */
function nearGutter(list, body) {
  const least = Math.max(8, 0.7 * body);
  const sorted = list.slice().sort(byX0);
  const tries = [];
  let right = sorted[0].x1;
  for (let k = 1; k < sorted.length; k++) {
    const b = sorted[k];
    const gap = b.x0 - right;
    if (gap > 0.25 * least && gap < least) tries.push({ line: (right + b.x0) / 2, gap });
    if (b.x1 > right) right = b.x1;
  }
  tries.sort((a, b) => b.gap - a.gap);
  const NEAR = 2;
  for (const { line } of tries.slice(0, 4)) {
    const sides = columnsAt(list, line, body);
    if (!sides) continue;
    // the edges of each side nearest the gutter, those of the few close lines first
    const ends = sides.left.map((x) => x.x1).sort((a, b) => b - a);
    const starts = sides.right.map((x) => x.x0).sort((a, b) => a - b);
    for (let i = 0; i <= NEAR; i++) {
      const j = NEAR - i;
      if (i >= ends.length || j >= starts.length || 10 * i > ends.length || 10 * j > starts.length) continue;
      if (starts[j] - ends[i] >= least) return sides;
    }
  }
  return null;
}

/**
 * True when a gutter runs through a section band: one of its sides has lines
 * above the band and below it, and the other a column's worth on one side of
 * it, so the band is only where the columns' gaps happen to line up (blank
 * lines of two pages printed side by side on one sheet, paragraph gaps of
 * two columns). The columns are read through; cut at the band, the page
 * would be read across, half by half. A title over one column is no column
 * above the band: the band still cuts it off.
 */
function through(gutter, line) {
  const count = (side) => {
    let above = 0;
    for (const b of side) if ((b.y0 + b.y1) / 2 < line) above++;
    return [above, side.length - above];
  };
  const [la, lb] = count(gutter.left);
  const [ra, rb] = count(gutter.right);
  const MIN = 3;
  const across = (a, b) => a >= MIN && b >= MIN;
  return (across(la, lb) && (ra >= MIN || rb >= MIN)) || (across(ra, rb) && (la >= MIN || lb >= MIN));
}

/** A heading's lines: text well above the body size, however short (a title beside its column). */
const heading = (list, body) => list.every((b) => b.item.type === undefined && b.item.size >= 1.3 * body);

/**
 * The widest gutter that only a few boxes cross (a title, a caption, a
 * table reaching over both columns): { line, left, right } or null. Found
 * from how many boxes cover each point across the frame, the fewest first:
 * a gutter under one title is a better one than a wider strip beside the
 * short last lines of one column's paragraphs.
 */
let scratch = new Int32Array(0);

function crossedGutter(list, frame, body) {
  const fw = frame.x1 - frame.x0;
  const bin = Math.max(1, fw / 2000);
  const n = Math.ceil(fw / bin) + 2;
  if (scratch.length < n + 1) scratch = new Int32Array(2 * n + 2);
  const cover = scratch;
  cover.fill(0, 0, n + 1);
  for (const b of list) {
    cover[Math.max(0, Math.floor((b.x0 - frame.x0) / bin))]++;
    cover[Math.min(n, Math.ceil((b.x1 - frame.x0) / bin))]--;
  }
  const least = Math.max(8, 0.7 * body);
  // A title, a caption: a few pieces. More would be a river of word spaces
  // down a justified column, no gutter.
  const FEW = 3;
  let any = false;
  for (let k = 0, c = 0, from = -1; k <= n; k++) {
    if (k < n) cover[k] = c += cover[k];
    const low = k > 0 && k < n && cover[k] <= FEW;
    if (low && from < 0) from = k;
    if (low || from < 0) continue;
    // a strip at the frame's edge has no text beyond it
    if (from > 1 && k < n && (k - from) * bin >= least) any = true;
    from = -1;
  }
  if (!any) return null;
  for (let few = 1; few <= FEW; few++) {
    let best = null;
    let bestWidth = 0;
    let from = -1;
    for (let k = 1; k <= n; k++) {
      const low = k < n && cover[k] <= few;
      if (low && from < 0) from = k;
      if (low || from < 0) continue;
      const width = (k - from) * bin;
      if (from > 1 && k < n && width >= least && width > bestWidth) {
        const line = frame.x0 + ((from + k) / 2) * bin;
        const left = [];
        const right = [];
        let lc = 0;
        let rc = 0;
        for (const b of list) {
          if (b.x1 <= line) {
            left.push(b);
            lc += b.chars;
          } else if (b.x0 >= line) {
            right.push(b);
            rc += b.chars;
          }
        }
        if (left.length >= 2 && right.length >= 2 && lc >= 25 && rc >= 25) {
          best = { line, left, right };
          bestWidth = width;
        }
      }
      from = -1;
    }
    if (best) return best;
  }
  return null;
}

/**
 * Where a full-width element (a table, a title, a caption) blocks the
 * gutter of the columns beside it: the line that cuts the topmost such
 * element from the columns above it, or, when it stands at the top, from
 * the columns below it. Null when the list holds no columns without those
 * elements, or when no such cut divides it.
 * Cutting at the widest band instead would slice both columns at once
 * wherever their paragraph gaps happen to line up.
 */
function spannedCut(list, frame, body) {
  const fw = frame.x1 - frame.x0;
  if (!(fw > 0) || !Number.isFinite(fw)) return null;
  const rest = [];
  // No narrow piece ends left of where another begins: no gutter to look for.
  let leftEnd = Infinity;
  let rightStart = -Infinity;
  for (const b of list) {
    if (b.x1 - b.x0 > 0.5 * fw) continue;
    rest.push(b);
    if (b.x1 < leftEnd) leftEnd = b.x1;
    if (b.x0 > rightStart) rightStart = b.x0;
  }
  if (rest.length < 4 || leftEnd >= rightStart) return null;
  const gutter = crossedGutter(rest, frame, body);
  if (!gutter) return null;
  // Columns of running text: several lines a side, and not a column of
  // short keys beside their values, nor the words of one spaced-out line.
  const column = (side) => {
    const lines = new Map();
    for (const b of side) {
      const key = Math.round(b.y1);
      const l = lines.get(key);
      if (!l) lines.set(key, { x0: b.x0, x1: b.x1 });
      else {
        if (b.x0 < l.x0) l.x0 = b.x0;
        if (b.x1 > l.x1) l.x1 = b.x1;
      }
    }
    if (lines.size < 3) return false;
    const widths = [...lines.values()].map((l) => l.x1 - l.x0).sort((a, b) => a - b);
    return widths[Math.floor(widths.length / 2)] >= 0.25 * fw;
  };
  if (!column(gutter.left) || !column(gutter.right)) return null;
  const L = gutter.line;
  let top = null;
  for (const b of list) if (b.x0 < L && b.x1 > L && (top === null || b.y0 < top.y0)) top = b;
  if (!top) return null;
  const centre = (b) => (b.y0 + b.y1) / 2;
  let line = top.y0;
  if (!list.some((b) => centre(b) < line)) {
    line = top.y1;
    if (!list.some((b) => centre(b) >= line)) return null;
  }
  return line;
}

/** The empty stretches of x between the pieces of one line, left to right. */
function lineGaps(line) {
  line.sort(byX0);
  const gaps = [];
  let right = line[0].x1;
  for (let k = 1; k < line.length; k++) {
    const b = line[k];
    if (b.x0 > right) gaps.push([right, b.x0]);
    if (b.x1 > right) right = b.x1;
  }
  return gaps;
}

/** The stretches common to two lists of stretches at least `least` wide. */
function commonGaps(a, b, least) {
  const out = [];
  for (const [a0, a1] of a) {
    for (const [b0, b1] of b) {
      const x0 = Math.max(a0, b0);
      const x1 = Math.min(a1, b1);
      if (x1 - x0 >= least) out.push([x0, x1]);
    }
  }
  return out;
}

/**
 * Rows that line up across the whole width at the foot of a list (a table,
 * found or not, under columns of text): three or more close lines that share
 * at least two empty stretches an em and a half wide (three or more aligned
 * columns), with text before and after each, that cut through the text of
 * the lines above them, and the header row over them, a line of about as
 * many cells. Columns above such rows end at them, as at a full-width
 * picture: cut by the gutter, the rows' right cells would go to the right
 * column. Returns the line above the rows, { whole } when the list holds
 * nothing but such rows (read row by row), or null. Two columns of text
 * share only their gutter, so they never pass.
 */
function rowsBelow(list, frame, body) {
  const fw = frame.x1 - frame.x0;
  // the bottom line first, without sorting: under two columns it has two pieces
  let low = null;
  for (const b of list) {
    if (b.item.type !== undefined) return null;
    if (!low || b.item.y > low.item.y) low = b;
  }
  let n = 0;
  for (const b of list) if (Math.abs(b.item.y - low.item.y) < 0.45 * Math.max(low.item.size, b.item.size)) n++;
  if (n < 3) return null;
  const boxes = list.slice();
  boxes.sort((a, b) => a.item.y - b.item.y || a.x0 - b.x0);
  const lines = [];
  for (const b of boxes) {
    const last = lines[lines.length - 1];
    if (last && Math.abs(b.item.y - last[0].item.y) < 0.45 * Math.max(last[0].item.size, b.item.size)) last.push(b);
    else lines.push([b]);
  }
  if (lines.length < 4) return null;
  // cell gaps wider than a justified line's stretched word spaces, and than a narrow gutter
  const least = 1.5 * body;
  // across the width: from near the frame's left edge to near its right
  const across = (l) => {
    let x0 = Infinity;
    let x1 = -Infinity;
    for (const b of l) {
      if (b.x0 < x0) x0 = b.x0;
      if (b.x1 > x1) x1 = b.x1;
    }
    // cells, not the lines of three columns of running text
    const narrow = l.filter((b) => b.x1 - b.x0 < 0.2 * fw).length;
    return l.length >= 3 && 2 * narrow >= l.length && x0 - frame.x0 < 0.25 * fw && frame.x1 - x1 < 0.25 * fw;
  };
  const close = (upper, lower) => lower[0].item.y - upper[0].item.y <= 2.6 * Math.max(upper[0].item.size, lower[0].item.size);
  let k = lines.length - 1;
  if (!across(lines[k])) return null;
  let gaps = lineGaps(lines[k]);
  let top = k;
  while (k > 0 && across(lines[k - 1]) && close(lines[k - 1], lines[k])) {
    const next = commonGaps(gaps, lineGaps(lines[k - 1]), least);
    if (next.length < 2) break;
    gaps = next;
    k -= 1;
    top = k;
  }
  if (lines.length - top < 3 || gaps.length < 2) return null;
  // about one piece a column: a justified line comes as a piece a word, and its word gaps meet by chance
  for (let j = top; j < lines.length; j++) if (lines[j].length > 2 * (gaps.length + 1)) return null;
  // short cells: narrow columns of running text share their gutters line by line too
  let chars = 0;
  let pieces = 0;
  for (let j = top; j < lines.length; j++) for (const b of lines[j]) {
    chars += b.chars;
    pieces += 1;
  }
  if (chars > 12 * pieces) return null;
  // the header row: a line of cells over them, not a line of running text
  const head = lines[top - 1];
  // (its cells may stand left in columns whose numbers end at the right: it reaches into the last column)
  const reaches = (l) => l[0].x0 - frame.x0 < 0.25 * fw && l.some((b) => b.x1 > gaps[gaps.length - 1][0]);
  if (top > 0 && head.length >= 2 && reaches(head) && close(head, lines[top]) && head.length <= 2 * (gaps.length + 1) && head.every((b) => b.x1 - b.x0 < 0.45 * fw)) top -= 1;
  // nothing but rows: a table, read row by row rather than column by column
  if (top === 0) return { whole: true };
  // The rows' cell gaps cut through the text of the lines above them: columns
  // of running text share their gutters with such lines, and go on as columns.
  const over = lines.slice(Math.max(0, top - 5), top);
  const crossed = gaps.some(([g0, g1]) => {
    const mid = (g0 + g1) / 2;
    return 2 * over.filter((l) => l.some((b) => b.x0 < mid && b.x1 > mid)).length > over.length;
  });
  if (!crossed) return null;
  let above = -Infinity;
  for (const b of lines[top - 1]) if (b.y1 > above) above = b.y1;
  let below = Infinity;
  for (const b of lines[top]) if (b.y0 < below) below = b.y0;
  return { line: (Math.max(above, Math.min(below, above)) + below) / 2, rows: lines.length - top };
}

/**
 * The line under a line or two set centred on the frame above the tops of
 * all the columns below it (a masthead's issue line), or null. Above three
 * columns such a line stands over the middle one, clear of both gutters,
 * and would be read as that column's head, after the first column.
 */
function centredHead(list, frame) {
  const sorted = list.slice().sort(byY0);
  let bottom = sorted[0].y1;
  let k = 1;
  while (k < sorted.length && sorted[k].y0 < bottom) {
    if (sorted[k].y1 > bottom) bottom = sorted[k].y1;
    k++;
  }
  if (k >= sorted.length || k > 2) return null;
  let x0 = Infinity;
  let x1 = -Infinity;
  for (let j = 0; j < k; j++) {
    const b = sorted[j];
    if (b.item.type !== undefined) return null;
    if (b.x0 < x0) x0 = b.x0;
    if (b.x1 > x1) x1 = b.x1;
  }
  const fw = frame.x1 - frame.x0;
  if (Math.abs((x0 + x1) / 2 - (frame.x0 + frame.x1) / 2) > 0.04 * fw || x0 - frame.x0 < 0.1 * fw) return null;
  return (bottom + sorted[k].y0) / 2;
}

function splitAt(list, line) {
  const upper = [];
  const lower = [];
  for (const b of list) ((b.y0 + b.y1) / 2 < line ? upper : lower).push(b);
  return [upper, lower];
}

// A clear band across a region at least this many body sizes high parts it
// before any columns, unless a gutter runs on through it.
const WIDE_BAND = 1.5;
// With neither columns nor a cut under a spanning line, a band this many
// body sizes high still parts a region.
const NARROW_BAND = 0.3;

/**
 * The page's regions in reading order.
 * @param {object[]} segs the page's Segments
 * @param {object[]} tables the page's TableBlocks
 * @param {number} body body text size in points
 * @param {boolean} [inShade] the segments are those of one shaded box, laid out inside it
 * @returns {LayoutLeaf[]}
 */
export function layout(segs, tables, body, inShade = false) {
  const boxes = boxesOf(segs, tables, body, inShade);
  if (!boxes.length) return [];
  let fx0 = Infinity;
  let fx1 = -Infinity;
  for (const b of boxes) {
    if (b.x0 < fx0) fx0 = b.x0;
    if (b.x1 > fx1) fx1 = b.x1;
  }
  const leaves = [];
  let count = layoutGroups;
  const newGroup = () => (count += 1);
  // An explicit stack instead of recursion: a page of many widely spaced
  // lines nests as deep as it has lines. Pushing the later part first keeps
  // the depth-first order: upper before lower, left before right.
  const stack = [{ list: boxes, frame: { x0: fx0, x1: fx1 } }];
  while (stack.length) {
    const { list, frame, rows } = stack.pop();
    const parts = list.length < 2 || rows ? null : cutOf(list, frame, body, newGroup);
    if (parts) stack.push(...parts);
    else leaves.push({ list, frame });
  }
  layoutGroups = count;
  numberSides(leaves);
  return leaves.some((l) => l.list.some((b) => b.item.type === 'shade')) ? unfoldShades(leaves) : leaves;
}

/** The boxes of the cut: each segment, each shaded box's text as one, each table. */
function boxesOf(segs, tables, body, inShade) {
  const boxes = [];
  const shaded = new Map();
  for (const s of segs || []) {
    if (!s.shade || inShade) {
      boxes.push(boxOfSegment(s));
      continue;
    }
    if (!shaded.has(s.shade)) shaded.set(s.shade, []);
    shaded.get(s.shade).push(s);
  }
  for (const [shade, list] of shaded) boxes.push(boxOfShade(shade, list, body));
  for (const t of tables || []) boxes.push(boxOfTable(t));
  return boxes;
}

/**
 * One cut of a region: its parts, the later one first as the stack wants
 * them, or null when the region is a leaf. newGroup numbers a new column group.
 */
function cutOf(list, frame, body, newGroup) {
  const band = widestBand(list);
  let gutter = null;
  if (band.width > 0 && band.width >= WIDE_BAND * body) {
    gutter = bestGutter(list, body);
    if (!gutter || !through(gutter, band.line)) return apart(list, band.line, frame);
  }
  if (!gutter) gutter = bestGutter(list, body) || nearGutter(list, body);
  const spanned = gutter ? null : spannedCut(list, frame, body);
  // Rows across the width under the columns end them; read as one region, row by row.
  const foot = gutter || spanned !== null ? rowsBelow(list, frame, body) : null;
  if (foot && foot.whole) return null;
  if (foot) {
    const [upper, lower] = splitAt(list, foot.line);
    if (upper.length && lower.length) return [{ list: lower, frame, rows: true }, { list: upper, frame }];
  }
  const head = gutter ? centredHead(list, frame) : null;
  if (head !== null) return apart(list, head, frame);
  if (gutter) {
    let grp = frame.grp;
    if (grp === undefined) grp = newGroup();
    return [
      { list: gutter.right, frame: { x0: gutter.line, x1: frame.x1, grp } },
      { list: gutter.left, frame: { x0: frame.x0, x1: gutter.line, grp } },
    ];
  }
  if (spanned !== null) return apart(list, spanned, frame);
  if (band.width > 0 && band.width >= NARROW_BAND * body) return apart(list, band.line, frame);
  return null;
}

/** A region cut across at a height: the lower part, then the upper. */
function apart(list, line, frame) {
  const [upper, lower] = splitAt(list, line);
  return [{ list: lower, frame }, { list: upper, frame }];
}

/** Each column of a group learns its side, counted from the left, and how many the group has. */
function numberSides(leaves) {
  const lefts = new Map();
  for (const { frame } of leaves) {
    if (frame.grp === undefined) continue;
    if (!lefts.has(frame.grp)) lefts.set(frame.grp, new Set());
    lefts.get(frame.grp).add(frame.x0);
  }
  const scales = new Map();
  for (const [grp, set] of lefts) scales.set(grp, [...set].sort((a, b) => a - b));
  for (const { frame } of leaves) {
    if (frame.grp === undefined) continue;
    const scale = scales.get(frame.grp);
    frame.side = scale.indexOf(frame.x0);
    frame.sides = scale.length;
  }
}

/**
 * The text of one shaded box as one box of the cut: its own regions, laid
 * out inside it. Its drawn edges bound it, so a gutter beside it may be
 * narrow; each of its pieces counts in the column test.
 */
function boxOfShade(shade, list, body) {
  const leaves = layout(list, [], body, true);
  let y0 = shade.y0;
  let y1 = shade.y1;
  let chars = 0;
  for (const s of list) {
    if (s.y - s.size < y0) y0 = s.y - s.size;
    if (s.y + 0.3 * s.size > y1) y1 = s.y + 0.3 * s.size;
    chars += s.text.trim().length;
  }
  return { x0: shade.x0, x1: shade.x1, y0, y1, chars, item: { type: 'shade', leaves, n: list.length } };
}

/**
 * The leaves with each shaded box's own regions in its place: the lines of
 * its leaf above the box's top, the box's regions, then the rest. The box's
 * regions keep the column group of the leaf they stand in.
 */
function unfoldShades(leaves) {
  const out = [];
  for (const leaf of leaves) {
    if (!leaf.list.some((b) => b.item.type === 'shade')) {
      out.push(leaf);
      continue;
    }
    // Lines that wrap beside the box (it shares their region: text above or
    // below reaches across its side) get the edge they would have without it,
    // so that they read as lines of their paragraphs, not as short ones.
    for (const sb of leaf.list) {
      if (sb.item.type !== 'shade') continue;
      for (const b of leaf.list) {
        if (b.item.type !== undefined || b.y1 <= sb.y0 || b.y0 >= sb.y1) continue;
        // as near as a line stops short of its column's edge and still goes on
        const size = b.item.size;
        if (b.x1 <= sb.x0 + 1 && sb.x0 - b.x1 < Math.max(3 * size, 0.2 * (sb.x0 - leaf.frame.x0))) b.wrapX1 = sb.x1;
        else if (b.x0 >= sb.x1 - 1 && b.x0 - sb.x1 < Math.max(3 * size, 0.2 * (leaf.frame.x1 - sb.x1))) b.wrapX0 = sb.x0;
      }
    }
    let cur = [];
    for (const b of leaf.list.slice().sort((p, q) => p.y0 - q.y0 || p.x0 - q.x0)) {
      if (b.item.type !== 'shade') {
        cur.push(b);
        continue;
      }
      if (cur.length) out.push({ list: cur, frame: leaf.frame });
      cur = [];
      for (const sub of b.item.leaves) {
        if (sub.frame.grp === undefined) groupFields(sub.frame, leaf.frame);
        out.push(sub);
      }
    }
    if (cur.length) out.push({ list: cur, frame: leaf.frame });
  }
  return out;
}

function groupFields(target, frame) {
  if (frame.grp !== undefined) {
    target.grp = frame.grp;
    target.side = frame.side;
    target.sides = frame.sides;
  }
  return target;
}

/**
 * The reading sequence of the leaves: TextLines and copies of TableBlocks.
 * Sorts each leaf's list in place.
 * @param {LayoutLeaf[]} leaves
 * @returns {object[]}
 */
export function order(leaves) {
  const seq = [];
  const ordinals = new Map();
  for (const leaf of leaves) {
    const { frame } = leaf;
    if (!ordinals.has(frame)) ordinals.set(frame, ordinals.size);
    const col = ordinals.get(frame);
    leaf.list.sort((a, b) => a.y0 - b.y0 || a.x0 - b.x0);
    let line = null;
    let first = null;
    for (const box of leaf.list) {
      const it = box.item;
      if (it.type === 'table') {
        const copy = { ...it };
        if ('grp' in copy) {
          delete copy.grp;
          delete copy.side;
          delete copy.sides;
        }
        seq.push(groupFields(copy, frame));
        line = null;
        continue;
      }
      if (line && Math.abs(it.y - line.y) < 0.45 * Math.max(line.size, it.size)) {
        if (line.parts === null) {
          line.parts = [first, it];
          line.tx = it.x0;
          line.tgap = it.x0 - line.x1;
          line.t1 = line.text.length;
        } else line.parts.push(it);
        pushSeparator(line.runs, line.text, it, it.x0 - line.x1);
        for (const r of it.runs) pushRun(line.runs, r);
        if (it.x1 > line.x1) line.x1 = it.x1;
        line.text = runsText(line.runs);
        continue;
      }
      // Built field by field: one shape for every line keeps this loop fast.
      line = {
        y: it.y,
        size0: it.size0,
        x0: box.wrapX0 === undefined ? it.x0 : box.wrapX0,
        x1: box.wrapX1 === undefined ? it.x1 : box.wrapX1,
        runs: it.runs.map((r) => styledAs(r, r.text)),
        chars: it.chars,
        size: it.size,
        text: it.text,
        col,
        fx0: frame.x0,
        fx1: frame.x1,
        tx: undefined,
        tgap: 0,
        t1: 0,
        rtl: false,
        parts: null,
        ltr: it.ltrRuns === undefined ? null : it.ltrRuns,
      };
      first = it;
      groupFields(line, frame);
      seq.push(line);
    }
  }
  for (const l of seq) {
    if (l.type !== undefined) continue;
    // Pieces join in the order of their tops: a smaller marker or a raised
    // word left of the text would otherwise follow it.
    if (l.parts !== null && l.parts.some((q, k) => k > 0 && q.x0 < l.parts[k - 1].x0)) {
      l.parts.sort(byX0);
      if (!isRtl(l.text)) leftToRight(l, l.parts);
    }
    if (isRtl(l.text) && laidLeftToRight(l)) leftToRightBase(l);
    else if (isRtl(l.text)) rightToLeft(l, l.parts);
    else if (l.parts !== null && l.parts.length >= 3 && evenlySpaced(l.parts)) l.tgap = 0;
    l.parts = null;
    l.ltr = null;
  }
  return seq;
}

/**
 * True when a mostly right-to-left line holding left-to-right words too was
 * laid out left to right: it starts at its column's left edge, as in a
 * left-to-right paragraph (a right-to-left one starts at the right), and
 * either its right end is Latin or it stops well short of the right edge.
 * Called on the line as read from the right.
 */
function laidLeftToRight(l) {
  if (!mixedDirections(l.text)) return false;
  if (l.x0 - l.fx0 >= 0.5 * l.size) return false;
  // read from the right, its first letter is Latin: that reading contradicts itself
  const first = l.text.match(/\p{L}/u);
  return !hasRtl(first[0]) || l.fx1 - l.x1 > 0.15 * (l.fx1 - l.fx0);
}

/** Rebuilds such a line read from the left, each right-to-left stretch from its own right end. */
function leftToRightBase(line) {
  if (line.parts === null) {
    if (line.ltr !== null) line.runs = line.ltr.map((r) => styledAs(r, r.text));
  } else {
    const runs = [];
    let prev = null;
    for (const it of ltrOrder(line.parts, (p) => p.text)) {
      if (prev) pushSeparator(runs, runsText(runs), it, it.x0 > prev.x0 ? it.x0 - prev.x1 : prev.x0 - it.x1);
      for (const r of it.ltrRuns === undefined ? it.runs : it.ltrRuns) pushRun(runs, styledAs(r, r.text));
      prev = it;
    }
    line.runs = runs;
  }
  line.text = runsText(line.runs);
}

/**
 * True when a line's first gap is one of its word spaces: a justified line
 * stretched so wide that it comes as a piece a word. Its first word is no
 * term set off from its text, however wide that space.
 * @param {object[]} parts the line's pieces, left to right
 */
function evenlySpaced(parts) {
  const rest = [];
  for (let k = 2; k < parts.length; k++) rest.push(parts[k].x0 - parts[k - 1].x1);
  rest.sort((a, b) => a - b);
  const space = rest[rest.length >> 1];
  const first = parts[1].x0 - parts[0].x1;
  return space > 0 && first <= 1.25 * space;
}

/** Rebuilds a line from its pieces, given left to right; its baseline and size stay. */
function leftToRight(line, pieces) {
  const runs = [];
  let prev = null;
  for (const it of pieces) {
    if (prev) pushSeparator(runs, runsText(runs), it, it.x0 - prev.x1);
    for (const r of it.runs) pushRun(runs, styledAs(r, r.text));
    prev = prev && prev.x1 > it.x1 ? prev : it;
  }
  line.runs = runs;
  line.text = runsText(runs);
  line.x0 = pieces[0].x0;
  line.tx = pieces[1].x0;
  line.tgap = pieces[1].x0 - pieces[0].x1;
  line.t1 = pieces[0].text.length;
}

/**
 * What goes between two pieces of one line: a tab across a wide gap, else
 * a space where neither side has one already (justified lines come as one
 * piece per word, each ending in the reported space) and the script uses
 * spaces at all.
 */
function pushSeparator(runs, before, it, gap) {
  if (gap > 2.5 * it.size) pushRun(runs, { ...it.runs[0], text: '\t' });
  else if (!/\s$/.test(before) && !/^\s/.test(it.text) && !tightJoin(before, it.text)) pushRun(runs, { ...it.runs[0], text: ' ' });
}

/** Rebuilds a right-to-left line from its pieces, read from the right. */
function rightToLeft(line, pieces) {
  line.rtl = true;
  if (pieces === null) return;
  const runs = [];
  let prev = null;
  for (const it of rtlOrder(pieces, (p) => p.text)) {
    if (prev && !closing(it.text)) {
      const gap = it.x0 > prev.x0 ? it.x0 - prev.x1 : prev.x0 - it.x1;
      pushSeparator(runs, runsText(runs), it, gap);
    }
    for (const r of it.runs) pushRun(runs, { ...r });
    prev = it;
  }
  line.runs = runs;
  line.text = runsText(runs);
}

/**
 * The page's text and tables in reading order, its footnotes last.
 * @param {object[]} segs remaining Segments, by baseline then left edge
 * @param {object[]} tables TableBlocks
 * @param {number} body
 * @param {object[]} [notes] the footnotes' Segments, read after everything else in regions of their own
 * @returns {object[]}
 */
export function readingOrder(segs, tables, body, notes) {
  const leaves = layout(segs, tables, body);
  return order(notes && notes.length ? leaves.concat(layout(notes, [], body)) : leaves);
}

/**
 * One list of Segments per column frame, frames in reading order, each list
 * by baseline then left edge.
 * @param {object[]} segs
 * @param {number} body
 * @returns {object[][]}
 */
export function columns(segs, body) {
  const groups = new Map();
  for (const leaf of layout(segs, [], body)) {
    if (!groups.has(leaf.frame)) groups.set(leaf.frame, []);
    const list = groups.get(leaf.frame);
    for (const b of leaf.list) list.push(b.item);
  }
  return [...groups.values()].map((list) => list.sort((a, b) => a.y - b.y || a.x0 - b.x0));
}

const isLine = (e) => e.type === undefined;
const topOf = (e) => (isLine(e) ? e.y - e.size : e.y0);
const rightOf = (e) => (e.type === 'img' ? e.x0 + e.w : e.x1);

/**
 * The first line of the paragraph that holds line `at`, by the signs that
 * end a paragraph: a short line, a wider gap, another size, another column,
 * a list marker. Text wraps around a floating picture from the middle of its
 * paragraph; the picture goes before the paragraph, which stays whole.
 * @param {object[]} seq the reading sequence
 * @param {number} at the index of a TextLine
 */
function paragraphStart(seq, at) {
  const line = seq[at];
  let right = -Infinity;
  let left = Infinity;
  for (const e of seq) {
    if (!isLine(e) || e.col !== line.col) continue;
    if (e.x1 > right) right = e.x1;
    if (e.x0 < left) left = e.x0;
  }
  const width = Math.max(1, right - left);
  while (at > 0) {
    const cur = seq[at];
    const prev = seq[at - 1];
    if (!isLine(prev) || prev.col !== cur.col || listStart(cur.text.trim())) break;
    const gap = cur.y - prev.y;
    if (gap <= 0 || gap > 1.75 * Math.max(cur.size, prev.size)) break;
    if (Math.abs(cur.size - prev.size) > 0.12 * prev.size) break;
    if (right - prev.x1 > 0.2 * width) break;
    at--;
  }
  return at;
}

/**
 * Lines that wrap beside a floating picture get the edge they would have
 * without it (the picture's outer edge), so that the narrower lines read as
 * lines of their paragraph, not as an indented new one or short last lines.
 */
function unwrap(seq, p, cx) {
  const pr = p.x0 + p.w;
  const frame = (e) => isLine(e) && e.fx0 <= cx && cx <= e.fx1;
  // Text wraps when lines just above or below the picture reach across its
  // side; a column that only stands beside it keeps its edges.
  const across = seq.some((e) => frame(e) && e.y - e.size < p.y0 + p.h + 3 * e.size && e.y > p.y0 - 3 * e.size &&
    !(e.y > p.y0 && e.y - e.size < p.y0 + p.h) && (p.float === 'left' ? e.x0 < pr - 2 : e.x1 > p.x0 + 2));
  if (!across) return;
  for (const e of seq) {
    if (!frame(e) || !(e.y > p.y0 && e.y - e.size < p.y0 + p.h)) continue;
    if (p.float === 'left' && e.x0 >= pr - 2 && e.x0 - pr < 3 * e.size) e.x0 = p.x0;
    else if (p.float === 'right' && e.x1 <= p.x0 + 2 && p.x0 - e.x1 < 3 * e.size) e.x1 = pr;
  }
}

/**
 * Inserts every picture into the reading sequence beside or before the text
 * it belongs to. Reads x0, y0, w, h and float; may set the group fields and
 * clear float. A floating picture goes before the paragraph it floats in,
 * and the lines wrapping beside it get its outer edge as theirs.
 * @param {object[]} seq the reading sequence (changed in place)
 * @param {object[]} pics PictureBlocks
 * @returns {object[]} seq
 */
export function placePictures(seq, pics) {
  const sorted = (pics || []).slice().sort(byY0);
  for (const p of sorted) {
    const cx = p.x0 + p.w / 2;
    const pr = p.x0 + p.w;
    const below = (e) => topOf(e) > p.y0 - 1;
    const sideways = (e) => e.x0 < pr && rightOf(e) > p.x0;
    let at = seq.findIndex(
      (e) =>
        isLine(e) &&
        below(e) &&
        topOf(e) < p.y0 + 0.5 * p.h &&
        (p.float ? e.fx0 <= cx && cx <= e.fx1 : sideways(e)),
    );
    const level = at >= 0;
    if (at < 0) at = seq.findIndex((e) => below(e) && sideways(e));
    if (at < 0) at = seq.findIndex(below);
    const near = at >= 0 ? seq[at] : seq[seq.length - 1];
    if (near && isLine(near)) {
      delete p.grp;
      delete p.side;
      delete p.sides;
      if (near.grp !== undefined) {
        p.grp = near.grp;
        p.side = near.side;
        p.sides = near.sides;
      }
      if (p.float && p.w > 0.5 * (near.fx1 - near.fx0)) delete p.float;
    }
    if (p.float && level) {
      // unwrapped first: lines beside a right-hand picture end short
      unwrap(seq, p, cx);
      at = paragraphStart(seq, at);
    }
    if (at >= 0) seq.splice(at, 0, p);
    else seq.push(p);
  }
  return seq;
}
