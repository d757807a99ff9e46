// Hand-built analysis inputs for the reading-order, paragraph and document
// tests: segments, lines, tables and pictures at chosen positions.

/** A run in Arial unless told otherwise. */
export function run(text, { size = 10, b = false, i = false, family = 'Arial' } = {}) {
  return { text, b, i, family, size };
}

/**
 * A Segment with its baseline at `y` and left edge at `x0`; its right edge is
 * `x1` or half the size per character.
 */
export function seg(text, x0, y, { size = 10, x1, b = false, family = 'Arial', runs } = {}) {
  const rs = runs || [run(text, { size, b, family })];
  const t = rs.map((r) => r.text).join('');
  return {
    y,
    size0: size,
    x0,
    x1: x1 !== undefined ? x1 : x0 + 0.5 * size * t.length,
    runs: rs,
    chars: { [size]: t.length },
    size,
    text: t,
  };
}

/** A TextLine of column `col` in the frame fx0..fx1. */
export function line(text, x0, y, { size = 10, x1, b = false, col = 0, fx0 = 72, fx1 = 540, grp, family, runs } = {}) {
  const l = { ...seg(text, x0, y, { size, x1, b, family, runs }), col, fx0, fx1 };
  if (grp !== undefined) Object.assign(l, { grp, side: 0, sides: 2 });
  return l;
}

/** An unruled TableBlock with one cell holding `text`. */
export function table(x0, y0, x1, y1, text = 'cell') {
  return { type: 'table', rows: [[[run(text)]]], cols: [x0], x0, x1, y0, y1, size: 10, header: false, align: ['left'] };
}

/** A PictureBlock without pixels. */
export function picture(x0, y0, w, h, extra = {}) {
  return { type: 'img', x0, y0, w, h, blob: null, ext: 'png', ...extra };
}

/** A column of `n` lines of about 44 characters, 12 points apart. */
export function column(x0, x1, y, n, word = 'column') {
  const out = [];
  for (let k = 0; k < n; k++) out.push(seg(`${word} ${k} text that runs on and on for a while`, x0, y + 12 * k, { x1 }));
  return out;
}

/** What a reading sequence or a block list says, in order, for comparing. */
export const texts = (list) => list.map((e) => (e.type === 'table' ? '[table]' : e.type === 'img' ? '[img]' : e.text !== undefined ? e.text : e.runs.map((r) => r.text).join('')));

// --- Running the analysis in Node -----------------------------------------

import * as pdfjsLib from 'pdfjs-dist/legacy/build/pdf.mjs';
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';
import { usePdfjs } from '../../web/src/convert/pdf.js';
import { parseRanges } from '../../web/src/tools/helpers.js';

const require = createRequire(import.meta.url);
pdfjsLib.GlobalWorkerOptions.workerSrc = require.resolve('pdfjs-dist/legacy/build/pdf.worker.mjs');
usePdfjs(pdfjsLib);
// pageList reads the tools script's parser from the page's global, as in the page.
globalThis.window = globalThis.window || {};
globalThis.window.Tinkwell = { ...(globalThis.window.Tinkwell || {}), parseRanges };

export { pdfjsLib };

/** A fixture of this area as a File. */
export function fixture(name) {
  const url = new URL(`../fixtures/documents/${name}`, import.meta.url);
  return new File([readFileSync(url)], name, { type: 'application/pdf' });
}

/**
 * Rendering without pixels: records every render and crop, and encodes a
 * crop as a Blob naming its size, of the asked type.
 */
export function stubIo() {
  const log = { renders: [], crops: [], blobs: [] };
  return {
    log,
    async render(page, scale) {
      const vp = page.getViewport({ scale });
      const canvas = { width: Math.floor(vp.width), height: Math.floor(vp.height) };
      log.renders.push({ page: page.pageNumber, scale, canvas });
      return { canvas, scale: vp.scale };
    },
    crop(canvas, sx, sy, width, height) {
      const c = { width, height, sx, sy, from: canvas };
      log.crops.push({ ...c });
      return c;
    },
    async toBlob(c, type, q) {
      log.blobs.push({ type, q, width: c.width, height: c.height });
      return new Blob([`${c.width}x${c.height}`], { type });
    },
    tick: () => new Promise((r) => setImmediate(r)),
  };
}

/**
 * Real pixels in Node: pages rendered by pdf.js into @napi-rs/canvas
 * canvases (the package pdf.js itself uses in Node), crops drawn from the
 * render and encoded by the canvas. Null when the package is missing.
 */
export async function canvasIo() {
  let napi;
  try {
    napi = await import('@napi-rs/canvas');
  } catch {
    return null;
  }
  const encode = async (c, type, q) => {
    const bytes = type === 'image/jpeg' ? await c.encode('jpeg', Math.round(q * 100)) : await c.encode('png');
    return new Blob([bytes], { type });
  };
  return {
    napi,
    async render(page, scale) {
      const viewport = page.getViewport({ scale });
      const canvas = napi.createCanvas(Math.floor(viewport.width), Math.floor(viewport.height));
      const ctx = canvas.getContext('2d');
      ctx.fillStyle = '#ffffff';
      ctx.fillRect(0, 0, canvas.width, canvas.height);
      await page.render({ canvasContext: ctx, viewport, intent: 'print' }).promise;
      return { canvas, scale: viewport.scale };
    },
    crop(src, sx, sy, width, height) {
      const c = napi.createCanvas(width, height);
      c.getContext('2d').drawImage(src, sx, sy, width, height, 0, 0, width, height);
      return c;
    },
    toBlob: encode,
    tick: () => new Promise((r) => setImmediate(r)),
  };
}
