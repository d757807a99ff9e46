// Bytes to and from Blobs in pieces: every size reads back exactly, across the piece edges, and
// a piece that cannot be read fails the whole read.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { PIECE, readBytes, bytesBlob } from '../../web/src/tools/bytes.js';

const pattern = (n) => {
  const b = new Uint8Array(n);
  for (let i = 0; i < n; i++) b[i] = (i * 7 + (i >>> 13)) & 255;
  return b;
};

test('bytes make a Blob and read back exactly, whatever the size', async (t) => {
  for (const n of [0, 1, PIECE - 1, PIECE, PIECE + 1, 3 * PIECE + 5]) {
    await t.test(`${n} bytes`, async () => {
      const bytes = pattern(n);
      const blob = bytesBlob(bytes, 'application/pdf');
      assert.equal(blob.size, n);
      assert.equal(blob.type, 'application/pdf');
      assert.ok(Buffer.from(await blob.arrayBuffer()).equals(Buffer.from(bytes)), 'the Blob holds the bytes');
      const back = await readBytes(blob);
      assert.ok(back instanceof Uint8Array);
      assert.ok(Buffer.from(back).equals(Buffer.from(bytes)), 'read back in order');
      // A File is read the same way.
      assert.ok(Buffer.from(await readBytes(new File([bytes], 'a.pdf'))).equals(Buffer.from(bytes)));
    });
  }
});

test('a piece that cannot be read, or comes short, fails the read', async (t) => {
  const real = new Blob([pattern(2 * PIECE + 3)]);
  const cases = [
    ['a failing piece', () => Promise.reject(new Error('NotReadableError'))],
    ['a short piece', () => Promise.resolve(new ArrayBuffer(10))],
  ];
  for (const [name, bad] of cases) {
    await t.test(name, async () => {
      const blob = {
        size: real.size,
        slice: (a, b) => (a === PIECE ? { arrayBuffer: bad } : real.slice(a, b)),
        arrayBuffer: () => real.arrayBuffer(),
      };
      await assert.rejects(readBytes(blob));
    });
  }
});
