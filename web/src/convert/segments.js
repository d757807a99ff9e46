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
      if (gap > 0.18 * it.size && !WS_END.test(before) && !WS_START.test(it.str) && !tightJoin(before, it.str) && !closing(it.str)) pushRun(runs, styledAs(it, ' '));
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

/**
 * Horizontal pieces of text: a word joins the piece ending just to its left
 * on nearly the same baseline; a gap wider than `splitGap` letters starts a
 * new piece. Sorts `items` in place.
 *
 * Open segments are kept in bands of baseline height at least the largest
 * size seen, each band ordered by right edge, so only the segments next to
 * an item's baseline whose right edge lies within the joining gaps are
 * looked at: the others fail the baseline or the gap test. Every 256 items,
 * once more than 64 are open, segments that end far to the left are closed.
 * @param {TextItem[]} items
 * @param {number} splitGap  in letters
 * @returns {Segment[]}
 */
export function segmentsOf(items, splitGap) {
  items.sort((p, q) => p.x - q.x || p.y - q.y);
  const segs = [];
  let largest = 1;
  let band = 2; // band height: a power of two at least `largest`
  let bands = new Map();
  let seq = 0;
  let open = 0;
  // first index in a band whose right edge is not below v
  const from = (l, v) => {
    let lo = 0, hi = l.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (l[mid].x1 < v) lo = mid + 1; else hi = mid;
    }
    return lo;
  };
  const bandAdd = (s) => {
    const k = Math.floor(s.y / band);
    const l = bands.get(k);
    if (!l) bands.set(k, [s]);
    else l.splice(from(l, s.x1), 0, s);
  };
  const bandMove = (s, x1) => {
    const l = bands.get(Math.floor(s.y / band));
    let at = l.indexOf(s, from(l, s.x1));
    if (at < 0) at = l.indexOf(s);
    l.splice(at, 1);
    s.x1 = x1;
    l.splice(from(l, x1), 0, s);
  };
  const slack = (v) => 1e-9 * (1 + Math.abs(v));
  for (let n = 0; n < items.length; n++) {
    const it = items[n];
    if (it.size > largest) {
      largest = it.size;
      if (largest > band) {
        while (band < largest) band *= 2;
        const all = [];
        for (const l of bands.values()) for (const s of l) all.push(s);
        bands = new Map();
        for (const s of all) bandAdd(s);
      }
    }
    if (n % 256 === 0 && open > 64) {
      const reach = it.x - (splitGap + 1) * largest;
      open = 0;
      for (const [key, l] of bands) {
        let keep = 0;
        for (const s of l) if (s.x1 > reach) l[keep++] = s;
        l.length = keep;
        if (keep) open += keep; else bands.delete(key);
      }
    }
    const k = Math.floor(it.y / band);
    const note = NOTE_MARK.test(it.str);
    const lo = it.x - splitGap * it.size;
    const hi = it.x + 0.5 * it.size;
    let best = null;
    let bestScore = Infinity;
    for (let d = -1; d <= 1; d++) {
      const kk = k + d;
      if (d !== 0 && kk === k) continue; // past 2^53 neighbouring bands are one
      const l = bands.get(kk);
      if (!l) continue;
      const top = hi + slack(hi);
      for (let j = from(l, lo - slack(lo)); j < l.length && l[j].x1 <= top; j++) {
        const s = l[j];
        const dy = Math.abs(s.y - it.y);
        // a large initial (a drop cap) reaches over the lines beside it, which keep their own baselines
        if (dy >= 0.45 * (s.size0 >= 1.8 * it.size ? it.size : Math.max(s.size0, it.size)) && !(note && raisedNote(s, it))) continue;
        const gap = it.x - s.x1;
        if (gap < -0.5 * it.size || gap > splitGap * it.size) continue;
        const score = 4 * dy + Math.abs(gap);
        if (score < bestScore || (score === bestScore && s.seq < best.seq)) {
          best = s;
          bestScore = score;
        }
      }
    }
    if (isBlank(it.str)) {
      if (best && !endsWs(best)) pushRun(best.runs, styledAs(it, ' '));
      continue;
    }
    const right = it.x + it.w;
    if (!best) {
      best = { y: it.y, size0: it.size, x0: it.x, x1: right, runs: [], chars: new Map(), size: 0, text: '', seq: seq++, parts: [it] };
      segs.push(best);
      bandAdd(best);
      open++;
    } else {
      if (it.x - best.x1 > 0.18 * it.size && !endsWs(best) && !WS_START.test(it.str) && !tightJoin(lastText(best), it.str)) {
        pushRun(best.runs, styledAs(it, ' '));
      }
      if (right > best.x1) bandMove(best, right);
      best.parts.push(it);
    }
    pushRun(best.runs, styledAs(it, it.str));
    const hp = halfPoint(it.size);
    best.chars.set(hp, (best.chars.get(hp) || 0) + it.str.length);
  }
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
