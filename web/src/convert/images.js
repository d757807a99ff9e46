// PDF to images: one image file per selected page, in JPEG, PNG or WebP from
// the canvas encoder, or TIFF and BMP from our own writers.

import { open, pageList, render, toBlob, stem, tick } from './pdf.js';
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

/**
 * Converts the selected pages of one PDF, one page in memory at a time.
 * @param {File} file
 * @param {{format: string, dpi: number, quality: number, pages?: string}} o
 * @param {(text: string) => void} [say]
 * @returns {Promise<Array<{name: string, blob: Blob, note: string, preview: boolean}>>}
 */
export async function toImages(file, o, say) {
  const { pdf } = await open(file);
  // One canvas for all the pages of the file, drawn afresh for each page.
  const canvas = document.createElement('canvas');
  try {
    const count = pdf.numPages;
    const pages = pageList(o.pages, count);
    const base = stem(file.name);
    const results = [];
    for (const n of pages) {
      if (say) say(`Rendering page ${n} of ${count}…`);
      const page = await pdf.getPage(n);
      try {
        const r = await render(page, o.dpi / 72, canvas);
        const dpi = Math.round(r.scale * 72);
        let ext = o.format;
        let note = `${canvas.width}×${canvas.height} px, ${dpi} dpi`;
        let blob;
        if (WRITERS[ext]) {
          blob = WRITERS[ext](canvas, dpi);
        } else {
          const type = IMAGE_TYPES[ext];
          blob = await toBlob(canvas, type, o.quality / 100);
          // The canvas writes PNG for a type it cannot encode.
          if (blob.type !== type) {
            ext = 'png';
            note += NO_WEBP;
          }
        }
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
    pdf.destroy();
  }
}
