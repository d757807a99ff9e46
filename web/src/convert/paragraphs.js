// The last step of a page's analysis: the reading sequence becomes blocks.
// Lines join into paragraphs (mending words hyphenated at a line end and
// keeping the breaks of ragged text), and each paragraph gets its kind,
// its alignment within its own column and its line pitch.

import { pushRun, runsText } from './text.js';
import { tightJoin, isRtl } from './unicode.js';
import { halfPoint } from './segments.js';
import { familyClass } from './font-names.js';

/** A bulleted line: the marker character, then white space. Captures the marker. */
export const BULLET = /^\s*([\u2022\u25CF\u25CB\u25E6\u25AA\u25AB\u25A0\u25A1\u2023\u2043\u2219\u00B7\u002D\u2013\u2014\u002A\u27A2\u25BA\u25B6\u2713\u2714])\s/;

/** A numbered line: 1. 12) (3) a) (b) C. iv. IV), then white space. */
export const NUMBERED = /^\s*(?:\(?[0-9]{1,3}[.)]|\(?[a-zA-Z][.)]|[ivxlcIVXLC]{1,5}[.)])\s/;

// The short-line rule sees letters of any script; the join mends Latin words only.
// A hyphen-minus or a U+2010 HYPHEN ends a hyphenated line; a soft hyphen
// (U+00AD) at a line's end breaks a word that joins whole.
const ENDS_HYPHENATED = /\p{L}[-\u2010]$|\p{L}\u00AD$/u;
const BEGINS_LOWER = /^\p{Ll}/u;
const RUN_ENDS_HYPHENATED = /[A-Za-z\u00C0-\u00FF][-\u2010]$/;
const RUN_ENDS_SOFT = /\u00AD\s*$/;
const BEGINS_LATIN_LOWER = /^[a-z\u00E0-\u00FF]/;
// Sentence marks of every script: the Arabic question mark, semicolon and full stop too.
const ENDS_SENTENCE = /[.!?:;\u201D"\u061F\u061B\u06D4\u3002\uFF01\uFF1F]\s*$/;
// A note number set smaller after a sentence's end leaves the sentence ended.
const endsSentence = (l) => {
  if (ENDS_SENTENCE.test(l.text)) return true;
  let k = l.runs.length - 1;
  while (k > 0 && isBlank(l.runs[k].text)) k--;
  const r = l.runs[k];
  return k > 0 && /^\s*\p{Nd}{1,3}\s*$/u.test(r.text) && r.size < 0.95 * l.size && ENDS_SENTENCE.test(runsText(l.runs.slice(0, k)));
};
const NOT_A_HEADING_END = /[.,;\u060C\u061B\u06D4\u3002\uFF0C]$/;
// A contents entry: its page number, in any script's digits, after a tab or leader dots ends it.
const ENDS_PAGE_NUMBER = /(?:\t|(?:\.\s?){3,})\s*\p{Nd}{1,4}\s*$/u;
// A definition line: a label of up to three words after its one tab ends it ("[Function]").
// (A justified line stretched past tab width has a tab at every gap.)
const ENDS_LABEL = /\t\s*[^\s\t]+(?:[ \u00a0]+[^\s\t]+){0,2}\s*$/;
const endsLabel = (text) => {
  const tab = text.indexOf('\t');
  return tab > 0 && tab === text.lastIndexOf('\t') && text.length - tab <= 26 && ENDS_LABEL.test(text);
};

/**
 * True when a line of two words, a tab between them, is a justified line
 * stretched across its column, not a name and its label: justifying widens
 * a line's spaces only where the next word does not fit, so its gap is
 * narrower than the next line's first word and a space, the line reaches
 * its column's right edge and the next goes on at its left edge.
 */
function stretchedPair(prev, line, right) {
  if (prev.tx === undefined || right - prev.x1 > 0.5 * prev.size || !/^\S+[ \u00a0]*\t\s*\S+$/.test(prev.text.trim())) return false;
  const text = line.text.trim();
  const word = text.split(/\s/, 1)[0];
  const wordWidth = ((line.x1 - line.x0) * word.length) / Math.max(1, text.length);
  return Math.abs(line.x0 - prev.x0) <= 0.5 * line.size && prev.tgap < wordWidth + 0.5 * line.size;
}

const isBlank = (s) => !/\S/.test(s);
const allBold = (line) => line.runs.every((r) => r.b || isBlank(r.text));
const CAPTION = /^(?:figure|fig\.|table|tab\.|listing|chart)\s*\d/i;
const WEB_ADDRESS = /:\/\/|^www\./i;
const HEADING_START = /^[\p{Lu}\p{Lt}\p{Lo}\p{N}]/u;

/**
 * The face of the body text of a page: the family and slant carrying the
 * most characters at the body size. Null when the page has no body text.
 */
function bodyFace(lines, body) {
  const counts = new Map();
  for (const l of lines) {
    if (l.type !== undefined || halfPoint(l.size) !== halfPoint(body)) continue;
    for (const r of l.runs) {
      const key = `${r.i ? 1 : 0}${r.family}`;
      counts.set(key, (counts.get(key) || 0) + r.text.length);
    }
  }
  let best = null;
  let most = 0;
  for (const [key, n] of counts) if (n > most) [best, most] = [key, n];
  return best === null ? null : { i: best[0] === '1', family: best.slice(1), cls: familyClass(best.slice(1)) };
}

/**
 * How a line stands apart from the body by its face: "b" all bold, "i" all
 * italic where the body is upright, "s" all in a sans face where the body
 * is not, "" otherwise.
 */
function faceOf(runs, face) {
  let bold = true;
  let italic = true;
  let sans = true;
  let any = false;
  for (const r of runs) {
    if (isBlank(r.text)) continue;
    any = true;
    if (!r.b) bold = false;
    if (!r.i) italic = false;
    if (sans && (r.family === face?.family || familyClass(r.family) !== 'sans')) sans = false;
  }
  if (bold) return 'b';
  if (!any || !face) return '';
  if (italic && !face.i) return 'i';
  if (sans && face.cls !== 'sans') return 's';
  return '';
}

/**
 * Where the text of a line goes on after its list marker or its term, or
 * undefined: under it a hanging second line continues the same paragraph.
 */
function textStart(line, text) {
  const m = NUMBERED.exec(text) || BULLET.exec(text);
  if (line.tx !== undefined) {
    // the marker as a piece of its own, or a term set off by more than a word space
    if (m && line.t1 <= m[0].length) return line.tx;
    if (line.tgap >= line.size) return line.tx;
  }
  if (!m || text.length === 0) return undefined;
  // In one piece with its text: about half an em a character, less on a justified line.
  return line.x0 + Math.min(((line.x1 - line.x0) * m[0].length) / text.length, 0.5 * line.size * m[0].length);
}

// Lines mostly in a right-to-left script, whichever way the page set them out:
// a mixed line read from the left (a Latin word on it) is one of them still,
// for where paragraphs break and for the rag.
const rtlScript = (l) => l.rtl || isRtl(l.text);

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
  // Right-to-left text set flush left (ragged at its start, the right) shows no
  // first-line indent: a start that falls short there is only the rag.
  const rtl = new Map();
  for (const l of lines) {
    if (l.type !== undefined || !rtlScript(l)) continue;
    const e = edges.get(l.col);
    const c = rtl.get(l.col) || { n: 0, left: 0, right: 0 };
    c.n += 1;
    if (l.x0 - e.left <= l.size) c.left += 1;
    if (e.right - l.x1 <= l.size) c.right += 1;
    rtl.set(l.col, c);
  }
  for (const [col, c] of rtl) {
    if (c.n >= 3 && c.left >= 0.8 * c.n && c.right < 0.5 * c.n) edges.get(col).raggedStart = true;
  }
  return edges;
}

function startParagraph(line, list, text) {
  const p = {
    runs: line.runs.map((r) => ({ ...r })),
    y0: line.y - line.size,
    size: line.size,
    list,
    fx0: line.fx0,
    fx1: line.fx1,
    lines: [line],
    start: line.rtl ? undefined : textStart(line, text),
    hang: false,
  };
  if (line.rtl) p.rtl = true;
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
  // A right-to-left line ends at its left: that is where ragged ends show.
  const ends = prev.rtl ? Math.abs(prev.x0 - line.x0) : Math.abs(prev.x1 - line.x1);
  const ragged = prev.x1 - prev.x0 < 0.6 * fw && ends > 0.08 * fw;
  const last = p.runs[p.runs.length - 1];
  if (RUN_ENDS_SOFT.test(last.text)) {
    last.text = last.text.replace(RUN_ENDS_SOFT, '');
  } else if (RUN_ENDS_HYPHENATED.test(last.text) && BEGINS_LATIN_LOWER.test(text)) {
    last.text = last.text.slice(0, -1);
  } else if (ragged) {
    last.text = last.text.replace(/\s+$/, '');
    pushRun(p.runs, { ...line.runs[0], text: '\n' });
  } else if (!/\s$/.test(last.text) && !tightJoin(last.text, text)) {
    pushRun(p.runs, { ...line.runs[0], text: ' ' });
  }
  line.runs.forEach((r, k) => pushRun(p.runs, k === 0 ? { ...r, text: r.text.replace(/^\s+/, '') } : r));
  p.lines.push(line);
}

/** A line all in a monospace face: a line of code or a command. */
function monoLine(line) {
  let any = false;
  for (const r of line.runs) {
    if (isBlank(r.text)) continue;
    if (familyClass(r.family) !== 'mono') return false;
    any = true;
  }
  return any;
}

/** A line mostly in a monospace face: at least half of its characters. */
function mostlyMono(line) {
  let mono = 0;
  let all = 0;
  for (const r of line.runs) {
    const n = r.text.replace(/\s+/g, '').length;
    all += n;
    if (familyClass(r.family) === 'mono') mono += n;
  }
  return all > 0 && 2 * mono >= all;
}

/**
 * The columns of a page set in a monospace face that hold a listing, each
 * with its left edge as `codeLeft` on its column edges: their lines start at
 * several indents, or many of them indented, and stop short of the column's
 * edge. Prose typed in a monospace face fills its lines and indents only the
 * first line of a paragraph.
 * @returns {Set<number>} the column ordinals
 */
function listingColumns(lines, edges) {
  const cols = new Map();
  for (const l of lines) {
    if (l.type !== undefined || !mostlyMono(l)) continue;
    if (!cols.has(l.col)) cols.set(l.col, []);
    cols.get(l.col).push(l);
  }
  const out = new Set();
  for (const [col, ls] of cols) {
    if (ls.length < 4) continue;
    const e = edges.get(col);
    let left = Infinity;
    const widths = [];
    for (const l of ls) {
      if (l.x0 < left) left = l.x0;
      const n = l.text.replace(/\s+$/, '').length;
      if (n > 0) widths.push((l.x1 - l.x0) / n);
    }
    widths.sort((a, b) => a - b);
    const cw = widths[widths.length >> 1];
    if (!(cw > 0)) continue;
    const levels = new Map();
    let indented = 0;
    let short = 0;
    // Lines set on one axis at different indents (a receipt's or a title's centred head)
    // are centred, not indented.
    const indentOf = (l) => Math.round((l.x0 - left) / cw);
    const centreOf = (l) => (l.x0 + l.x1) / 2;
    const centred = (l) => ls.some((o) => o !== l && indentOf(o) > 0 && indentOf(o) !== indentOf(l) &&
      Math.abs(centreOf(o) - centreOf(l)) < cw / 2);
    for (const l of ls) {
      const k = indentOf(l);
      if (k > 0 && !centred(l)) {
        indented++;
        levels.set(k, (levels.get(k) || 0) + 1);
      }
      if (e.right - l.x1 > 0.2 * e.width) short++;
    }
    const several = [...levels.values()].filter((n) => n >= 2).length;
    if (2 * short >= ls.length && (several >= 2 || 10 * indented >= 3 * ls.length)) {
      out.add(col);
      e.codeLeft = left;
    }
  }
  return out;
}

/**
 * The next line of a block of code: after a line break, indented by as many
 * spaces as it starts right of the block's first line (a monospace line is
 * as many character widths long as it has characters).
 */
function codeLine(p, line, blank = 0) {
  const last = p.runs[p.runs.length - 1];
  last.text = last.text.replace(/[ \t]+$/, '');
  const chars = line.text.replace(/\s+$/, '').length;
  const cw = chars > 0 ? (line.x1 - line.x0) / chars : 0;
  // a listing's lines are indented from its own left edge, the first one too
  const left = p.code !== undefined ? p.code : p.lines[0].x0;
  const indent = cw > 0 ? Math.round((line.x0 - left) / cw) : 0;
  pushRun(p.runs, { ...line.runs[0], text: '\n'.repeat(1 + blank) + ' '.repeat(Math.max(0, Math.min(indent, 80))) });
  line.runs.forEach((r, k) => pushRun(p.runs, k === 0 ? { ...r, text: r.text.replace(/^\s+/, '') } : r));
  p.lines.push(line);
}

// One line, or a heading whose further lines hang under its text.
const onItsOwn = (p) => p.lines.length === 1 || (p.hang && p.lines.length <= 3);

/** Least share of a paragraph's characters that a smaller size must carry to be the size its text is set in. */
const TEXT_SIZE_SHARE = 0.25;

/**
 * The size a paragraph's text is set in: the smallest size that carries a
 * fair share of its characters. A larger number or term that starts a line
 * of body text (a list's number, a reference card's term) is not the text's
 * size; a note mark in a heading is too short to count.
 */
function textSize(p) {
  const counts = new Map();
  let all = 0;
  for (const r of p.runs) {
    const n = r.text.replace(/\s/g, '').length;
    if (!n || !(r.size > 0)) continue;
    counts.set(r.size, (counts.get(r.size) || 0) + n);
    all += n;
  }
  let size = Infinity;
  for (const [s, n] of counts) if (n >= TEXT_SIZE_SHARE * all && s < size) size = s;
  // runs keep their font's size, the line the size it is set at: the share of the first run's
  const first = p.runs.find((r) => /\S/.test(r.text) && r.size > 0);
  return Number.isFinite(size) && first && size < first.size ? (p.size * size) / first.size : p.size;
}

/**
 * The size a line's text is set in, for where paragraphs break: a piece set
 * larger that leads the line (a list's number, a card's term) is not it, so
 * the line goes with the text of its size around it. Only a lead counts, set
 * before text that is most of the line: smaller words inside a line (inline
 * code, a note mark) leave its size.
 */
function lineTextSize(line) {
  const size = textSize(line);
  if (!(size < line.size)) return line.size;
  // the line's size is its lead's, a piece of its own (else most of it is of the text's size)
  const first = line.runs.find((r) => /\S/.test(r.text) && r.size > 0);
  if (halfPoint(first.size) !== halfPoint(line.size)) return line.size;
  const k = line.size / first.size;
  let lead = 0;
  let text = 0;
  for (const r of line.runs) {
    const n = r.text.replace(/\s/g, '').length;
    if (!n || !(r.size > 0)) continue;
    if (r.size * k <= 1.12 * size) text += n;
    else if (text) return line.size; // larger words after the text: no lead
    else lead += n;
  }
  return text > lead ? size : line.size;
}

/** The heading level by size or face, or "p". */
function headingOf(p, text, body, face) {
  // A contents entry, its page number after a tab or leader dots, stays a paragraph.
  if (ENDS_PAGE_NUMBER.test(text)) return 'p';
  const size = textSize(p);
  if (size >= 1.6 * body) return 'h1';
  if (size >= 1.3 * body) return 'h2';
  if (size >= 1.12 * body) return 'h3';
  // A number alone (a page number, a chart's label) is no heading.
  if (!onItsOwn(p) || text.length >= 120 || NOT_A_HEADING_END.test(text) || size < 0.95 * body || !/\p{L}/u.test(text)) return 'p';
  const f = faceOf(p.runs, face);
  // An italic or sans caption under a figure, a web address, a term in
  // lower case (a man page's "string") or a path is no heading.
  if (f === 'b' || ((f === 'i' || f === 's') && HEADING_START.test(text) && !CAPTION.test(text) && !WEB_ADDRESS.test(text))) return 'h4';
  return 'p';
}

/**
 * The kind of a paragraph. A list item is no heading, except a numbered
 * line on its own that stands out from the body by size or face ("1.
 * Summary"): that is a numbered heading.
 */
function kindOf(p, text, body, face) {
  if (p.code !== undefined) return 'p';
  if (p.term) return p.list ? 'li' : 'p';
  if (!p.list) return headingOf(p, text, body, face);
  if (BULLET.test(text) || !onItsOwn(p) || text.length >= 120) return 'li';
  const h = headingOf(p, text, body, face);
  return h === 'p' ? 'li' : h;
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
  // A right-to-left paragraph starts at the right edge: the same tests, mirrored.
  const fromStart = p.rtl ? fx1 - x1 : x0 - fx0;
  const toEnd = p.rtl ? x0 - fx0 : fx1 - x1;
  if (text && p.lines.every((l) => Math.abs((l.x0 + l.x1) / 2 - mid) < 0.04 * fw) && fromStart > 0.1 * fw)
    return 'center';
  if (fromStart > 0.4 * fw && toEnd < 0.06 * fw) return p.rtl ? 'left' : 'right';
  return p.rtl ? 'right' : 'left';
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

function finish(p, body, width, face) {
  // a soft hyphen that ends the last line (or one kept with its line break) is no text
  for (const r of p.runs) if (r.text.includes('\u00AD')) r.text = r.text.replace(/\u00AD/g, '');
  const text = runsText(p.runs).trim();
  const type = kindOf(p, text, body, face);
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
  block.list = type === 'li';
  block.y0 = p.y0;
  block.yEnd = p.lines[p.lines.length - 1].y;
  block.fx0 = p.fx0;
  block.fx1 = p.fx1;
  if (p.grp !== undefined) {
    block.grp = p.grp;
    block.side = p.side;
    block.sides = p.sides;
  }
  if (p.rtl) block.rtl = true;
  return block;
}

// Lines further apart than this many times the larger of their sizes stand
// apart: a blank line's worth of space separates paragraphs.
const PARAGRAPH_GAP = 1.75;
// Sizes further apart than this share of the line above's: a heading or an
// item begins, not the same paragraph set in another size.
const SIZE_CHANGE = 0.12;
// A listing's gap of up to this many pitches is blank lines within it; more
// ends the listing.
const LISTING_BLANK_REACH = 4.5;
// A line stopping short of its neighbours by more than this share of its
// column ends its paragraph...
const SHORT_LINE = 0.2;
// ...and by more than this share after a sentence's end; a line stopping
// closer than this to its column's end is full.
const FULL_LINE_SLACK = 0.08;
// Starts within this many ems of each other stand in line (a hanging line
// under the text of a marker, a term under a term).
const IN_LINE = 0.5;
// A line set out this many ems left of the text above it, more than this
// many leads below it, after a sentence's end: a paragraph after an indented one.
const OUTDENT = 1.5;
const OUTDENT_GAP = 1.3;
// A first line indented by more than this many ems starts a paragraph.
const FIRST_INDENT = 1.45;
// A term set off from its text by this many ems may start an entry.
const TERM_GAP = 2;

/**
 * The page's blocks from its reading sequence.
 * @param {object[]} seq TextLines, TableBlocks and PictureBlocks in reading order
 * @param {number} width page width, the right edge of a line without a frame
 * @param {number} body the document's body text size
 * @returns {object[]} Blocks
 */
export function paragraphs(seq, width, body) {
  const lines = termsBeside(seq);
  const edges = columnEdges(lines);
  const face = bodyFace(lines, body);
  // Where the body is set in a monospace face itself, its lines are prose.
  const proseFace = !face || face.cls !== 'mono';
  const listing = proseFace ? null : listingColumns(lines, edges);
  const out = [];
  let cur = null;
  let prev = null;
  let prev2 = null;
  let pf = '';
  let pc = false;
  for (const line of lines) {
    if (line.type !== undefined) {
      out.push(line);
      cur = prev = prev2 = null;
      pc = false;
      continue;
    }
    const lf = faceOf(line.runs, face);
    const text = line.text.trim();
    const listed = listing !== null && listing.has(line.col);
    // (a listing may set its strings or comments in a face of their own)
    const code = proseFace ? monoLine(line) : listed && mostlyMono(line);
    // Under a line of code, a line of code is its next line, whatever it begins with.
    const list = listStart(text) && !(code && pc);
    let fresh = !cur || list;
    let hangs = false;
    let blank = 0;
    if (!fresh && (code || pc)) ({ fresh, blank } = codeBreak(cur, prev, line, listed, code, pc));
    else if (!fresh) ({ fresh, hangs } = proseBreak(cur, prev2, prev, line, text, edges.get(prev.col), pf, lf));
    if (!fresh && startsEntry(prev, line, edges)) fresh = true;
    if (fresh) {
      cur = startParagraph(line, list, text);
      if (code && listed) cur.code = edges.get(line.col).codeLeft;
      out.push(cur);
    } else if (code) {
      codeLine(cur, line, blank);
    } else {
      if (hangs) cur.hang = true;
      joinLine(cur, prev, line, text, width);
    }
    prev2 = prev;
    prev = line;
    pf = lf;
    pc = code;
  }
  markTerms(out, edges);
  return listsStayLists(finishAll(out, body, width, face));
}

/**
 * Whether a line where code starts, goes on or stops begins a block, and how
 * many blank lines of a listing stand before it. Code keeps its lines: one
 * block while it goes on at its pitch, each line a line of it; where code
 * starts or stops, a new block. A listing's blank lines and its keywords set
 * in bold stay in it. The block's pitch follows its narrowest gap.
 */
function codeBreak(cur, prev, line, listed, code, pc) {
  const gap = line.y - prev.y;
  const lead = Math.max(line.size, prev.size);
  const pitch = cur.pitch > 0 ? cur.pitch : lead;
  let blank = 0;
  if (listed && code && pc && gap > PARAGRAPH_GAP * lead && gap <= LISTING_BLANK_REACH * pitch) blank = Math.round(gap / pitch) - 1;
  const fresh = !code || !pc || line.col !== prev.col || gap <= 0 || (gap > PARAGRAPH_GAP * lead && blank === 0) ||
    Math.abs(line.size - prev.size) > SIZE_CHANGE * prev.size || (!listed && allBold(line) !== allBold(prev));
  if (!fresh && blank === 0 && (!(cur.pitch > 0) || gap < cur.pitch)) cur.pitch = gap;
  return { fresh, blank };
}

/**
 * How far the previous line stops short of its neighbours, at its end: the
 * right for left-to-right text, the left for right-to-left text.
 */
function shortAtEnd(prev2, prev, line, col) {
  const near = prev2 && prev2.col === prev.col;
  if (!prev.rtl) {
    let reach = Math.max(line.x1, prev.x1);
    if (near && prev2.x1 > reach) reach = prev2.x1;
    return Math.min(col.right, reach) - prev.x1;
  }
  let reach = Math.min(line.x0, prev.x0);
  if (near && prev2.x0 < reach) reach = prev2.x0;
  let short = prev.x0 - Math.max(col.left, reach);
  // Typed into a left-to-right paragraph, right-to-left text stands flush
  // left: a heading or a last line then stops short at its right.
  if (flushLeft(prev, col)) {
    let right = Math.max(line.x1, prev.x1);
    if (near && prev2.x1 > right) right = prev2.x1;
    short = Math.max(short, Math.min(col.right, right) - prev.x1);
  }
  return short;
}

/**
 * Whether a line of prose under a line of prose begins a paragraph, and
 * whether it hangs under the text of a marker or a term. pf and lf are the
 * faces the previous line and this one stand apart by.
 */
function proseBreak(cur, prev2, prev, line, text, col, pf, lf) {
  const gap = line.y - prev.y;
  // the sizes the two lines' text is set in, a larger lead aside
  const size = lineTextSize(line);
  const before = lineTextSize(prev);
  const lead = Math.max(size, before);
  const short = shortAtEnd(prev2, prev, line, col);
  const hyphen = ENDS_HYPHENATED.test(prev.text.replace(/\s+$/, '')) && BEGINS_LOWER.test(text);
  const prevShort =
    !hyphen && (short > SHORT_LINE * col.width || (short > FULL_LINE_SLACK * col.width && endsSentence(prev)));
  // A line that goes on under the text of a marker or a term (a hanging
  // indent) is no indented first line.
  const hangs = cur.lines.length === 1 && cur.start !== undefined && Math.abs(line.x0 - cur.start) <= IN_LINE * line.size;
  const indent = prev.rtl ? prev.x1 - line.x1 : line.x0 - prev.x0;
  // A line set out left of the text above it, after a sentence's end and more
  // than a line's space below it, is a paragraph after an indented one (after
  // a description, or an entry whose text hangs beside its term). A first
  // line's indent is followed at the line's pitch.
  const textLeft = cur.lines.length === 1 && cur.start !== undefined ? Math.max(cur.start, prev.x0) : prev.x0;
  const outdented = !prev.rtl && textLeft - line.x0 > OUTDENT * line.size && gap > OUTDENT_GAP * lead && ENDS_SENTENCE.test(prev.text.trim());
  const fresh =
    outdented ||
    line.col !== prev.col ||
    rtlScript(line) !== rtlScript(prev) ||
    gap < 0 ||
    gap > PARAGRAPH_GAP * lead ||
    // a change of size, or a line led by a piece set larger than its text: an item starts
    Math.abs(size - before) > SIZE_CHANGE * before || line.size - size > SIZE_CHANGE * size ||
    prevShort ||
    allBold(line) !== allBold(prev) ||
    ENDS_PAGE_NUMBER.test(prev.text) ||
    (endsLabel(prev.text) && !stretchedPair(prev, line, col.right)) ||
    // a short line in an italic or sans face of its own, as a heading is
    (pf !== lf && ((lf !== '' && lineShort(line, col)) || (pf !== '' && lineShort(prev, col)))) ||
    // (flush left, the start of right-to-left lines is ragged: no indent shows there)
    (!hangs && !(prev.rtl && (col.raggedStart || (flushLeft(prev, col) && flushLeft(line, col)))) &&
      indent > FIRST_INDENT * line.size && short < FULL_LINE_SLACK * col.width);
  return { fresh, hangs };
}

/**
 * A term with its text beside it starts an entry: set out left of the text
 * hanging above it, under another term in its column, or set off by two ems
 * under a line that ends a sentence, words of text after it (the first entry
 * of a list, not a stretched line of running text).
 */
function startsEntry(prev, line, edges) {
  return termLine(line) && !stretchedPair(prev, line, edges.get(prev.col).right) && (line.x0 < prev.x0 - line.size || (line.tgap >= TERM_GAP * line.size &&
    ((termLine(prev) && Math.abs(line.x0 - prev.x0) <= IN_LINE * line.size && Math.abs(line.tx - prev.tx) <= line.size) ||
      (ENDS_SENTENCE.test(prev.text) && /\S\s+\S/.test(line.text.slice(line.t1).trim())))));
}

/** The blocks of the page: paragraphs finished, tables and pictures as they stand. */
function finishAll(out, body, width, face) {
  const blocks = [];
  for (const e of out) {
    if (e.lines === undefined || e.type !== undefined) {
      blocks.push(e);
      continue;
    }
    const b = finish(e, body, width, face);
    if (b.runs.length) blocks.push(b);
  }
  return blocks;
}

/**
 * Terms beside their descriptions, read as two columns: a run of lines of a
 * column group's left side followed by one of its right side, where below the
 * right side's first line every left line (a term) stands on the baseline of a
 * right line that starts a paragraph there (its description), at its size, and
 * the terms take up at most half the width of the descriptions. Running text
 * in two columns fails that: its lines fill their column, and its lines meet
 * the other column's lines anywhere in their paragraphs. Each term joins its
 * description's first line, as pieces of one line do; the lines of the pair
 * share one frame and leave the group, so the list reads entry by entry.
 * @param {object[]} seq the reading sequence
 * @returns {object[]} the sequence, with such pairs of runs rebuilt
 */
function termsBeside(seq) {
  let out = null;
  let k = 0;
  while (k < seq.length) {
    const l = seq[k];
    if (l.type !== undefined || l.grp === undefined || l.sides !== 2 || l.side !== 0) { if (out) out.push(l); k++; continue; }
    let m = k;
    while (m < seq.length && seq[m].type === undefined && seq[m].grp === l.grp && seq[m].side === 0) m++;
    let n = m;
    while (n < seq.length && seq[n].type === undefined && seq[n].grp === l.grp && seq[n].side === 1) n++;
    const entries = n > m && !seq.some((e, j) => (j < k || j >= n) && e.grp === l.grp) ? pairUp(seq.slice(k, m), seq.slice(m, n)) : null;
    if (entries) {
      if (!out) out = seq.slice(0, k);
      out.push(...entries);
    } else if (out) out.push(...seq.slice(k, n));
    k = Math.max(n, k + 1);
  }
  return out || seq;
}

/** The rebuilt lines of a left and a right run that hold terms and descriptions, or null. */
function pairUp(left, right) {
  if (left.some((l) => l.rtl) || right.some((l) => l.rtl)) return null;
  const first = right[0];
  const above = left.filter((l) => l.y < first.y - 0.45 * first.size);
  const terms = left.slice(above.length);
  if (terms.length < 2 || above.some((l, j) => l !== left[j])) return null;
  const rx0 = Math.min(...right.map((l) => l.x0));
  const rx1 = Math.max(...right.map((l) => l.x1));
  const wide = rx1 - rx0;
  if (Math.max(...terms.map((l) => l.x1)) - Math.min(...terms.map((l) => l.x0)) > 0.5 * wide) return null;
  const partner = new Map();
  let at = 0;
  for (const t of terms) {
    while (at < right.length && right[at].y < t.y - 0.45 * Math.max(t.size, right[at].size)) at++;
    const d = right[at];
    if (!d || Math.abs(d.y - t.y) >= 0.45 * Math.max(t.size, d.size) || Math.abs(d.size - t.size) > 0.12 * d.size) return null;
    // the description starts there: the first line, or one after a finished line or a wider gap
    const before = right[at - 1];
    if (before && !(ENDS_SENTENCE.test(before.text) || d.y - before.y > 1.3 * Math.max(d.size, before.size) || rx1 - before.x1 > 0.2 * wide)) return null;
    partner.set(d, t);
    at++;
  }
  const frame = (l) => {
    const c = { ...l, col: left[0].col, fx0: left[0].fx0, fx1: first.fx1 };
    delete c.grp;
    delete c.side;
    delete c.sides;
    return c;
  };
  const out = above.map(frame);
  for (const d of right) {
    const t = partner.get(d);
    if (!t) { out.push(frame(d)); continue; }
    const line = frame(t);
    line.runs = t.runs.map((r) => ({ ...r }));
    const gap = d.x0 - t.x1;
    const sep = gap > 2.5 * d.size ? '\t' : /\s$/.test(t.text) || /^\s/.test(d.text) ? '' : ' ';
    if (sep) pushRun(line.runs, { ...d.runs[0], text: sep });
    for (const r of d.runs) pushRun(line.runs, r);
    line.x1 = Math.max(t.x1, d.x1);
    line.text = runsText(line.runs);
    line.tx = d.x0;
    line.tgap = gap;
    line.t1 = t.text.length;
    out.push(line);
  }
  return out;
}

// A line whose text goes on after a term set off by at least an em.
const termLine = (l) => !l.rtl && l.tx !== undefined && l.tgap >= l.size;

/**
 * A line of its own over text indented under it, itself indented from its
 * column's edge, is a term (a manual page's option name, a tag above its
 * description), never a heading: a heading stands at the edge. At the edge,
 * two such pairs in a row are terms too (a definition list as word processors
 * and browsers set it), when each term is of its description's size and not in
 * capitals: a heading is not followed by another line of its kind over
 * indented text, and a manual page's section names are capitals.
 */
function markTerms(out, edges) {
  // e over n: one line over text all indented under it, of its size, close below
  const pair = (k) => {
    const e = out[k];
    const n = out[k + 1];
    if (!e || !n || e.lines === undefined || n.lines === undefined || e.lines.length !== 1 || e.rtl) return null;
    const l = e.lines[0];
    const col = edges.get(l.col);
    if (!col || n.lines[0].col !== l.col || Math.abs(e.size - n.size) > 0.12 * n.size) return null;
    if (n.lines[0].y - l.y > 2.5 * l.size || !n.lines.every((m) => m.x0 >= l.x0 + 1.5 * l.size)) return null;
    // at the edge: of the description's own size, and not in capitals as a manual page's section names
    const text = runsText(e.runs || l.runs || []);
    const plain = Math.abs(e.size - n.size) <= 0.05 * n.size && /\p{Ll}/u.test(text);
    return { indented: l.x0 - col.left >= 1.5 * l.size, plain, x0: l.x0 };
  };
  const pairs = out.map((_, k) => pair(k));
  const alike = (a, b, k) => a && b && a.plain && b.plain && Math.abs(a.x0 - b.x0) <= 0.5 * out[k].size;
  for (let k = 0; k + 1 < out.length; k++) {
    const pr = pairs[k];
    if (pr && (pr.indented || alike(pr, pairs[k + 2], k) || alike(pr, pairs[k - 2], k))) out[k].term = true;
  }
}

// Starts at its column's left edge.
const flushLeft = (l, col) => l.x0 - col.left <= 0.5 * l.size;

// Stops well before the end of its column.
const lineShort = (l, col) => (l.rtl ? l.x0 - col.left : col.right - l.x1) > 0.15 * col.width;

const numberedBlock = (b) => b.runs !== undefined && NUMBERED.test(runsText(b.runs));
const boldBlock = (b) => b.runs.every((r) => r.b || isBlank(r.text));

/**
 * A numbered heading next to a numbered paragraph of its own size and
 * weight is an item of a list of such lines after all (a list of short bold
 * steps, a slide's large numbered points).
 */
function listsStayLists(blocks) {
  const alike = (a, b) =>
    a && b && numberedBlock(a) && numberedBlock(b) && Math.abs(a.size - b.size) <= 0.12 * a.size && boldBlock(a) === boldBlock(b);
  const back = [];
  blocks.forEach((b, k) => {
    if (!/^h/.test(b.type) || !numberedBlock(b)) return;
    if (alike(b, blocks[k - 1]) || alike(b, blocks[k + 1])) back.push(b);
  });
  for (const b of back) {
    b.type = 'li';
    b.list = true;
    b.ordered = true;
  }
  return blocks;
}
