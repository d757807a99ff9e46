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
 * @typedef {{x0: number, y0: number, x1: number, y1: number, n: number, c: number, tint?: true}} Shape
 *   tint: filled in a colour of its own (neither white nor black): a shaded box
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
const FILLED = ['fill', 'eoFill', 'fillStroke', 'eoFillStroke', 'closeFillStroke', 'closeEOFillStroke'];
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
  walkOperators(fns, args, operatorCodes(OPS), pageSpace(vp), out);
  out.images = dropContained(out.images);
  return out;
}

/** The operator codes the walk looks for, from the pdf.js module's table. */
function operatorCodes(OPS) {
  return {
    drawn: codes(OPS, DRAWN),
    stroked: codes(OPS, STROKED),
    filled: codes(OPS, FILLED),
    fillColor: OPS.setFillRGBColor,
    pictures: codes(OPS, PICTURES),
    shows: codes(OPS, SHOW_TEXT),
    textMode: OPS.setTextRenderingMode,
    save: OPS.save,
    restore: OPS.restore,
    transform: OPS.transform,
    formBegin: OPS.paintFormXObjectBegin,
    formEnd: OPS.paintFormXObjectEnd,
    constructPath: OPS.constructPath,
    rectangle: OPS.rectangle,
    moveTo: OPS.moveTo,
    lineTo: OPS.lineTo,
    closePath: OPS.closePath,
    curveTo: OPS.curveTo,
    curveTo2: OPS.curveTo2,
    curveTo3: OPS.curveTo3,
  };
}

/**
 * The graphics state the walk keeps (the transformation, the text render
 * mode, each saved and restored) and what each operator adds to `out`.
 */
function walkOperators(fns, args, k, space, out) {
  const stack = [];
  // the text render mode, saved and restored with the graphics state
  let mode = 0;
  const modes = [];
  // whether the fill colour is a tint (pdf.js gives every fill colour as RGB bytes), saved and restored too
  let tint = false;
  const tints = [];
  const n = fns.length;
  for (let i = 0; i < n; i++) {
    const fn = fns[i];
    const a = args ? args[i] : null;
    if (fn === k.save) { stack.push(space.ctm); modes.push(mode); tints.push(tint); }
    else if (fn === k.restore) { if (stack.length) space.setCtm(stack.pop()); if (modes.length) mode = modes.pop(); if (tints.length) tint = tints.pop(); }
    else if (k.fillColor !== undefined && fn === k.fillColor) tint = tinted(a);
    else if (k.textMode !== undefined && fn === k.textMode) mode = Number(a && a[0]) || 0;
    else if (k.shows.has(fn)) { if (mode === 3 || mode === 7) out.hiddenText = true; }
    else if (fn === k.transform) { if (isMatrix(a)) space.setCtm(mul(space.ctm, Array.from(a).map(Number))); }
    else if (fn === k.formBegin) {
      stack.push(space.ctm);
      const m = a && a[0];
      if (isMatrix(m)) space.setCtm(mul(space.ctm, Array.from(m).map(Number)));
    } else if (fn === k.formEnd) { if (stack.length) space.setCtm(stack.pop()); }
    else if (fn === k.constructPath) {
      if (a && i + 1 < n && k.drawn.has(fns[i + 1])) {
        const pathOps = a[0];
        const coords = a[1];
        if (pathOps && typeof pathOps.length === 'number') {
          tracePath(k, space, out, pathOps, coords && typeof coords.length === 'number' ? coords : [], k.stroked.has(fns[i + 1]),
            tint && k.filled.has(fns[i + 1]));
        }
      }
    } else if (k.pictures.has(fn)) {
      const r = space.box(0, 0, 1, 1);
      if (r && r.x1 - r.x0 >= 24 && r.y1 - r.y0 >= 24) out.images.push(r);
    }
  }
}

/**
 * The current transformation and the maps it gives from user space to page
 * space, rebuilt only when it changes: many paths are drawn under one.
 */
function pageSpace(vp) {
  const { width: W, height: H } = viewportSize(vp);
  const maxX = W || Infinity;
  const maxY = H || Infinity;
  const vpm = viewportMap(vp);
  const vt = vp && Array.isArray(vp.transform) && vp.transform.length >= 6 && vp.transform.slice(0, 6).every(Number.isFinite)
    ? vp.transform : null;

  let ctm = [1, 0, 0, 1, 0, 0];
  // the current user space to page space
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
  // the page-space matrix of the current transformation; a viewport without
  // one is mapped through its own method
  let fm = null;
  const fullMatrix = () => {
    if (fm) return fm;
    fm = vt ? mul(vt, ctm) : null;
    return fm;
  };

  return {
    get ctm() { return ctm; },
    setCtm(m) { ctm = m; pm = null; fm = null; },
    /** The page-space box of a user-space box, held to the page; null where a corner is not finite. */
    box: (x0, y0, x1, y1) => cornersBox(pagePoint(), x0, y0, x1, y1, maxX, maxY),
    /** The page point of user point x, y, written into `to`. */
    mapInto(to, x, y) {
      const m = fullMatrix();
      if (m) {
        to[0] = m[0] * x + m[2] * y + m[4];
        to[1] = m[1] * x + m[3] * y + m[5];
      } else {
        const q = pagePoint()(x, y);
        to[0] = q[0];
        to[1] = q[1];
      }
      return to;
    },
  };
}

/** The page-space box of the four corners `map` gives, held to 0..maxX, 0..maxY. */
function cornersBox(map, x0, y0, x1, y1, maxX, maxY) {
  let a = Infinity, b = Infinity, c = -Infinity, d = -Infinity;
  for (const [px, py] of [map(x0, y0), map(x1, y0), map(x1, y1), map(x0, y1)]) {
    if (!Number.isFinite(px) || !Number.isFinite(py)) return null;
    if (px < a) a = px;
    if (px > c) c = px;
    if (py < b) b = py;
    if (py > d) d = py;
  }
  return { x0: Math.max(0, a), y0: Math.max(0, b), x1: Math.min(maxX, c), y1: Math.min(maxY, d) };
}

/** A straight piece from a to b (page space) as a rule, when it is level or upright. */
function addRule(out, ax, ay, bx, by) {
  if (!Number.isFinite(ax) || !Number.isFinite(ay) || !Number.isFinite(bx) || !Number.isFinite(by)) return;
  const dx = Math.abs(ax - bx);
  const dy = Math.abs(ay - by);
  if (dy <= 1 && dx >= 4) out.hLines.push({ y: (ay + by) / 2, x0: Math.min(ax, bx), x1: Math.max(ax, bx) });
  else if (dx <= 1 && dy >= 4) out.vLines.push({ x: (ax + bx) / 2, y0: Math.min(ay, by), y1: Math.max(ay, by) });
}

/** True for a fill colour of its own: neither the white of the page nor black (rules, bars, glyph-like marks). */
function tinted(rgb) {
  if (!rgb || typeof rgb.length !== 'number' || rgb.length < 3) return false;
  const lo = Math.min(rgb[0], rgb[1], rgb[2]);
  const hi = Math.max(rgb[0], rgb[1], rgb[2]);
  return lo < 245 && hi > 10;
}

/** One drawn path: its shape (the box of its user-space points) and its rules. */
function tracePath(k, space, out, pathOps, coords, isStroked, isTinted) {
  const t = new PathTrace(space, out, isStroked);
  let j = 0; // the next coordinate
  const nOps = pathOps.length;
  for (let o = 0; o < nOps; o++) {
    const op = pathOps[o];
    if (op === k.rectangle) {
      t.rect(+coords[j], +coords[j + 1], +coords[j + 2], +coords[j + 3]);
      j += 4;
    } else if (op === k.moveTo || op === k.lineTo) {
      t.to(+coords[j], +coords[j + 1], op === k.lineTo, op === k.moveTo);
      j += 2;
    } else if (op === k.curveTo || op === k.curveTo2 || op === k.curveTo3) {
      const nPts = op === k.curveTo ? 3 : 2;
      for (let p = 0; p < nPts; p++) t.grow(+coords[j + 2 * p], +coords[j + 2 * p + 1]);
      t.curveEnd(+coords[j + 2 * nPts - 2], +coords[j + 2 * nPts - 1]);
      j += 2 * nPts;
    } else if (op === k.closePath) t.close();
    // the cap is tested after each operator, the first included
    if (t.rules && out.hLines.length + out.vLines.length > RULE_CAP) t.rules = false;
  }
  if (t.bx0 <= t.bx1 && t.by0 <= t.by1) {
    const r = space.box(t.bx0, t.by0, t.bx1, t.by1);
    if (r) out.paths.push(isTinted ? { x0: r.x0, y0: r.y0, x1: r.x1, y1: r.y1, n: nOps, c: t.c, tint: true } : { x0: r.x0, y0: r.y0, x1: r.x1, y1: r.y1, n: nOps, c: t.c });
  }
}

/** What a path's walk keeps: the user-space box, the current point and subpath start (page space). */
class PathTrace {
  constructor(space, out, isStroked) {
    this.space = space;
    this.out = out;
    this.isStroked = isStroked;
    this.bx0 = Infinity;
    this.by0 = Infinity;
    this.bx1 = -Infinity;
    this.by1 = -Infinity;
    this.rules = true; // false once the page holds more than RULE_CAP rules
    this.has = false; // a current point
    this.cx = 0;
    this.cy = 0;
    this.sx = 0;
    this.sy = 0;
    this.hasStart = false;
    this.c = 0; // curves
    this.A = [0, 0];
    this.B = [0, 0];
    this.C = [0, 0];
    this.D = [0, 0];
    this.P = [0, 0];
  }

  grow(x, y) {
    if (Number.isFinite(x) && Number.isFinite(y)) {
      if (x < this.bx0) this.bx0 = x;
      if (x > this.bx1) this.bx1 = x;
      if (y < this.by0) this.by0 = y;
      if (y > this.by1) this.by1 = y;
    }
  }

  // A thin rectangle is one rule along its middle; a stroked one gives its four sides.
  rect(x, y, w, h) {
    const x2 = x + w, y2 = y + h;
    this.grow(x, y);
    this.grow(x2, y2);
    if (!this.rules) return;
    const { A, B, C, D, space, out } = this;
    space.mapInto(A, x, y); space.mapInto(B, x2, y); space.mapInto(C, x2, y2); space.mapInto(D, x, y2);
    const pw = Math.abs(A[0] - C[0]);
    const ph = Math.abs(A[1] - C[1]);
    if (ph <= 2.5) {
      const m = (A[1] + C[1]) / 2;
      addRule(out, A[0], m, C[0], m);
    } else if (pw <= 2.5) {
      const m = (A[0] + C[0]) / 2;
      addRule(out, m, A[1], m, C[1]);
    } else if (this.isStroked) {
      addRule(out, A[0], A[1], B[0], B[1]);
      addRule(out, B[0], B[1], C[0], C[1]);
      addRule(out, C[0], C[1], D[0], D[1]);
      addRule(out, D[0], D[1], A[0], A[1]);
    }
    this.cx = this.sx = A[0];
    this.cy = this.sy = A[1];
    this.has = this.hasStart = true;
  }

  // lineTo or moveTo, as the operator says
  to(x, y, line, move) {
    this.grow(x, y);
    if (!this.rules) return;
    const P = this.space.mapInto(this.P, x, y);
    if (line && this.has && this.isStroked) addRule(this.out, this.cx, this.cy, P[0], P[1]);
    this.cx = P[0];
    this.cy = P[1];
    this.has = true;
    if (move) { this.sx = this.cx; this.sy = this.cy; this.hasStart = true; }
  }

  // a curve's end point; its points have been grown into the box
  curveEnd(x, y) {
    this.c++;
    if (!this.rules) return;
    const P = this.space.mapInto(this.P, x, y);
    this.cx = P[0];
    this.cy = P[1];
    this.has = true;
  }

  close() {
    if (this.rules && this.has && this.hasStart) {
      if (this.isStroked) addRule(this.out, this.cx, this.cy, this.sx, this.sy);
      this.cx = this.sx;
      this.cy = this.sy;
    }
  }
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
