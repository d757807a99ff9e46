// Text helpers shared by the writers: cleaning, XML escaping, ZIP items and the ZIP writer
// they are packed with, and cell text.

// Characters XML 1.0 cannot carry at all; tab, line feed and carriage return stay.
const CONTROLS = /[\u0000-\u0008\u000B\u000C\u000E-\u001F\uFFFE\uFFFF]/g;
// A surrogate without its partner cannot be encoded; it would reach the file as U+FFFD anyway,
// so make that explicit here and every writer (UTF-8 or \u escapes) gets the same character.
const LONE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g;

/** The text without the control characters that XML, RTF and HTML cannot carry. */
export function clean(s) {
  return String(s ?? '').replace(CONTROLS, '').replace(LONE, '\uFFFD');
}

const ESC = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' };

/** Cleaned text escaped for XML or HTML content and double-quoted attribute values. */
export function xml(s) {
  return clean(s).replace(/[&<>"]/g, (c) => ESC[c]);
}

/** A ZIP item: a string becomes its UTF-8 bytes; anything else (a Blob) is used as it is. */
export function file(name, content) {
  return { name, blob: typeof content === 'string' ? new Blob([content]) : content };
}

/**
 * The tools script's ZIP writer, `Tinkwell.makeZip` on the page's global object: that script
 * runs after this one, so it is looked up when a package is made.
 */
export function zipper() {
  const makeZip = globalThis.Tinkwell?.makeZip;
  if (typeof makeZip !== 'function') throw new Error('The tools script did not load. Reload the page and try again.');
  return makeZip;
}

/** The joined, trimmed text of a table cell (a list of runs). */
export function cellText(runs) {
  return (runs || []).map((r) => r.text).join('').trim();
}

import { pushRun } from './text.js';

export { hasRtl } from './text.js';

/**
 * A paragraph's alignment as its writer states it: a right-to-left paragraph starts at
 * the right, so only a centred one names an alignment ("start" otherwise).
 */
export function paraAlign(b) {
  if (b.rtl === true) return b.align === 'center' ? 'center' : 'start';
  return b.align === 'center' || b.align === 'right' ? b.align : 'left';
}

// Leader dots (four or more: three may be an ellipsis) and the page number that end a contents entry.
const LEADER_END = /[ \u00a0]*((?:[.\u00b7][ \u00a0]?){4,}|\u2026{2,})[ \u00a0]*(\d{1,4}|[ivxlcdm]{1,8}|[IVXLCDM]{1,8})[ \u00a0]*$/;

/**
 * A contents entry's runs with its leader dots as one tab, for a writer that
 * sets a right tab stop with dot leader at the line's end: written as dots, the
 * entry wraps wherever the reader's face is wider than the source's. Null for
 * any other paragraph (one line of at most 160 characters before the dots).
 * @param {import('./text.js').Run[]} runs
 * @returns {import('./text.js').Run[]|null}
 */
export function leaderRuns(runs) {
  const text = (runs || []).map((r) => r.text).join('');
  // an entry is one line; a long text is no entry, and is not searched from every dot
  if (text.length > 600 || text.includes('\n')) return null;
  const m = LEADER_END.exec(text);
  if (!m || m.index === 0 || m.index > 160 || !/\S/.test(text.slice(0, m.index))) return null;
  const number = m.index + m[0].replace(/[ \u00a0]+$/, '').length - m[2].length;
  const out = [];
  let at = 0;
  for (const r of runs) {
    const end = at + r.text.length;
    const keep = (from, to) => {
      const piece = r.text.slice(Math.max(from, at) - at, Math.min(to, end) - at);
      if (piece) pushRun(out, { ...r, text: piece });
    };
    if (at < m.index) keep(at, m.index);
    if (at <= m.index && m.index < end) pushRun(out, { ...r, text: '\t' });
    if (end > number) keep(number, number + m[2].length);
    at = end;
  }
  return out;
}
