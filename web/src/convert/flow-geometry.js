// Sizes the writers share: wide tables split into parts, table columns and pictures fitted
// into the text width.
import { textWidth } from './flow-stream.js';

/** Raw column widths: the part's own, else each column's left edge to the next one's. */
export function rawWidths(t) {
  if (t.raw) return t.raw;
  const cols = t.cols;
  return cols.map((x, i) => (i + 1 < cols.length ? cols[i + 1] : t.x1) - x);
}

/**
 * The table itself when it has at most `max` columns, else its parts: each repeats column 0
 * (the row labels) and takes up to max - 1 further columns, with a caption saying which.
 */
export function splitWide(t, max) {
  const n = t.cols.length;
  if (n <= max) return [t];
  const raw = rawWidths(t);
  const parts = [];
  for (let start = 1; start < n; start += max - 1) {
    const c = Math.min(max - 1, n - start);
    const pick = [0];
    for (let i = start; i < start + c; i++) pick.push(i);
    const part = {
      ...t,
      cols: pick.map((i) => t.cols[i]),
      raw: pick.map((i) => raw[i]),
      rows: t.rows.map((row) => pick.map((i) => row[i] || [])),
      caption: `Columns ${start + 1}-${start + c} of ${n} (first column repeated)`,
    };
    if (t.align) part.align = pick.map((i) => t.align[i]);
    parts.push(part);
  }
  return parts;
}

/** Column widths of a table or part, scaled down to the text width when wider. */
export function colWidths(doc, t) {
  const raw = rawWidths(t);
  const sum = raw.reduce((a, w) => a + w, 0);
  const tw = textWidth(doc);
  return sum > tw ? raw.map((w) => (w * tw) / sum) : raw.slice();
}

/** A picture's size, scaled down to the text width when wider; never enlarged. */
export function fitWidth(doc, w, h) {
  const tw = textWidth(doc);
  return w > tw ? [tw, (h * tw) / w] : [w, h];
}
