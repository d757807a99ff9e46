// Shared by the image tests in Node: pdf.js's legacy build handed to the
// converter, and a minimal DOM (canvases with recorded calls) where the
// converter creates and reads canvases.
import * as lib from 'pdfjs-dist/legacy/build/pdf.mjs';
import { createRequire } from 'node:module';
import { usePdfjs } from '../../web/src/convert/pdf.js';
import { parseRanges } from '../../web/src/tools/helpers.js';

const require = createRequire(import.meta.url);
lib.GlobalWorkerOptions.workerSrc = require.resolve('pdfjs-dist/legacy/build/pdf.worker.mjs');
usePdfjs(lib);

export { lib };

/**
 * A canvas stand-in: its 2D context swallows pdf.js's drawing calls and
 * records them; getImageData gives `pixel(x, y)` as [r, g, b, a] (white
 * unless given); toBlob answers `blobType(asked)` (the asked type unless
 * given) and records the quality.
 */
export function fakeCanvas({ pixel, blobType, width = 0, height = 0 } = {}) {
  const calls = [];
  const size = { width, height };
  const canvas = {
    get width() {
      return size.width;
    },
    set width(v) {
      canvas.sizes.push(['width', v]);
      size.width = v;
    },
    get height() {
      return size.height;
    },
    set height(v) {
      canvas.sizes.push(['height', v]);
      size.height = v;
    },
    // Every size set, in order.
    sizes: [],
    calls,
    getContext() {
      return ctx;
    },
    toBlob(cb, type, q) {
      calls.push(['toBlob', type, q]);
      const t = blobType ? blobType(type) : type;
      setTimeout(() => cb(t === null ? null : new Blob([`${canvas.width}x${canvas.height}`], { type: t })), 0);
    },
  };
  const data = {
    getImageData(x, y, w, h) {
      calls.push(['getImageData', x, y, w, h]);
      const out = new Uint8ClampedArray(w * h * 4).fill(255);
      if (pixel) {
        for (let j = 0; j < h; j++) {
          for (let i = 0; i < w; i++) out.set(pixel(i, j), (j * w + i) * 4);
        }
      }
      return { data: out, width: w, height: h };
    },
    getTransform: () => ({ a: 1, b: 0, c: 0, d: 1, e: 0, f: 0 }),
  };
  const ctx = new Proxy(data, {
    get(t, k) {
      if (k === 'canvas') return canvas;
      if (k in t) return t[k];
      if (typeof k === 'symbol') return undefined;
      return (...args) => calls.push([k, ...args]);
    },
    set(t, k, v) {
      calls.push(['set', k, v]);
      return true;
    },
  });
  return canvas;
}

/**
 * Installs `document.createElement('canvas')` (each canvas made by `make`,
 * all kept in the returned list) and `window.Tinkwell.parseRanges`.
 */
export function fakeDom(make = () => fakeCanvas()) {
  const made = [];
  globalThis.document = {
    createElement(tag) {
      if (tag !== 'canvas') throw new Error(`unexpected element ${tag}`);
      const c = make(made.length);
      made.push(c);
      return c;
    },
  };
  globalThis.window = { Tinkwell: { parseRanges } };
  return made;
}

/** A File of the given bytes. */
export const pdfFile = (bytes, name = 'report.pdf') => new File([bytes], name, { type: 'application/pdf' });
