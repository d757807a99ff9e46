// Bytes to and from Blobs in pieces: every size reads back exactly, across the piece edges, and
// a piece that cannot be read fails the whole read.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { PIECE, blobOf, bytesBlob, bytesRow, readBytes } from '../../web/src/tools/bytes.js';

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

test('a row of bytes makes its Blob only when asked, once, with the same bytes', async () => {
  const bytes = pattern(PIECE + 9);
  const row = bytesRow({ name: 'a.pdf', note: '1 page' }, bytes, 'application/pdf');
  assert.deepEqual([row.name, row.note, row.bytes, row.type, row.size], ['a.pdf', '1 page', bytes, 'application/pdf', bytes.length]);
  const made = globalThis.Blob;
  let count = 0;
  globalThis.Blob = class extends made {
    constructor(...args) {
      super(...args);
      count++;
    }
  };
  try {
    assert.equal(count, 0, 'no Blob before the first read');
    const blob = row.blob;
    assert.equal(row.blob, blob, 'kept');
    const after = count;
    assert.ok(after > 0);
    void row.blob;
    assert.equal(count, after, 'made once');
    assert.equal(blob.type, 'application/pdf');
    assert.ok(Buffer.from(await blob.arrayBuffer()).equals(Buffer.from(bytes)));
  } finally {
    globalThis.Blob = made;
  }
});

test('what a save is given becomes one Blob of the same bytes in order', async () => {
  const big = pattern(PIECE + 3);
  const small = (n, k) => pattern(n).map((b) => b ^ k);
  const cases = [
    ['a Blob, as it is', new Blob(['abc'])],
    ['bytes', big],
    ['a list of small bytes, Blobs and large bytes', [small(5, 1), new Blob(['xyz']), small(0, 2), big, small(PIECE - 1, 3), small(7, 4)]],
    ['an empty list', []],
  ];
  for (const [name, data] of cases) {
    const blob = blobOf(data, 'application/zip');
    if (data instanceof Blob) {
      assert.equal(blob, data, name);
      continue;
    }
    const parts = Array.isArray(data) ? data : [data];
    const want = Buffer.concat(await Promise.all(parts.map(async (p) => Buffer.from(p instanceof Blob ? await p.arrayBuffer() : p))));
    assert.equal(blob.type, 'application/zip', name);
    assert.ok(Buffer.from(await blob.arrayBuffer()).equals(want), name);
  }
});
