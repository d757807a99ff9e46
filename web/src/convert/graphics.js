// What a page draws besides its text: picture rectangles, painted shapes and
// straight rules, found in one walk over pdf.js's operator list; the small
// geometry helpers the analysis shares; and figures, the groups of shapes
// that are drawings. Page space: points at scale 1, origin top left.

import { viewportMap, viewportSize } from './viewport.js';
import { area } from './geometry.js';

export { area, overlap, near, segBox } from './geometry.js';
export { cluster } from './cluster.js';
export { figures } from './figures.js';

/**
 * @typedef {{x0: number, y0: number, x1: number, y1: number}} Rect
 * @typedef {{x0: number, y0: number, x1: number, y1: number, n: number, c: number}} Shape
 * @typedef {{y: number, x0: number, x1: number}} HRule
 * @typedef {{x: number, y0: number, y1: number}} VRule
 * @typedef {HRule|VRule} Rule
 * @typedef {{images: Rect[], paths: Shape[], hLines: HRule[], vLines: VRule[], hiddenText: boolean}} PageGraphics
 *   hiddenText: some text is shown invisibly (render mode 3 or 7), as a
 *   recognised text layer over a scan is
 */

/** Past this many rules on a page, the rest of each path gives none. */
export const RULE_CAP = 200000;

const DRAWN = ['stroke', 'closeStroke', 'fill', 'eoFill', 'fillStroke', 'eoFillStroke',
  'closeFillStroke', 'closeEOFillStroke', 'shadingFill'];
const STROKED = ['stroke', 'closeStroke', 'fillStroke', 'eoFillStroke', 'closeFillStroke', 'closeEOFillStroke'];
const PICTURES = ['paintImageXObject', 'paintInlineImageXObject', 'paintImageMaskXObject',
  'paintImageXObjectRepeat', 'paintSolidColorImageMask'];
const SHOW_TEXT = ['showText', 'showSpacedText', 'nextLineShowText', 'nextLineSetSpacingShowText'];

/**
 * The matrix applying `n` first, then `m` (PDF order [a, b, c, d, e, f]).
 * @param {number[]} m
 * @param {number[]} n
 */
export function mul(m, n) {
  return [
    n[0] * m[0] + n[1] * m[2],
    n[0] * m[1] + n[1] * m[3],
    n[2] * m[0] + n[3] * m[2],
    n[2] * m[1] + n[3] * m[3],
    n[4] * m[0] + n[5] * m[2] + m[4],
    n[4] * m[1] + n[5] * m[3] + m[5],
  ];
}

const codes = (OPS, names) => new Set(names.map((k) => OPS[k]).filter((v) => v !== undefined));

const isMatrix = (m) => (Array.isArray(m) || ArrayBuffer.isView(m)) && m.length >= 6;

/**
 * One walk over a page's drawing operators.
 * @param {{OPS: Object<string, number>}} lib  the pdf.js module
 * @param {{fnArray: number[], argsArray: any[]}} ops  from getOperatorList
 * @param {object} vp  the page's viewport at scale 1
 * @returns {PageGraphics}
 */
export function graphics(lib, ops, vp) {
  const out = { images: [], paths: [], hLines: [], vLines: [], hiddenText: false };
  const OPS = (lib && lib.OPS) || {};
  const fns = ops && ops.fnArray;
  const args = ops && ops.argsArray;
  if (!fns || typeof fns.length !== 'number') return out;
  const drawn = codes(OPS, DRAWN);
  const stroked = codes(OPS, STROKED);
  const pictures = codes(OPS, PICTURES);
  const shows = codes(OPS, SHOW_TEXT);
  const textMode = OPS.setTextRenderingMode;
  const { save, restore, transform, paintFormXObjectBegin: formBegin, paintFormXObjectEnd: formEnd,
    constructPath, rectangle, moveTo, lineTo, closePath, curveTo, curveTo2, curveTo3 } = OPS;

  const { width: W, height: H } = viewportSize(vp);
  const maxX = W || Infinity;
  const maxY = H || Infinity;
  const vpm = viewportMap(vp);
  const vt = vp && Array.isArray(vp.transform) && vp.transform.length >= 6 && vp.transform.slice(0, 6).every(Number.isFinite)
    ? vp.transform : null;

  let ctm = [1, 0, 0, 1, 0, 0];
  const stack = [];
  // the text render mode, saved and restored with the graphics state
  let mode = 0;
  const modes = [];
  // the current user space to page space, rebuilt when the transformation changes
  let pm = null;
  const pagePoint = () => {
    if (pm) return pm;
    if (vt) {
      const m = mul(vt, ctm);
      pm = (x, y) => [m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]];
    } else {
      const m = ctm;
      pm = (x, y) => vpm(m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]);
    }
    return pm;
  };
  const setCtm = (m) => { ctm = m; pm = null; fm = null; };

  const box = (x0, y0, x1, y1) => {
    const map = pagePoint();
    let a = Infinity, b = Infinity, c = -Infinity, d = -Infinity;
    for (const [px, py] of [map(x0, y0), map(x1, y0), map(x1, y1), map(x0, y1)]) {
      if (!Number.isFinite(px) || !Number.isFinite(py)) return null;
      if (px < a) a = px;
      if (px > c) c = px;
      if (py < b) b = py;
      if (py > d) d = py;
    }
    return { x0: Math.max(0, a), y0: Math.max(0, b), x1: Math.min(maxX, c), y1: Math.min(maxY, d) };
  };

  const hLines = out.hLines;
  const vLines = out.vLines;
  const piece = (ax, ay, bx, by) => {
    if (!Number.isFinite(ax) || !Number.isFinite(ay) || !Number.isFinite(bx) || !Number.isFinite(by)) return;
    const dx = Math.abs(ax - bx);
    const dy = Math.abs(ay - by);
    if (dy <= 1 && dx >= 4) hLines.push({ y: (ay + by) / 2, x0: Math.min(ax, bx), x1: Math.max(ax, bx) });
    else if (dx <= 1 && dy >= 4) vLines.push({ x: (ax + bx) / 2, y0: Math.min(ay, by), y1: Math.max(ay, by) });
  };

  // the page-space matrix of the current transformation; a viewport without
  // one is mapped through its own method
  let fm = null;
  const fullMatrix = () => {
    if (fm) return fm;
    fm = vt ? mul(vt, ctm) : null;
    return fm;
  };
  const P = [0, 0];
  const mapInto = (out, x, y) => {
    const m = fullMatrix();
    if (m) {
      out[0] = m[0] * x + m[2] * y + m[4];
      out[1] = m[1] * x + m[3] * y + m[5];
    } else {
      const q = pagePoint()(x, y);
      out[0] = q[0];
      out[1] = q[1];
    }
    return out;
  };

  const path = (pathOps, coords, isStroked) => {
    let bx0 = Infinity, by0 = Infinity, bx1 = -Infinity, by1 = -Infinity;
    let rules = true; // the cap is tested after each operator, the first included
    let has = false; // a current point
    let cx = 0, cy = 0; // the current point, page space
    let sx = 0, sy = 0, hasStart = false; // the subpath start
    let c = 0;
    let k = 0;
    const A = [0, 0], B = [0, 0], C = [0, 0], Dd = [0, 0];
    const nOps = pathOps.length;
    for (let o = 0; o < nOps; o++) {
      const op = pathOps[o];
      if (op === rectangle) {
        const x = +coords[k], y = +coords[k + 1], w = +coords[k + 2], h = +coords[k + 3];
        k += 4;
        const x2 = x + w, y2 = y + h;
        if (Number.isFinite(x) && Number.isFinite(y)) {
          if (x < bx0) bx0 = x; if (x > bx1) bx1 = x; if (y < by0) by0 = y; if (y > by1) by1 = y;
        }
        if (Number.isFinite(x2) && Number.isFinite(y2)) {
          if (x2 < bx0) bx0 = x2; if (x2 > bx1) bx1 = x2; if (y2 < by0) by0 = y2; if (y2 > by1) by1 = y2;
        }
        if (rules) {
          mapInto(A, x, y); mapInto(B, x2, y); mapInto(C, x2, y2); mapInto(Dd, x, y2);
          const pw = Math.abs(A[0] - C[0]);
          const ph = Math.abs(A[1] - C[1]);
          if (ph <= 2.5) {
            const m = (A[1] + C[1]) / 2;
            piece(A[0], m, C[0], m);
          } else if (pw <= 2.5) {
            const m = (A[0] + C[0]) / 2;
            piece(m, A[1], m, C[1]);
          } else if (isStroked) {
            piece(A[0], A[1], B[0], B[1]);
            piece(B[0], B[1], C[0], C[1]);
            piece(C[0], C[1], Dd[0], Dd[1]);
            piece(Dd[0], Dd[1], A[0], A[1]);
          }
          cx = sx = A[0];
          cy = sy = A[1];
          has = hasStart = true;
        }
      } else if (op === moveTo || op === lineTo) {
        const x = +coords[k], y = +coords[k + 1];
        k += 2;
        if (Number.isFinite(x) && Number.isFinite(y)) {
          if (x < bx0) bx0 = x; if (x > bx1) bx1 = x; if (y < by0) by0 = y; if (y > by1) by1 = y;
        }
        if (rules) {
          mapInto(P, x, y);
          if (op === lineTo && has && isStroked) piece(cx, cy, P[0], P[1]);
          cx = P[0];
          cy = P[1];
          has = true;
          if (op === moveTo) { sx = cx; sy = cy; hasStart = true; }
        }
      } else if (op === curveTo || op === curveTo2 || op === curveTo3) {
        const nPts = op === curveTo ? 3 : 2;
        for (let j = 0; j < nPts; j++) {
          const x = +coords[k + 2 * j], y = +coords[k + 2 * j + 1];
          if (Number.isFinite(x) && Number.isFinite(y)) {
            if (x < bx0) bx0 = x; if (x > bx1) bx1 = x; if (y < by0) by0 = y; if (y > by1) by1 = y;
          }
        }
        const lx = +coords[k + 2 * nPts - 2], ly = +coords[k + 2 * nPts - 1];
        k += 2 * nPts;
        c++;
        if (rules) {
          mapInto(P, lx, ly);
          cx = P[0];
          cy = P[1];
          has = true;
        }
      } else if (op === closePath) {
        if (rules && has && hasStart) {
          if (isStroked) piece(cx, cy, sx, sy);
          cx = sx;
          cy = sy;
        }
      }
      if (rules && hLines.length + vLines.length > RULE_CAP) rules = false;
    }
    if (bx0 <= bx1 && by0 <= by1) {
      const r = box(bx0, by0, bx1, by1);
      if (r) out.paths.push({ x0: r.x0, y0: r.y0, x1: r.x1, y1: r.y1, n: nOps, c });
    }
  };

  const n = fns.length;
  for (let i = 0; i < n; i++) {
    const fn = fns[i];
    const a = args ? args[i] : null;
    if (fn === save) { stack.push(ctm); modes.push(mode); }
    else if (fn === restore) { if (stack.length) setCtm(stack.pop()); if (modes.length) mode = modes.pop(); }
    else if (textMode !== undefined && fn === textMode) mode = Number(a && a[0]) || 0;
    else if (shows.has(fn)) { if (mode === 3 || mode === 7) out.hiddenText = true; }
    else if (fn === transform) { if (isMatrix(a)) setCtm(mul(ctm, Array.from(a).map(Number))); }
    else if (fn === formBegin) {
      stack.push(ctm);
      const m = a && a[0];
      if (isMatrix(m)) setCtm(mul(ctm, Array.from(m).map(Number)));
    } else if (fn === formEnd) { if (stack.length) setCtm(stack.pop()); }
    else if (fn === constructPath) {
      if (a && i + 1 < n && drawn.has(fns[i + 1])) {
        const pathOps = a[0];
        const coords = a[1];
        if (pathOps && typeof pathOps.length === 'number') {
          path(pathOps, coords && typeof coords.length === 'number' ? coords : [], stroked.has(fns[i + 1]));
        }
      }
    } else if (pictures.has(fn)) {
      const r = box(0, 0, 1, 1);
      if (r && r.x1 - r.x0 >= 24 && r.y1 - r.y0 >= 24) out.images.push(r);
    }
  }
  out.images = dropContained(out.images);
  return out;
}

/**
 * Pictures inside a larger one within 1 point go; of two equal ones the
 * first stays. A smaller picture that holds a larger one within the
 * tolerance does not make it go, or both of a nearly equal pair would.
 */
function dropContained(list) {
  if (list.length < 2) return list;
  const areas = list.map(area);
  return list.filter((r, i) => {
    for (let j = 0; j < list.length; j++) {
      if (j === i) continue;
      const q = list[j];
      if (q.x0 <= r.x0 + 1 && q.y0 <= r.y0 + 1 && q.x1 >= r.x1 - 1 && q.y1 >= r.y1 - 1 &&
          (areas[j] > areas[i] || (areas[j] === areas[i] && j < i))) return false;
    }
    return true;
  });
}
