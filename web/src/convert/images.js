// PDF to images: one image file per selected page, in JPEG, PNG or WebP from
// the canvas encoder, or TIFF and BMP from our own writers.

import { open, close, pageCount, pageError, pageList, render, toBlob, stem, tick } from './pdf.js';
import { bmp } from './bmp.js';
import { tiff } from './tiff.js';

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
 * Converts the selected pages of one PDF, one page in memory at a time.
 * @param {File} file
 * @param {{format: string, dpi: number, quality: number, pages?: string}} o
 * @param {(text: string) => void} [say]
 * @returns {Promise<Array<{name: string, blob: Blob, note: string, preview: boolean}>>}
 */
export async function toImages(file, o, say) {
  const opened = await open(file);
  const { pdf, leftOut } = opened;
  // One canvas for all the pages of the file, drawn afresh for each page, and the writers'
  // memory for the pixels, kept while pages of one size come.
  const canvas = document.createElement('canvas');
  const scratch = {};
  try {
    const count = pageCount(pdf);
    const pages = pageList(o.pages, count);
    const base = stem(file.name);
    const results = [];
    for (const n of pages) {
      if (say) say(`Rendering page ${n} of ${count}…`);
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
        results.push({ name: `${base}-p${n}.${ext}`, blob, note, preview: preview(ext) });
      } finally {
        page.cleanup();
      }
      await tick();
    }
    return results;
  } finally {
    canvas.width = canvas.height = 0;
    // Also after a failed page, so the worker lets go of the document.
    await close(opened);
  }
}
