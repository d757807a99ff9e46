// Rectangle helpers shared by the drawing analysis, tables and the driver.
// A rectangle is { x0, y0, x1, y1 } with y0 the top.

/** @param {Rect} r */
export function area(r) {
  return Math.max(0, r.x1 - r.x0) * Math.max(0, r.y1 - r.y0);
}

/** Area of the intersection of two rectangles. */
export function overlap(a, b) {
  return area({ x0: Math.max(a.x0, b.x0), y0: Math.max(a.y0, b.y0), x1: Math.min(a.x1, b.x1), y1: Math.min(a.y1, b.y1) });
}

/** True when the gap between two rectangles is at most `d` on both axes. */
export function near(a, b, d) {
  return a.x0 - d <= b.x1 && b.x0 - d <= a.x1 && a.y0 - d <= b.y1 && b.y0 - d <= a.y1;
}

/** The box of a segment: its size above the baseline, 0.3 × size below. */
export function segBox(s) {
  return { x0: s.x0, x1: s.x1, y0: s.y - s.size, y1: s.y + 0.3 * s.size };
}

/** Pieces sorted by `y` then `x0`, grouped into lines: each shares its first piece's baseline. */
export function baselines(sorted) {
  const lines = [];
  for (const s of sorted) {
    const last = lines[lines.length - 1];
    if (last && Math.abs(s.y - last[0].y) < 0.45 * Math.max(last[0].size, s.size)) last.push(s);
    else lines.push([s]);
  }
  return lines;
}
