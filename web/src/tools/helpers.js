// Small helpers shared by every part of the tools script.

const MB = 1024 * 1024;

/** First element matching `sel` inside `root` (the document by default), or null. */
export const $ = (sel, root = document) => root.querySelector(sel);

const ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

/** Text form of `value`, safe to put into markup and attribute values. */
export const esc = (value) => String(value).replace(/[&<>"']/g, (c) => ESCAPES[c]);

/** Settles on the next zero-delay timer, so the web view can repaint. */
export const tick = () => new Promise((resolve) => setTimeout(resolve, 0));

/** Byte count as '1023 B', '1.3 KB', '10 KB', '1.0 MB', '5120 MB'. */
export function fmtBytes(n) {
  // n / 1024 and n / MB are exact in binary, so toFixed rounds the exact value, halves up.
  if (n < 1024) return `${n} B`;
  if (n < MB) return `${(n / 1024).toFixed(n < 10240 ? 1 : 0)} KB`;
  return `${(n / MB).toFixed(n < 10 * MB ? 1 : 0)} MB`;
}

/**
 * File name without its last extension; "file" when nothing is left (the converter's `stem`
 * says "document": each word is part of its output names).
 */
export const stem = (name) => String(name).replace(/\.[^.]+$/, '') || 'file';

/** The indices 0 … n − 1. */
export const allPages = (n) => Array.from({ length: n }, (_, i) => i);

// N, N-M, N- or -M; ASCII digits and hyphen only, white space allowed around the dash.
const PIECE = /^(?:(\d+)|(\d*)\s*-\s*(\d*))$/;

/**
 * Parses a page list such as '1-3, 5, 8-' against a document of `count` pages into groups of
 * 0-based indices, one per piece, in written order. Throws with the user's sentence.
 */
export function parseRanges(text, count) {
  const groups = [];
  for (const raw of String(text).split(/[,;]+/)) {
    const piece = raw.trim();
    if (!piece) continue;
    const m = PIECE.exec(piece);
    if (!m || (m[1] === undefined && !m[2] && !m[3])) {
      throw new Error(`"${piece}" is not a page or a range like 2-5.`);
    }
    // Number() of a long digit run is huge (or Infinity), never wrapped, so it fails as outside.
    let a;
    let b;
    if (m[1] !== undefined) a = b = Number(m[1]);
    else {
      a = m[2] ? Number(m[2]) : 1;
      b = m[3] ? Number(m[3]) : count;
    }
    if (a < 1 || b < 1 || a > count || b > count) {
      throw new Error(`"${piece}" is outside this file (it has ${count} page${count === 1 ? '' : 's'}).`);
    }
    const group = [];
    const step = a <= b ? 1 : -1;
    for (let p = a; ; p += step) {
      group.push(p - 1);
      if (p === b) break;
    }
    groups.push(group);
  }
  return groups;
}

/**
 * The error of a batch tool's file: the same message, with the file (`file`) and its name
 * (`source`), so that the panel's row names that file rather than the whole batch and can go
 * once the file leaves the list.
 */
export function fileError(err, file) {
  const out = new Error(err && err.message ? err.message : String(err));
  out.file = file;
  out.source = file && file.name;
  return out;
}
