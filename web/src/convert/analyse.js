// The page analysis driver: reads the selected pages one at a time, then does
// what needs the whole document, and returns the Doc that the writers write.

import { open, pageList, render, toBlob, tick } from './pdf.js';
import { readPage } from './analyse-page.js';
import { finishDoc } from './analyse-doc.js';

/** Copies a region of a render, pixel for pixel, into a canvas of its own. */
function crop(src, sx, sy, width, height) {
  const c = document.createElement('canvas');
  c.width = width;
  c.height = height;
  c.getContext('2d').drawImage(src, sx, sy, width, height, 0, 0, width, height);
  return c;
}

/** The browser-bound steps: rendering, cutting and encoding crops, yielding. */
export const BROWSER_IO = Object.freeze({ render, crop, toBlob, tick });

/**
 * Analyses an opened document: reads each listed page, then the whole
 * document. Destroys the document, whether it succeeds or not.
 * @param {{lib: object, pdf: object}} opened from `open`
 * @param {object} o analysis options { pages, imgdpi, images, clean, tables }
 * @param {(text: string) => void} [say]
 * @param {object} [io] { render, crop, toBlob, tick }
 * @returns {Promise<object>} Doc
 */
export async function analyseOpened({ lib, pdf }, o, say, io = BROWSER_IO) {
  const opts = o || {};
  const pages = [];
  try {
    const count = pdf.numPages;
    const list = pageList(opts.pages, count);
    for (const n of list) {
      if (say) say(`Reading page ${n} of ${count}\u2026`);
      // One page's pdf.js resources at a time: readPage releases its page.
      pages.push(await readPage(lib, pdf, n, opts, io));
      await io.tick();
    }
  } finally {
    await pdf.destroy();
  }
  return finishDoc(pages, opts);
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
