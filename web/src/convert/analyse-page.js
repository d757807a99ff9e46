// One page of the analysis: text, drawing, tables, figures and pictures,
// what belongs to which, and the crops. Rendering and encoding come in
// through `io`, so everything else runs without a browser.

import { readPageText, textTurn } from './text.js';
import { segmentsOf, bodyGuess, joinDropCaps } from './segments.js';
import { graphics, figures, near } from './graphics.js';
import { detectTables, ruledTables, heldSegments } from './tables.js';
import { tableRefusal } from './tables-lookalike.js';
import { columns } from './order.js';
import { makePage, makePicture } from './model.js';
import { listStart } from './paragraphs.js';
import { familyClass } from './font-names.js';

/** Crops of fewer pixels than this are kept as PNG, larger ones as JPEG. */
const PNG_PIXELS = 160000;
/** Most characters a picture may carry on it and still be kept as a picture. */
const PICTURE_WORDS = 120;

/** Where the header test and the table and picture tests look at a segment. */
const anchor = (s) => ({ x: (s.x0 + s.x1) / 2, y: s.y - s.size / 3 });

const strictlyInside = (p, r) => p.x > r.x0 && p.x < r.x1 && p.y > r.y0 && p.y < r.y1;

/** True when the segment lies in the table. */
export function inTable(s, t) {
  const cx = (s.x0 + s.x1) / 2;
  return s.y > t.y0 && s.y < t.y1 + 0.5 * s.size && cx > t.x0 - 2 && cx < t.x1 + 2;
}

/**
 * The tables of a list of segments: across the page first (wide tables stay
 * whole), then inside each column of what is left.
 * @param {object[]} list Segments by baseline, then left edge
 * @param {object[]} grids the page's ruled tables
 * @param {object[]} [items] the text items the segments were made of: columns
 *   closer together than a segment's split are found from them
 * @param {object} [rules] the page's rules ({hLines, vLines}), for the unruled finder
 * @param {number} [width] the page's width, for telling two pages on one sheet
 * @returns {object[]}
 */
export function findTables(list, grids, items, rules, width) {
  const halves = sheetHalves(list, width);
  const wide = halves ? grids.concat(...halves.map((h) => unruled(h, items, rules))) : grids.concat(unruled(list, items, rules));
  const rest = list.filter((s) => !wide.some((t) => inTable(s, t)));
  const out = wide.slice();
  for (const col of columns(rest, bodyGuess(rest))) for (const t of unruled(col, items, rules)) out.push(t);
  return out;
}

/**
 * The two halves of a sheet that holds two pages side by side (code printed
 * two up, a page imposed 2 × 1): text wider than it is tall, split by an
 * empty strip near its middle, both halves starting at the top of the text
 * and one running to its foot, the right half's text starting half the
 * sheet's width right of the left half's (the two pages have one margin).
 * Null for any other page. No table reaches from one page into the other,
 * and the columns of both pages line up row by row as a table's would.
 * @param {object[]} list Segments
 * @param {number} [width] the sheet's width; without it, the text's
 * @returns {object[][] | null}
 */
function sheetHalves(list, width) {
  if (list.length < 6) return null;
  let x0 = Infinity;
  let x1 = -Infinity;
  let y0 = Infinity;
  let y1 = -Infinity;
  for (const s of list) {
    if (s.x0 < x0) x0 = s.x0;
    if (s.x1 > x1) x1 = s.x1;
    if (s.y - s.size < y0) y0 = s.y - s.size;
    if (s.y > y1) y1 = s.y;
  }
  const w = x1 - x0;
  if (!(w > y1 - y0)) return null;
  const mid = (x0 + x1) / 2;
  // the empty strip nearest the middle: from the pieces' spans, left to right
  const spans = list.map((s) => [s.x0, s.x1]).sort((a, b) => a[0] - b[0]);
  let right = spans[0][1];
  let cut = null;
  for (let k = 1; k < spans.length; k++) {
    const [a, b] = spans[k];
    if (a - right >= 8) {
      const line = (right + a) / 2;
      if (Math.abs(line - mid) < 0.1 * w && (cut === null || Math.abs(line - mid) < Math.abs(cut - mid))) cut = line;
    }
    if (b > right) right = b;
  }
  if (cut === null) return null;
  const left = list.filter((s) => s.x1 <= cut);
  const rest = list.filter((s) => s.x0 >= cut);
  // both pages start at the top; the last one may stop short
  const h = y1 - y0;
  const reach = (side) => {
    let top = Infinity;
    let foot = -Infinity;
    for (const s of side) {
      if (s.y - s.size < top) top = s.y - s.size;
      if (s.y > foot) foot = s.y;
    }
    return { top: top - y0 <= 0.05 * h, full: foot - top >= 0.75 * h };
  };
  const a = reach(left);
  const b = reach(rest);
  if (left.length < 3 || rest.length < 3 || !a.top || !b.top || !(a.full || b.full)) return null;
  const sheet = width > 0 ? width : w;
  const start = (side) => Math.min(...side.map((s) => s.x0));
  return Math.abs(start(rest) - start(left) - sheet / 2) <= 0.05 * sheet ? [left, rest] : null;
}

const unruled = (segs, items, rules) => detectTables(segs, items, rules).filter((t) => !tableRefusal(t));

/**
 * Footnotes: the text under a short rule low on the page (the footnote
 * separator), most of it smaller than the page's body text. Marks those
 * segments `foot`, so that they are read after the page's other text: by
 * position they would fall into the column above them, between its lines.
 * @param {object[]} hLines the page's horizontal rules
 * @param {object[]} segs
 * @param {object[]} tables
 * @param {{width: number, height: number}} viewport
 */
export function markFootnotes(hLines, segs, tables, viewport) {
  const width = Number(viewport && viewport.width) || 0;
  const height = Number(viewport && viewport.height) || 0;
  if (!hLines || !hLines.length || !segs.length || !(width > 0)) return;
  const body = bodyGuess(segs);
  const marked = [];
  for (const r of hLines) {
    const len = r.x1 - r.x0;
    if (!(len >= 24 && len <= 0.5 * width && r.y > 0.5 * height)) continue;
    // a rule in a table, or under or through a line of text (an underline), separates nothing
    if (tables.some((t) => r.y > t.y0 - 2 && r.y < t.y1 + 2 && r.x0 < t.x1 && r.x1 > t.x0)) continue;
    if (segs.some((s) => s.x0 < r.x1 && s.x1 > r.x0 && r.y > s.y - s.size && r.y < s.y + 0.5 * s.size)) continue;
    // footnote lines start over their rule (the pieces of a justified one
    // beyond it join below); another column's text starts beyond it, however
    // far the rule reaches across its own column
    const below = segs.filter((s) => s.y - s.size >= r.y - 1 && s.x0 >= r.x0 - body && s.x0 <= Math.max(r.x1, r.x0 + 3 * body));
    if (!below.length || !segs.some((s) => s.y < r.y)) continue;
    let first = Infinity;
    let small = 0;
    let all = 0;
    for (const s of below) {
      if (s.y < first) first = s.y;
      const n = s.text.trim().length;
      all += n;
      if (s.size < 0.95 * body) small += n;
    }
    if (first - r.y > 3 * body || 2 * small < all) continue;
    marked.push(below);
  }
  // each column's footnotes under their own rule
  for (const below of marked) for (const s of below) s.foot = true;
  if (!marked.length) return;
  // A justified footnote line comes in pieces where its word spaces are wide:
  // a piece that goes on from a footnote's piece at a word's distance, at its
  // size, is the same line (another column's text beside it is of the body's size).
  const feet = segs.filter((s) => s.foot);
  const top = Math.min(...feet.map((s) => s.y - s.size));
  for (const s of segs.filter((q) => !q.foot && q.y > top).sort((p, q) => p.x0 - q.x0)) {
    const on = feet.some((f) => Math.abs(f.y - s.y) < 0.45 * f.size && Math.abs(s.size - f.size) <= 0.05 * f.size &&
      s.x0 >= f.x1 - 0.5 * f.size && s.x0 - f.x1 <= 1.5 * f.size);
    if (on) {
      s.foot = true;
      feet.push(s);
    }
  }
}

const LINE_NUMBER = /^\s*\d{1,5}\s*$/;

/**
 * The text items without the numbers of a manuscript's numbered lines: small
 * numbers, three or more, set flush in one place beside the lines they
 * number (left of all the text on their baseline, or right of it), rising
 * down the page by as many as there are text lines from one to the next
 * (every line numbered, or every fifth). They are left out as page numbers
 * are: kept, they would go into the text, make a column of a table or the
 * start of a heading. A table's numbered rows are set at the size of their
 * cells, and make no such column; the numbers of a listing's lines (beside
 * monospace lines) stay with the listing.
 * @param {object[]} items the page's TextItems
 * @returns {object[]}
 */
export function dropLineNumbers(items) {
  const cands = [];
  const text = [];
  for (const it of items) {
    if (LINE_NUMBER.test(it.str)) cands.push(it);
    else if (/\S/.test(it.str)) text.push(it);
  }
  if (cands.length < 3 || !text.length) return items;
  text.sort((a, b) => a.y - b.y);
  const ys = text.map((t) => t.y);
  // the first text item at or below height y
  const from = (y) => {
    let lo = 0;
    let hi = ys.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (ys[mid] < y) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  };
  // the side of the text on a number's baseline it stands on, smaller than that text; null otherwise
  let mono = 0;
  const beside = (n) => {
    let left = true;
    let right = true;
    let any = false;
    let code = true;
    const reach = Math.max(20, 3 * n.size);
    for (let k = from(n.y - reach); k < text.length && text[k].y < n.y + reach; k++) {
      const t = text[k];
      if (Math.abs(t.y - n.y) >= 0.45 * Math.max(t.size, n.size)) continue;
      if (t.size * 0.95 <= n.size) return null;
      any = true;
      if (familyClass(t.family) !== 'mono') code = false;
      if (t.x < n.x + n.w + 0.5 * n.size) left = false;
      if (t.x + t.w > n.x - 0.5 * n.size) right = false;
    }
    if (any && code) mono++;
    return any && (left || right) ? (left ? 'left' : 'right') : null;
  };
  // text lines below one height down to another: distinct baselines of the text
  const rows = (ya, yb) => {
    let n = 0;
    let last = -Infinity;
    for (let k = from(ya + 1); k < text.length && text[k].y <= yb + 1; k++) {
      if (text[k].y - last >= 0.45 * text[k].size) n++;
      last = text[k].y;
    }
    return n;
  };
  const drop = new Set();
  for (const edge of [(it) => it.x + it.w, (it) => it.x]) {
    const groups = [];
    for (const c of cands) {
      if (drop.has(c)) continue;
      const g = groups.find((q) => Math.abs(edge(q[0]) - edge(c)) <= 1.5);
      if (g) g.push(c);
      else groups.push([c]);
    }
    for (const g of groups) {
      if (g.length < 3) continue;
      g.sort((a, b) => a.y - b.y);
      mono = 0;
      const side = beside(g[0]);
      if (!side || g.some((n) => beside(n) !== side)) continue;
      // a listing's own line numbers belong to it, as its readers cite them
      if (2 * mono > g.length) continue;
      let fits = 0;
      let rising = true;
      for (let k = 1; k < g.length && rising; k++) {
        const d = Number(g[k].str) - Number(g[k - 1].str);
        rising = d > 0;
        // one number a line exactly; every fifth, give or take a line (a formula, a rule)
        if (Math.abs(rows(g[k - 1].y, g[k].y) - d) <= (d >= 5 ? Math.max(1, 0.2 * d) : 0)) fits++;
      }
      if (rising && 4 * fits >= 3 * (g.length - 1)) for (const n of g) drop.add(n);
    }
  }
  return drop.size ? items.filter((it) => !drop.has(it)) : items;
}

/**
 * Text on a shaded box of its own (a sidebar, a note, a boxed listing): its
 * segments get the box as `shade`, so that the reading order takes them as
 * one region, read whole before or after the text beside it. A box of its
 * own holds two pieces or more, not all of the page's text, and no line
 * runs across its edge (a highlight behind words of running text); of boxes
 * inside boxes the outermost holds the text.
 * @param {object[]} paths the page's Shapes
 * @param {object[]} segs
 * @param {{width: number, height: number}} viewport
 */
function markShaded(paths, segs, viewport) {
  if (!paths || !segs.length) return;
  const area = (Number(viewport && viewport.width) || 0) * (Number(viewport && viewport.height) || 0);
  const boxes = paths.filter((p) => p.tint && p.x1 - p.x0 >= 24 && p.y1 - p.y0 >= 12 && (p.x1 - p.x0) * (p.y1 - p.y0) < 0.5 * area)
    .sort((a, b) => (b.x1 - b.x0) * (b.y1 - b.y0) - (a.x1 - a.x0) * (a.y1 - a.y0));
  for (const box of boxes) {
    const on = [];
    let across = false;
    for (const s of segs) {
      if (s.x1 <= box.x0 || s.x0 >= box.x1 || s.y <= box.y0 || s.y - s.size >= box.y1) continue;
      if (strictlyInside(anchor(s), box) && s.x0 >= box.x0 - 1 && s.x1 <= box.x1 + 1) on.push(s);
      else across = true;
    }
    if (across || on.length < 2 || on.length === segs.length || on.some((s) => s.shade)) continue;
    const shade = { x0: box.x0, y0: box.y0, x1: box.x1, y1: box.y1 };
    for (const s of on) s.shade = shade;
  }
}

/**
 * List markers drawn as shapes (a browser's or a slide program's discs and
 * squares) start their items as a marker in the text does: a small round or
 * square shape, about an x-height across, standing just left of where a
 * line begins and level with its middle, becomes a bullet at the line's start.
 * @param {object[]} paths the page's Shapes
 * @param {object[]} segs
 */
export function drawnMarkers(paths, segs) {
  if (!paths || !paths.length || !segs.length) return;
  for (const p of paths) {
    const w = p.x1 - p.x0;
    const h = p.y1 - p.y0;
    if (!(w >= 1.5 && h >= 1.5) || Math.abs(w - h) > 0.25 * Math.max(w, h)) continue;
    const cy = (p.y0 + p.y1) / 2;
    let best = null;
    for (const s of segs) {
      if (w > 0.6 * s.size || w < 0.15 * s.size) continue;
      if (cy < s.y - 0.75 * s.size || cy > s.y - 0.05 * s.size) continue;
      const gap = s.x0 - p.x1;
      if (gap < 0 || gap > 3 * s.size || (best && gap >= best.x0 - p.x1)) continue;
      best = s;
    }
    if (!best || listStart(best.text.trim())) continue;
    const head = best.runs[0];
    head.text = head.text.replace(/^\s+/, '');
    best.runs.unshift({ ...head, text: `${p.c > 0 ? '\u2022' : '\u25AA'} ` });
    best.text = best.runs.map((r) => r.text).join('');
    best.x0 = p.x0;
  }
}

/** Pixel size of a crop of `w` × `h` points at `scale` pixels per point. */
export function cropSize(w, h, scale) {
  return {
    width: Math.max(1, Math.floor(w * scale + 0.5)),
    height: Math.max(1, Math.floor(h * scale + 0.5)),
  };
}

/** The format a crop of that many pixels is stored in. */
export function cropFormat(width, height) {
  return width * height < PNG_PIXELS ? { type: 'image/png', ext: 'png', q: undefined } : { type: 'image/jpeg', ext: 'jpg', q: 0.9 };
}

/**
 * Words printed on pictures: a picture with at most 120 characters on it
 * keeps them as part of itself; one under more text is a background and goes.
 * @param {object[]} pictures PictureBlocks
 * @param {object[]} segs
 * @returns {{pictures: object[], segs: object[]}}
 */
export function wordsOnPictures(pictures, segs) {
  const kept = [];
  for (const pic of pictures) {
    const r = { x0: pic.x0, y0: pic.y0, x1: pic.x0 + pic.w, y1: pic.y0 + pic.h };
    const on = new Set();
    let chars = 0;
    for (const s of segs) {
      if (strictlyInside(anchor(s), r)) {
        on.add(s);
        chars += s.text.trim().length;
      }
    }
    if (chars === 0) kept.push(pic);
    else if (chars <= PICTURE_WORDS) {
      kept.push(pic);
      segs = segs.filter((s) => !on.has(s));
    }
  }
  return { pictures: kept, segs };
}

const byLine = (a, b) => a.y - b.y || a.x0 - b.x0;
const within = (r, f, d) => r.x0 >= f.x0 - d && r.y0 >= f.y0 - d && r.x1 <= f.x1 + d && r.y1 <= f.y1 + d;
const isBlank = (s) => !/\S/.test(s);

/**
 * Everything about one page that needs no pixels: its segments, tables and
 * the rectangles to crop.
 * @param {object} input { items, sideways, graphics, grids, viewport }
 * @param {object} o analysis options
 * @returns {{segs: object[], tables: object[], rects: object[], scanned: boolean}}
 */
export function pageContent({ items, sideways, graphics: g, grids, viewport }, o) {
  const tablesOn = o.tables !== false;
  const unclaimed = grids.length ? items.filter((it) => !it.inTable) : items;
  // line numbers go where page numbers go: only when those are left out
  const flow = o.clean ? dropLineNumbers(unclaimed) : unclaimed;
  let segs = joinDropCaps(segmentsOf(flow, 0.8));
  const width = Number(viewport && viewport.width) || undefined;
  let tables = tablesOn ? findTables(segs, grids, flow, g, width) : [];
  let loose = sideways;
  let rects = [];
  if (o.images) {
    const figs = figures(g.paths, segs, viewport, bodyGuess(segs), sideways, tables);
    if (figs.length) {
      const outside = segs.filter((s) => !figs.some((f) => strictlyInside(anchor(s), f)));
      if (tablesOn) tables = findTables(outside, grids, flow, g, width);
      loose = sideways.filter((sw) => !figs.some((f) => near(sw, f, 0)));
      segs = outside;
    }
    rects = g.images.filter((r) => !figs.some((f) => within(r, f, 1))).concat(figs);
  }
  // Only what a table holds leaves the text: a line its box reaches over stays a line.
  const held = new Set();
  for (const t of tables) for (const s of heldSegments(t)) held.add(s);
  segs = segs.filter((s) => !held.has(s));
  if (loose.length) {
    const turned = loose.map((sw) => ({ ...sw.item, x: sw.x0, y: sw.y1, w: sw.x1 - sw.x0 }));
    segs = segs.concat(segmentsOf(turned, 2.5)).sort(byLine);
  }
  // A page without text is a scan only when something is painted on it: a
  // page with nothing drawn is an empty page, with no picture to add.
  const drawn = !!g && ((g.images && g.images.length > 0) || (g.paths && g.paths.length > 0));
  let scanned = !items.some((it) => !isBlank(it.str)) && sideways.length === 0 && drawn;
  const cover = scanned ? null : coverPicture(g, items, sideways, viewport);
  if (cover) {
    // A scan with a stamped page number or a stray item: its words are words
    // on the picture, and the page is one picture, as a scan is.
    scanned = true;
    segs = segs.filter((s) => !strictlyInside(anchor(s), cover));
    tables = tables.filter((t) => !strictlyInside({ x: (t.x0 + t.x1) / 2, y: (t.y0 + t.y1) / 2 }, cover));
    rects = [];
  }
  if (!scanned) {
    drawnMarkers(g && g.paths, segs);
    markFootnotes(g && g.hLines, segs, tables, viewport);
    markShaded(g && g.paths, segs, viewport);
  }
  return { segs, tables, rects, scanned };
}

/**
 * The picture covering 90 % of the page or more that lies under at most 120
 * characters of visible text (items and sideways text whose anchor lies on
 * it); null when there is none. A page that shows text invisibly carries a
 * recognised text layer: its text stays text, and its picture is a
 * background.
 */
export function coverPicture(g, items, sideways, viewport) {
  const images = (g && g.images) || [];
  if (!images.length || (g && g.hiddenText)) return null;
  const pageArea = (Number(viewport && viewport.width) || 0) * (Number(viewport && viewport.height) || 0);
  const cover = images.find((r) => (r.x1 - r.x0) * (r.y1 - r.y0) >= 0.9 * pageArea);
  if (!cover) return null;
  let chars = 0;
  for (const it of items) {
    if (isBlank(it.str)) continue;
    if (strictlyInside({ x: it.x + it.w / 2, y: it.y - it.size / 3 }, cover)) chars += it.str.trim().length;
  }
  for (const sw of sideways) {
    if (strictlyInside({ x: (sw.x0 + sw.x1) / 2, y: (sw.y0 + sw.y1) / 2 }, cover)) chars += sw.text.trim().length;
  }
  return chars <= PICTURE_WORDS ? cover : null;
}

/**
 * What to cut from the page's render: the whole page of a scan; otherwise
 * every rectangle under 90 % of the page (a full-page picture under text is
 * a background).
 */
export function cropBoxes(rects, scanned, width, height) {
  if (scanned) return [{ x0: 0, y0: 0, x1: width, y1: height }];
  return rects.filter((r) => (r.x1 - r.x0) * (r.y1 - r.y0) < 0.9 * width * height);
}

/**
 * Cuts every crop from one render of the page. The render and the crops' canvases are
 * emptied afterwards unless `io.keeps` them for the next page.
 * `free` is called once the canvases may serve another render: when the last crop has gone
 * to the encoder, which takes its copy of the canvas as it is called, where they are kept;
 * at the end otherwise.
 * @param {object} page the pdf.js page
 * @param {object[]} boxes rectangles { x0, y0, x1, y1 } in points
 * @param {number} dpi
 * @param {object} io { render, crop, toBlob, keeps? }
 * @param {() => void} [free]
 * @returns {Promise<object[]>} PictureBlocks
 */
export async function cropPictures(page, boxes, dpi, io, free = () => {}) {
  const out = [];
  try {
    if (!boxes.length) return out;
    const { canvas, scale } = await io.render(page, dpi / 72);
    try {
      for (const [k, box] of boxes.entries()) {
        const { width, height } = cropSize(box.x1 - box.x0, box.y1 - box.y0, scale);
        const piece = io.crop(canvas, box.x0 * scale, box.y0 * scale, width, height);
        const f = cropFormat(width, height);
        try {
          const blob = io.toBlob(piece, f.type, f.q);
          if (io.keeps && k === boxes.length - 1) free();
          out.push(makePicture(box, await blob, f.ext));
        } finally {
          if (!io.keeps) piece.width = piece.height = 0;
        }
      }
    } finally {
      if (!io.keeps) canvas.width = canvas.height = 0;
    }
  } finally {
    free();
  }
  return out;
}

/**
 * The page as read in the direction most of its text runs: a page turned by
 * its rotation entry across its text, or text set turned on an upright
 * page, is read as the text stands, whatever the rotation entry says. The
 * same page when its text already reads across the displayed page.
 * @param {object} page the pdf.js page
 * @param {object} content its text content
 * @returns {{page: object, viewport: object, rotation?: number}} the page (turned for
 *   rendering too), its viewport at scale 1, and the rotation it is read in when turned
 */
function readingView(page, content) {
  const viewport = page.getViewport({ scale: 1 });
  const turn = textTurn(content, viewport);
  if (turn === 0) return { page, viewport };
  const stored = Number(page.rotate) || 0;
  for (const delta of [turn, 360 - turn]) {
    const rotation = (((stored + delta) % 360) + 360) % 360;
    const turned = page.getViewport({ scale: 1, rotation });
    if (textTurn(content, turned) !== 0) continue;
    return { page: turnedView(page, rotation), viewport: turned, rotation };
  }
  return { page, viewport };
}

/** The page rendered in `rotation` (the page itself when that is undefined). */
export function turnedView(page, rotation) {
  if (rotation === undefined) return page;
  return {
    getViewport: (opts) => page.getViewport({ ...opts, rotation }),
    render: (args) => page.render(args),
  };
}

/**
 * Everything about one page that its operator list and text give: the page's
 * size, segments, tables, whether it is a scan, and the rectangles to crop
 * from a render in `rotation`.
 * @param {object} lib the pdf.js module
 * @param {object} page the pdf.js page (left to the caller to release)
 * @param {number} n 1-based page number
 * @param {object} o analysis options
 */
export async function readLayout(lib, page, n, o) {
  // The operator list first: it loads the fonts that the text styles read.
  const ops = await page.getOperatorList();
  const content = await page.getTextContent();
  const { viewport, rotation } = readingView(page, content);
  const { items, sideways } = readPageText(content, viewport, page.commonObjs, ops);
  const g = graphics(lib, ops, viewport);
  const grids = o.tables !== false ? ruledTables(g.hLines, g.vLines, items, g.paths) : [];
  const { segs, tables, rects, scanned } = pageContent({ items, sideways, graphics: g, grids, viewport }, o);
  const boxes = cropBoxes(rects, scanned, viewport.width, viewport.height);
  return { n, width: viewport.width, height: viewport.height, segs, tables, scanned, boxes, rotation };
}

/**
 * The DocPage record (without blocks) of a page read by `readLayout`, with the
 * pictures cut from its boxes.
 * @param {object} layout from readLayout
 * @param {object[]} pictures PictureBlocks, one for each box
 */
export function finishPage(layout, pictures) {
  const { n, width, height, segs, tables, scanned } = layout;
  let pics = pictures;
  let kept = segs;
  if (!scanned) ({ pictures: pics, segs: kept } = wordsOnPictures(pictures, segs));
  return makePage({ n, width, height }, { segs: kept, pics: pics.concat(tables), scanned });
}
