// The last step of a page's analysis: the reading sequence becomes blocks.
// Lines join into paragraphs (mending words hyphenated at a line end and
// keeping the breaks of ragged text), and each paragraph gets its kind,
// its alignment within its own column and its line pitch.

import { pushRun, runsText } from './text.js';

/** A bulleted line: the marker character, then white space. Captures the marker. */
export const BULLET = /^\s*([\u2022\u25CF\u25CB\u25E6\u25AA\u25AB\u25A0\u25A1\u2023\u2043\u2219\u00B7\u002D\u2013\u2014\u002A\u27A2\u25BA\u25B6\u2713\u2714])\s/;

/** A numbered line: 1. 12) (3) a) (b) C. iv. IV), then white space. */
export const NUMBERED = /^\s*(?:\(?[0-9]{1,3}[.)]|\(?[a-zA-Z][.)]|[ivxlcIVXLC]{1,5}[.)])\s/;

// The short-line rule sees letters of any script; the join mends Latin words only.
const ENDS_HYPHENATED = /\p{L}-$/u;
const BEGINS_LOWER = /^\p{Ll}/u;
const RUN_ENDS_HYPHENATED = /[A-Za-z\u00C0-\u00FF]-$/;
const BEGINS_LATIN_LOWER = /^[a-z\u00E0-\u00FF]/;
const ENDS_SENTENCE = /[.!?:;\u201D"]\s*$/;
const NOT_A_HEADING_END = /[.,;]$/;
// A contents entry: its page number after a tab or leader dots ends it.
const ENDS_PAGE_NUMBER = /(?:\t|(?:\.\s?){3,})\s*\d{1,4}\s*$/;

const isBlank = (s) => !/\S/.test(s);
const allBold = (line) => line.runs.every((r) => r.b || isBlank(r.text));

/** True when the trimmed text begins with a list marker. */
export function listStart(text) {
  return BULLET.test(text) || NUMBERED.test(text);
}

function columnEdges(lines) {
  const edges = new Map();
  for (const l of lines) {
    if (l.type !== undefined) continue;
    const e = edges.get(l.col);
    if (!e) edges.set(l.col, { left: l.x0, right: l.x1 });
    else {
      if (l.x0 < e.left) e.left = l.x0;
      if (l.x1 > e.right) e.right = l.x1;
    }
  }
  for (const e of edges.values()) e.width = Math.max(1, e.right - e.left);
  return edges;
}

function startParagraph(line, list) {
  const p = {
    runs: line.runs.map((r) => ({ ...r })),
    y0: line.y - line.size,
    size: line.size,
    list,
    fx0: line.fx0,
    fx1: line.fx1,
    lines: [line],
  };
  if (line.grp !== undefined) {
    p.grp = line.grp;
    p.side = line.side;
    p.sides = line.sides;
  }
  return p;
}

function joinLine(p, prev, line, text, width) {
  const framed = line.fx0 !== undefined && line.fx1 !== undefined;
  const fw = Math.max(1, framed ? line.fx1 - line.fx0 : width);
  const ragged = prev.x1 - prev.x0 < 0.6 * fw && Math.abs(prev.x1 - line.x1) > 0.08 * fw;
  const last = p.runs[p.runs.length - 1];
  if (RUN_ENDS_HYPHENATED.test(last.text) && BEGINS_LATIN_LOWER.test(text)) {
    last.text = last.text.slice(0, -1);
  } else if (ragged) {
    last.text = last.text.replace(/\s+$/, '');
    pushRun(p.runs, { ...line.runs[0], text: '\n' });
  } else if (!/\s$/.test(last.text)) {
    pushRun(p.runs, { ...line.runs[0], text: ' ' });
  }
  line.runs.forEach((r, k) => pushRun(p.runs, k === 0 ? { ...r, text: r.text.replace(/^\s+/, '') } : r));
  p.lines.push(line);
}

function kindOf(p, text, body) {
  if (p.list) return 'li';
  if (p.size >= 1.6 * body) return 'h1';
  if (p.size >= 1.3 * body) return 'h2';
  if (p.size >= 1.12 * body) return 'h3';
  if (
    p.runs.every((r) => r.b || isBlank(r.text)) &&
    p.lines.length === 1 &&
    text.length < 120 &&
    !NOT_A_HEADING_END.test(text) &&
    p.size >= 0.95 * body
  )
    return 'h4';
  return 'p';
}

function alignOf(p, text, width) {
  const fx0 = p.fx0 !== undefined ? p.fx0 : 0;
  const fx1 = p.fx1 !== undefined ? p.fx1 : width;
  const fw = Math.max(1, fx1 - fx0);
  const mid = (fx0 + fx1) / 2;
  let x0 = Infinity;
  let x1 = -Infinity;
  for (const l of p.lines) {
    if (l.x0 < x0) x0 = l.x0;
    if (l.x1 > x1) x1 = l.x1;
  }
  if (text && p.lines.every((l) => Math.abs((l.x0 + l.x1) / 2 - mid) < 0.04 * fw) && x0 > fx0 + 0.1 * fw)
    return 'center';
  if (x0 > fx0 + 0.4 * fw && x1 > fx1 - 0.06 * fw) return 'right';
  return 'left';
}

function pitchOf(p) {
  const gaps = [];
  for (let k = 1; k < p.lines.length; k++) {
    const d = p.lines[k].y - p.lines[k - 1].y;
    if (d > 0) gaps.push(d);
  }
  if (!gaps.length) return undefined;
  gaps.sort((a, b) => a - b);
  const mid = gaps[Math.floor(gaps.length / 2)];
  return mid >= 0.95 * p.size && mid <= 2.2 * p.size ? mid : undefined;
}

function finish(p, body, width) {
  const text = runsText(p.runs).trim();
  const type = kindOf(p, text, body);
  const align = alignOf(p, text, width);
  // Trim until the ends hold text: a run left empty by trimming may uncover
  // another run that begins or ends in white space.
  let runs = p.runs;
  while (runs.length && /^\s/.test(runs[0].text)) {
    runs[0].text = runs[0].text.replace(/^\s+/, '');
    runs = runs.filter((r) => r.text !== '');
  }
  while (runs.length && /\s$/.test(runs[runs.length - 1].text)) {
    runs[runs.length - 1].text = runs[runs.length - 1].text.replace(/\s+$/, '');
    runs = runs.filter((r) => r.text !== '');
  }
  const block = { type, runs: runs.filter((r) => r.text !== ''), align };
  if (type === 'li') block.ordered = !BULLET.test(text);
  const pitch = pitchOf(p);
  if (pitch !== undefined) block.pitch = pitch;
  block.size = p.size;
  block.list = p.list;
  block.y0 = p.y0;
  block.yEnd = p.lines[p.lines.length - 1].y;
  block.fx0 = p.fx0;
  block.fx1 = p.fx1;
  if (p.grp !== undefined) {
    block.grp = p.grp;
    block.side = p.side;
    block.sides = p.sides;
  }
  return block;
}

/**
 * The page's blocks from its reading sequence.
 * @param {object[]} lines TextLines, TableBlocks and PictureBlocks in reading order
 * @param {number} width page width, the right edge of a line without a frame
 * @param {number} body the document's body text size
 * @returns {object[]} Blocks
 */
export function paragraphs(lines, width, body) {
  const edges = columnEdges(lines);
  const out = [];
  let cur = null;
  let prev = null;
  let prev2 = null;
  for (const line of lines) {
    if (line.type !== undefined) {
      out.push(line);
      cur = prev = prev2 = null;
      continue;
    }
    const text = line.text.trim();
    const list = listStart(text);
    let fresh = !cur || list;
    if (!fresh) {
      const col = edges.get(prev.col);
      const gap = line.y - prev.y;
      const lead = Math.max(line.size, prev.size);
      let reach = Math.max(line.x1, prev.x1);
      if (prev2 && prev2.col === prev.col && prev2.x1 > reach) reach = prev2.x1;
      const short = Math.min(col.right, reach) - prev.x1;
      const hyphen = ENDS_HYPHENATED.test(prev.text.replace(/\s+$/, '')) && BEGINS_LOWER.test(text);
      const prevShort =
        !hyphen && (short > 0.2 * col.width || (short > 0.08 * col.width && ENDS_SENTENCE.test(prev.text)));
      fresh =
        line.col !== prev.col ||
        gap < 0 ||
        gap > 1.75 * lead ||
        Math.abs(line.size - prev.size) > 0.12 * prev.size ||
        prevShort ||
        allBold(line) !== allBold(prev) ||
        ENDS_PAGE_NUMBER.test(prev.text) ||
        (line.x0 - prev.x0 > 1.5 * line.size && short < 0.08 * col.width);
    }
    if (fresh) {
      cur = startParagraph(line, list);
      out.push(cur);
    } else {
      joinLine(cur, prev, line, text, width);
    }
    prev2 = prev;
    prev = line;
  }
  const blocks = [];
  for (const e of out) {
    if (e.lines === undefined || e.type !== undefined) {
      blocks.push(e);
      continue;
    }
    const b = finish(e, body, width);
    if (b.runs.length) blocks.push(b);
  }
  return blocks;
}
