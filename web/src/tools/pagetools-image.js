// Image decoding, drawing and encoding through the web view, and our own PNG
// reader for pictures too large for the web view's decoder. The size
// arithmetic lives in pagetools-place.js.
import { capSize, MAX_PIXELS } from './pagetools-place.js';

const HEIC = 'This browser cannot open HEIC photos. Try Safari, or set your camera to "Most compatible".';

/** A decoded image (bitmap, or an image element when the bitmap decoder fails), orientation applied. */
export async function decode(file) {
  try {
    return await createImageBitmap(file, { imageOrientation: 'from-image' });
  } catch {
    // fall through to the image element
  }
  const url = URL.createObjectURL(file);
  try {
    const img = new Image();
    img.src = url;
    await img.decode();
    return img;
  } catch {
    // fall through to our own reader
  } finally {
    URL.revokeObjectURL(url);
  }
  // The web view refuses pictures of more than about 537 million pixels outright; a PNG
  // that large is read here, a row at a time, straight down to the pixel cap.
  try {
    if (await isPng(file)) {
      const px = await reducedPng(file);
      return await createImageBitmap(new ImageData(px.data, px.width, px.height));
    }
  } catch (err) {
    console.warn('Ferrodoc could not read the PNG:', err);
  }
  const kind = `${file.type || ''} ${file.name || ''}`.toLowerCase();
  throw new Error(/heic|heif/.test(kind) ? HEIC : 'This file could not be opened as an image.');
}

/** [width, height] in pixels of a decoded image. */
export function sizeOf(src) {
  return [src.width || src.naturalWidth || 0, src.height || src.naturalHeight || 0];
}

/** A canvas with src stretched to w × h, scaled down under MAX_PIXELS. */
export function draw(src, w, h, background) {
  const [cw, ch] = capSize(w, h);
  const canvas = document.createElement('canvas');
  canvas.width = cw;
  canvas.height = ch;
  const ctx = canvas.getContext('2d');
  if (background) {
    ctx.fillStyle = background;
    ctx.fillRect(0, 0, cw, ch);
  }
  ctx.imageSmoothingEnabled = true;
  ctx.imageSmoothingQuality = 'high';
  ctx.drawImage(src, 0, 0, cw, ch);
  return canvas;
}

/** The canvas encoded by the web view as `type`. */
export function encode(canvas, type, quality) {
  return new Promise((resolve, reject) => {
    canvas.toBlob((blob) => {
      if (blob) resolve(blob);
      else reject(new Error('The browser could not save this image.'));
    }, type, quality);
  });
}

const PNG_SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
const CHANNELS = { 0: 1, 2: 3, 3: 1, 4: 2, 6: 4 };
const DEPTHS = { 0: [1, 2, 4, 8, 16], 2: [8, 16], 3: [1, 2, 4, 8], 4: [8, 16], 6: [8, 16] };

/** Whether the Blob starts like a PNG file. */
export async function isPng(blob) {
  const head = new Uint8Array(await blob.slice(0, 8).arrayBuffer());
  return head.length === 8 && PNG_SIGNATURE.every((b, i) => head[i] === b);
}

/** Exactly-n-bytes reads over a stream of chunks. */
function byteReader(stream) {
  const reader = stream.getReader();
  let buf = new Uint8Array(0);
  let at = 0;
  return {
    /** The next n bytes (fewer only at the end of the stream). */
    async read(n) {
      const out = new Uint8Array(n);
      let filled = 0;
      while (filled < n) {
        if (at === buf.length) {
          const { value, done } = await reader.read();
          if (done) return out.subarray(0, filled);
          buf = value;
          at = 0;
        }
        const take = Math.min(n - filled, buf.length - at);
        out.set(buf.subarray(at, at + take), filled);
        filled += take;
        at += take;
      }
      return out;
    },
    cancel: () => reader.cancel().catch(() => {}),
  };
}

const u32 = (b, i) => ((b[i] << 24) | (b[i + 1] << 16) | (b[i + 2] << 8) | b[i + 3]) >>> 0;

/** Undoes one row's PNG filter in place; `bpp` is bytes per complete pixel (at least 1). */
function unfilter(type, row, prev, bpp) {
  const n = row.length;
  switch (type) {
    case 0:
      return;
    case 1:
      for (let i = bpp; i < n; i++) row[i] = (row[i] + row[i - bpp]) & 255;
      return;
    case 2:
      for (let i = 0; i < n; i++) row[i] = (row[i] + prev[i]) & 255;
      return;
    case 3:
      for (let i = 0; i < n; i++) row[i] = (row[i] + (((i >= bpp ? row[i - bpp] : 0) + prev[i]) >> 1)) & 255;
      return;
    case 4:
      for (let i = 0; i < n; i++) {
        const a = i >= bpp ? row[i - bpp] : 0;
        const b = prev[i];
        const c = i >= bpp ? prev[i - bpp] : 0;
        const p = a + b - c;
        const pa = Math.abs(p - a);
        const pb = Math.abs(p - b);
        const pc = Math.abs(p - c);
        row[i] = (row[i] + (pa <= pb && pa <= pc ? a : pb <= pc ? b : c)) & 255;
      }
      return;
    default:
      throw new Error(`bad PNG filter ${type}`);
  }
}

/**
 * Expands one unfiltered row into 8-bit RGBA.
 * @param {{type: number, depth: number, palette: Uint8Array|null, trns: Uint8Array|null}} f
 */
function expandRow(f, row, out, width) {
  const { type, depth, palette, trns } = f;
  if (depth === 8 || depth === 16) {
    const step = depth >> 3;
    const ch = CHANNELS[type];
    for (let x = 0, i = 0, o = 0; x < width; x++, i += ch * step, o += 4) {
      let r, g, b, a = 255;
      if (type === 0 || type === 4) {
        r = g = b = row[i];
        if (type === 4) a = row[i + step];
        else if (trns && (step === 1 ? row[i] : (row[i] << 8) | row[i + 1]) === ((trns[0] << 8) | trns[1])) a = 0;
      } else if (type === 3) {
        const k = row[i];
        r = palette[k * 3];
        g = palette[k * 3 + 1];
        b = palette[k * 3 + 2];
        if (trns && k < trns.length) a = trns[k];
      } else {
        r = row[i];
        g = row[i + step];
        b = row[i + 2 * step];
        if (type === 6) a = row[i + 3 * step];
        else if (trns) {
          const v = (j) => (step === 1 ? row[i + j] : (row[i + j * 2] << 8) | row[i + j * 2 + 1]);
          if (v(0) === ((trns[0] << 8) | trns[1]) && v(1) === ((trns[2] << 8) | trns[3]) && v(2) === ((trns[4] << 8) | trns[5])) a = 0;
        }
      }
      out[o] = r;
      out[o + 1] = g;
      out[o + 2] = b;
      out[o + 3] = a;
    }
    return;
  }
  // 1, 2 or 4 bits: greyscale or palette indices.
  const mask = (1 << depth) - 1;
  for (let x = 0, o = 0; x < width; x++, o += 4) {
    const bit = x * depth;
    const v = (row[bit >> 3] >> (8 - depth - (bit & 7))) & mask;
    let a = 255;
    if (type === 3) {
      out[o] = palette[v * 3];
      out[o + 1] = palette[v * 3 + 1];
      out[o + 2] = palette[v * 3 + 2];
      if (trns && v < trns.length) a = trns[v];
    } else {
      out[o] = out[o + 1] = out[o + 2] = Math.round((v * 255) / mask);
      if (trns && v === (((trns[0] << 8) | trns[1]) & mask)) a = 0;
    }
    out[o + 3] = a;
  }
}

/**
 * Reads a PNG straight down to `capSize` of its size (the pixel cap): each output pixel is
 * the average of the source pixels that fall in it, weighted by their opacity. Only a few
 * rows are held at a time, so no full-size image is ever made. Interlaced files are refused.
 * @param {Blob} blob
 * @returns {Promise<{width: number, height: number, data: Uint8ClampedArray}>} RGBA pixels
 */
export async function reducedPng(blob) {
  const src = byteReader(blob.stream());
  const bad = (why) => new Error(`not a PNG this reader takes: ${why}`);
  let head = await src.read(8);
  if (!PNG_SIGNATURE.every((b, i) => head[i] === b)) throw bad('signature');
  let f = null;
  let palette = null;
  let trns = null;
  const inflate = new DecompressionStream('deflate');
  const writer = inflate.writable.getWriter();
  let decoded = null;
  try {
    reading: for (;;) {
      head = await src.read(8);
      if (head.length < 8) throw bad('cut short');
      const length = u32(head, 0);
      const type = String.fromCharCode(head[4], head[5], head[6], head[7]);
      if (type === 'IDAT') {
        if (!f) throw bad('data before the header');
        if (!decoded) {
          decoded = decodeRows(inflate.readable, { ...f, palette, trns });
          decoded.catch(() => {});
        }
        // Passed on in slices, so a huge chunk is never held whole.
        for (let left = length; left > 0; ) {
          const part = await src.read(Math.min(left, 1 << 20));
          if (part.length === 0) throw bad('cut short');
          left -= part.length;
          try {
            await writer.write(part);
          } catch {
            // The rows are all read (or failed): what comes next is not needed.
            break reading;
          }
        }
        await src.read(4);
        continue;
      }
      if (type === 'IEND' || (decoded && type !== 'IDAT')) break;
      if (length > 1 << 24) throw bad(`${type} chunk too large`);
      const data = await src.read(length);
      await src.read(4);
      if (data.length < length) throw bad('cut short');
      if (type === 'IHDR') {
        const [depth, colour, , , interlace] = data.subarray(8, 13);
        f = { width: u32(data, 0), height: u32(data, 4), depth, type: colour };
        if (!f.width || !f.height || !DEPTHS[colour] || !DEPTHS[colour].includes(depth)) throw bad('header');
        if (interlace !== 0) throw bad('interlaced');
      } else if (type === 'PLTE') palette = data;
      else if (type === 'tRNS') trns = data;
    }
    if (!decoded) throw bad('no image data');
    writer.close().catch(() => {});
    return await decoded;
  } finally {
    writer.abort().catch(() => {});
    src.cancel();
  }
}

/**
 * Adds one row's pixels to the sums of their output pixels: `sums` holds four numbers per
 * output pixel, `xend[ox]` is where its source columns end. Opaque rows add their colours;
 * the others add colours weighted by opacity, and the opacity.
 */
function gather(f, row, rgba, xend, sums) {
  const ow = xend.length;
  if (f.fast === 'gray') {
    for (let ox = 0, x = 0; ox < ow; ox++) {
      let v = 0;
      for (const end = xend[ox]; x < end; x++) v += row[x];
      sums[ox * 4] += v;
    }
    return;
  }
  if (f.fast === 'rgb') {
    for (let ox = 0, x = 0, i = 0; ox < ow; ox++) {
      let r = 0, g = 0, b = 0;
      for (const end = xend[ox]; x < end; x++, i += 3) {
        r += row[i];
        g += row[i + 1];
        b += row[i + 2];
      }
      const k = ox * 4;
      sums[k] += r;
      sums[k + 1] += g;
      sums[k + 2] += b;
    }
    return;
  }
  let px = row;
  if (f.fast !== 'rgba') {
    expandRow(f, row, rgba, f.width);
    px = rgba;
  }
  const opaque = f.opaque;
  for (let ox = 0, x = 0, i = 0; ox < ow; ox++) {
    let r = 0, g = 0, b = 0, a = 0;
    for (const end = xend[ox]; x < end; x++, i += 4) {
      if (opaque) {
        r += px[i];
        g += px[i + 1];
        b += px[i + 2];
      } else {
        const w = px[i + 3];
        r += px[i] * w;
        g += px[i + 1] * w;
        b += px[i + 2] * w;
        a += w;
      }
    }
    const k = ox * 4;
    sums[k] += r;
    sums[k + 1] += g;
    sums[k + 2] += b;
    sums[k + 3] += a;
  }
}

/** Unfilters and averages the inflated rows into the reduced image. */
async function decodeRows(stream, f) {
  const { width: w, height: h, type, depth } = f;
  if (type === 3 && !f.palette) throw new Error('a palette image without its palette');
  const [ow, oh] = capSize(w, h);
  const bitsPerPixel = CHANNELS[type] * depth;
  const stride = Math.ceil((w * bitsPerPixel) / 8);
  const bpp = Math.max(1, bitsPerPixel >> 3);
  const opaque = !f.trns && (type === 0 || type === 2 || type === 3);
  const fast = depth !== 8 || f.trns ? null : type === 0 ? 'gray' : type === 2 ? 'rgb' : type === 6 ? 'rgba' : null;
  const g = { ...f, opaque, fast };
  const out = new Uint8Array(ow * oh * 4);
  // Output column ox gathers source columns up to xend[ox]; output row oy the rows up to yend.
  const xend = new Int32Array(ow);
  for (let ox = 0; ox < ow; ox++) xend[ox] = Math.ceil(((ox + 1) * w) / ow);
  const sums = new Float64Array(ow * 4);
  const rgba = new Uint8Array(w * 4);
  let row = new Uint8Array(stride);
  let prev = new Uint8Array(stride);
  let oy = 0;
  let rowsIn = 0;
  const flush = () => {
    for (let ox = 0, x0 = 0, o = oy * ow * 4; ox < ow; ox++, o += 4) {
      const n = (xend[ox] - x0) * rowsIn;
      x0 = xend[ox];
      const k = ox * 4;
      if (fast === 'gray') {
        out[o] = out[o + 1] = out[o + 2] = (sums[k] / n + 0.5) | 0;
        out[o + 3] = 255;
      } else if (opaque) {
        out[o] = (sums[k] / n + 0.5) | 0;
        out[o + 1] = (sums[k + 1] / n + 0.5) | 0;
        out[o + 2] = (sums[k + 2] / n + 0.5) | 0;
        out[o + 3] = 255;
      } else {
        const a = sums[k + 3];
        if (a > 0) {
          out[o] = (sums[k] / a + 0.5) | 0;
          out[o + 1] = (sums[k + 1] / a + 0.5) | 0;
          out[o + 2] = (sums[k + 2] / a + 0.5) | 0;
        }
        out[o + 3] = (a / n + 0.5) | 0;
      }
    }
    sums.fill(0);
    rowsIn = 0;
  };
  const rows = byteReader(stream);
  try {
    for (let y = 0; y < h; y++) {
      const filter = await rows.read(1);
      const got = await rows.read(stride);
      if (filter.length < 1 || got.length < stride) throw new Error('the image data ends early');
      row.set(got);
      unfilter(filter[0], row, prev, bpp);
      if (y >= Math.ceil(((oy + 1) * h) / oh)) {
        flush();
        oy++;
      }
      gather(g, row, rgba, xend, sums);
      rowsIn++;
      [row, prev] = [prev, row];
    }
    flush();
  } finally {
    // Whatever follows the last row (checksum, stray bytes) is not needed.
    rows.cancel();
  }
  return { width: ow, height: oh, data: new Uint8ClampedArray(out.buffer) };
}
