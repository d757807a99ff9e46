// The page analysis driver: reads the selected pages one at a time, then does
// what needs the whole document, and returns the Doc that the writers write.

import { open, close, pageCount, pageError, pageList, render, toBlob, tick } from './pdf.js';
import { readLayout, finishPage, cropPictures, turnedView } from './analyse-page.js';
import { openCropDoc } from './crop-doc.js';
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
 * Given the file, the crops are rendered from a second document of it (`cropDoc`).
 * @param {Blob} [file]
 */
export function browserIo(file) {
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
    ...(file ? { cropDoc: (lib) => openCropDoc(lib, file) } : {}),
  };
}

/** Settles to { value } or { error }, so a job may fail while nobody waits on it yet. */
const settle = (p) => p.then((value) => ({ value }), (error) => ({ error }));

/**
 * Analyses an opened document: reads each listed page, then the whole
 * document. Closes the document, whether it succeeds or not.
 * A page that pdf.js cannot read fails the analysis with a sentence naming
 * the page; the pages on which pdf.js left out a picture too large to decode
 * are listed in the Doc's `tooLarge` (absent when there are none).
 *
 * With `io.cropDoc`, a second document of the same file renders the crops, each page's
 * while the first reads the next page: two workers decode at once. Everything else stays
 * in step with the pages: a page's status line is said once the page before it is done,
 * its failure comes before anything of a later page, and the pictures left out are counted
 * from the first document's worker alone, which reads one page at a time.
 * @param {{lib: object, pdf: object, leftOut?: () => number}} opened from `open`
 * @param {object} o analysis options { pages, imgdpi, images, clean, tables }
 * @param {(text: string) => void} [say]
 * @param {object} [io] { render, crop, toBlob, tick, keeps?, release?, cropDoc? }
 * @returns {Promise<object>} Doc
 */
export async function analyseOpened(opened, o, say, io = browserIo()) {
  const { lib, pdf } = opened;
  const leftOut = opened.leftOut || (() => 0);
  const opts = o || {};
  const dpi = opts.imgdpi || 150;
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
  const failure = (n, err) => (own.has(err) ? err : pageError(n, err));
  // The crop document, opened when a page first needs a render; null when there is none.
  let second = null;
  const crops = () =>
    (second ||= io.cropDoc
      ? io.cropDoc(lib).catch((err) => {
          console.warn('Ferrodoc renders the crops from the document it reads:', err);
          return null;
        })
      : Promise.resolve(null));
  let other = null;
  const dropOther = async () => {
    const doc = other;
    other = null;
    second = Promise.resolve(null);
    if (doc) await doc.close();
  };
  // A page's crops from the first document, in step with its reading.
  const onFirst = async (layout, page) => {
    const p = page || (await pdf.getPage(layout.n));
    try {
      return finishPage(layout, await cropPictures(turnedView(p, layout.rotation), layout.boxes, dpi, guarded));
    } finally {
      p.cleanup();
    }
  };
  // A page's crops from the crop document: { free, done }, `free` once its canvases may
  // serve the next render, `done` settling to the page, or to null when the crop document
  // failed for its own reasons: the page is then done again from the first document, which
  // decides. Our own failures stand.
  const onOther = (layout) => {
    const doc = other;
    let free;
    const freed = new Promise((resolve) => (free = resolve));
    const done = (async () => {
      let page = null;
      try {
        const work = (async () => {
          page = await doc.getPage(layout.n);
          return cropPictures(turnedView(page, layout.rotation), layout.boxes, dpi, guarded, free);
        })();
        work.catch(() => {});
        return finishPage(layout, await Promise.race([work, doc.failed]));
      } catch (err) {
        if (own.has(err)) throw err;
        console.warn(`Ferrodoc renders the crops of page ${layout.n} from the document it reads:`, err);
        if (page) page.cleanup();
        page = null;
        await dropOther();
        return null;
      } finally {
        if (page) page.cleanup();
        free();
      }
    })();
    return { free: freed, done: settle(done) };
  };

  // Pages whose crops are under way, in order: { layout, free, done }. They land (join
  // `pages`) in order as they are done; the next page's status line is said as one lands.
  // The first failure stops the landing; so does a page to be done again, which waits until
  // the first document reads no other page.
  let list = [];
  const queue = [];
  let landing = Promise.resolve();
  let halt = null;
  let said = -1;
  const status = (i) => {
    if (i <= said || i >= list.length) return;
    said = i;
    if (say) say(`Reading page ${list[i]} of ${pdf.numPages}\u2026`);
  };
  const enqueue = (i, layout, job) => {
    const entry = { i, layout, ...job };
    queue.push(entry);
    landing = landing.then(async () => {
      const r = await entry.done;
      if (halt) return;
      if (r.error) halt = { error: failure(layout.n, r.error) };
      else if (!r.value) halt = { redo: true };
      else {
        queue.shift();
        pages.push(r.value);
        status(i + 1);
      }
    });
  };
  // Everything under way landed; pages to be done again are, from the first document.
  const drain = async () => {
    await landing;
    if (!halt) return;
    if (halt.error) throw halt.error;
    halt = null;
    while (queue.length) {
      const { i, layout, done } = queue.shift();
      const r = await done;
      try {
        if (r.error) throw r.error;
        pages.push(r.value || (await onFirst(layout)));
      } catch (err) {
        throw failure(layout.n, err);
      }
      status(i + 1);
    }
  };
  try {
    const count = pageCount(pdf);
    list = pageList(opts.pages, count);
    for (const [i, n] of list.entries()) {
      if (!queue.length) status(i);
      const before = leftOut();
      let layout = null;
      let failed = null;
      let page = null;
      try {
        page = await pdf.getPage(n);
        layout = await readLayout(lib, page, n, opts);
      } catch (err) {
        failed = err;
      }
      const boxes = !failed && layout.boxes.length > 0;
      if (boxes && !other) other = await crops();
      const ahead = boxes && other;
      // One page's pdf.js resources at a time in the first document: this page's go now,
      // unless its crops are rendered from it.
      if (page && !(boxes && !other)) {
        page.cleanup();
        page = null;
      }
      // Pictures left out while this page was read; the pages before it are done after this.
      let missed = leftOut() > before;
      try {
        // The canvases free; a failure before this page, or a page to do again, first.
        if (queue.length) await queue[queue.length - 1].free;
        if (halt || failed) await drain();
      } catch (err) {
        if (page) page.cleanup();
        throw err;
      }
      if (failed) {
        status(i);
        throw pageError(n, failed);
      }
      if (ahead && other) {
        enqueue(i, layout, onOther(layout));
      } else {
        const mark = leftOut();
        let value;
        try {
          value = boxes ? await onFirst(layout, page) : finishPage(layout, []);
        } catch (err) {
          throw failure(n, err);
        }
        missed ||= leftOut() > mark;
        enqueue(i, layout, { free: Promise.resolve(), done: Promise.resolve({ value }) });
      }
      // Only where a picture was wanted: with pictures off, none is missed.
      if (missed && (opts.images || layout.scanned) && !tooLarge.includes(n)) tooLarge.push(n);
      await io.tick();
    }
    await drain();
  } finally {
    await landing.catch(() => {});
    if (io.release) io.release();
    if (second) await second;
    await dropOther();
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
  return analyseOpened(await open(file), o, say, browserIo(file));
}
