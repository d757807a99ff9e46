// Decoding Flate streams about twice as fast as the engine's own decoder, which builds a
// full table of up to 2^15 entries for every block and reads its codes one call at a time.
// Only a complete, valid zlib stream is taken here; anything else goes to the engine's
// decoder, so damaged data decodes exactly as the engine decodes it (it is lenient where
// this is not).

const MAX_BITS = 15;
const LIT_ROOT = 9; // first-level table bits for literals and lengths
const DIST_ROOT = 8; // and for distances

// Lengths 257…285 and distances 0…29: base values and extra bits.
const LEN_BASE = new Uint16Array([3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258]);
const LEN_EXTRA = new Uint8Array([0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0]);
const DIST_BASE = new Uint16Array([1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577]);
const DIST_EXTRA = new Uint8Array([0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13]);
// The order in which a dynamic block sends its code length code lengths.
const CL_ORDER = new Uint8Array([16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15]);

const BAD = new Error('not a valid zlib stream');

// Scratch space: one block is read at a time, and nothing here is ever re-entered.
const COUNT = new Uint16Array(MAX_BITS + 1);
const NEXT = new Uint16Array(MAX_BITS + 1);
const LENS = new Uint8Array(320);
const CL_TABLE = new Int32Array(1 << 7);
let litTable = new Int32Array(1 << LIT_ROOT);
let distTable = new Int32Array(1 << DIST_ROOT);

/**
 * A decoding table for code lengths `lens[0 … n − 1]` with `root` first-level bits: entries
 * `symbol << 4 | length`; 0 for a code no symbol has; a negative entry −k points to a second
 * level at k of `1 << sub` entries, indexed by the code's bits after the first `root`.
 * Throws where the lengths ask for more codes than there are (an over-full code).
 */
function table(lens, n, root, t = null) {
  const count = COUNT.fill(0);
  let max = 0;
  for (let s = 0; s < n; s++) {
    count[lens[s]]++;
    if (lens[s] > max) max = lens[s];
  }
  count[0] = 0;
  let left = 1;
  for (let len = 1; len <= MAX_BITS; len++) {
    left = (left << 1) - count[len];
    if (left < 0) throw BAD;
  }
  const next = NEXT;
  for (let len = 1, code = 0; len <= MAX_BITS; len++) {
    code = (code + count[len - 1]) << 1;
    next[len] = code;
  }
  const sub = max > root ? max - root : 0;
  let long = 0;
  for (let len = root + 1; len <= max; len++) long += count[len];
  // Each code longer than `root` opens at most one second level.
  const need = (1 << root) + long * (1 << sub);
  if (!t || t.length < need) t = new Int32Array(need);
  else t.fill(0, 0, need);
  let size = 1 << root;
  for (let s = 0; s < n; s++) {
    const len = lens[s];
    if (!len) continue;
    let code = next[len]++;
    let rev = 0; // codes are sent from their top bit down, read here from bit 0 up
    for (let k = 0; k < len; k++, code >>= 1) rev = (rev << 1) | (code & 1);
    const entry = (s << 4) | len;
    if (len <= root) {
      for (let i = rev; i < 1 << root; i += 1 << len) t[i] = entry;
      continue;
    }
    const low = rev & ((1 << root) - 1);
    let at = -t[low];
    if (at <= 0) {
      at = size;
      size += 1 << sub;
      t[low] = -at;
    }
    for (let i = rev >>> root; i < 1 << sub; i += 1 << (len - root)) t[at + i] = entry;
  }
  return { t, root, sub };
}

let fixed = null;
function fixedTables() {
  if (!fixed) {
    const lens = new Uint8Array(288);
    lens.fill(8, 0, 144);
    lens.fill(9, 144, 256);
    lens.fill(7, 256, 280);
    lens.fill(8, 280, 288);
    const dist = new Uint8Array(30).fill(5);
    fixed = { lit: table(lens, 288, LIT_ROOT), dist: table(dist, 30, DIST_ROOT) };
  }
  return fixed;
}

/**
 * The bytes that the zlib stream `data` (RFC 1950 header, deflate blocks) inflates to, up to
 * its last block, or null when `data` is not such a stream in full: a bad header, a preset
 * dictionary, a code or distance no valid stream has, or data that ends before the last block.
 * The checksum after the last block is not read, as the engine does not read it.
 */
export function inflate(data) {
  return attempt(data, null);
}

// Kept between calls of the reusing form below, unless a stream made it large.
let scratch = new Uint8Array(1 << 16);
const SCRATCH_MAX = 1 << 22;

/**
 * As inflate, but the bytes are a view of a buffer that the next call overwrites: for bytes
 * read once and let go, as most content is, a new buffer for every stream costs more than
 * decoding it.
 */
export function inflateTransient(data) {
  return attempt(data, scratch);
}

function attempt(data, into) {
  try {
    return run(data, into);
  } catch (err) {
    if (err === BAD || err instanceof RangeError) return null;
    throw err;
  }
}

function run(data, into) {
  const n = data.length;
  if (n < 2) return null;
  const cmf = data[0];
  const flg = data[1];
  if ((cmf & 0x0f) !== 8 || ((cmf << 8) + flg) % 31 !== 0 || flg & 0x20) return null;
  // Everything the loop touches is a local of this one function: closures over the bit
  // buffer made it slower than the engine.
  let pos = 2;
  let bits = 0; // bit buffer, the next bit in bit 0
  let have = 0; // bits in it
  let out = into ?? new Uint8Array(Math.max(4096, n * 8));
  let op = 0;
  const lens = LENS;
  let last = 0;
  while (!last) {
    while (have < 3) {
      if (pos >= n) return null;
      bits |= data[pos++] << have;
      have += 8;
    }
    last = bits & 1;
    const type = (bits >>> 1) & 3;
    bits >>>= 3;
    have -= 3;
    if (type === 0) {
      // Stored: from the next byte boundary, the length, its complement and the bytes.
      pos -= have >> 3;
      bits = 0;
      have = 0;
      if (pos + 4 > n) return null;
      const len = data[pos] | (data[pos + 1] << 8);
      if ((data[pos + 2] | (data[pos + 3] << 8)) !== (~len & 0xffff)) return null;
      pos += 4;
      if (pos + len > n) return null;
      if (op + len > out.length) out = grow(out, op, len);
      out.set(data.subarray(pos, pos + len), op);
      op += len;
      pos += len;
      continue;
    }
    if (type === 3) return null;
    let lit;
    let dist;
    if (type === 1) ({ lit, dist } = fixedTables());
    else {
      const r = new Reader(data, pos, bits, have);
      const nlit = r.take(5) + 257;
      const ndist = r.take(5) + 1;
      const ncl = r.take(4) + 4;
      if (nlit > 286 || ndist > 30) return null;
      lens.fill(0, 0, 19);
      for (let i = 0; i < ncl; i++) lens[CL_ORDER[i]] = r.take(3);
      const cl = table(lens, 19, 7, CL_TABLE);
      const total = nlit + ndist;
      const all = lens.fill(0, 0, total);
      for (let i = 0; i < total; ) {
        const s = r.symbol(cl);
        if (s < 16) all[i++] = s;
        else {
          let times;
          let v = 0;
          if (s === 16) {
            if (i === 0) return null;
            v = all[i - 1];
            times = 3 + r.take(2);
          } else times = s === 17 ? 3 + r.take(3) : 11 + r.take(7);
          if (i + times > total) return null;
          all.fill(v, i, i + times);
          i += times;
        }
      }
      if (all[256] === 0) return null; // a block must be able to end
      lit = table(all, nlit, LIT_ROOT, litTable);
      dist = table(all.subarray(nlit), ndist, DIST_ROOT, distTable);
      litTable = lit.t;
      distTable = dist.t;
      ({ pos, bits, have } = r);
    }
    const lt = lit.t;
    const lmask = (1 << LIT_ROOT) - 1;
    const lsub = (1 << lit.sub) - 1;
    const dt = dist.t;
    const dmask = (1 << DIST_ROOT) - 1;
    const dsub = (1 << dist.sub) - 1;
    for (;;) {
      if (have < MAX_BITS) {
        if (pos + 1 < n) {
          bits |= (data[pos] | (data[pos + 1] << 8)) << have;
          pos += 2;
          have += 16;
        } else if (pos < n) {
          bits |= data[pos++] << have;
          have += 8;
        }
      }
      let e = lt[bits & lmask];
      if (e < 0) e = lt[-e + ((bits >>> LIT_ROOT) & lsub)];
      let len = e & 15;
      if (e === 0 || len > have) return null;
      bits >>>= len;
      have -= len;
      const s = e >>> 4;
      if (s < 256) {
        if (op >= out.length) out = grow(out, op, 1);
        out[op++] = s;
        continue;
      }
      if (s === 256) break;
      const li = s - 257;
      if (li >= 29) return null;
      // Up to 5 length bits, then up to 15 code bits: refill between the two.
      let x = LEN_EXTRA[li];
      while (have < x + MAX_BITS && pos < n) {
        bits |= data[pos++] << have;
        have += 8;
      }
      if (have < x) return null;
      len = LEN_BASE[li] + (bits & ((1 << x) - 1));
      bits >>>= x;
      have -= x;
      e = dt[bits & dmask];
      if (e < 0) e = dt[-e + ((bits >>> DIST_ROOT) & dsub)];
      const dl = e & 15;
      if (e === 0 || dl > have) return null;
      bits >>>= dl;
      have -= dl;
      const di = e >>> 4;
      if (di >= 30) return null;
      x = DIST_EXTRA[di];
      while (have < x) {
        if (pos >= n) return null;
        bits |= data[pos++] << have;
        have += 8;
      }
      const d = DIST_BASE[di] + (bits & ((1 << x) - 1));
      bits >>>= x;
      have -= x;
      if (d > op) return null;
      if (op + len > out.length) out = grow(out, op, len);
      if (d >= len && len > 32) {
        out.copyWithin(op, op - d, op - d + len);
        op += len;
      } else {
        // Byte by byte: a short copy costs less than a call, and a match may overlap itself.
        const o = out;
        for (let k = op - d, end = op + len; op < end; ) o[op++] = o[k++];
      }
    }
  }
  if (into) {
    if (out !== into && out.length <= SCRATCH_MAX) scratch = out;
    return out.subarray(0, op);
  }
  // Bytes that are kept hold no more memory than they need.
  return out.length > 2 * op + 4096 ? out.slice(0, op) : out.subarray(0, op);
}

/** `out` with room for `k` more bytes after `op`. */
function grow(out, op, k) {
  const grown = new Uint8Array(Math.max(out.length * 2, op + k));
  grown.set(out.subarray(0, op));
  return grown;
}

/** The bit reader of a dynamic block's header, which is read once a block. */
class Reader {
  constructor(data, pos, bits, have) {
    this.data = data;
    this.pos = pos;
    this.bits = bits;
    this.have = have;
  }

  // `k` bits (at most 24) as a number; throws when the data ends first.
  take(k) {
    while (this.have < k) {
      if (this.pos >= this.data.length) throw BAD;
      this.bits |= this.data[this.pos++] << this.have;
      this.have += 8;
    }
    const v = this.bits & ((1 << k) - 1);
    this.bits >>>= k;
    this.have -= k;
    return v;
  }

  // One symbol of code table `c`.
  symbol(c) {
    while (this.have < MAX_BITS && this.pos < this.data.length) {
      this.bits |= this.data[this.pos++] << this.have;
      this.have += 8;
    }
    let e = c.t[this.bits & ((1 << c.root) - 1)];
    if (e < 0) e = c.t[-e + ((this.bits >>> c.root) & ((1 << c.sub) - 1))];
    const len = e & 15;
    if (e === 0 || len > this.have) throw BAD;
    this.bits >>>= len;
    this.have -= len;
    return e >>> 4;
  }
}

/**
 * A stream's bytes as the engine's decodePDFRawStream(stream).decode() gives them, faster
 * where the stream is plain Flate: the engine applies no predictor to Flate data either.
 * With `transient`, bytes inflated here are valid only until the next such call.
 */
export function decodeRaw(E, stream, transient = false) {
  let filter = stream.dict.lookup(E.PDFName.of('Filter'));
  if (filter instanceof E.PDFArray && filter.size() === 1) filter = filter.lookup(0);
  if (filter === E.PDFName.of('FlateDecode')) {
    const bytes = transient ? inflateTransient(stream.contents) : inflate(stream.contents);
    if (bytes) return bytes;
  }
  return E.decodePDFRawStream(stream).decode();
}
