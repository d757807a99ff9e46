// The page analysis driver: reads the selected pages one at a time, then does
// what needs the whole document, and returns the Doc that the writers write.

import { open, close, pageCount, pageError, pageList, render, toBlob, tick } from './pdf.js';
import { readPage } from './analyse-page.js';
import { finishDoc } from './analyse-doc.js';

/** Copies a region of a render, pixel for pixel, into a canvas of its own (or `c`, cleared). */
function crop(src, sx, sy, width, height, c = document.createElement('canvas')) {
  c.width = width;
  c.height = height;
  c.getContext('2d').drawImage(src, sx, sy, width, height, 0, 0, width, height);
  return c;
}

/**
 * The browser-bound steps: rendering, cutting and encoding crops, yielding. One page canvas
 * and one crop canvas serve the whole document: setting a canvas's size clears it, and the web
 * view keeps its pixel memory while the size stays, where fresh memory for every page's render
 * is a large part of its cost. `keeps` tells cropPictures to leave them; `release` empties them.
 */
export function browserIo() {
  let page = null;
  let piece = null;
  return {
    render: (p, scale) => render(p, scale, (page ||= document.createElement('canvas'))),
    crop: (src, sx, sy, width, height) => crop(src, sx, sy, width, height, (piece ||= document.createElement('canvas'))),
    toBlob,
    tick,
    keeps: true,
    release() {
      for (const c of [page, piece]) if (c) c.width = c.height = 0;
    },
  };
}

/**
 * Analyses an opened document: reads each listed page, then the whole
 * document. Closes the document, whether it succeeds or not.
 * A page that pdf.js cannot read fails the analysis with a sentence naming
 * the page; the pages on which pdf.js left out a picture too large to decode
 * are listed in the Doc's `tooLarge` (absent when there are none).
 * @param {{lib: object, pdf: object, leftOut?: () => number}} opened from `open`
 * @param {object} o analysis options { pages, imgdpi, images, clean, tables }
 * @param {(text: string) => void} [say]
 * @param {object} [io] { render, crop, toBlob, tick, keeps?, release? }
 * @returns {Promise<object>} Doc
 */
export async function analyseOpened(opened, o, say, io = browserIo()) {
  const { lib, pdf } = opened;
  const leftOut = opened.leftOut || (() => 0);
  const opts = o || {};
  const pages = [];
  const tooLarge = [];
  // Our own failures keep their sentences; anything else on a page is the engine's.
  const own = new WeakSet();
  const guarded = {
    ...io,
    toBlob: (...args) =>
      io.toBlob(...args).catch((err) => {
        if (err && typeof err === 'object') own.add(err);
        throw err;
      }),
  };
  try {
    const count = pageCount(pdf);
    const list = pageList(opts.pages, count);
    for (const n of list) {
      if (say) say(`Reading page ${n} of ${count}\u2026`);
      const before = leftOut();
      // One page's pdf.js resources at a time: readPage releases its page.
      let page;
      try {
        page = await readPage(lib, pdf, n, opts, guarded);
      } catch (err) {
        throw own.has(err) ? err : pageError(n, err);
      }
      pages.push(page);
      // Only where a picture was wanted: with pictures off, none is missed.
      if (leftOut() > before && (opts.images || page.scanned) && !tooLarge.includes(n)) tooLarge.push(n);
      await io.tick();
    }
  } finally {
    if (io.release) io.release();
    await close(opened);
  }
  const doc = finishDoc(pages, opts);
  if (tooLarge.length) doc.tooLarge = tooLarge;
  return doc;
}

/**
 * Rebuilds a PDF as a Doc of paragraphs, headings, lists, tables and pictures.
 * @param {Blob} file
 * @param {object} o analysis options
 * @param {(text: string) => void} [say] status callback
 * @returns {Promise<object>} Doc
 */
export async function analyse(file, o, say) {
  return analyseOpened(await open(file), o, say);
}
