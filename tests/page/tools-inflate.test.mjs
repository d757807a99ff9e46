// Our Flate decoder against zlib and against the engine's decoder: every complete stream
// decodes to zlib's bytes, and damaged data either decodes exactly as the engine decodes it
// or is left to the engine.
import test from 'node:test';
import assert from 'node:assert/strict';
import { constants, deflateSync, deflateRawSync } from 'node:zlib';
import * as PDFLib from 'pdf-lib';
import { decodeRaw, inflate, inflateTransient } from '../../web/src/tools/inflate.js';

let seed = 7;
const random = () => (seed = (seed * 1103515245 + 12345) >>> 0) / 2 ** 32;

const KINDS = {
  noise: (n) => Uint8Array.from({ length: n }, () => random() * 256),
  'four letters': (n) => Uint8Array.from({ length: n }, () => 97 + ((random() * 4) | 0)),
  content: (n) => {
    const words = ['q ', 'Q ', 'BT ', '/F1 12 Tf ', '(Hello) Tj ', '<48656C6C6F> Tj ', '1 0 0 1 72 700 cm ', 'ET '];
    let s = '';
    while (s.length < n) s += words[(random() * words.length) | 0];
    return new TextEncoder().encode(s.slice(0, n));
  },
  'one byte': (n) => new Uint8Array(n).fill(0x41),
};
const SIZES = [0, 1, 2, 300, 4096, 70000, 300000];
const STRATEGIES = {
  default: constants.Z_DEFAULT_STRATEGY,
  'fixed codes': constants.Z_FIXED,
  'Huffman only': constants.Z_HUFFMAN_ONLY,
  runs: constants.Z_RLE,
};

test('complete zlib streams decode to the bytes they were made of', () => {
  for (const [kind, make] of Object.entries(KINDS)) {
    for (const n of SIZES) {
      const bytes = make(n);
      for (const [name, strategy] of Object.entries(STRATEGIES)) {
        for (const level of [0, 1, 6, 9]) {
          const z = new Uint8Array(deflateSync(bytes, { level, strategy }));
          const label = `${kind}, ${n} bytes, ${name}, level ${level}`;
          assert.deepEqual(inflate(z), bytes, label);
          assert.deepEqual(inflateTransient(z), bytes, label);
        }
      }
    }
  }
});

test('the reusing form hands out each stream\'s own bytes, one after another', () => {
  const a = KINDS.content(5000);
  const b = KINDS.noise(200000); // larger than the buffer it starts with
  const c = KINDS.content(10);
  for (const bytes of [a, b, c, a]) assert.deepEqual(inflateTransient(new Uint8Array(deflateSync(bytes))), bytes);
});

test('what is not a whole zlib stream is refused', () => {
  const z = new Uint8Array(deflateSync(KINDS.content(3000)));
  const cases = {
    empty: new Uint8Array(0),
    'header only': z.subarray(0, 2),
    'cut short': z.subarray(0, z.length >> 1),
    'raw deflate without a header': new Uint8Array(deflateRawSync(KINDS.content(3000))),
    'a preset dictionary': new Uint8Array(deflateSync(KINDS.content(100), { dictionary: Buffer.from('Hello') })),
    'block type 3': Uint8Array.from([0x78, 0x9c, 0x07, 0x00]),
    'stored length without its complement': Uint8Array.from([0x78, 0x9c, 0x01, 0x05, 0x00, 0x00, 0x00, 1, 2, 3, 4, 5]),
    // Fixed codes: a length of 3 at distance 1 before any byte was written.
    'a distance before the first byte': Uint8Array.from([0x78, 0x9c, 0x03, 0x02, 0x00, 0x00]),
  };
  for (const [name, bytes] of Object.entries(cases)) assert.equal(inflate(bytes), null, name);
});

test('damaged data decodes as the engine decodes it, or is left to the engine', () => {
  const { PDFContext, PDFRawStream, decodePDFRawStream } = PDFLib;
  const dict = PDFContext.create().obj({ Filter: 'FlateDecode' });
  const engine = (bytes) => {
    try {
      return decodePDFRawStream(PDFRawStream.of(dict, bytes)).decode();
    } catch {
      return null;
    }
  };
  let decoded = 0;
  for (let t = 0; t < 600; t++) {
    const z = new Uint8Array(deflateSync(KINDS.content(2000 + t * 7), { level: t % 10 }));
    const bytes = z.slice();
    for (let k = 0; k <= t % 3; k++) bytes[2 + ((random() * (bytes.length - 2)) | 0)] ^= 1 << (t % 8);
    const ours = inflate(bytes);
    if (ours === null) continue;
    decoded++;
    assert.deepEqual(ours, engine(bytes), `case ${t}`);
  }
  assert.ok(decoded > 0, 'some damaged streams still decode');
});

test('a stream decodes to the engine\'s bytes whatever its filters', () => {
  const E = PDFLib;
  const ctx = E.PDFContext.create();
  const text = 'q 1 0 0 1 72 700 cm BT /F1 12 Tf (Hello) Tj ET Q';
  const flate = deflateSync(Buffer.from(text));
  const hex = Buffer.from(flate.toString('hex').toUpperCase() + '>');
  const cases = {
    'FlateDecode': [flate, { Filter: 'FlateDecode' }],
    'FlateDecode in an array': [flate, { Filter: ['FlateDecode'] }],
    'ASCIIHexDecode then FlateDecode': [hex, { Filter: ['ASCIIHexDecode', 'FlateDecode'] }],
    'no filter': [Buffer.from(text), {}],
    'FlateDecode cut short': [flate.subarray(0, 20), { Filter: 'FlateDecode' }],
  };
  // The bytes, or that it fails: where the engine fails, so must this.
  const outcome = (decode) => {
    try {
      return decode();
    } catch {
      return 'fails';
    }
  };
  for (const [name, [bytes, dict]] of Object.entries(cases)) {
    const stream = E.PDFRawStream.of(ctx.obj(dict), new Uint8Array(bytes));
    const want = outcome(() => E.decodePDFRawStream(stream).decode());
    assert.deepEqual(outcome(() => decodeRaw(E, stream)), want, name);
    assert.deepEqual(outcome(() => decodeRaw(E, stream, true)), want, `${name}, reusing`);
  }
});
