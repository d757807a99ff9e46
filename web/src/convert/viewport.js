// Mapping from a page's own user space to the displayed page (viewport at
// scale 1). Hot loops map hundreds of thousands of points, so the viewport's
// matrix is applied inline when it has one; otherwise its own method is used.

/**
 * @param {{transform?: number[], convertToViewportPoint?: Function}} vp
 * @returns {(x: number, y: number) => number[]} a function giving [x, y]
 */
export function viewportMap(vp) {
  const t = vp && vp.transform;
  if (Array.isArray(t) && t.length >= 6 && t.slice(0, 6).every(Number.isFinite)) {
    const [a, b, c, d, e, f] = t;
    return (x, y) => [a * x + c * y + e, b * x + d * y + f];
  }
  if (vp && typeof vp.convertToViewportPoint === 'function') {
    return (x, y) => {
      const p = vp.convertToViewportPoint(x, y);
      return [Number(p[0]), Number(p[1])];
    };
  }
  return (x, y) => [x, y];
}

/** The displayed page size of a viewport; 0 where it has none. */
export function viewportSize(vp) {
  const w = Number(vp && vp.width);
  const h = Number(vp && vp.height);
  return { width: Number.isFinite(w) && w > 0 ? w : 0, height: Number.isFinite(h) && h > 0 ? h : 0 };
}
