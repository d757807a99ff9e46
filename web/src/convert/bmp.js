// The BMP writer: 24-bit, uncompressed, rows bottom-up, as Windows bitmaps
// with a 40-byte information header. The canvas cannot write BMP itself.

/**
 * The canvas's pixels, four bytes a pixel (red, green, blue, alpha), rows
 * from the top.
 * @param {HTMLCanvasElement} canvas
 * @returns {Uint8ClampedArray}
 */
export function rgbRows(canvas) {
  return canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
}

// Whether a video frame of a canvas copies out the very bytes getImageData reads: null until
// tried once on a small canvas of varied colours, then kept for the page's life.
let framesMatch = null;

// The video frame's own order, one 32-bit word a pixel, copied as it is (one web view ignores
// a request for another order); blue-first frames are turned round to red first in place.
const ORDERS = { RGBA: false, RGBX: false, BGRA: true, BGRX: true };

/**
 * The canvas's pixels copied through a video frame into `px`, in getImageData's order; null
 * where the frame is laid out otherwise.
 */
async function copyFrame(canvas, px) {
  const frame = new VideoFrame(canvas, { timestamp: 0 });
  try {
    if (!(frame.format in ORDERS) || frame.allocationSize() !== px.length) return null;
    const [plane] = await frame.copyTo(px);
    if (plane.offset !== 0 || plane.stride !== canvas.width * 4) return null;
    if (ORDERS[frame.format]) {
      const w = words(px);
      for (let i = 0; i < w.length; i++) {
        const p = w[i];
        w[i] = (p & 0xff00ff00) | ((p & 0xff) << 16) | ((p >>> 16) & 0xff);
      }
    }
    return px;
  } finally {
    // At once, so the next drawing on the canvas copies nothing.
    frame.close();
  }
}

async function framesWork() {
  if (framesMatch !== null) return framesMatch;
  framesMatch = false;
  if (typeof VideoFrame !== 'function' || typeof document === 'undefined') return false;
  try {
    const c = document.createElement('canvas');
    c.width = 64;
    c.height = 4;
    const g = c.getContext('2d');
    const img = g.createImageData(64, 4);
    for (let i = 0; i < 256; i++) img.data.set([i, (255 - i) ^ 0x55, (i * 7) & 255, 255], i * 4);
    g.putImageData(img, 0, 0);
    const want = g.getImageData(0, 0, 64, 4).data;
    const got = await copyFrame(c, new Uint8Array(want.length));
    framesMatch = !!got && want.every((v, i) => v === got[i]);
  } catch {
    framesMatch = false;
  }
  return framesMatch;
}

/**
 * The canvas's pixels as `rgbRows` gives them, for a writer to pack in place. getImageData
 * hands out fresh memory every time, and fresh memory is what a large page costs most (each
 * new page of it is a fault): where the web view can copy a video frame of the canvas into
 * memory of ours, the pixels go into `scratch.px` instead, kept from one page to the next of
 * the same size.
 * @param {HTMLCanvasElement} canvas drawn opaque (on white)
 * @param {{px?: Uint8Array}} [scratch] held by the caller for as long as pages come
 * @returns {Promise<Uint8Array|Uint8ClampedArray>}
 */
export async function pixels(canvas, scratch) {
  const n = canvas.width * canvas.height * 4;
  if (scratch && (await framesWork())) {
    if (!scratch.px || scratch.px.length !== n) scratch.px = null;
    const px = scratch.px || new Uint8Array(n);
    try {
      if (await copyFrame(canvas, px)) {
        scratch.px = px;
        return px;
      }
    } catch {
      // too large a frame for the web view, for one: read as everywhere else
    }
  }
  return rgbRows(canvas);
}

/** Pixels per metre for a dpi, as BMP stores its resolution. */
function pixelsPerMetre(dpi) {
  return Math.round(dpi / 0.0254);
}

/**
 * Writes the whole canvas as a BMP file.
 * @param {HTMLCanvasElement} canvas drawn on white (the alpha is dropped)
 * @param {number} dpi a whole number
 * @param {{px?: Uint8Array}} [scratch] memory to reuse page after page (see `pixels`)
 * @returns {Promise<Blob>}
 */
export async function bmp(canvas, dpi, scratch) {
  const w = canvas.width;
  const h = canvas.height;
  const row = (3 * w + 3) & ~3;
  const size = 54 + row * h;
  const head = new Uint8Array(54);
  const v = new DataView(head.buffer);
  head[0] = 0x42;
  head[1] = 0x4d;
  v.setUint32(2, size, true);
  v.setUint32(10, 54, true);
  v.setUint32(14, 40, true);
  v.setInt32(18, w, true);
  v.setInt32(22, h, true); // positive: bottom-up
  v.setUint16(26, 1, true);
  v.setUint16(28, 24, true);
  v.setUint32(34, row * h, true);
  const ppm = pixelsPerMetre(dpi);
  v.setInt32(38, ppm, true);
  v.setInt32(42, ppm, true);
  if (!w || !h) return new Blob([head], { type: 'image/bmp' });
  const rgba = await pixels(canvas, scratch);
  return new Blob([head, ...bottomUp(rgba, w, h, row)], { type: 'image/bmp' });
}

/**
 * Packs the rows inside the pixels just read (four bytes a pixel, so the three and fill
 * written fit in front of what is still to read: no second buffer of the whole image, and
 * fresh memory is what a large page costs most), turned round within blocks of rows. The
 * blocks, last first, are the file's rows bottom-up: the Blob joins them as it copies them
 * anyway, so no row is moved twice. A block may reach only as far as its first row's packed
 * end stays before the next unread row, so blocks grow by a third each: some thirty of them
 * for a page at 600 dpi.
 * @returns {Uint8Array[]} the blocks in file order
 */
function bottomUp(rgba, w, h, row) {
  const src = words(rgba);
  const dst = words(rgba);
  const bytes = new Uint8Array(rgba.buffer, rgba.byteOffset, row * h);
  const line = new Uint32Array(w);
  const blocks = [];
  for (let a = 0; a < h; ) {
    const b = Math.min(h, Math.max(a + 1, Math.floor(((a + 1) * 4 * w) / row)));
    for (let y = a; y < b; y++) {
      const at = (a + b - 1 - y) * row;
      // A row written over its own unread pixels is read from a copy first.
      let from = src;
      let s = y * w;
      if (at + row > s * 4) {
        line.set(src.subarray(s, s + w));
        from = line;
        s = 0;
      }
      packRow(from, s, w, dst, at >> 2, bytes);
      bytes.fill(0, at + 3 * w, at + row);
    }
    blocks.push(bytes.subarray(a * row, b * row));
    a = b;
  }
  return blocks.reverse();
}

// One row of RGBA words (little-endian: r | g << 8 | b << 16 | a << 24) to blue, green, red
// bytes from word d of dst on, four pixels into three words at a time. dst may be src itself
// when d is at most s: each group of four is read before its three words are written.
function packRow(src, s, w, dst, d, bytes) {
  const bgr = (p) => ((p & 0xff) << 16) | (p & 0xff00) | ((p >>> 16) & 0xff);
  const full = w & ~3;
  for (let x = 0; x < full; x += 4, s += 4) {
    const q0 = bgr(src[s]);
    const q1 = bgr(src[s + 1]);
    const q2 = bgr(src[s + 2]);
    const q3 = bgr(src[s + 3]);
    dst[d++] = q0 | (q1 << 24);
    dst[d++] = (q1 >>> 8) | (q2 << 16);
    dst[d++] = (q2 >>> 16) | (q3 << 8);
  }
  for (let x = full, o = d * 4; x < w; x++, s++, o += 3) {
    const p = src[s];
    bytes[o] = p >>> 16;
    bytes[o + 1] = p >>> 8;
    bytes[o + 2] = p;
  }
}

/** The same pixel bytes seen as one 32-bit word a pixel. */
export function words(rgba) {
  return new Uint32Array(rgba.buffer, rgba.byteOffset, rgba.length >> 2);
}
