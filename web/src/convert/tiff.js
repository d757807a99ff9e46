// The TIFF writer: baseline little-endian TIFF 6.0, one directory of 12
// entries, the pixels as one uncompressed RGB strip.

import { pixels, words } from './bmp.js';

const SHORT = 3;
const LONG = 4;
const RATIONAL = 5;
const STRIP = 180; // after the header, the directory and its three values

/**
 * Writes the whole canvas as a TIFF file.
 * @param {HTMLCanvasElement} canvas drawn on white (the alpha is dropped)
 * @param {number} dpi a whole number
 * @param {{px?: Uint8Array}} [scratch] memory to reuse page after page (see `pixels`)
 * @returns {Promise<Blob>}
 */
export async function tiff(canvas, dpi, scratch) {
  const w = canvas.width;
  const h = canvas.height;
  const n = w * h * 3;
  const out = new Uint8Array(STRIP);
  const v = new DataView(out.buffer);
  out[0] = 0x49;
  out[1] = 0x49;
  v.setUint16(2, 42, true);
  v.setUint32(4, 8, true);
  v.setUint16(8, 12, true);
  const entries = [
    [256, LONG, 1, w], // ImageWidth
    [257, LONG, 1, h], // ImageLength
    [258, SHORT, 3, 158], // BitsPerSample, at 158
    [259, SHORT, 1, 1], // Compression: none
    [262, SHORT, 1, 2], // PhotometricInterpretation: RGB
    [273, LONG, 1, STRIP], // StripOffsets
    [277, SHORT, 1, 3], // SamplesPerPixel
    [278, LONG, 1, h], // RowsPerStrip
    [279, LONG, 1, n], // StripByteCounts
    [282, RATIONAL, 1, 164], // XResolution, at 164
    [283, RATIONAL, 1, 172], // YResolution, at 172
    [296, SHORT, 1, 2], // ResolutionUnit: inch
  ];
  entries.forEach(([tag, type, count, value], i) => {
    const at = 10 + 12 * i;
    v.setUint16(at, tag, true);
    v.setUint16(at + 2, type, true);
    v.setUint32(at + 4, count, true);
    // A single SHORT sits in the first two bytes of the value field.
    if (type === SHORT && count === 1) v.setUint16(at + 8, value, true);
    else v.setUint32(at + 8, value, true);
  });
  // 154: no next directory (already 0).
  v.setUint16(158, 8, true);
  v.setUint16(160, 8, true);
  v.setUint16(162, 8, true);
  v.setUint32(164, dpi, true);
  v.setUint32(168, 1, true);
  v.setUint32(172, dpi, true);
  v.setUint32(176, 1, true);
  if (!n) return new Blob([out], { type: 'image/tiff' });
  // Packed inside the pixels just read (three bytes written never pass the four read), so no
  // second buffer of the whole image is made; fresh memory is what a large page costs most.
  const rgba = await pixels(canvas, scratch);
  packStrip(words(rgba), new Uint8Array(rgba.buffer, rgba.byteOffset, rgba.length));
  return new Blob([out, new Uint8Array(rgba.buffer, rgba.byteOffset, n)], { type: 'image/tiff' });
}

// RGBA words (little-endian: r | g << 8 | b << 16 | a << 24) to red, green, blue bytes, in
// place from the start of the same memory; rows follow each other with no fill, so the strip is
// one run, four pixels into three words at a time. Each group of four is read before its three
// words are written, and those never reach past it.
function packStrip(src, bytes) {
  const px = src.length;
  const full = px & ~3;
  for (let s = 0, d = 0; s < full; s += 4) {
    const p0 = src[s];
    const p1 = src[s + 1];
    const p2 = src[s + 2];
    const p3 = src[s + 3];
    src[d++] = (p0 & 0xffffff) | (p1 << 24);
    src[d++] = ((p1 >>> 8) & 0xffff) | (p2 << 16);
    src[d++] = ((p2 >>> 16) & 0xff) | (p3 << 8);
  }
  for (let s = full, o = full * 3; s < px; s++, o += 3) {
    const p = src[s];
    bytes[o] = p;
    bytes[o + 1] = p >>> 8;
    bytes[o + 2] = p >>> 16;
  }
}
