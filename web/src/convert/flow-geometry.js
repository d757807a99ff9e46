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
    if (t.wordw) part.wordw = pick.map((i) => t.wordw[i]);
    if (t.linew) part.linew = pick.map((i) => t.linew[i]);
    parts.push(part);
  }
  return parts;
}

const total = (list) => list.reduce((a, w) => a + w, 0);
// A word processor sets text a little wider than the PDF measured it (its own rounding,
// kerning and borders): a text that only just fits would wrap.
const roomFor = (w, pad) => (w > 0 ? w * 1.02 + 1 + pad : pad);

/**
 * Column widths of a table or part within the text width. A table measured by the
 * analysis (`wordw`, the widest word of each column, and `linew`, its widest line)
 * gives each column at least its widest word plus the writer's cell padding `pad`,
 * and, where the text width allows, its widest line plus the padding, so that no word
 * breaks and lines wrap no sooner than in the PDF; the columns with room to spare give
 * it up first. Without the measures the raw widths are scaled down when wider.
 * @param {object} doc
 * @param {object} t a TableBlock or part
 * @param {number} [pad] the cell padding of both sides together, in points
 */
export function colWidths(doc, t, pad = 0) {
  const raw = rawWidths(t);
  const tw = textWidth(doc);
  if (!Array.isArray(t.wordw)) {
    const sum = total(raw);
    return sum > tw ? raw.map((w) => (w * tw) / sum) : raw.slice();
  }
  const need = raw.map((_, k) => roomFor(t.wordw[k] || 0, pad));
  const want = raw.map((w, k) => Math.max(w, need[k], t.linew && t.linew[k] > 0 ? roomFor(t.linew[k], pad) : 0));
  const sw = total(want);
  if (sw <= tw) return want;
  const sn = total(need);
  if (sn >= tw) return need.map((w) => (w * tw) / sn);
  const k = (tw - sn) / (sw - sn);
  return want.map((w, i) => need[i] + (w - need[i]) * k);
}

/** A picture's size, scaled down to the text width when wider; never enlarged. */
export function fitWidth(doc, w, h) {
  const tw = textWidth(doc);
  return w > tw ? [tw, (h * tw) / w] : [w, h];
}
