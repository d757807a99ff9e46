// Stored (uncompressed) ZIP archives, built in memory, with their own CRC-32.
import { blobOf, readBytes } from './bytes.js';

/** The CRC-32 table of the reflected polynomial 0xEDB88320. */
export const CRC = new Uint32Array(256);
for (let n = 0; n < 256; n++) {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  CRC[n] = c;
}

// Slicing-by-8: seven more tables derived from CRC, so eight bytes cost eight lookups but one
// dependency chain; the results are those of the one-table loop, about four times faster.
const T = new Uint32Array(256 * 8);
T.set(CRC);
for (let k = 1; k < 8; k++) {
  for (let n = 0; n < 256; n++) {
    const prev = T[(k - 1) * 256 + n];
    T[k * 256 + n] = (prev >>> 8) ^ CRC[prev & 0xff];
  }
}

// Eight bytes are read as two 32-bit words where the machine is little-endian (all that the
// web view runs on); a big-endian one takes the byte loop.
const LITTLE = new Uint8Array(new Uint32Array([1]).buffer)[0] === 1;

/** CRC-32 (ZIP / ISO-HDLC) of a byte array, as an unsigned number; 0 for no bytes. */
export function crc32(bytes) {
  let c = 0xffffffff;
  const n = bytes.length;
  let i = 0;
  if (LITTLE && n >= 16 && ArrayBuffer.isView(bytes)) {
    // Bytes up to the first 4-byte boundary, then aligned words.
    const head = (4 - (bytes.byteOffset & 3)) & 3;
    for (; i < head; i++) c = CRC[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
    const words = new Uint32Array(bytes.buffer, bytes.byteOffset + i, ((n - i) >>> 3) << 1);
    for (let w = 0; w < words.length; w += 2) {
      const lo = c ^ words[w];
      const hi = words[w + 1];
      c = T[1792 + (lo & 0xff)] ^ T[1536 + ((lo >>> 8) & 0xff)] ^ T[1280 + ((lo >>> 16) & 0xff)] ^ T[1024 + (lo >>> 24)] ^
        T[768 + (hi & 0xff)] ^ T[512 + ((hi >>> 8) & 0xff)] ^ T[256 + ((hi >>> 16) & 0xff)] ^ T[hi >>> 24];
    }
    i += words.length << 2;
  }
  for (; i < n; i++) c = CRC[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

// The format's fields are 16 and 32 bits wide, and the all-ones values mean "look in the ZIP64
// record", so they are kept out of reach too. We refuse rather than write ZIP64: an archive
// that large cannot be held in the page's memory in practice, and readers of the documents we
// pack do not expect ZIP64 records.
const MAX32 = 0xfffffffe;
const MAX_ENTRIES = 0xfffe;
const MAX_NAME = 0xffff;

export const TOO_BIG = 'These files are too large for one ZIP file (4 GB or more). Download them one by one.';
export const TOO_MANY = 'There are too many files for one ZIP file (at most 65,534). Download them one by one.';
export const NAME_TOO_LONG = 'A file name is too long for a ZIP file.';

/** DOS time and date of `d`; years outside 1980-2107 are held at the nearest end. */
export function dosStamp(d = new Date()) {
  const y = d.getFullYear();
  if (y < 1980) return { time: 0, date: (1 << 5) | 1 };
  if (y > 2107) return { time: (23 << 11) | (59 << 5) | 29, date: (127 << 9) | (12 << 5) | 31 };
  return {
    time: (d.getHours() << 11) | (d.getMinutes() << 5) | (d.getSeconds() >> 1),
    date: ((y - 1980) << 9) | ((d.getMonth() + 1) << 5) | d.getDate(),
  };
}

/** `name`, or the first of 'a (2).pdf', 'a (3).pdf', … that `used` does not hold yet. */
function uniqueName(name, used) {
  if (!used.has(name)) return name;
  const m = /\.[^.]+$/.exec(name);
  const base = m ? name.slice(0, m.index) : name;
  const ext = m ? m[0] : '';
  for (let n = 2; ; n++) {
    const candidate = `${base} (${n})${ext}`;
    if (!used.has(candidate)) return candidate;
  }
}

/**
 * Packs `items` ({ name, bytes } or { name, blob }, other fields ignored) into one stored ZIP
 * archive, in the order given, numbering repeated names: the archive's pieces in order, each a
 * Uint8Array or Blob, that share the items' own bytes rather than copy them, so a save can write
 * them one after another. Rejects when a blob cannot be read, and, before reading anything, when
 * the archive would pass the format's limits.
 */
export async function zipPieces(items, now = new Date()) {
  const { time, date } = dosStamp(now);
  const utf8 = new TextEncoder();
  const used = new Set();
  const entries = items.map((item) => {
    const name = uniqueName(String(item.name), used);
    used.add(name);
    // Bytes held by the item are taken as they are; its Blob is read only where it has none.
    const bytes = item.bytes instanceof Uint8Array ? item.bytes : null;
    return { name: utf8.encode(name), data: bytes, blob: bytes ? null : item.blob, size: bytes ? bytes.length : item.blob.size };
  });

  if (entries.length > MAX_ENTRIES) throw new Error(TOO_MANY);
  let offset = 0;
  let dirSize = 0;
  for (const e of entries) {
    if (e.name.length > MAX_NAME) throw new Error(NAME_TOO_LONG);
    if (e.size > MAX32 || offset > MAX32) throw new Error(TOO_BIG);
    offset += 30 + e.name.length + e.size;
    dirSize += 46 + e.name.length;
  }
  if (offset > MAX32 || dirSize > MAX32) throw new Error(TOO_BIG);

  const pieces = [];
  const central = new Uint8Array(dirSize);
  const cv = new DataView(central.buffer);
  let at = 0;
  offset = 0;
  for (const e of entries) {
    const data = e.data || (await readBytes(e.blob));
    const crc = crc32(data);
    const size = data.length;
    const head = new Uint8Array(30 + e.name.length);
    const hv = new DataView(head.buffer);
    hv.setUint32(0, 0x04034b50, true);
    hv.setUint16(4, 20, true);
    hv.setUint16(6, 0x0800, true);
    hv.setUint16(8, 0, true);
    hv.setUint16(10, time, true);
    hv.setUint16(12, date, true);
    hv.setUint32(14, crc, true);
    hv.setUint32(18, size, true);
    hv.setUint32(22, size, true);
    hv.setUint16(26, e.name.length, true);
    hv.setUint16(28, 0, true);
    head.set(e.name, 30);

    cv.setUint32(at, 0x02014b50, true);
    cv.setUint16(at + 4, 20, true);
    cv.setUint16(at + 6, 20, true);
    cv.setUint16(at + 8, 0x0800, true);
    cv.setUint16(at + 10, 0, true);
    cv.setUint16(at + 12, time, true);
    cv.setUint16(at + 14, date, true);
    cv.setUint32(at + 16, crc, true);
    cv.setUint32(at + 20, size, true);
    cv.setUint32(at + 24, size, true);
    cv.setUint16(at + 28, e.name.length, true);
    // extra, comment, disk, internal and external attributes stay 0
    cv.setUint32(at + 42, offset, true);
    central.set(e.name, at + 46);
    at += 46 + e.name.length;

    // A read blob itself goes into the archive: Blobs cannot change, so its bytes are the ones
    // just summed, and the archive shares them instead of holding a second copy.
    pieces.push(head, e.blob instanceof Blob ? e.blob : data);
    offset += head.length + size;
  }

  const end = new Uint8Array(22);
  const ev = new DataView(end.buffer);
  ev.setUint32(0, 0x06054b50, true);
  ev.setUint16(8, entries.length, true);
  ev.setUint16(10, entries.length, true);
  ev.setUint32(12, dirSize, true);
  ev.setUint32(16, offset, true);
  pieces.push(central, end);
  return pieces;
}

/** The archive of zipPieces as one Blob. */
export async function makeZip(items, now = new Date()) {
  return blobOf(await zipPieces(items, now), 'application/zip');
}
