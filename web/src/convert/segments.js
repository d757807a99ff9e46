// Segments: horizontal pieces of text that grow rightwards along one baseline,
// made of a page's text items, with their runs in reading order; drop caps
// joined to their words; and the sizes that carry most of the text.

import { isBlank, isRtl, tightJoin, closing } from './unicode.js';
import { rtlOrder, ltrOrder, mixedDirections } from './rtl.js';
import { pushRun, runsText, sameStyle, styledAs } from './text.js';

/** @typedef {import('./text.js').Run} Run */
/** @typedef {import('./text.js').TextItem} TextItem */

/**
 * A horizontal piece of text made by `segmentsOf`.
 * @typedef {object} Segment
 * @property {number} y  baseline of the first item
 * @property {number} size0  size of the first item
 * @property {number} x0
 * @property {number} x1  largest right edge of the items that joined
 * @property {Run[]} runs
 * @property {Map<number, number>} chars  half-point size -> characters at it
 * @property {number} size  the most-used key of `chars`
 * @property {string} text
 */

const WS_END = /\s$/;
const WS_START = /^\s/;

/** A size rounded to the nearest half point, halves upwards. */
export const halfPoint = (size) => Math.floor(size * 2 + 0.5) / 2;

/**
 * The most-used size of a map from half-point sizes to counts (in the order
 * first counted): highest count; on ties whole-point sizes first, the
 * smallest of them, else the first counted half-point size.
 * @param {Map<number, number>} counts
 * @param {number} [none]  answer for an empty map
 */
export function mostUsedSize(counts, none = 11) {
  let best = none;
  let bestN = -1;
  for (const [size, n] of counts) {
    if (n > bestN) { best = size; bestN = n; continue; }
    if (n < bestN) continue;
    const whole = Number.isInteger(size);
    const bestWhole = Number.isInteger(best);
    if (whole && (!bestWhole || size < best)) best = size;
  }
  return best;
}

/**
 * The body text size of some segments: the size carrying the most
 * characters (inserted spaces included); 11 without segments.
 * @param {Segment[]} segs
 */
export function bodyGuess(segs) {
  const counts = new Map();
  for (const s of segs) counts.set(s.size, (counts.get(s.size) || 0) + s.text.length);
  return mostUsedSize(counts, 11);
}

const INITIAL = /^\p{L}$/u;

/**
 * Drop caps: a single large letter beside the first lines of a paragraph is
 * the first letter of its first word. Joined to the topmost piece that
 * starts just right of it, level with its top; the piece keeps its place.
 * @param {Segment[]} segs by baseline, then left edge
 * @returns {Segment[]} the list without the joined initials
 */
export function joinDropCaps(segs) {
  let out = null;
  for (const seg of segs) {
    // alone, or the first run of the line it stands on (its last line beside it)
    const r0 = seg.runs[0];
    const alone = INITIAL.test(seg.text.trim());
    if (!alone && !(r0 && INITIAL.test(r0.text.trim()) && r0.size >= 2 * seg.size && seg.runs.length > 1)) continue;
    const cap = alone ? seg : { x0: seg.x0, x1: seg.x0 + 0.7 * r0.size, y: seg.y, size: r0.size };
    const letter = alone ? seg.text.trim() : r0.text.trim();
    let first = null;
    for (const s of segs) {
      if (s === seg || s.y >= cap.y || cap.size < 2 * s.size) continue;
      if (s.x0 < cap.x1 - 1 || s.x0 - cap.x1 > 2 * s.size) continue;
      // level with the initial's top, give or take a line
      if (Math.abs(s.y - s.size - (cap.y - cap.size)) > 1.5 * s.size) continue;
      if (!first || s.y < first.y) first = s;
    }
    if (!first || !/^\p{Ll}/u.test(first.text.trimStart())) continue;
    const head = first.runs[0];
    head.text = head.text.replace(/^\s+/, '');
    first.runs.unshift(styledAs(head, letter));
    pushMerge(first.runs);
    first.text = runsText(first.runs);
    if (alone) (out || (out = new Set())).add(seg);
    else {
      // the rest of its line starts beside the initial, as the first line does
      seg.runs.shift();
      while (seg.runs.length && /^\s*$/.test(seg.runs[0].text)) seg.runs.shift();
      if (seg.runs.length) seg.runs[0].text = seg.runs[0].text.replace(/^\s+/, '');
      seg.runs = seg.runs.filter((r) => r.text !== '');
      seg.x0 = first.x0;
      seg.text = runsText(seg.runs);
    }
  }
  return out ? segs.filter((s) => !out.has(s)) : segs;
}

// The initial's run and the word's first run in one style become one.
function pushMerge(runs) {
  if (runs.length > 1 && sameStyle(runs[0], runs[1])) {
    runs[0].text += runs[1].text;
    runs.splice(1, 1);
  }
}

const endsWs = (seg) => {
  const r = seg.runs[seg.runs.length - 1];
  return !!r && WS_END.test(r.text);
};

const lastText = (seg) => {
  const r = seg.runs[seg.runs.length - 1];
  return r ? r.text : '';
};

/**
 * The runs of a right-to-left segment from its items read from the right:
 * joined in increasing x, a bold first word would land at the end.
 */
function rtlRuns(s) {
  s.runs = orderedRuns(rtlOrder(s.parts, (p) => p.str));
  s.text = runsText(s.runs);
}

/** A segment's runs from its items in the given reading order. */
function orderedRuns(items) {
  const runs = [];
  let prev = null;
  for (const it of items) {
    if (prev) {
      const gap = it.x > prev.x ? it.x - (prev.x + prev.w) : prev.x - (it.x + it.w);
      const before = runs.length ? runs[runs.length - 1].text : '';
      if (gap > WORD_GAP * it.size && !WS_END.test(before) && !WS_START.test(it.str) && !tightJoin(before, it.str) && !closing(it.str)) pushRun(runs, styledAs(it, ' '));
    }
    pushRun(runs, styledAs(it, it.str));
    prev = it;
  }
  return runs.filter((r) => r.text !== '');
}

/**
 * A segment without its soft hyphens (U+00AD), but one that ends it: inside a
 * line a soft hyphen is no text (some makers write one before the hyphen they
 * draw where a line breaks), at a line's end it marks a word broken there,
 * which the paragraph joins whole.
 */
function dropSoftHyphens(s) {
  const end = /\u00AD\s*$/.test(s.text) ? s.runs.findLast((r) => /\S/.test(r.text)) : null;
  for (const r of s.runs) {
    r.text = r === end ? r.text.replace(/\u00AD(?!\s*$)/g, '') : r.text.replace(/\u00AD/g, '');
  }
  s.runs = s.runs.filter((r) => r.text !== '');
  s.text = runsText(s.runs);
}

// A note number or mark, as a superscript sets it after a word: "1", "12", "1,3", "*", "†".
const NOTE_MARK = /^\s*(?:\p{Nd}{1,3}(?:[,\u2013-]\p{Nd}{1,3})*|[*\u2020\u2021\u00A7\u00B6]{1,3})\s*$/u;

/**
 * A note number set smaller and raised after a word belongs to the word's
 * line: a superscript may be raised as far as baselines that part two lines
 * (WeasyPrint's <sup>, 9 pt raised 4.5 pt on a 10 pt line), but less than
 * 0.6 of the line's size, under the line above.
 */
const raisedNote = (s, it) => it.size < 0.95 * s.size0 && it.y < s.y && s.y - it.y < 0.6 * s.size0;

// Items whose baselines lie closer than this share of the larger size stand
// on one line; beside a drop cap, of the item's own size.
const SAME_BASELINE = 0.45;
// A segment begun at this many times an item's size is a large initial (a
// drop cap) that reaches over the lines beside it.
const DROP_CAP = 1.8;
// An item starting up to this many ems left of a segment's end still joins
// it: kerning overlaps the pieces of a word.
const OVERLAP = 0.5;
// How many times a baseline's distance weighs against the gap, in choosing
// the segment an item joins.
const BASELINE_WEIGHT = 4;
// A gap between two items wider than this many ems is a space between words.
const WORD_GAP = 0.18;
// Every so many items, once more than so many segments are open, those that
// end too far to the left for any later item to join are closed.
const CLOSE_EVERY = 256;
const OPEN_MAX = 64;

/**
 * Horizontal pieces of text: a word joins the piece ending just to its left
 * on nearly the same baseline; a gap wider than `splitGap` letters starts a
 * new piece. Sorts `items` in place.
 * @param {TextItem[]} items
 * @param {number} splitGap  in letters
 * @returns {Segment[]}
 */
export function segmentsOf(items, splitGap) {
  items.sort((p, q) => p.x - q.x || p.y - q.y);
  const segs = [];
  const open = new OpenSegments();
  let seq = 0;
  for (let n = 0; n < items.length; n++) {
    const it = items[n];
    open.fit(it.size);
    if (n % CLOSE_EVERY === 0 && open.count > OPEN_MAX) open.closeBefore(it.x - (splitGap + 1) * open.largest);
    let best = open.nearest(it, splitGap);
    if (isBlank(it.str)) {
      if (best && !endsWs(best)) pushRun(best.runs, styledAs(it, ' '));
      continue;
    }
    const right = it.x + it.w;
    if (!best) {
      best = { y: it.y, size0: it.size, x0: it.x, x1: right, runs: [], chars: new Map(), size: 0, text: '', seq: seq++, parts: [it] };
      segs.push(best);
      open.add(best);
    } else {
      if (it.x - best.x1 > WORD_GAP * it.size && !endsWs(best) && !WS_START.test(it.str) && !tightJoin(lastText(best), it.str)) {
        pushRun(best.runs, styledAs(it, ' '));
      }
      if (right > best.x1) open.move(best, right);
      best.parts.push(it);
    }
    pushRun(best.runs, styledAs(it, it.str));
    const hp = halfPoint(it.size);
    best.chars.set(hp, (best.chars.get(hp) || 0) + it.str.length);
  }
  return finished(segs);
}

/** First index in a band whose right edge is not below v. */
function firstNotBelow(l, v) {
  let lo = 0, hi = l.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (l[mid].x1 < v) lo = mid + 1; else hi = mid;
  }
  return lo;
}

const slack = (v) => 1e-9 * (1 + Math.abs(v));

/**
 * The open segments, kept in bands of baseline height at least the largest
 * size seen, each band ordered by right edge, so only the segments next to
 * an item's baseline whose right edge lies within the joining gaps are
 * looked at: the others fail the baseline or the gap test.
 */
class OpenSegments {
  constructor() {
    this.largest = 1;
    this.band = 2; // band height: a power of two at least `largest`
    this.bands = new Map();
    this.count = 0;
  }

  /** Widens the bands, where need be, to a size just seen. */
  fit(size) {
    if (size <= this.largest) return;
    this.largest = size;
    if (this.largest > this.band) {
      while (this.band < this.largest) this.band *= 2;
      const all = [];
      for (const l of this.bands.values()) for (const s of l) all.push(s);
      this.bands = new Map();
      for (const s of all) this.place(s);
    }
  }

  place(s) {
    const k = Math.floor(s.y / this.band);
    const l = this.bands.get(k);
    if (!l) this.bands.set(k, [s]);
    else l.splice(firstNotBelow(l, s.x1), 0, s);
  }

  /** A new segment, open from now on. */
  add(s) {
    this.place(s);
    this.count++;
  }

  /** A segment's right edge moves on to x1, its place in its band with it. */
  move(s, x1) {
    const l = this.bands.get(Math.floor(s.y / this.band));
    let at = l.indexOf(s, firstNotBelow(l, s.x1));
    if (at < 0) at = l.indexOf(s);
    l.splice(at, 1);
    s.x1 = x1;
    l.splice(firstNotBelow(l, x1), 0, s);
  }

  /** Closes the segments that end at or left of reach. */
  closeBefore(reach) {
    this.count = 0;
    for (const [key, l] of this.bands) {
      let keep = 0;
      for (const s of l) if (s.x1 > reach) l[keep++] = s;
      l.length = keep;
      if (keep) this.count += keep; else this.bands.delete(key);
    }
  }

  /**
   * The open segment an item joins, or null: on its baseline (a note raised
   * after a word too), ending within the gaps that join, the nearest by
   * baseline and gap, the earliest made on a tie.
   */
  nearest(it, splitGap) {
    const k = Math.floor(it.y / this.band);
    const note = NOTE_MARK.test(it.str);
    const lo = it.x - splitGap * it.size;
    const hi = it.x + OVERLAP * it.size;
    let best = null;
    let bestScore = Infinity;
    for (let d = -1; d <= 1; d++) {
      const kk = k + d;
      if (d !== 0 && kk === k) continue; // past 2^53 neighbouring bands are one
      const l = this.bands.get(kk);
      if (!l) continue;
      const top = hi + slack(hi);
      for (let j = firstNotBelow(l, lo - slack(lo)); j < l.length && l[j].x1 <= top; j++) {
        const s = l[j];
        const dy = Math.abs(s.y - it.y);
        // a large initial (a drop cap) reaches over the lines beside it, which keep their own baselines
        if (dy >= SAME_BASELINE * (s.size0 >= DROP_CAP * it.size ? it.size : Math.max(s.size0, it.size)) && !(note && raisedNote(s, it))) continue;
        const gap = it.x - s.x1;
        if (gap < -OVERLAP * it.size || gap > splitGap * it.size) continue;
        const score = BASELINE_WEIGHT * dy + Math.abs(gap);
        if (score < bestScore || (score === bestScore && s.seq < best.seq)) {
          best = s;
          bestScore = score;
        }
      }
    }
    return best;
  }
}

/**
 * The segments by baseline, then left edge, each with its size and text,
 * its soft hyphens dropped and its runs in reading order; blank ones left out.
 */
function finished(segs) {
  segs.sort((p, q) => p.y - q.y || p.x0 - q.x0);
  const out = [];
  for (const s of segs) {
    s.size = mostUsedSize(s.chars, halfPoint(s.size0));
    s.runs = s.runs.filter((r) => r.text !== '');
    s.text = runsText(s.runs);
    if (s.text.includes('\u00AD')) dropSoftHyphens(s);
    if (s.parts.length > 1 && isRtl(s.text)) {
      // kept for a line the page lays out left to right (see order.js)
      if (mixedDirections(s.text)) s.ltrRuns = orderedRuns(ltrOrder(s.parts, (p) => p.str));
      rtlRuns(s);
    }
    // the last fields added go first: deleting them keeps the segment's shape fast
    delete s.parts;
    delete s.seq;
    if (!isBlank(s.text)) out.push(s);
  }
  return out;
}
