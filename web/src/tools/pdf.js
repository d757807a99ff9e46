// The PDF engine (pdf-lib, the page global PDFLib) as every page tool reaches it: loading,
// saving and page picking, on top of the modules that read and copy pages.
import { copyPagesOnly } from './pagetools-links.js';
import { tick } from './helpers.js';
import { ENGINE_MISSING, PASSWORD, UNREADABLE, lib } from './pdf-engine.js';
import { NO_PAGES, assertPages, readPageTree } from './pdf-pages.js';
import { contextFromXref, keepNumbers } from './pdf-xref.js';
import { bytesBlob, bytesRow, readBytes } from './bytes.js';

export { ENGINE_MISSING, PASSWORD, UNREADABLE, lib };

/** Accept string of the PDF tools; the panel and the workspace compare with this very text. */
export const PDF = '.pdf,application/pdf';
/** Accept string of the image tool. */
export const IMG = 'image/*,.heic,.heif';

// pdf-lib yields to a zero-delay timer every 100 objects while parsing and every 50 while
// writing; in the web view such nested timers are clamped to 4 ms, which more than doubles a
// large job. Yielding every few thousand objects still keeps the page responsive between files
// and parts, and changes no byte of the output (tests/page/tools-pdf.test.mjs shows it).
const PAUSE_EVERY = 5000;
export const LOAD_OPTIONS = Object.freeze({ updateMetadata: false, parseSpeed: PAUSE_EVERY });
export const SAVE_OPTIONS = Object.freeze({ objectsPerTick: PAUSE_EVERY });

/**
 * A pdf-lib document from a File (or Blob), document information left untouched: the document
 * that the file's cross-reference data describes, or, where that data cannot be followed or
 * names too little, what the engine rebuilds from the file's body. Its page tree is read as
 * viewers read it (see readPageTree). Fails with the user's sentence, also for a file without
 * pages (the engine would save one with a blank page added).
 */
export async function loadPdf(file) {
  const engine = lib();
  let doc;
  try {
    // In pieces, a few side by side: one read of a large file through the web view is several
    // times slower.
    const bytes = await readBytes(file);
    const context = await contextFromXref(bytes, engine, { pauseEvery: PAUSE_EVERY, pause: tick });
    if (context) doc = new engine.PDFDocument(context, false, LOAD_OPTIONS.updateMetadata);
    else {
      doc = await engine.PDFDocument.load(bytes, LOAD_OPTIONS);
      keepNumbers(doc.context, engine);
    }
    readPageTree(doc);
    // The engine's own walk of the mended tree; its list is cached for the tools.
    doc.getPages();
  } catch (err) {
    if (err instanceof Error && err.message === NO_PAGES) throw err;
    console.warn(err);
    const message = String((err && err.message) || err);
    throw new Error(/encrypt/i.test(message) ? PASSWORD : UNREADABLE);
  }
  assertPages(doc);
  return doc;
}

const PDF_TYPE = 'application/pdf';

/** The bytes as a PDF Blob, handed over in pieces: made whole, the web view holds the bytes
 * twice more in the page until they have crossed to its network process. */
export const pdfBlob = (bytes) => bytesBlob(bytes, PDF_TYPE);

/** `row` as a result holding the PDF `bytes` (see bytesRow). */
export const pdfRow = (row, bytes) => bytesRow(row, bytes, PDF_TYPE);

/** Saves a document with the engine's defaults (yielding less often): the file's bytes. */
export function savePdf(doc, options = {}) {
  return doc.save({ ...SAVE_OPTIONS, ...options });
}

/**
 * A new document holding copies of the pages of `src` at the 0-based `indices`, in order, and
 * no other page (see copyPagesOnly).
 */
export async function pickPages(src, indices) {
  const doc = await lib().PDFDocument.create();
  const pages = await copyPagesOnly(doc, src, indices);
  for (const page of pages) doc.addPage(page);
  return doc;
}
