// Reads a PDF as its cross-reference data describes it, with the engine's own parser classes.
//
// The engine's loader reads the file body from start to end and keeps the last definition of
// each object, so an object appended after the final %%EOF, or a second definition that no
// cross-reference entry names, replaces the one every viewer shows. Here only the objects the
// newest cross-reference chain (tables, streams, /Prev, hybrid /XRefStm) points at are parsed,
// each at its own offset. When that data cannot be followed the caller falls back to the
// engine's loader, which rebuilds the document from the whole body.
import { decodeRaw } from './inflate.js';
import { walkReached } from './pagetools-prune.js';

const CR = 0x0d;
const LF = 0x0a;
const ascii = (s) => Array.from(s, (c) => c.charCodeAt(0));
const OBJ = ascii('obj');
const ENDOBJ = ascii('endobj');
const XREF = ascii('xref');
const TRAILER = ascii('trailer');
const STARTXREF = ascii('startxref');
const STREAM = ascii('stream');
const ENDSTREAM = ascii('endstream');
// The stream keyword with the line ends the engine accepts after it, in the engine's order.
const STREAM_KEYWORDS = [[...STREAM, 0x20, CR, LF], [...STREAM, CR, LF], [...STREAM, CR], [...STREAM, LF], STREAM];
const MAX_SECTIONS = 4096;

/** Thrown when the cross-reference data cannot be followed; the caller then reads the body. */
class Unfollowable extends Error {}
const fail = (why) => {
  throw new Unfollowable(why);
};

/** Offset of the last occurrence of `word` in `bytes`, or -1. */
function lastIndexOf(bytes, word, from = bytes.length - word.length) {
  const first = word[0];
  outer: for (let i = Math.min(from, bytes.length - word.length); i >= 0; i--) {
    if (bytes[i] !== first) continue;
    for (let k = 1; k < word.length; k++) if (bytes[i + k] !== word[k]) continue outer;
    return i;
  }
  return -1;
}

/** Offset of the first occurrence of `word` at or after `from`, or -1. */
function indexOf(bytes, word, from) {
  const first = word[0];
  outer: for (let i = from, end = bytes.length - word.length; i <= end; i++) {
    if (bytes[i] !== first) continue;
    for (let k = 1; k < word.length; k++) if (bytes[i + k] !== word[k]) continue outer;
    return i;
  }
  return -1;
}

/** Undoes a PNG predictor (Predictor 10 to 15) on decoded rows. */
function unpredictPng(data, colors, bpc, columns) {
  const bpp = Math.max(1, Math.ceil((colors * bpc) / 8));
  const row = Math.ceil((colors * bpc * columns) / 8);
  const rows = Math.floor(data.length / (row + 1));
  const out = new Uint8Array(rows * row);
  for (let r = 0; r < rows; r++) {
    const type = data[r * (row + 1)];
    const src = r * (row + 1) + 1;
    const at = r * row;
    for (let i = 0; i < row; i++) {
      const x = data[src + i];
      const left = i >= bpp ? out[at + i - bpp] : 0;
      const up = r > 0 ? out[at - row + i] : 0;
      const upLeft = r > 0 && i >= bpp ? out[at - row + i - bpp] : 0;
      let v;
      switch (type) {
        case 0: v = x; break;
        case 1: v = x + left; break;
        case 2: v = x + up; break;
        case 3: v = x + ((left + up) >> 1); break;
        case 4: {
          const p = left + up - upLeft;
          const pa = Math.abs(p - left);
          const pb = Math.abs(p - up);
          const pc = Math.abs(p - upLeft);
          v = x + (pa <= pb && pa <= pc ? left : pb <= pc ? up : upLeft);
          break;
        }
        default: fail(`unknown PNG predictor row type ${type}`);
      }
      out[at + i] = v & 0xff;
    }
  }
  return out;
}

/**
 * The decoded bytes of a stream: the engine's filters, then the predictor named in
 * /DecodeParms, which the engine's decoder leaves in place.
 */
function decodedBytes(engine, stream) {
  const { PDFName, PDFDict, PDFArray, PDFNumber } = engine;
  const data = decodeRaw(engine, stream);
  let parms = stream.dict.lookup(PDFName.of('DecodeParms'));
  if (parms instanceof PDFArray) parms = parms.size() === 1 ? parms.lookup(0) : undefined;
  if (!(parms instanceof PDFDict)) return data;
  const num = (key, fallback) => {
    const v = parms.lookup(PDFName.of(key));
    return v instanceof PDFNumber ? v.asNumber() : fallback;
  };
  const predictor = num('Predictor', 1);
  if (predictor <= 1) return data;
  if (predictor < 10) fail(`predictor ${predictor} is not read here`);
  return unpredictPng(data, num('Colors', 1), num('BitsPerComponent', 8), num('Columns', 1));
}

/**
 * Builds the engine's document context from what the file's cross-reference data names.
 * Resolves to the context, or to null when that data cannot be followed (no startxref, a
 * section or an entry that does not lead to what it names, an encrypted file); the caller
 * then loads the file the engine's own way.
 *
 * @param {Uint8Array} bytes the whole file
 * @param {object} engine the engine's global (pdf-lib)
 * @param {{ pauseEvery?: number, pause?: () => Promise<void> }} [opts]
 */
export async function contextFromXref(bytes, engine, opts = {}) {
  try {
    return await build(bytes, engine, opts);
  } catch (err) {
    if (!(err instanceof Unfollowable)) console.warn('Cross-reference data could not be followed:', err);
    return null;
  }
}

async function build(bytes, engine, { pauseEvery = Infinity, pause } = {}) {
  const reader = new XrefReader(bytes, engine);
  const trailer = reader.readChain();
  // Readers use the newest trailer alone.
  const key = (k) => trailer.get(engine.PDFName.of(k));
  if (key('Encrypt')) fail('encrypted');
  if (!(key('Root') instanceof engine.PDFRef)) fail('no /Root');
  await reader.loadAll(pauseEvery, pause);
  return reader.finish(key);
}

/**
 * One file read through its cross-reference data: the chain of sections (newest first, the
 * first word on a number wins), then the objects they name, each parsed at its own offset or
 * in its object stream, into the engine's document context.
 */
class XrefReader {
  constructor(bytes, engine) {
    const { PDFContext, PDFObjectParser, PDFParser, PDFName } = engine;
    this.bytes = bytes;
    this.engine = engine;
    this.TYPE = PDFName.of('Type');
    this.OBJSTM = PDFName.of('ObjStm');
    this.XREF_TYPE = PDFName.of('XRef');
    this.LENGTH = PDFName.of('Length');
    this.context = PDFContext.create();
    // The header as the engine reads it; without one the engine's loader gives the failure.
    try {
      this.context.header = PDFParser.forBytesWithOptions(bytes).parseHeader();
    } catch {
      fail('no header');
    }
    this.p = PDFObjectParser.forBytes(bytes, this.context);
    this.bs = this.p.bytes;
    this.entries = new Map(); // num -> [type, a, b]: 1 offset gen, 2 stream index, 0 free
    this.values = new Map(); // num -> the object parsed for it (object and xref streams too)
    this.reading = new Set(); // numbers being parsed, so that a /Length naming its own stream ends
    this.stms = new Map(); // object stream number -> { parser, first, pairs }
    const at = lastIndexOf(bytes, STARTXREF);
    if (at < 0) fail('no startxref');
    this.bs.moveTo(at + STARTXREF.length);
    this.p.skipWhitespaceAndComments();
    this.startxref = this.p.parseRawInt();
    // Offsets count from the start of the file; some writers count from the header instead.
    const headerAt = indexOf(bytes, ascii('%PDF-'), 0);
    this.base = 0;
    if (!this.looksLikeSection(this.startxref)) {
      if (headerAt > 0 && this.looksLikeSection(this.startxref + headerAt)) this.base = headerAt;
      else fail('startxref points nowhere');
    }
  }

  looksLikeSection(off) {
    const { bytes, bs, p } = this;
    if (off < 0 || off >= bytes.length) return false;
    bs.moveTo(off);
    p.skipWhitespaceAndComments();
    if (p.matchKeyword(XREF)) return true;
    try {
      this.objectHeader();
      return true;
    } catch {
      return false;
    }
  }

  /** Reads "num gen obj" at the current position; gives [num, gen]. */
  objectHeader() {
    const p = this.p;
    p.skipWhitespaceAndComments();
    const num = p.parseRawInt();
    p.skipWhitespaceAndComments();
    const gen = p.parseRawInt();
    p.skipWhitespaceAndComments();
    if (!p.matchKeyword(OBJ)) fail('no obj keyword');
    return [num, gen];
  }

  /** Follows the chain from startxref through /Prev; gives the newest trailer dictionary. */
  readChain() {
    const { PDFName, PDFNumber } = this.engine;
    let trailer;
    const visited = new Set();
    for (let off = this.startxref; off !== undefined;) {
      if (visited.has(off) || visited.size >= MAX_SECTIONS) fail('xref chain loops');
      visited.add(off);
      const s = this.section(off);
      trailer ??= s.trailer;
      for (const [num, entry] of s.list) if (num > 0 && !this.entries.has(num)) this.entries.set(num, entry);
      const prev = s.trailer.get(PDFName.of('Prev'));
      off = prev instanceof PDFNumber ? prev.asNumber() : undefined;
    }
    return trailer;
  }

  xrefStreamEntries(stream) {
    const { PDFName, PDFArray, PDFNumber } = this.engine;
    const dict = stream.dict;
    const w = dict.lookup(PDFName.of('W'));
    if (!(w instanceof PDFArray) || w.size() < 3) fail('xref stream without /W');
    const widths = [0, 1, 2].map((i) => w.lookup(i, PDFNumber).asNumber());
    const size = dict.lookup(PDFName.of('Size'), PDFNumber).asNumber();
    const index = dict.lookup(PDFName.of('Index'));
    const ranges = [];
    if (index instanceof PDFArray) {
      for (let i = 0; i + 1 < index.size(); i += 2) ranges.push([index.lookup(i, PDFNumber).asNumber(), index.lookup(i + 1, PDFNumber).asNumber()]);
    } else ranges.push([0, size]);
    const data = decodedBytes(this.engine, stream);
    const out = [];
    let pos = 0;
    const field = (width, fallback) => {
      if (width === 0) return fallback;
      let v = 0;
      for (let k = 0; k < width; k++) v = v * 256 + data[pos++];
      return v;
    };
    const rowWidth = widths[0] + widths[1] + widths[2];
    for (const [first, count] of ranges) {
      if (pos + count * rowWidth > data.length) fail('xref stream is short');
      for (let i = 0; i < count; i++) {
        const type = field(widths[0], 1);
        const a = field(widths[1], 0);
        const b = field(widths[2], 0);
        if (type === 0 || type === 1 || type === 2) out.push([first + i, [type, a, b]]);
      }
    }
    return out;
  }

  /** Reads the section at `off`; gives its trailer dictionary and entries in their order of weight. */
  section(off) {
    const { PDFName, PDFNumber } = this.engine;
    const { bs, p } = this;
    bs.moveTo(off + this.base);
    p.skipWhitespaceAndComments();
    if (p.matchKeyword(XREF)) {
      const list = [];
      p.skipWhitespaceAndComments();
      while (!bs.done() && bs.peek() >= 0x30 && bs.peek() <= 0x39) {
        const first = p.parseRawInt();
        p.skipWhitespaceAndComments();
        const count = p.parseRawInt();
        p.skipWhitespaceAndComments();
        for (let i = 0; i < count; i++) {
          const a = p.parseRawInt();
          p.skipWhitespaceAndComments();
          const b = p.parseRawInt();
          p.skipWhitespaceAndComments();
          const kind = bs.next();
          if (kind === 0x6e) list.push([first + i, [1, a, b]]);
          else if (kind === 0x66) list.push([first + i, [0, a, b]]);
          else fail('bad xref table entry');
          p.skipWhitespaceAndComments();
        }
      }
      if (!p.matchKeyword(TRAILER)) fail('no trailer');
      p.skipWhitespaceAndComments();
      const trailer = p.parseDict();
      // A hybrid file's /XRefStm stream names the objects its table leaves out; as viewers
      // read it, it comes after the table's own entries and before /Prev.
      const stm = trailer.get(PDFName.of('XRefStm'));
      if (stm instanceof PDFNumber) for (const e of this.xrefStreamEntries(this.xrefStreamAt(stm.asNumber()))) list.push(e);
      return { trailer, list };
    }
    const stream = this.xrefStreamAt(off, true);
    return { trailer: stream.dict, list: this.xrefStreamEntries(stream) };
  }

  xrefStreamAt(off, positioned = false) {
    if (!positioned) this.bs.moveTo(off + this.base);
    this.objectHeader();
    this.p.skipWhitespaceAndComments();
    const obj = streamOrObject(this.engine, this.p, this.bytes);
    if (!(obj instanceof this.engine.PDFRawStream) || obj.dict.lookup(this.TYPE) !== this.XREF_TYPE) fail('not an xref stream');
    return obj;
  }

  /** The object that entry `num` names, parsed now unless it is already; undefined for none. */
  load(num) {
    const { PDFRawStream, PDFRef } = this.engine;
    if (this.values.has(num)) return this.values.get(num);
    const entry = this.entries.get(num);
    if (!entry || entry[0] === 0 || this.reading.has(num)) return undefined;
    this.reading.add(num);
    let obj;
    if (entry[0] === 1) {
      const [, off, gen] = entry;
      obj = this.objectAt(num, gen, off + this.base);
      const type = obj instanceof PDFRawStream ? obj.dict.lookup(this.TYPE) : undefined;
      // As the engine does, object and xref streams are read for what they hold, not kept.
      if (type !== this.OBJSTM && type !== this.XREF_TYPE) this.context.assign(PDFRef.of(num, gen), obj);
    } else {
      const [, stmNum, idx] = entry;
      const stm = this.objectStream(stmNum);
      let pair = stm.pairs[idx];
      if (!pair || pair[0] !== num) pair = stm.pairs.find((q) => q[0] === num) ?? fail('object not in its object stream');
      stm.parser.bytes.moveTo(stm.first + pair[1]);
      obj = stm.parser.parseObject();
      this.context.assign(PDFRef.of(num, 0), obj);
    }
    this.values.set(num, obj);
    this.reading.delete(num);
    return obj;
  }

  objectStream(num) {
    const { PDFObjectParser, PDFRawStream, PDFName, PDFNumber } = this.engine;
    let stm = this.stms.get(num);
    if (stm) return stm;
    const entry = this.entries.get(num);
    if (!entry || entry[0] !== 1) fail('object stream not named');
    const raw = this.load(num);
    if (!(raw instanceof PDFRawStream) || raw.dict.lookup(this.TYPE) !== this.OBJSTM) fail('not an object stream');
    const parser = PDFObjectParser.forBytes(decodedBytes(this.engine, raw), this.context);
    const n = raw.dict.lookup(PDFName.of('N'), PDFNumber).asNumber();
    const first = raw.dict.lookup(PDFName.of('First'), PDFNumber).asNumber();
    const pairs = [];
    for (let i = 0; i < n; i++) {
      parser.skipWhitespaceAndComments();
      const objNum = parser.parseRawInt();
      parser.skipWhitespaceAndComments();
      pairs.push([objNum, parser.parseRawInt()]);
    }
    stm = { parser, first, pairs };
    this.stms.set(num, stm);
    return stm;
  }

  /** The object defined at `off`, which must be "num gen obj". */
  objectAt(num, gen, off) {
    const { bytes, bs, p } = this;
    if (off < 0 || off >= bytes.length) fail('offset outside the file');
    bs.moveTo(off);
    const [n, g] = this.objectHeader();
    if (n !== num || g !== gen) fail(`entry ${num} ${gen} points at ${n} ${g}`);
    p.skipWhitespaceAndComments();
    const body = bs.offset();
    try {
      return streamOrObject(this.engine, p, bytes, (ref) => this.lengthOf(ref), this.LENGTH);
    } catch (err) {
      if (err instanceof Unfollowable) throw err;
      // As the engine does: an object it cannot parse is kept as its raw bytes up to endobj.
      console.warn(`Object ${num} ${gen} could not be parsed and is kept as it stands:`, err);
      const end = indexOf(bytes, ENDOBJ, body);
      if (end < 0) fail('unparsable object without endobj');
      return this.engine.PDFInvalidObject.of(bytes.slice(body, end));
    }
  }

  /** The value of an indirect /Length, read through the cross-reference data. */
  lengthOf(ref) {
    const entry = this.entries.get(ref.objectNumber);
    if (!entry || (entry[0] === 1 ? entry[2] : 0) !== ref.generationNumber) return undefined;
    const pos = this.bs.offset(); // a stream is being read around this
    try {
      const v = this.load(ref.objectNumber);
      return v instanceof this.engine.PDFNumber ? v.asNumber() : undefined;
    } finally {
      this.bs.moveTo(pos);
    }
  }

  /** Every named object: those on their own in file order, then each object stream's in turn. */
  async loadAll(pauseEvery, pause) {
    const { entries, values } = this;
    const singles = [];
    const byStream = new Map();
    for (const [num, entry] of entries) {
      if (entry[0] === 1) singles.push(num);
      else if (entry[0] === 2) {
        const list = byStream.get(entry[1]);
        if (list) list.push(num);
        else byStream.set(entry[1], [num]);
      }
    }
    singles.sort((a, b) => entries.get(a)[1] - entries.get(b)[1]);
    let count = 0;
    for (const num of singles) {
      this.load(num);
      if (pause && ++count % pauseEvery === 0) await pause();
    }
    for (const [stmNum, list] of byStream) {
      // In the stream's own order, as the engine reads it; then any entry whose index was off.
      const stm = this.objectStream(stmNum);
      for (let i = 0; i < stm.pairs.length; i++) {
        const num = stm.pairs[i][0];
        const entry = entries.get(num);
        if (values.has(num) || !entry || entry[0] !== 2 || entry[1] !== stmNum || entry[2] !== i) continue;
        this.load(num);
        if (pause && ++count % pauseEvery === 0) await pause();
      }
      for (const num of list) this.load(num);
      this.stms.delete(stmNum); // its decoded bytes are not needed any more
    }
  }

  /** The context with the trailer's entries (read through `key`) and its numbering settled. */
  finish(key) {
    const { PDFDict, PDFName, PDFNumber, PDFCatalog } = this.engine;
    const context = this.context;
    context.trailerInfo = { Root: key('Root'), Encrypt: undefined, Info: key('Info'), ID: key('ID') };
    const catalog = context.lookup(context.trailerInfo.Root);
    if (!(catalog instanceof PDFCatalog) && !(catalog instanceof PDFDict && catalog.lookup(PDFName.of('Type')) === PDFName.of('Catalog'))) {
      fail('/Root is not a catalog');
    }
    const size = key('Size');
    const declared = size instanceof PDFNumber && Number.isSafeInteger(size.asNumber()) ? size.asNumber() - 1 : 0;
    // A section that names only some objects (an update without /Prev) describes a document of
    // its own objects alone: page tree nodes that point at nothing. Such data is not followed.
    // Every number below /Size has an entry in data that is whole; one above it names nothing
    // in any reader (null).
    const highest = reachedNames(this.engine, context, this.entries, declared > 0 ? declared + 1 : Infinity);
    // Freed and unused numbers stay unused: a reference to a freed object reads as null, and
    // would read as whatever new object (a stamp, a font) took its number.
    let named = 0;
    for (const num of this.entries.keys()) if (num > named) named = num;
    context.largestObjectNumber = Math.max(context.largestObjectNumber, declared, named, highest);
    return context;
  }
}

/**
 * For a document the engine rebuilt from the file's body: new objects are numbered above every
 * number the catalog's objects refer to, so that a reference to an object the file lacks never
 * comes to name a new one.
 */
export function keepNumbers(context, engine) {
  context.largestObjectNumber = Math.max(context.largestObjectNumber, reachedNames(engine, context, null, 0));
}

/**
 * Walks everything the catalog reaches; with `entries`, fails when a reference names a number
 * below `size` that the cross-reference data does not (a freed entry counts as named: it reads
 * as null). Gives the highest object number referred to.
 */
function reachedNames(engine, context, entries, size) {
  let highest = 0;
  walkReached(context, engine, [context.trailerInfo.Root], (ref) => {
    if (entries && ref.objectNumber < size && !entries.has(ref.objectNumber)) fail(`object ${ref.objectNumber} is reached but not named`);
    if (ref.objectNumber > highest) highest = ref.objectNumber;
  });
  return highest;
}

/**
 * Parses the object at the parser's position as the engine does, except that a stream whose
 * /Length is an indirect object takes exactly that many bytes (the engine searches for
 * "endstream" instead and loses a last CR or LF of the data), and that a stream's bytes are a
 * view of the file's rather than a copy: nothing writes into them, and a large file's streams
 * would otherwise be held twice until the file's bytes are let go.
 */
function streamOrObject(engine, p, bytes, lengthOf, LENGTH = engine.PDFName.of('Length')) {
  const bs = p.bytes;
  if (!(bs.peek() === 0x3c && bs.peekAhead(1) === 0x3c)) return p.parseObject();
  const startPos = bs.position();
  const dict = p.parseDict();
  p.skipWhitespaceAndComments();
  if (!STREAM_KEYWORDS.some((k) => p.matchKeyword(k))) return dict;
  const start = bs.offset();
  const length = dict.get(LENGTH);
  let n;
  if (length instanceof engine.PDFNumber) n = length.asNumber();
  else if (length instanceof engine.PDFRef && lengthOf) n = lengthOf(length);
  if (Number.isInteger(n) && n >= 0 && start + n <= bytes.length) {
    bs.moveTo(start + n);
    p.skipWhitespaceAndComments();
    if (p.matchKeyword(ENDSTREAM)) return engine.PDFRawStream.of(dict, bytes.subarray(start, start + n));
  }
  bs.moveTo(start);
  const end = p.findEndOfStreamFallback(startPos);
  return engine.PDFRawStream.of(dict, bytes.subarray(start, end));
}
