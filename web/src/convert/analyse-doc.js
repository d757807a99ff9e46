// The whole-document steps of the analysis, once every page is read: dropping
// repeated headers, footers and bare page numbers, the body size, floating
// pictures, each page's blocks, the page size, the margins and the main font.

import { runsText, styledAs } from './text.js';
import { mostUsedSize } from './segments.js';
import { familyClass } from './font-names.js';
import { baselines } from './geometry.js';
import { readingOrder, placePictures } from './order.js';
import { paragraphs } from './paragraphs.js';
import { edgeRefusal } from './tables-lookalike.js';
import { makeDoc, isParagraph, DEFAULT_FONT, DEFAULT_MARGIN, DEFAULT_WIDTH, DEFAULT_HEIGHT } from './model.js';

/** A page number standing alone: 7, Page 7, - 7 -, – 7 –, 7/12, Page 7 of 12, in any script's digits. */
export const BARE_PAGE_NUMBER = /^\s*(?:page\s*)?[-\u2013]?\s*\p{Nd}{1,4}\s*[-\u2013]?\s*(?:(?:of|\/)\s*\p{Nd}{1,4})?\s*$/iu;

/** A page number in roman numerals (front matter): i, iv, xii. */
const ROMAN_PAGE_NUMBER = /^\s*[ivxlc]{1,7}\s*$/i;

const inEdgeZone = (s, height) => s.y < 0.12 * height || s.y > 0.88 * height;

/** The key that makes a running header or footer the same on every page. */
function edgeKey(text, y, height) {
  const band = Math.floor((y / height) * 50 + 0.5);
  // every script's digits: a header numbered in Arabic-Indic digits repeats as one in ASCII does
  return text.trim().replace(/\s+/g, ' ').replace(/\p{Nd}+/gu, '#').toLowerCase() + '@' + band;
}

/**
 * The edge-zone segments of a page grouped into phrases: pieces of one
 * baseline no further apart than the reading order's tab gap. Justified
 * lines come as one piece per word, and a common word would otherwise
 * repeat at the same height on many pages and be taken for a footer.
 * @returns {{segs: object[], text: string, y: number}[]}
 */
function edgePhrases(segs, height) {
  const edge = segs.filter((s) => inEdgeZone(s, height)).sort((a, b) => a.y - b.y || a.x0 - b.x0);
  const lines = baselines(edge);
  const phrases = [];
  for (const line of lines) {
    line.sort((a, b) => a.x0 - b.x0);
    let cur = null;
    let right = 0;
    for (const s of line) {
      if (cur && s.x0 - right <= 2.5 * s.size) cur.segs.push(s);
      else phrases.push((cur = { segs: [s], y: s.y }));
      right = cur.segs.length > 1 ? Math.max(right, s.x1) : s.x1;
    }
  }
  for (const ph of phrases) ph.text = ph.segs.map((s) => s.text.trim()).join(' ');
  return phrases;
}

/**
 * The bands of their own at a page's top and bottom: lines in the edge zone
 * set apart from the text block by an empty band at least `gap` high (a
 * running header above it, a footer below it). Lines of the text block
 * itself, however near the edge, are in neither.
 * @param {object[]} segs the page's segments
 * @param {number} height page height
 * @param {number} gap least empty height between a band and the text block
 * @returns {{top: Set<object>, bottom: Set<object>, blockTop: number}} the
 *   segments of each band, and the top of the text block under the top band
 *   (Infinity on a page without other text)
 */
export function edgeBands(segs, height, gap) {
  const sorted = segs.slice().sort((a, b) => a.y - b.y || a.x0 - b.x0);
  const lines = [];
  for (const s of sorted) {
    const last = lines[lines.length - 1];
    if (last && Math.abs(s.y - last.y) < 0.45 * Math.max(last.size, s.size)) {
      last.segs.push(s);
      last.top = Math.min(last.top, s.y - s.size);
      last.bottom = Math.max(last.bottom, s.y + 0.3 * s.size);
    } else {
      lines.push({ y: s.y, size: s.size, segs: [s], top: s.y - s.size, bottom: s.y + 0.3 * s.size });
    }
  }
  const take = (from, to) => {
    const out = new Set();
    for (let k = from; k <= to; k++) for (const s of lines[k].segs) out.add(s);
    return out;
  };
  let top = new Set();
  let first = 0;
  let bottom = -Infinity;
  // Small print on the outermost line (a browser's date and title over the
  // text) may stand closer to the text block than a header in its own band.
  const clear = (line, other) => (line.size <= 0.8 * other.size ? 0.3 * gap : gap);
  for (let k = 0; k < lines.length && lines[k].y < 0.12 * height; k++) {
    bottom = Math.max(bottom, lines[k].bottom);
    const next = k + 1 < lines.length ? lines[k + 1].top : Infinity;
    if (next - bottom >= (k === 0 && k + 1 < lines.length ? clear(lines[0], lines[1]) : gap)) {
      top = take(0, k);
      first = k + 1;
      break;
    }
  }
  let foot = new Set();
  let least = Infinity;
  for (let k = lines.length - 1; k >= first && lines[k].y > 0.88 * height; k--) {
    least = Math.min(least, lines[k].top);
    const prev = k > 0 ? lines[k - 1].bottom : -Infinity;
    if (least - prev >= (k === lines.length - 1 && k > 0 ? clear(lines[k], lines[k - 1]) : gap)) {
      foot = take(k, lines.length - 1);
      break;
    }
  }
  return { top, bottom: foot, blockTop: first < lines.length ? lines[first].top : Infinity };
}

/**
 * True when page `k` is in the list and another page of it lies within two
 * pages: a running header repeats through the pages of its chapter or
 * section, on every page or, where left and right pages differ, on every
 * other page.
 * @param {number[]} at page indices, ascending
 * @param {number} k
 */
function repeatsNearby(at, k) {
  const i = at.indexOf(k);
  return i >= 0 && ((i > 0 && k - at[i - 1] <= 2) || (i + 1 < at.length && at[i + 1] - k <= 2));
}

const addTo = (map, key, k) => {
  const at = map.get(key);
  if (!at) map.set(key, [k]);
  else if (at[at.length - 1] !== k) at.push(k);
};

/**
 * Drops bare page numbers and running headers and footers from the pages'
 * segments (small print only; big text at the edge stays). A running header
 * or footer stands in a band of its own at the top or bottom of its page and
 * repeats, digits folded, on many of the document's pages or on pages near
 * each other, or names a title that stands on a page nearby. Where a line stands never decides alone: a document whose
 * pages each open with a line of their own keeps every one of them.
 * @param {object[]} pages DocPage records (their segs are replaced)
 */
export function dropHeadersAndFooters(pages) {
  const all = [];
  for (const p of pages) for (const s of p.segs) all.push(s);
  const bodyAll = docBody(all);
  const phrasesOf = pages.map((p) => edgePhrases(p.segs, p.height));
  // headers stand at least most of a line clear of the text block; paragraphs closer
  const bandsOf = pages.map((p) => edgeBands(p.segs, p.height, 0.8 * bodyAll));
  const inBand = (ph, k) => ph.segs.every((s) => bandsOf[k].top.has(s) || bandsOf[k].bottom.has(s));
  const where = new Map();
  pages.forEach((p, k) => {
    for (const ph of phrasesOf[k]) if (inBand(ph, k)) addTo(where, edgeKey(ph.text, ph.y, p.height), k);
  });
  // A header naming the chapter or section repeats its title, set as a heading on a page nearby.
  const norm = (t) => t.trim().replace(/\s+/g, ' ').toLowerCase();
  const textsOf = pages.map((p) => new Set(p.segs.map((s) => norm(s.text))));
  const nearby = (text, k) => {
    const t = norm(text);
    for (let j = Math.max(0, k - 2); j <= Math.min(pages.length - 1, k + 2); j++) if (j !== k && textsOf[j].has(t)) return true;
    return false;
  };
  const many = Math.max(2, Math.ceil(pages.length * 0.5));
  const gone = new Set();
  pages.forEach((p, k) => {
    const drop = new Set();
    for (const ph of phrasesOf[k]) {
      // roman numerals only in a band of their own: "I" or "v" may be body text
      const bare = BARE_PAGE_NUMBER.test(ph.text) || (ROMAN_PAGE_NUMBER.test(ph.text) && inBand(ph, k));
      let repeated = false;
      // A page number in a band of its own, or a line on most pages, may be set a
      // size up (a header left in the default style over a smaller body); a
      // line on a few pages goes only in small print.
      let most = bare && inBand(ph, k) ? 1.25 : 1.05;
      if (!bare && pages.length >= 3 && inBand(ph, k)) {
        const at = where.get(edgeKey(ph.text, ph.y, p.height));
        repeated = at.length >= many || repeatsNearby(at, k) || (/\p{L}{2}/u.test(ph.text) && nearby(ph.text, k));
        if (at.length >= many) most = 1.25;
      }
      if (!bare && !repeated) continue;
      let all = true;
      for (const s of ph.segs) {
        if (!(s.size > most * bodyAll)) drop.add(s);
        else all = false;
      }
      if (all) gone.add(folded(ph.text));
    }
    p.segs = p.segs.filter((s) => !drop.has(s));
  });
  trimTables(pages, gone, phrasesOf, many, bodyAll, inBand);
}

const folded = (text) => text.trim().replace(/\s+/g, ' ').replace(/\p{Nd}+/gu, '#').toLowerCase();

/**
 * A table found at the top or foot of a page before its running header or
 * footer went may hold that header or footer as its first or last row. Such
 * a row goes when every cell of it with text is a header or footer that went
 * elsewhere, or when it is in smaller print than the row beside it and its
 * text, digits folded, stands as the first (or last) row of tables or as the
 * outermost line of text on many pages. That line goes where it stands as
 * text in a band of its own, too.
 * @param {object[]} pages DocPage records
 * @param {Set<string>} gone the dropped phrases' texts, folded
 * @param {object[][]} phrasesOf each page's edge phrases
 * @param {number} many the pages a header is repeated on at least
 * @param {number} body the document's body size
 * @param {(ph: object, k: number) => boolean} inBand a phrase of page k stands in a band of its own
 */
function trimTables(pages, gone, phrasesOf, many, body, inBand) {
  const cellText = (cell) => cell.map((r) => r.text).join('');
  const rowKey = (row) => folded(row.map(cellText).filter((t) => /\S/.test(t)).join(' '));
  const lineKey = (phrases, top) => {
    if (!phrases.length) return '';
    const y = top ? phrases[0].y : phrases[phrases.length - 1].y;
    return folded(phrases.filter((ph) => Math.abs(ph.y - y) < 1).map((ph) => ph.text).join(' '));
  };
  const edgeTables = (p, top) => p.pics.filter((t) => t.type === 'table' && t.rows.length > 1 && (top ? t.y0 < 0.12 * p.height : t.y1 > 0.88 * p.height));
  const seen = new Map();
  const count = (key) => seen.get(key) || 0;
  pages.forEach((p, k) => {
    for (const top of [true, false]) {
      const keys = new Set(edgeTables(p, top).map((t) => rowKey(top ? t.rows[0] : t.rows[t.rows.length - 1])));
      keys.add(lineKey(phrasesOf[k], top));
      for (const key of keys) if (key) seen.set((top ? 't' : 'b') + key, count((top ? 't' : 'b') + key) + 1);
    }
  });
  const repeats = (key) => pages.length >= 3 && count(key) >= many;
  // the first and last rows of tables clear of the page's top or foot: a table's own
  // header (or closing) row, repeated where the table goes on at a page's edge
  const inner = new Set();
  for (const p of pages) {
    for (const t of p.pics) {
      if (t.type !== 'table' || t.rows.length < 2) continue;
      const first = rowKey(t.rows[0]), last = rowKey(t.rows[t.rows.length - 1]);
      if (first && !(t.y0 < 0.12 * p.height)) inner.add('t' + first);
      if (last && !(t.y1 > 0.88 * p.height)) inner.add('b' + last);
    }
  }
  const goes = (row, side, next) => !!edgeRefusal(row, next, gone, (r) => repeats(side + rowKey(r)), (r) => inner.has(side + rowKey(r)));
  pages.forEach((p, k) => {
    for (const t of edgeTables(p, true)) while (t.rows.length > 1 && goes(t.rows[0], 't', t.rows[1])) t.rows.shift();
    for (const t of edgeTables(p, false)) while (t.rows.length > 1 && goes(t.rows[t.rows.length - 1], 'b', t.rows[t.rows.length - 2])) t.rows.pop();
    // and the same line as text on a page where no table took it, in small print
    const drop = new Set();
    for (const top of [true, false]) {
      const phrases = phrasesOf[k];
      const key = lineKey(phrases, top);
      if (!key || !repeats((top ? 't' : 'b') + key) || inner.has((top ? 't' : 'b') + key)) continue;
      const y = top ? phrases[0].y : phrases[phrases.length - 1].y;
      const line = phrases.filter((ph) => Math.abs(ph.y - y) < 1);
      if (!line.every((ph) => inBand(ph, k))) continue;
      for (const ph of line) for (const sg of ph.segs) if (!(sg.size > 1.05 * body)) drop.add(sg);
    }
    if (drop.size) p.segs = p.segs.filter((sg) => !drop.has(sg));
  });
}

/**
 * Marks the narrow pictures with at least two segments beside them as
 * floating at the side of the page they lie on.
 * @param {object} page a DocPage record
 */
export function markFloats(page) {
  for (const pic of page.pics) {
    if (pic.type !== 'img' || !(pic.w < 0.45 * page.width)) continue;
    const right = pic.x0 + pic.w;
    let beside = 0;
    for (const s of page.segs) {
      if (s.y > pic.y0 && s.y - s.size < pic.y0 + pic.h && (s.x0 >= right - 2 || s.x1 <= pic.x0 + 2)) beside++;
      if (beside >= 2) break;
    }
    if (beside >= 2) pic.float = pic.x0 + pic.w / 2 < page.width / 2 ? 'left' : 'right';
  }
}

const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));

/** Left, top and bottom margins from the text and picture extents of all pages. */
export function margins(pages) {
  let left = Infinity;
  let top = Infinity;
  let bottom = -Infinity;
  for (const p of pages) {
    for (const s of p.segs) {
      if (s.x0 < left) left = s.x0;
      if (s.y - s.size < top) top = s.y - s.size;
      if (s.y + 0.3 * s.size > bottom) bottom = s.y + 0.3 * s.size;
    }
    for (const pic of p.pics) {
      if (pic.type !== 'img') continue;
      if (pic.y0 < top) top = pic.y0;
      if (pic.y0 + pic.h > bottom) bottom = pic.y0 + pic.h;
    }
  }
  const height = pages.length ? pages[0].height : DEFAULT_HEIGHT;
  return {
    margin: Number.isFinite(left) ? clamp(left, 30, 108) : DEFAULT_MARGIN,
    marginTop: Number.isFinite(top) ? clamp(top - 4, 24, 72) : DEFAULT_MARGIN,
    marginBottom: Number.isFinite(bottom) ? clamp(height - bottom - 4, 24, 72) : DEFAULT_MARGIN,
  };
}

/**
 * One-line paragraphs set as a close run (lines of code, contents entries,
 * definition lines) keep their baseline distance as `lead`: a writer's own
 * paragraph spacing would open every line of the run and overflow its page.
 * A heading keeps its baseline distances from the block above and to the
 * one below (`before`, `after`): a writer's heading spacing, wider than a
 * tightly set source's, adds up over a page of headings.
 */
export function markLeads(blocks) {
  for (let k = 0; k + 1 < blocks.length; k++) {
    const b = blocks[k];
    const n = blocks[k + 1];
    if (!isParagraph(b) || !isParagraph(n)) continue;
    if (b.fx0 !== n.fx0 || b.fx1 !== n.fx1 || b.grp !== n.grp || b.side !== n.side) continue;
    const lead = n.y0 + n.size - b.yEnd;
    if (!(lead > 0)) continue;
    const round = Math.round(lead * 10) / 10;
    if (/^h/.test(n.type)) n.before = round;
    if (/^h/.test(b.type)) b.after = round;
    if (b.pitch || /^h/.test(b.type)) continue;
    if (lead >= b.size && lead <= 1.35 * Math.max(b.size, n.size)) b.lead = round;
  }
}

const isMono = (r) => familyClass(r.family) === 'mono';

// Below this share of the text the few lines beside the code are a listing's
// titles and notes, not its prose.
const PROSE_SHARE = 0.1;

/**
 * The document's body size: the segment size carrying the most characters.
 * When monospace runs carry most of that size's characters, it is the code's
 * size, not the body's: a manual of command lines would make every line of
 * its prose a heading. The prose's own most-used size is the body then,
 * as long as prose carries a tenth of the text. Nor is the size of notes or
 * reference entries, where they carry more text than the body they follow.
 * @param {object[]} segs Segments of the whole document
 * @returns {number}
 */
export function docBody(segs) {
  const best = textBody(segs);
  // Small print that is mostly notes or reference entries (a page of references
  // longer than the text it follows) is not the body: the text's size is.
  const starts = new Map();
  const marked = new Map();
  let prev = null;
  for (const s of segs) {
    if (!prev || Math.abs(s.y - prev.y) >= 0.45 * Math.max(s.size, prev.size)) {
      starts.set(s.size, (starts.get(s.size) || 0) + 1);
      if (s.foot || REFERENCE_MARK.test(s.text)) marked.set(s.size, (marked.get(s.size) || 0) + 1);
    }
    prev = s;
  }
  const notes = marked.get(best) || 0;
  if (notes < NOTE_ENTRIES || notes < NOTE_SHARE * starts.get(best)) return best;
  const rest = segs.filter((x) => x.size !== best);
  let chars = 0, restChars = 0;
  for (const x of segs) chars += x.text.length;
  for (const x of rest) restChars += x.text.length;
  if (restChars < NOTE_REST * chars) return best;
  const other = textBody(rest);
  return other > best ? other : best;
}

/** A reference entry's mark at the start of its line: [12], [Knu84]. */
const REFERENCE_MARK = /^\s*\[[\p{L}\p{N}+.\- ]{1,12}\]\s/u;
/** Notes or references make a size theirs when this many of its lines, and this share, start an entry. */
const NOTE_ENTRIES = 3;
const NOTE_SHARE = 0.3;
/** The text beside them must carry at least this share of the characters to give the body. */
const NOTE_REST = 0.05;

/** The body size by characters, monospace aside (see `docBody`). */
function textBody(segs) {
  const all = new Map();
  const prose = new Map();
  let total = 0;
  let proseTotal = 0;
  for (const s of segs) {
    all.set(s.size, (all.get(s.size) || 0) + s.text.length);
    total += s.text.length;
    let n = 0;
    for (const r of s.runs || []) if (!isMono(r)) n += r.text.length;
    if (n) prose.set(s.size, (prose.get(s.size) || 0) + n);
    proseTotal += n;
  }
  const best = mostUsedSize(all, 11);
  if (!total || proseTotal < PROSE_SHARE * total) return best;
  const monoAtBest = all.get(best) - (prose.get(best) || 0);
  return monoAtBest > 0.5 * all.get(best) ? mostUsedSize(prose, best) : best;
}

/**
 * The family carrying the most characters in the paragraph blocks; first met
 * wins ties. A monospace family wins only where prose carries less than a
 * tenth of the text: the code's runs name their own family.
 */
export function mainFont(pages) {
  const counts = new Map();
  for (const p of pages) {
    for (const b of p.blocks) {
      if (!isParagraph(b)) continue;
      for (const r of b.runs) counts.set(r.family, (counts.get(r.family) || 0) + r.text.length);
    }
  }
  let total = 0;
  let prose = 0;
  for (const [family, n] of counts) {
    total += n;
    if (familyClass(family) !== 'mono') prose += n;
  }
  const best = mostUsedFamily(counts, () => true);
  if (familyClass(best) !== 'mono' || !prose || prose < PROSE_SHARE * total) return best;
  return mostUsedFamily(counts, (family) => familyClass(family) !== 'mono');
}

function mostUsedFamily(counts, keep) {
  let best = DEFAULT_FONT;
  let most = 0;
  for (const [family, n] of counts) {
    if (keep(family) && n > most) {
      best = family;
      most = n;
    }
  }
  return best;
}

const WORD_CHAR = /[\p{L}\p{N}]/u;

/** The letters and digits of a text, in order, in their compatibility forms. */
function wordChars(text) {
  let out = '';
  for (const c of text.normalize('NFKC')) if (WORD_CHAR.test(c)) out += c;
  return out;
}

const ASCII = /^[\x00-\x7f]*$/;
const WORD_CHARS = /[\p{L}\p{N}]/gu;

/** How many letters and digits a text holds, in their compatibility forms (what `wordChars` keeps). */
function wordCount(text) {
  if (ASCII.test(text)) {
    let n = 0;
    for (let k = 0; k < text.length; k++) {
      const c = text.charCodeAt(k) | 32;
      if ((c >= 97 && c <= 122) || (c >= 48 && c <= 57 && c === text.charCodeAt(k))) n++;
    }
    return n;
  }
  const m = text.normalize('NFKC').match(WORD_CHARS);
  return m ? m.length : 0;
}

function blockCount(b) {
  let n = 0;
  if (b.type === 'table') for (const row of b.rows) for (const cell of row) for (const r of cell) n += wordCount(r.text);
  else if (b.runs) for (const r of b.runs) n += wordCount(r.text);
  return n;
}

const blockText = (b) => (b.type === 'table' ? b.rows.map((row) => row.map(runsText).join(' ')).join(' ') : b.runs ? runsText(b.runs) : '');

function countChars(map, text, d) {
  for (const c of text) map.set(c, (map.get(c) || 0) + d);
}

/** A plain paragraph of one line of the reading sequence. */
function lineParagraph(line) {
  const runs = line.runs.map((r) => styledAs(r, r.text)).filter((r) => r.text !== '');
  while (runs.length && !(runs[0].text = runs[0].text.replace(/^\s+/, ''))) runs.shift();
  while (runs.length && !(runs[runs.length - 1].text = runs[runs.length - 1].text.replace(/\s+$/, ''))) runs.pop();
  const b = { type: 'p', runs, align: 'left', size: line.size, list: false, y0: line.y - line.size, yEnd: line.y, fx0: line.fx0, fx1: line.fx1 };
  if (line.grp !== undefined) Object.assign(b, { grp: line.grp, side: line.side, sides: line.sides });
  if (line.rtl) b.rtl = true;
  return b;
}

/**
 * Every letter and digit of the reading sequence's lines reaches the page's
 * blocks: the lines whose text the blocks lack (counted, then looked for in
 * order) go in as plain paragraphs after the block of the line before them.
 * Changes `blocks` in place; returns the lines put back.
 * @param {object[]} seq the reading sequence the blocks were made of
 * @param {object[]} blocks
 */
export function keepEveryLine(seq, blocks) {
  const lines = seq.filter((e) => e.type === undefined);
  // the count first, which is all that most pages need
  let due = 0;
  for (const l of lines) due += wordCount(l.text);
  for (const b of blocks) due -= blockCount(b);
  if (due <= 0) return [];
  const owed = new Map();
  for (const l of lines) countChars(owed, wordChars(l.text), 1);
  const texts = blocks.map((b) => wordChars(blockText(b)));
  for (const t of texts) countChars(owed, t, -1);
  if (![...owed.values()].some((n) => n > 0)) return [];
  // Where each line stands among the blocks: its text found at or after the previous line's.
  const after = new Map(); // block index -> lines to put after it
  const back = [];
  let at = -1, from = 0; // the block of the last line found (-1: none yet), and where in it
  for (const l of lines) {
    const w = wordChars(l.text);
    if (!w) continue;
    let k = Math.max(at, 0), pos = -1;
    for (; k < texts.length; k++) {
      pos = texts[k].indexOf(w, k === at ? from : 0);
      if (pos >= 0) break;
    }
    if (pos >= 0) { at = k; from = pos + w.length; continue; }
    // not found where it belongs: put back when its letters are owed
    const need = new Map();
    countChars(need, w, 1);
    if (![...need].every(([c, n]) => (owed.get(c) || 0) >= n)) continue;
    for (const [c, n] of need) owed.set(c, owed.get(c) - n);
    const list = after.get(at) || [];
    list.push(lineParagraph(l));
    after.set(at, list);
    back.push(l);
  }
  for (const k of [...after.keys()].sort((a, b) => b - a)) blocks.splice(k + 1, 0, ...after.get(k));
  return back;
}

/**
 * The Doc from the page records of one analysis.
 * @param {object[]} pages DocPage records without blocks, in page-list order
 * @param {{clean?: boolean}} o
 * @returns {object} Doc
 */
export function finishDoc(pages, o) {
  if (o && o.clean) dropHeadersAndFooters(pages);
  const all = [];
  for (const p of pages) for (const s of p.segs) all.push(s);
  const body = docBody(all);
  for (const p of pages) {
    markFloats(p);
    const pictures = p.pics.filter((b) => b.type === 'img');
    const tables = p.pics.filter((b) => b.type === 'table');
    const seq = placePictures(readingOrder(p.segs.filter((s) => !s.foot), tables, body, p.segs.filter((s) => s.foot)), pictures);
    p.blocks = paragraphs(seq, p.width, body);
    keepEveryLine(seq, p.blocks);
    markLeads(p.blocks);
  }
  return makeDoc({
    pages,
    body,
    ...margins(pages),
    width: pages.length ? pages[0].width : DEFAULT_WIDTH,
    height: pages.length ? pages[0].height : DEFAULT_HEIGHT,
    mainFont: mainFont(pages),
    scanned: pages.filter((p) => p.scanned).map((p) => p.n),
    total: pages.length,
  });
}
