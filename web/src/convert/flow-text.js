// Text helpers shared by the writers: cleaning, XML escaping, ZIP items and cell text.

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

/** The joined, trimmed text of a table cell (a list of runs). */
export function cellText(runs) {
  return (runs || []).map((r) => r.text).join('').trim();
}

export { hasRtl } from './text.js';

/**
 * A paragraph's alignment as its writer states it: a right-to-left paragraph starts at
 * the right, so only a centred one names an alignment ("start" otherwise).
 */
export function paraAlign(b) {
  if (b.rtl === true) return b.align === 'center' ? 'center' : 'start';
  return b.align === 'center' || b.align === 'right' ? b.align : 'left';
}
