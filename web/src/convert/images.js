// PDF to images: one image file per selected page, in JPEG, PNG or WebP from
// the canvas encoder, or TIFF and BMP from our own writers.

import { open, close, pageCount, pageError, pageList, render, toBlob, stem, tick } from './pdf.js';
import { bmp } from './bmp.js';
import { tiff } from './tiff.js';
import { workersUsable, startWorker, workerCount, makePages } from './render-workers.js';

/** The formats the canvas encodes, with their media types. */
export const IMAGE_TYPES = { jpg: 'image/jpeg', png: 'image/png', webp: 'image/webp' };

const WRITERS = { tiff, bmp };
const NO_WEBP = '. This browser cannot write WebP, so it saved PNG';

/** Whether the panel shows a thumbnail of an image with this extension. */
export function preview(ext) {
  return ext !== 'tiff' && ext !== 'bmp';
}

/** What the note says of pictures pdf.js left out of a page for their size. */
export function leftOutNote(n) {
  if (n <= 0) return '';
  return n === 1
    ? '. A picture on this page was too large to draw and was left out'
    : `. ${n} pictures on this page were too large to draw and were left out`;
}

/**
 * Converts the selected pages of one PDF. Where the browser can, page workers make JPEG, PNG and
 * WebP pages a few at a time; any page they hand back is made here, one at a time, as is every
 * page where they cannot run.
 * @param {File} file
 * @param {{format: string, dpi: number, quality: number, pages?: string}} o
 * @param {(text: string) => void} [say]
 * @returns {Promise<Array<{name: string, blob: Blob, note: string, preview: boolean}>>}
 */
export async function toImages(file, o, say) {
  if (IMAGE_TYPES[o.format] && workersUsable()) {
    // One worker first: it tells the page count, which says how many more are worth starting.
    const first = await startWorker(file);
    if (first) return inWorkers(file, o, say, first);
  }
  const here = onPage(file, o);
  try {
    const count = pageCount((await here.opened()).pdf);
    const pages = pageList(o.pages, count);
    const base = stem(file.name);
    const results = [];
    for (const n of pages) {
      if (say) say(`Rendering page ${n} of ${count}…`);
      results.push(await here.make(n, base));
      await tick();
    }
    return results;
  } finally {
    await here.close();
  }
}

async function inWorkers(file, o, say, first) {
  // The page's own rendering, opened only for a page the workers hand back.
  const here = onPage(file, o);
  let work = null;
  try {
    const count = pageCount({ numPages: first.count });
    const pages = pageList(o.pages, count);
    const base = stem(file.name);
    const type = IMAGE_TYPES[o.format];
    const others = Array.from({ length: workerCount(file.size, pages.length) - 1 }, () => startWorker(file));
    work = makePages(first, others, pages, { scale: o.dpi / 72, type, quality: o.quality / 100 });
    const results = [];
    for (let i = 0; i < pages.length; i++) {
      const n = pages[i];
      if (say) say(`Rendering page ${n} of ${count}…`);
      const r = await work.results[i];
      if (r.done) {
        const { blob, width, height, scale, leftOut } = r.done;
        const note = `${width}×${height} px, ${Math.round(scale * 72)} dpi${leftOutNote(leftOut)}`;
        results.push({ name: `${base}-p${n}.${o.format}`, blob, note, preview: preview(o.format) });
      } else {
        results.push(await here.make(n, base));
      }
      await tick();
    }
    return results;
  } finally {
    if (work) work.close();
    else first.close();
    await here.close();
  }
}

/**
 * Pages made on the page's own thread: the file opened on first use, one canvas for all its
 * pages, drawn afresh for each, and the writers' memory for the pixels, kept while pages of
 * one size come.
 */
function onPage(file, o) {
  let opening = null;
  let canvas = null;
  const scratch = {};
  const opened = () => (opening ||= open(file));
  return {
    opened,
    async make(n, base) {
      const { pdf, leftOut } = await opened();
      canvas ||= document.createElement('canvas');
      const before = leftOut();
      let page = null;
      let r;
      try {
        page = await pdf.getPage(n);
        r = await render(page, o.dpi / 72, canvas);
      } catch (err) {
        if (page) page.cleanup();
        throw pageError(n, err);
      }
      try {
        const dpi = Math.round(r.scale * 72);
        let ext = o.format;
        let note = `${canvas.width}×${canvas.height} px, ${dpi} dpi`;
        let blob;
        if (WRITERS[ext]) {
          blob = await WRITERS[ext](canvas, dpi, scratch);
        } else {
          const type = IMAGE_TYPES[ext];
          blob = await toBlob(canvas, type, o.quality / 100);
          // The canvas writes PNG for a type it cannot encode.
          if (blob.type !== type) {
            ext = 'png';
            note += NO_WEBP;
          }
        }
        note += leftOutNote(leftOut() - before);
        return { name: `${base}-p${n}.${ext}`, blob, note, preview: preview(ext) };
      } finally {
        page.cleanup();
      }
    },
    async close() {
      if (canvas) canvas.width = canvas.height = 0;
      // Also after a failed page, so the worker lets go of the document.
      const done = opening && (await opening.catch(() => null));
      if (done) await close(done);
    },
  };
}
