// What looks like a table and is none: the evidence, as an ordered list of named
// rules. Each rule looks at one candidate at one stage of the unruled finder:
//   "block"  close lines with their columns found, before any row is read
//   "rows"   the same lines read into rows
//   "table"  a finished unruled table, before the page keeps it
//   "edge"   a table's first or last row on a page whose running header went
// The first rule of a stage that holds refuses the candidate and says so
// (`refusedBy`); `prose` tells the finder that the lines are running text, so
// that it goes on after them rather than trying again one line down.

import { runsText } from './text.js';
import { isBlank } from './unicode.js';
import { NUMERIC, breakKept, mostAligned, labelled } from './tables-cells.js';
import { listStart } from './paragraphs.js';

/**
 * @typedef {object} LookalikeRule
 * @property {string} name
 * @property {'block'|'rows'|'table'|'edge'} stage
 * @property {boolean} prose the candidate's lines are running text
 * @property {(c: object) => boolean} test true when the candidate is no table
 */

/** @typedef {{refusedBy: string, prose: boolean}} Refusal */

const textOf = (segs) => segs.map((s) => s.text.trim()).join(' ');
const cellText = (cell) => cell.map((r) => r.text).join('');
const letterShare = (t) => (t.match(LETTERS) || []).length;

const WORDISH = /[\p{L}\p{N}]{2}/u;
const LETTERS = /\p{L}/gu;
// typewriter faces; a till receipt is set in one too
const MONO = /mono|courier|typewriter|cmtt|consol|menlo|inconsolata|fixedsys|source ?code/i;
const LEADER = /(?:\.\s?){4,}|\u2026{2,}|(?:\u00B7\s?){4,}/;
const PAGE_NO = /^\d{1,4}$/;
const EQ_NO = /^\(\s*(\d{1,3}(?:[.\-]\d{1,3})*)\s*([a-z]?)\s*\)$/;
const INDEX_ENTRY = /^\D.*,\s*\d{1,4}(?:\s*[-\u2013]\s*\d{1,4})?(?:\s*,\s*\d{1,4}(?:\s*[-\u2013]\s*\d{1,4})?)*$/;
const INDEX_LETTER = /^\p{Lu}$/u;
/** A cell's text that a sentence goes on from: it ends in a letter, a comma or a hyphen. */
const RUNS_ON = /[\p{L},\-\u00AD]$/u;

// ------------------------------------------------------------------ block stage

/** Fewest lines with text in two columns or more. */
export const MIN_COLUMN_LINES = 3;

/** Long pieces in few columns: two columns over 3 lines with a mean over 15 characters, or at most 3 over 5 lines and 22. */
export const PROSE_TWO_COLUMNS = { lines: 3, mean: 15 };
export const PROSE_FEW_COLUMNS = { cols: 3, lines: 5, mean: 22 };

/** Whether cells this long on average, in so few columns over so many lines, are the lines of running text. */
export const proseCells = (ncols, nlines, mean) => (ncols === 2 && nlines >= PROSE_TWO_COLUMNS.lines && mean > PROSE_TWO_COLUMNS.mean)
  || (ncols <= PROSE_FEW_COLUMNS.cols && nlines >= PROSE_FEW_COLUMNS.lines && mean > PROSE_FEW_COLUMNS.mean);

/** A label of a labelled line: at most this many characters and words. */
export const LABEL_CHARS = 12;
export const LABEL_WORDS = 2;
export const LABEL_LINES = 3;
/** Most lines a labelled list's meanings wrap onto, as a share of its labels: a term list's descriptions run on for lines. */
export const LABEL_WRAPS = 0.1;

/**
 * Whether every line of a block starts with a short label in the first
 * column (a code or a key of a word or two) and goes on in another, or goes
 * on with the meaning of the line above: the list of codes and their
 * meanings that a tab sets in two columns. Two page columns of running text
 * have long lines in both.
 */
export function labelLines(block, colOf) {
  if (block.length < LABEL_LINES) return false;
  // A meaning too long for its line wraps onto a line that leaves the first column
  // empty, now and then: a list of terms whose descriptions run on is no table.
  let labels = 0, wraps = 0;
  for (const l of block) {
    const first = l.segs.filter((s) => colOf(s) === 0);
    if (!first.length && labels > 0 && l.segs.length) { wraps++; continue; }
    if (!first.length || first.length === l.segs.length) return false;
    const t = textOf(first);
    // a sign is a code too (".", "%"); a column of list markers is a list, which the table rules tell
    if (!(t.length <= LABEL_CHARS && t.split(/\s+/).length <= LABEL_WORDS && /\S/.test(t))) return false;
    labels++;
  }
  return labels >= LABEL_LINES && wraps <= LABEL_WRAPS * labels;
}

/** Least share of the lines that run to leader dots in a contents list. */
export const LEADER_SHARE = 0.5;
/** Fewest page numbers of a contents list. */
export const CONTENTS_NUMBERS = 3;
/** Fewest index entries of a column of them, and their share with the letters between them. */
export const INDEX_ENTRIES = 3;
export const INDEX_SHARE = 0.6;
export const INDEX_COLUMNS = 2;
/** Fewest columns of numbers beside typewriter words that make a receipt. */
export const RECEIPT_NUMBER_COLUMNS = 2;
export const NUMBER_COLUMN_LINES = 3;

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
 * How many columns after the first hold numbers on at least three lines and
 * on nearly all lines that hold anything there but the first (a header).
 */
function numberColumns(grid, n) {
  let count = 0;
  for (let k = 1; k < n; k++) {
    const list = grid.map((row) => textOf(row[k])).filter((t) => t);
    const nums = list.filter((t) => NUMERIC.test(t)).length;
    if (nums >= NUMBER_COLUMN_LINES && nums >= list.length - 1) count++;
  }
  return count;
}

/** A full line of justified text: at either edge within this share of its size (at least a point). */
export const JUSTIFIED_EDGE = 0.2;
/** Word gaps of a justified line: each within this share of the size, or of their mean, of the mean. */
export const JUSTIFIED_GAP_SIZE = 0.15;
export const JUSTIFIED_GAP_MEAN = 0.2;
/** Fewest full lines, and their least share, of justified text. */
export const JUSTIFIED_LINES = 3;
export const JUSTIFIED_SHARE = 0.5;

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
    if (letterShare(text) < 0.5 * text.replace(/\s/g, '').length) continue;
    const tol = Math.max(1, JUSTIFIED_EDGE * size);
    if (segs[0].x0 > start + tol || segs[segs.length - 1].x1 < end - tol) continue;
    if (segs.length === 1) {
      if (/\S\s+\S/.test(text)) full++;
      continue;
    }
    if (segs.length === 2) {
      // A label and its value, unless the value is a word pushed to the right edge.
      const v = segs[1].text.trim();
      if (!NUMERIC.test(v) && letterShare(v) >= 0.5 * v.length) {
        full++;
        seconds.push({ x0: segs[1].x0, x1: segs[1].x1, last: true });
      }
      continue;
    }
    const gaps = [];
    for (let k = 1; k < segs.length; k++) gaps.push(segs[k].x0 - segs[k - 1].x1);
    const mean = gaps.reduce((a, g) => a + g, 0) / gaps.length;
    if (gaps.every((g) => Math.abs(g - mean) <= Math.max(JUSTIFIED_GAP_SIZE * size, JUSTIFIED_GAP_MEAN * mean))) {
      full++;
      seconds.push({ x0: segs[1].x0, x1: segs[1].x1, last: segs.length === 2 });
    }
  }
  // Cells start (or, flush right, end) where the cells above do; stretched words fall
  // where their line puts them, a few at one place by chance.
  // (A line's last piece ends at the column's edge in justified text too.)
  if (mostAligned(seconds.map((s) => s.x0)) > JUSTIFIED_SHARE * seconds.length) return false;
  if (mostAligned(seconds.filter((s) => !s.last).map((s) => s.x1)) > JUSTIFIED_SHARE * seconds.length) return false;
  return full >= JUSTIFIED_LINES && full >= JUSTIFIED_SHARE * counted;
}

/** Running columns: long pieces over this many lines at least, with a mean over this many characters. */
export const RUNNING_LINES = 3;
export const RUNNING_MEAN = 15;
/** A running line ends within this much of its column's edge. */
export const RUNNING_EDGE = 0.5;

/**
 * Columns of running text side by side: every line holds text in every column,
 * and in each column every line but the last is full, the next line's first word
 * not fitting after it. Rows of a table start with a cell's first line, which
 * leaves the last line of the cell above short.
 */
function runningColumns({ block, cols, colOf }) {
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
      if (breakKept(grid[li][k].x1, { str: next.text, w: next.x1 - next.x0, size: next.size }, cols[k].end + RUNNING_EDGE)) return false;
    }
  }
  return true;
}

/** The texts of column k's lines, empty ones left out. */
const columnTexts = (c, k) => c.grid.map((row) => textOf(row[k])).filter((t) => t);

const typewriter = (c) => c.block.every((l) => l.segs.every((s) => s.runs.every((r) => isBlank(r.text) || MONO.test(r.family || ''))));

/** Least share of a code list's meanings that are phrases of words. */
export const MEANING_PHRASES = 0.5;

/**
 * Codes and their meanings at one tab stop: labelled lines in two columns, most
 * meanings phrases of words. Columns that spaces set out in typewriter output
 * hold one token a cell, as a space would part them.
 */
function codeList(c) {
  if (!c.labels || c.cols.length !== 2) return false;
  const meanings = columnTexts(c, 1);
  return meanings.filter((t) => /\p{L}\s+\p{L}/u.test(t)).length >= MEANING_PHRASES * meanings.length;
}

const leaderLines = (c) => c.block.filter((l) => l.segs.some((s) => LEADER.test(s.text))).length;

/** Page numbers that never go down, beside entries some of which run to them by leader dots. */
function contentsNumbers(c) {
  const n = c.cols.length;
  const last = columnTexts(c, n - 1);
  const leftText = c.grid.filter((row) => row[n - 1].length && row.slice(0, n - 1).some((x) => x.length)).length;
  if (!(leaderLines(c) && last.length >= CONTENTS_NUMBERS && leftText === last.length && last.every((t) => PAGE_NO.test(t)))) return false;
  const nums = last.map(Number);
  return nums.every((v, k) => k === 0 || v >= nums[k - 1]);
}

/** Numbers in parentheses that go up, at the right or (numbered on the left) the left. */
function equations(c) {
  for (const list of [columnTexts(c, c.cols.length - 1), columnTexts(c, 0)]) {
    const eq = list.length >= 2 && equationNumbers(list);
    if (eq && eq.every((v, k) => k === 0 || before(eq[k - 1], v))) return true;
  }
  return false;
}

/** Columns of index entries: a term, then its pages. */
function indexColumns(c) {
  let found = 0;
  for (let k = 0; k < c.cols.length; k++) {
    const list = columnTexts(c, k);
    const entries = list.filter((t) => INDEX_ENTRY.test(t)).length;
    if (entries >= INDEX_ENTRIES && entries + list.filter((t) => INDEX_LETTER.test(t)).length >= INDEX_SHARE * list.length) found++;
  }
  return found >= INDEX_COLUMNS;
}

// ------------------------------------------------------------------- rows stage

/** A column is real when it holds cells on this many rows at least. */
export const COLUMN_ROWS = 2;
/** A cell reaches its column's edge within this share of the size (at least 1.5 points). */
export const CELL_EDGE = 0.25;
/** Share of the cell pairs one under the other that carry a sentence on, in running text. */
export const CARRIED_DOWN = 0.4;
/** Share of the rows whose last cell carries a sentence on into the next row's first. */
export const CARRIED_ACROSS = 0.5;

/** A column with a cell on one row only: a word gap that lines up by chance. */
function loneCellColumn({ boxes, cols }) {
  for (let k = 1; k < cols.length; k++) {
    let n = 0;
    for (const row of boxes) if (row[k]) n++;
    if (n < COLUMN_ROWS) return true;
  }
  return false;
}

/**
 * Cells one under the other that carry a sentence on (the upper one full to
 * its column's edge, an edge where two cells or more end, of several words or
 * hyphenated, ending in a letter or a comma, the lower one going on in lower
 * case) on two in five of such pairs or more. Rows of a table start afresh in
 * every column.
 */
function carriedDown({ rows, boxes, cols, size }) {
  let pairs = 0, carried = 0;
  const tol = Math.max(1.5, CELL_EDGE * size);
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
  return carried > 0 && carried >= CARRIED_DOWN * pairs;
}

/**
 * Rows whose last cell, words at the table's right edge, goes on in lower
 * case in the next row's first cell on half the rows or more: the lines of
 * one column of running text, cut at its word gaps.
 */
function carriedAcross({ rows, boxes, cols, size }) {
  const tol = Math.max(1.5, CELL_EDGE * size);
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
  return rowCarried > 0 && rowCarried >= CARRIED_ACROSS * rowPairs;
}

// ------------------------------------------------------------------ table stage

/**
 * The prose test of the finder, applied to a found table's cells. Justified
 * columns widen their word spaces past the split gap, so their pieces are
 * single words and pass the finder's own test on piece lengths; whole cells
 * of running text show what they are.
 */
function proseCellsOfTable({ table: t }) {
  let chars = 0, cells = 0;
  for (const row of t.rows) {
    for (const cell of row) {
      const text = cellText(cell).trim();
      if (!text) continue;
      chars += text.length;
      cells++;
    }
  }
  return proseCells(t.cols.length, t.rows.length, cells ? chars / cells : 0);
}

const isMarker = (text) => /^\S+$/.test(text) && listStart(text + ' x');

/**
 * A table whose first column holds nothing but list markers is a list: word
 * processors put a tab after the marker, which leaves a gutter down the whole list.
 */
const listMarkers = ({ table: t }) => t.rows.every((row) => isMarker(cellText(row[0]).trim()));

// ------------------------------------------------------------------- edge stage

/** A repeated edge row goes only in print smaller than this share of the row beside it. */
export const EDGE_ROW_SMALLER = 0.9;

const foldedText = (text) => text.trim().replace(/\s+/g, ' ').replace(/\p{Nd}+/gu, '#').toLowerCase();

/** Every cell of the row with text is a header or footer that went elsewhere. */
function goneRow({ row, gone }) {
  let any = false;
  for (const cell of row) {
    const text = cellText(cell);
    if (!/\S/.test(text)) continue;
    if (!gone.has(foldedText(text))) return false;
    any = true;
  }
  return any;
}

const rowSize = (row) => {
  let most = 0;
  for (const cell of row) for (const r of cell) if (/\S/.test(r.text) && r.size > most) most = r.size;
  return most;
};

/**
 * A row in print smaller than the row beside it that stands at that edge on
 * many pages. By repetition only in smaller print: a table's own header row,
 * repeated on every page, is mostly set as its rows are. One set smaller
 * (a report's small bold header) also heads the table where it starts clear
 * of the page's edge, as no running header does: there it stays.
 */
const runningRow = ({ row, beside, repeated, heads }) => rowSize(row) < EDGE_ROW_SMALLER * rowSize(beside) && repeated(row) && !(heads && heads(row));

// ------------------------------------------------------------------------ rules

/** @type {LookalikeRule[]} in the order they are tried */
export const RULES = [
  { name: 'few-column-lines', stage: 'block', prose: false, test: (c) => c.multi < MIN_COLUMN_LINES },
  { name: 'few-words', stage: 'block', prose: false, test: (c) => c.wordy < c.block.length },
  { name: 'long-cells', stage: 'block', prose: true, test: (c) => !c.labels && proseCells(c.cols.length, c.block.length, c.mean) },
  // (but for codes and their meanings at one tab stop)
  { name: 'typewriter', stage: 'block', prose: true, test: (c) => typewriter(c) && numberColumns(c.grid, c.cols.length) < RECEIPT_NUMBER_COLUMNS && !codeList(c) },
  { name: 'leader-dots', stage: 'block', prose: true, test: (c) => leaderLines(c) >= LEADER_SHARE * c.block.length },
  { name: 'contents-page-numbers', stage: 'block', prose: true, test: contentsNumbers },
  { name: 'equation-numbers', stage: 'block', prose: true, test: equations },
  { name: 'index-entries', stage: 'block', prose: true, test: indexColumns },
  // justified text across the whole block (a narrow column split at its word gaps)
  { name: 'justified-block', stage: 'block', prose: true, test: (c) => justified(c.block.map((l) => ({ segs: l.segs, size: l.size })), c.cols[0].start, c.cols[c.cols.length - 1].end) },
  // or in every column (page columns whose word gaps split them further)
  { name: 'justified-columns', stage: 'block', prose: true, test: (c) => c.cols.every((col, k) => justified(c.grid.map((row, li) => ({ segs: row[k], size: c.block[li].size })), col.start, col.end)) },
  { name: 'running-columns', stage: 'block', prose: true, test: (c) => c.block.length >= RUNNING_LINES && c.mean > RUNNING_MEAN && runningColumns(c) },
  // every line but one went on with the first row: one cell of running text per column is no data table
  { name: 'one-row', stage: 'rows', prose: false, test: (c) => c.rows.length < 2 },
  { name: 'lone-cell-column', stage: 'rows', prose: false, test: loneCellColumn },
  { name: 'sentence-carried-down', stage: 'rows', prose: false, test: carriedDown },
  { name: 'sentence-carried-across', stage: 'rows', prose: false, test: carriedAcross },
  { name: 'prose-cells', stage: 'table', prose: false, test: (c) => !c.labelled && proseCellsOfTable(c) },
  { name: 'list-markers', stage: 'table', prose: false, test: listMarkers },
  { name: 'gone-header-row', stage: 'edge', prose: false, test: goneRow },
  { name: 'running-header-row', stage: 'edge', prose: false, test: runningRow },
];

/** How often each rule has refused a candidate since the converter loaded (or since `resetFired`). */
export const FIRED = new Map(RULES.map((r) => [r.name, 0]));

export function resetFired() {
  for (const k of FIRED.keys()) FIRED.set(k, 0);
}

/**
 * The first rule of a stage that refuses the candidate, or null when none does.
 * @param {'block'|'rows'|'table'|'edge'} stage
 * @param {object} c the candidate, as that stage's rules read it
 * @returns {Refusal|null}
 */
export function refusal(stage, c) {
  for (const r of RULES) {
    if (r.stage !== stage || !r.test(c)) continue;
    FIRED.set(r.name, FIRED.get(r.name) + 1);
    return { refusedBy: r.name, prose: r.prose };
  }
  return null;
}

/** The refusal of a found unruled table by the table rules; null when it stays. */
export const tableRefusal = (t) => refusal('table', { table: t, labelled: labelled(t) });

/**
 * Whether a table's first or last row is none of its rows (a running header
 * or footer, taken in before that went), by the edge rules.
 * @param {object[]} row the row's cells
 * @param {object[]} beside the row next to it in the table
 * @param {Set<string>} gone the texts of the headers and footers that went, folded
 * @param {(row: object[]) => boolean} repeated the row stands at that edge on many pages
 * @param {(row: object[]) => boolean} [heads] the row is the first (or last) row of a
 *   table elsewhere that stands clear of its page's edge
 */
export const edgeRefusal = (row, beside, gone, repeated, heads) => refusal('edge', { row, beside, gone, repeated, heads });

/**
 * A block of close lines as the block rules read it: its lines, columns, the
 * column of a piece, the counts of `columnCounts`, whether its lines are
 * labelled, and (when first asked for) each line's pieces by column.
 */
export function blockCandidate(block, cols, colOf, counts, labels) {
  let grid = null;
  return {
    block, cols, colOf, labels, ...counts,
    get grid() {
      if (!grid) {
        grid = block.map((l) => {
          const byCol = cols.map(() => []);
          for (const s of l.segs) byCol[colOf(s)].push(s);
          return byCol;
        });
      }
      return grid;
    },
  };
}

/** Lines with text in two columns or more, pieces with a word, and the mean length of a piece. */
export function columnCounts(block, cols, colOf) {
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
  const mean = total.reduce((a, c) => a + c, 0) / Math.max(1, nseg.reduce((a, n) => a + n, 0));
  return { multi, wordy, mean };
}
