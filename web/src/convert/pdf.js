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
 * Largest image (width × height) pdf.js decodes; a larger one is left out of the page. No
 * render holds more than MAX_PIXELS, so a bigger image only ever shows reduced; four times
 * the cap still keeps a full-page scan at twice the render's resolution (an A2 page at
 * 600 dpi is 140 million), while a 30000 × 30000 picture would cost minutes and gigabytes to
 * decode for a page it cannot sharpen.
 */
export const MAX_IMAGE_PIXELS = 4 * MAX_PIXELS;

/** pdf.js's warning, in its worker, for an image over MAX_IMAGE_PIXELS. */
export const IMAGE_LEFT_OUT = 'Image exceeded maximum allowed size and was removed.';
const NO_PAGES = 'This PDF has no pages.';

// The worker wrapper: pdf.js says only in its worker's console that it left an image out,
// so a small module wraps that console, tells the page over the worker's own port (pdf.js
// ignores messages not addressed to it) and then runs pdf.js's worker. Its object URL lives
// as long as the page; `false` once the web view refused it, and pdf.js's own worker is used.
let wrapper = null;
const WRAPPER_WAIT_MS = 20000;

function wrapperUrl() {
  if (wrapper === null) {
    const src = new URL(BASE + 'pdf.worker.min.js', location.href).href;
    const code =
      `const log = console.log.bind(console);\n` +
      `console.log = (...a) => { if (String(a[0]).includes(${JSON.stringify(IMAGE_LEFT_OUT)})) postMessage({ ferrodoc: 'left-out' }); log(...a); };\n` +
      `import(${JSON.stringify(src)}).then(() => postMessage({ ferrodoc: 'ready' }), (e) => postMessage({ ferrodoc: 'failed', error: String(e) }));\n`;
    wrapper = URL.createObjectURL(new Blob([code], { type: 'text/javascript' }));
  }
  return wrapper;
}

/**
 * A worker of our own for one document, counting the images pdf.js leaves out; null where
 * there is none (Node, or a web view that refuses it), and pdf.js starts its own.
 */
async function ownWorker(lib) {
  if (wrapper === false || typeof Worker !== 'function' || typeof lib.PDFWorker !== 'function') return null;
  let worker;
  try {
    worker = new Worker(wrapperUrl(), { type: 'module' });
  } catch (err) {
    console.warn('Ferrodoc uses pdf.js\'s own worker:', err);
    wrapper = false;
    return null;
  }
  const started = await new Promise((resolve) => {
    // A wrapper that neither starts nor fails must not hold the conversion up for good.
    setTimeout(() => resolve(false), WRAPPER_WAIT_MS);
    worker.addEventListener('message', (e) => {
      if (e.data && e.data.ferrodoc === 'ready') resolve(true);
      else if (e.data && e.data.ferrodoc === 'failed') resolve(false);
    });
    worker.addEventListener('error', (e) => {
      e.preventDefault();
      resolve(false);
    });
  });
  if (!started) {
    worker.terminate();
    console.warn('Ferrodoc uses pdf.js\'s own worker: the wrapper did not start');
    wrapper = false;
    return null;
  }
  let leftOut = 0;
  worker.addEventListener('message', (e) => {
    if (e.data && e.data.ferrodoc === 'left-out') leftOut++;
  });
  const pdfWorker = new lib.PDFWorker({ port: worker, verbosity: lib.VerbosityLevel ? lib.VerbosityLevel.WARNINGS : 1 });
  return {
    pdfWorker,
    leftOut: () => leftOut,
    close() {
      pdfWorker.destroy();
      worker.terminate();
    },
  };
}

/**
 * The whole address of a pdf.js data folder: a worker started from an object URL cannot
 * resolve a bare path, and without the standard font data the text in fonts that a file does
 * not embed would not be drawn at all.
 */
function assetUrl(folder) {
  return typeof location === 'undefined' ? BASE + folder : new URL(BASE + folder, location.href).href;
}

/**
 * What every opening of a document asks of pdf.js, wherever it runs (the page or a page
 * worker), so both draw alike.
 */
export function documentOptions() {
  return {
    cMapUrl: assetUrl('cmaps/'),
    cMapPacked: true,
    standardFontDataUrl: assetUrl('standard_fonts/'),
    // The page's policy allows no evaluation of generated code.
    isEvalSupported: false,
    maxImageSize: MAX_IMAGE_PIXELS,
    // Glyphs are drawn as paths: fonts added to the page's font set stay in the web view's
    // font caches after the document is gone, a few megabytes a conversion.
    disableFontFace: true,
  };
}

/**
 * Opens a file as a pdf.js document. The caller hands the result to `close` when done,
 * whatever happened in between.
 * @param {Blob} file
 * @returns {Promise<{lib: object, pdf: object, leftOut: () => number, worker: object|null}>}
 *   `leftOut` counts, from the start, the images pdf.js left out for being over
 *   MAX_IMAGE_PIXELS (always 0 where the count cannot be had)
 */
export async function open(file) {
  // Outside the translation below: an import failure is the web view's own.
  const lib = await pdfjs();
  const worker = await ownWorker(lib);
  let task = null;
  try {
    const data = new Uint8Array(await file.arrayBuffer());
    task = lib.getDocument({ data, ...documentOptions(), ...(worker ? { worker: worker.pdfWorker } : {}) });
    const pdf = await task.promise;
    return { lib, pdf, leftOut: worker ? worker.leftOut : () => 0, worker };
  } catch (err) {
    // A task that failed to open still holds its worker (and the file) until destroyed.
    if (task) await task.destroy().catch(() => {});
    if (worker) worker.close();
    if (err && err.name === 'PasswordException') throw new Error(PASSWORD);
    console.warn('Ferrodoc could not open the PDF:', err);
    throw new Error(UNREADABLE);
  }
}

/**
 * Lets go of an opened document and its worker; never fails.
 * @param {{pdf: object, worker?: object|null}} opened
 */
export async function close(opened) {
  try {
    await opened.pdf.destroy();
  } catch (err) {
    console.warn('Ferrodoc could not close the PDF:', err);
  }
  if (opened.worker) opened.worker.close();
}

/**
 * The page count of an opened document; a document without pages is refused with the
 * user's sentence.
 * @param {object} pdf
 */
export function pageCount(pdf) {
  const count = pdf.numPages;
  if (!(count > 0)) throw new Error(NO_PAGES);
  return count;
}

/**
 * The sentence for a page that pdf.js could not read; the engine's own words go to the
 * console, where they help and do not confuse.
 * @param {number} n 1-based page number
 * @param {*} err
 */
export function pageError(n, err) {
  console.warn(`Ferrodoc could not read page ${n}:`, err);
  return new Error(`Page ${n} of this file could not be read.`);
}

/**
 * The file name without its last extension; "document" when nothing is left (the tools
 * script's own `stem` says "file": each word is part of its output names).
 */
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
