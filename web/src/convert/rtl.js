// Reading order of the pieces of a line whose scripts run both ways: right to
// left with left-to-right stretches kept whole, left to right with right-to-left
// stretches turned, and a text cut where its direction changes.

import { RTL_ANY, RTL_LETTERS, closing } from './unicode.js';

// The direction of one piece of a right-to-left line: "R" for right-to-left
// letters, "L" for left-to-right letters and numbers, "N" for the rest.
const pieceClass = (text) => (RTL_ANY.test(text) ? 'R' : /[\p{L}\p{N}]/u.test(text) ? 'L' : 'N');

/**
 * The pieces of a right-to-left line, given left to right as they stand on
 * the page, in reading order: right to left, but a stretch of
 * left-to-right pieces (a Latin name, a number) keeps its own order.
 * @template T
 * @param {T[]} pieces
 * @param {(p: T) => string} textOf
 * @returns {T[]}
 */
export function rtlOrder(pieces, textOf) {
  const cls = pieces.map((p) => pieceClass(textOf(p)));
  // A neutral piece between two left-to-right ones belongs to them.
  const level = cls.map((c, k) => {
    if (c !== 'N') return c === 'L' ? 2 : 1;
    let a = k - 1;
    while (a >= 0 && cls[a] === 'N') a--;
    let b = k + 1;
    while (b < cls.length && cls[b] === 'N') b++;
    return a >= 0 && b < cls.length && cls[a] === 'L' && cls[b] === 'L' ? 2 : 1;
  });
  const out = [];
  let k = pieces.length - 1;
  while (k >= 0) {
    if (level[k] === 2) {
      let j = k;
      while (j > 0 && level[j - 1] === 2) j--;
      for (let m = j; m <= k; m++) out.push(pieces[m]);
      k = j - 1;
    } else {
      out.push(pieces[k]);
      k--;
    }
  }
  // No line of text begins with a full stop: one at the right end of a
  // right-to-left line is its end, where a left-to-right paragraph sets it.
  if (out.length > 1 && closing(textOf(out[0]))) out.push(out.shift());
  return out;
}

/**
 * The pieces of a left-to-right line, given left to right, in reading
 * order: a stretch of right-to-left pieces reads from its right end.
 * @template T
 * @param {T[]} pieces
 * @param {(p: T) => string} textOf
 * @returns {T[]}
 */
export function ltrOrder(pieces, textOf) {
  const cls = pieces.map((p) => pieceClass(textOf(p)));
  const out = [];
  let k = 0;
  while (k < pieces.length) {
    if (cls[k] !== 'R') {
      out.push(pieces[k++]);
      continue;
    }
    // neutrals inside the stretch go with it; those after its last letter do not
    let j = k;
    for (let m = k + 1; m < pieces.length && cls[m] !== 'L'; m++) if (cls[m] === 'R') j = m;
    for (let m = j; m >= k; m--) out.push(pieces[m]);
    k = j + 1;
  }
  return out;
}

/** True when a text holds letters of both directions. */
export const mixedDirections = (text) => RTL_ANY.test(text) && /\p{L}/u.test(text.replace(RTL_LETTERS, ''));

const RTL_STRETCH = /[\u0590-\u08FF\uFB1D-\uFDFF\uFE70-\uFEFF](?:[^\p{L}]*[\u0590-\u08FF\uFB1D-\uFDFF\uFE70-\uFEFF])*/gu;

/**
 * A text cut where its direction changes: each right-to-left stretch (with the
 * spaces and digits inside it) a piece of its own. A writer that marks a run as
 * right to left marks only those, or a Latin name in the run would turn round.
 * @param {string} text
 * @returns {string[]} the pieces, in order; the text whole when it is of one direction
 */
export function directionStretches(text) {
  if (!mixedDirections(text)) return [text];
  const out = [];
  let at = 0;
  for (const m of text.matchAll(RTL_STRETCH)) {
    if (m.index > at) out.push(text.slice(at, m.index));
    out.push(m[0]);
    at = m.index + m[0].length;
  }
  if (at < text.length) out.push(text.slice(at));
  return out;
}
