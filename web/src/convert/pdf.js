// The converter's PDF access layer: loading pdf.js on first use, opening a
// file, page lists, rendering a page under the pixel cap, canvas encoding.
// Every conversion (images, analysis, documents) goes through it.

/** Where the page serves the pdf.js distribution. */
export const BASE = '/assets/vendor/pdfjs/';

/** Largest page area (viewport width × height) a render may have. */
export const MAX_PIXELS = 40e6;

const PASSWORD = 'This PDF is password-protected. Open it, save a copy without a password, and try again.';
const UNREADABLE = 'This file could not be read as a PDF.';
const CANNOT_ENCODE = 'The browser could not save this image.';

// One import per page load, kept even when it failed: a broken vendor file
// stays broken until the page is reloaded, and retrying would only hide it.
let libPromise = null;

/**
 * The pdf.js module, imported on the first call; later calls share it.
 * @returns {Promise<object>}
 */
export function pdfjs() {
  if (!libPromise) {
    libPromise = import(BASE + 'pdf.min.js').then((lib) => {
      lib.GlobalWorkerOptions.workerSrc = BASE + 'pdf.worker.min.js';
      return lib;
    });
  }
  return libPromise;
}

/**
 * Hands in the pdf.js module where it is not served from BASE (Node, where
 * the tests use the legacy build with its own worker path). Call it before
 * the first `open`.
 * @param {object} lib
 */
export function usePdfjs(lib) {
  libPromise = Promise.resolve(lib);
}

/**
 * Opens a file as a pdf.js document; the caller destroys it.
 * @param {Blob} file
 * @returns {Promise<{lib: object, pdf: object}>}
 */
export async function open(file) {
  // Outside the translation below: an import failure is the web view's own.
  const lib = await pdfjs();
  try {
    const data = new Uint8Array(await file.arrayBuffer());
    const pdf = await lib
      .getDocument({
        data,
        cMapUrl: BASE + 'cmaps/',
        cMapPacked: true,
        standardFontDataUrl: BASE + 'standard_fonts/',
        // The page's policy allows no evaluation of generated code.
        isEvalSupported: false,
      })
      .promise;
    return { lib, pdf };
  } catch (err) {
    throw new Error(err && err.name === 'PasswordException' ? PASSWORD : UNREADABLE);
  }
}

/** The file name without its last extension; "document" when nothing is left. */
export function stem(name) {
  return String(name).replace(/\.[^.]+$/, '') || 'document';
}

/** Yields to the event loop so the status line repaints between pages. */
export function tick() {
  return new Promise((resolve) => setTimeout(resolve, 0));
}

/**
 * The 1-based page numbers that the user's page text names, in written
 * order with repeats; every page when the text is blank.
 * @param {string|null|undefined} text
 * @param {number} count
 * @returns {number[]}
 */
export function pageList(text, count) {
  const t = text == null ? '' : String(text);
  if (!t.trim()) return Array.from({ length: count }, (_, i) => i + 1);
  // The tools script owns the parser; its errors are the user's sentences.
  return window.Tinkwell.parseRanges(t, count).flat().map((i) => i + 1);
}

/**
 * Renders a page on white at `scale` pixels per point, lowered so the page
 * stays within MAX_PIXELS. The caller empties the canvas when done.
 * A caller rendering page after page may hand back the canvas of the last
 * page: setting its size clears it and its drawing state, and the web view
 * keeps its pixel memory when the size stays the same, which spares a fresh
 * allocation a page (a third of the time of a page at 150 dpi).
 * @param {object} page a pdf.js page
 * @param {number} scale
 * @param {HTMLCanvasElement} [canvas] a canvas to draw into instead of a new one
 * @returns {Promise<{canvas: HTMLCanvasElement, scale: number}>}
 */
export async function render(page, scale, canvas = document.createElement('canvas')) {
  let viewport = page.getViewport({ scale });
  const area = viewport.width * viewport.height;
  if (area > MAX_PIXELS) viewport = page.getViewport({ scale: scale * Math.sqrt(MAX_PIXELS / area) });
  canvas.width = Math.floor(viewport.width);
  canvas.height = Math.floor(viewport.height);
  const ctx = canvas.getContext('2d');
  ctx.fillStyle = '#ffffff';
  ctx.fillRect(0, 0, canvas.width, canvas.height);
  // The print intent renders in one go; the display intent waits for
  // animation frames, which stop while the page is in the background.
  await page.render({ canvasContext: ctx, viewport, intent: 'print' }).promise;
  return { canvas, scale: viewport.scale };
}

/**
 * Encodes a canvas. The Blob may be of another type than asked for (the web
 * view writes PNG for types it cannot encode); callers check.
 * @param {HTMLCanvasElement} canvas
 * @param {string} type
 * @param {number} q quality 0 to 1, for JPEG and WebP
 * @returns {Promise<Blob>}
 */
export function toBlob(canvas, type, q) {
  return new Promise((resolve, reject) => {
    canvas.toBlob((blob) => (blob ? resolve(blob) : reject(new Error(CANNOT_ENCODE))), type, q);
  });
}
