// The PDF engine (pdf-lib, the page global PDFLib) as every page tool reaches it.
import { copyPagesOnly } from './pagetools-links.js';
import { tick } from './helpers.js';
import { assertPages } from './pdf-pages.js';
import { contextFromXref } from './pdf-xref.js';

/** Accept string of the PDF tools; the panel and the workspace compare with this very text. */
export const PDF = '.pdf,application/pdf';
/** Accept string of the image tool. */
export const IMG = 'image/*,.heic,.heif';

export const ENGINE_MISSING = 'The PDF engine did not load. Reload the page and try again.';
export const PASSWORD = 'This PDF is password-protected. Open it, save a copy without a password, and try again.';
export const UNREADABLE = 'This file could not be read as a PDF.';

// pdf-lib yields to a zero-delay timer every 100 objects while parsing and every 50 while
// writing; in the web view such nested timers are clamped to 4 ms, which more than doubles a
// large job. Yielding every few thousand objects still keeps the page responsive between files
// and parts, and changes no byte of the output (tests/page/tools-pdf.test.mjs shows it).
export const PAUSE_EVERY = 5000;
export const LOAD_OPTIONS = Object.freeze({ updateMetadata: false, parseSpeed: PAUSE_EVERY });
export const SAVE_OPTIONS = Object.freeze({ objectsPerTick: PAUSE_EVERY });

/** The engine's global; throws the user's sentence when the engine script did not load. */
export function lib() {
  const engine = globalThis.PDFLib;
  if (!engine) throw new Error(ENGINE_MISSING);
  return engine;
}

/**
 * A pdf-lib document from a File (or Blob), document information left untouched: the document
 * that the file's cross-reference data describes, or, where that data cannot be followed, what
 * the engine rebuilds from the file's body. Fails with the user's sentence, also for a file
 * without pages (the engine would save one with a blank page added).
 */
export async function loadPdf(file) {
  const engine = lib();
  let doc;
  try {
    const bytes = new Uint8Array(await file.arrayBuffer());
    const context = await contextFromXref(bytes, engine, { pauseEvery: PAUSE_EVERY, pause: tick });
    doc = context
      ? new engine.PDFDocument(context, false, LOAD_OPTIONS.updateMetadata)
      : await engine.PDFDocument.load(bytes, LOAD_OPTIONS);
    // The engine loads files whose page tree is broken and fails only when a tool touches the
    // pages; walking it here (the result is cached) gives those files the sentence too.
    doc.getPages();
  } catch (err) {
    console.warn(err);
    const message = String((err && err.message) || err);
    throw new Error(/encrypt/i.test(message) ? PASSWORD : UNREADABLE);
  }
  assertPages(doc);
  return doc;
}

/** The bytes as a PDF Blob. */
export const pdfBlob = (bytes) => new Blob([bytes], { type: 'application/pdf' });

/** Saves a document with the engine's defaults (yielding less often) into a PDF Blob. */
export async function savePdf(doc, options = {}) {
  return pdfBlob(await doc.save({ ...SAVE_OPTIONS, ...options }));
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
