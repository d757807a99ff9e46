// A page worker: pdf.js's display layer and its parser together in this one thread, drawing
// pages on an OffscreenCanvas and encoding them there, so that a few pages are made at once
// and the page's own thread only collects the files. A page this thread cannot draw exactly
// as the page's thread would (an SVG filter needs a document) is handed back undrawn.
//
// Messages in: {open: {file, imageDecoder}}, then {page: {n, scale, type, quality}}, one at
// a time. Out, each under the key `ferrodoc`: {ready}, {opened: count} or {failed}, then per
// page {done: {blob, width, height, scale, leftOut}} or {back: why}; {broken} when the file
// can no longer be read.
import { BASE, IMAGE_LEFT_OUT, documentOptions, render } from './pdf.js';

// The document is read in slices of the File as pdf.js asks for them, never whole, so a few
// workers on one large file do not each hold a copy of it. The slices are small, so that a
// worker reads little more than its own pages even where pages are smaller than a slice.
const CHUNK = 1 << 16;

// pdf.js reports an image it left out for its size only on the console. Its word that the
// parser runs in this thread is left out: here that is the plan, not a fallback.
const FAKE_WORKER = 'Setting up fake worker.';
let leftOut = 0;
const log = console.log.bind(console);
console.log = (...a) => {
  const text = String(a[0]);
  if (text.includes(IMAGE_LEFT_OUT)) leftOut++;
  if (!text.includes(FAKE_WORKER)) log(...a);
};

// Set when the page being drawn asked for a filter (transfer functions, soft masks by
// luminosity or with a transfer function): those need SVG filters in a document.
let wantsFilter = false;

class FilterFactory {
  addFilter(maps) {
    if (maps) wantsFilter = true;
    return 'none';
  }
  addHCMFilter() {
    wantsFilter = true;
    return 'none';
  }
  addAlphaFilter() {
    wantsFilter = true;
    return 'none';
  }
  addLuminosityFilter() {
    wantsFilter = true;
    return 'none';
  }
  addHighlightHCMFilter() {
    wantsFilter = true;
    return 'none';
  }
  destroy() {}
}

// pdf.js's scratch canvases (groups, masks, patterns), as its own factory makes them on a page.
class CanvasFactory {
  create(width, height) {
    if (width <= 0 || height <= 0) throw new Error('Invalid canvas size');
    const canvas = new OffscreenCanvas(width, height);
    return { canvas, context: canvas.getContext('2d', { willReadFrequently: true }) };
  }
  reset(pair, width, height) {
    if (!pair.canvas) throw new Error('Canvas is not specified');
    if (width <= 0 || height <= 0) throw new Error('Invalid canvas size');
    pair.canvas.width = width;
    pair.canvas.height = height;
  }
  destroy(pair) {
    if (!pair.canvas) throw new Error('Canvas is not specified');
    pair.canvas.width = 0;
    pair.canvas.height = 0;
    pair.canvas = null;
    pair.context = null;
  }
}

// CMaps and standard fonts, read as the page's thread reads them; pdf.js's own readers look
// at the document's address.
function fetchBytes(url) {
  return new Promise((resolve, reject) => {
    const request = new XMLHttpRequest();
    request.open('GET', url, true);
    request.responseType = 'arraybuffer';
    request.onload = () => {
      if ((request.status === 200 || request.status === 0) && request.response) resolve(new Uint8Array(request.response));
      else reject(new Error(request.statusText));
    };
    request.onerror = () => reject(new Error(`cannot read ${url}`));
    request.send();
  });
}

class CMapReaderFactory {
  constructor({ baseUrl = null, isCompressed = true }) {
    this.baseUrl = baseUrl;
    this.isCompressed = isCompressed;
  }
  async fetch({ name }) {
    if (!this.baseUrl) throw new Error('Ensure that the `cMapUrl` and `cMapPacked` API parameters are provided.');
    if (!name) throw new Error('CMap name must be specified.');
    const url = this.baseUrl + name + (this.isCompressed ? '.bcmap' : '');
    try {
      return { cMapData: await fetchBytes(url), isCompressed: this.isCompressed };
    } catch {
      throw new Error(`Unable to load ${this.isCompressed ? 'binary ' : ''}CMap at: ${url}`);
    }
  }
}

class StandardFontDataFactory {
  constructor({ baseUrl = null }) {
    this.baseUrl = baseUrl;
  }
  async fetch({ filename }) {
    if (!this.baseUrl) throw new Error('Ensure that the `standardFontDataUrl` API parameter is provided.');
    if (!filename) throw new Error('Font filename must be specified.');
    const url = `${this.baseUrl}${filename}`;
    try {
      return await fetchBytes(url);
    } catch {
      throw new Error(`Unable to load font data at: ${url}`);
    }
  }
}

// pdf.js's parser also talks on this worker's port, so what is ours goes under one key.
const say = (m) => postMessage({ ferrodoc: m });

let lib = null;
let pdf = null;
let canvas = null;

async function start() {
  lib = await import(BASE + 'pdf.min.js');
  // pdf.js's parser runs in this thread: a worker per page worker would only add threads.
  globalThis.pdfjsWorker = await import(BASE + 'pdf.worker.min.js');
  lib.GlobalWorkerOptions.workerSrc = BASE + 'pdf.worker.min.js';
}

async function openFile({ file, imageDecoder }) {
  class FileRange extends lib.PDFDataRangeTransport {
    requestDataRange(begin, end) {
      file.slice(begin, end).arrayBuffer().then(
        (bytes) => this.onDataRange(begin, new Uint8Array(bytes)),
        (err) => say({ broken: String(err) }),
      );
    }
  }
  const task = lib.getDocument({
    ...documentOptions(),
    range: new FileRange(file.size, null),
    rangeChunkSize: CHUNK,
    disableAutoFetch: true,
    disableStream: true,
    isImageDecoderSupported: imageDecoder,
    verbosity: lib.VerbosityLevel.WARNINGS,
    CanvasFactory,
    FilterFactory,
    CMapReaderFactory,
    StandardFontDataFactory,
  });
  try {
    pdf = await task.promise;
  } catch (err) {
    await task.destroy().catch(() => {});
    throw err;
  }
  return pdf.numPages;
}

async function drawPage({ n, scale, type, quality }) {
  const before = leftOut;
  wantsFilter = false;
  let page = null;
  try {
    page = await pdf.getPage(n);
    canvas ||= new OffscreenCanvas(1, 1);
    const r = await render(page, scale, canvas);
    if (wantsFilter) return { back: 'filter' };
    const blob = await canvas.convertToBlob({ type, quality });
    // A type this encoder cannot write: the page's thread decides what to write instead.
    if (blob.type !== type) return { back: `no ${type}` };
    return { done: { blob, width: canvas.width, height: canvas.height, scale: r.scale, leftOut: leftOut - before } };
  } catch (err) {
    return { back: String(err && err.message ? err.message : err) };
  } finally {
    if (page) page.cleanup();
  }
}

const started = start();
started.then(
  () => say({ ready: true }),
  (err) => say({ failed: String(err) }),
);

// One job at a time, in the order they came.
let queue = started;
self.onmessage = (e) => {
  const m = e.data;
  queue = queue.then(async () => {
    if (m.open) {
      try {
        say({ opened: await openFile(m.open) });
      } catch (err) {
        say({ failed: String(err && err.name ? err.name : err) });
      }
    } else if (m.page) {
      say(await drawPage(m.page));
    }
  }, () => {});
};
