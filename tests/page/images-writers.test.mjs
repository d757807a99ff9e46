// The BMP and TIFF writers byte by byte, and read back by real readers.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { createHash } from 'node:crypto';
import { join } from 'node:path';
import { fakeCanvas } from './images-node.mjs';
import { bmp, rgbRows } from '../../web/src/convert/bmp.js';
import { tiff } from '../../web/src/convert/tiff.js';

const bytesOf = async (blob) => new Uint8Array(await blob.arrayBuffer());
const view = (b) => new DataView(b.buffer, b.byteOffset, b.byteLength);
// A different colour for every pixel, with an alpha the writers must drop.
const colour = (x, y) => [(x * 37 + y * 11) & 255, (x * 5 + y * 71 + 3) & 255, (x * 113 + y * 29 + 7) & 255, 128];

test('file sizes of US Letter pages at 150 and 72 dpi', async () => {
  for (const [w, h, dpi, bmpSize, tiffSize] of [
    [1275, 1650, 150, 6316254, 6311430],
    [612, 792, 72, 1454166, 1454292],
  ]) {
    const c = fakeCanvas({ width: w, height: h });
    const b = await bmp(c, dpi);
    const t = await tiff(c, dpi);
    assert.equal(b.size, bmpSize, `BMP ${w}×${h}`);
    assert.equal(t.size, tiffSize, `TIFF ${w}×${h}`);
    assert.equal(b.type, 'image/bmp');
    assert.equal(t.type, 'image/tiff');
  }
});

test('BMP header fields and row strides', async () => {
  for (const [w, row] of [[1, 4], [2, 8], [3, 12], [4, 12], [5, 16]]) {
    const b = await bytesOf(await bmp(fakeCanvas({ width: w, height: 3 }), 300));
    const v = view(b);
    assert.deepEqual([...b.subarray(0, 2)], [0x42, 0x4d]);
    const fields = [
      [v.getUint32(2, true), 54 + row * 3, 'file size'],
      [v.getUint32(6, true), 0, 'reserved'],
      [v.getUint32(10, true), 54, 'pixel offset'],
      [v.getUint32(14, true), 40, 'info size'],
      [v.getInt32(18, true), w, 'width'],
      [v.getInt32(22, true), 3, 'height'],
      [v.getUint16(26, true), 1, 'planes'],
      [v.getUint16(28, true), 24, 'bits'],
      [v.getUint32(30, true), 0, 'compression'],
      [v.getUint32(34, true), row * 3, 'data size'],
      [v.getInt32(38, true), 11811, 'x ppm'],
      [v.getInt32(42, true), 11811, 'y ppm'],
      [v.getUint32(46, true), 0, 'palette'],
      [v.getUint32(50, true), 0, 'important'],
    ];
    for (const [got, want, what] of fields) assert.equal(got, want, `width ${w}: ${what}`);
    assert.equal(b.length, 54 + row * 3);
  }
});

test('resolutions: pixels per metre in BMP, dpi over 1 in TIFF', async () => {
  for (const [dpi, ppm] of [[72, 2835], [150, 5906], [300, 11811], [600, 23622], [455, 17913]]) {
    const c = fakeCanvas({ width: 2, height: 2 });
    const bv = view(await bytesOf(await bmp(c, dpi)));
    assert.equal(bv.getInt32(38, true), ppm, `BMP x at ${dpi}`);
    assert.equal(bv.getInt32(42, true), ppm, `BMP y at ${dpi}`);
    const tv = view(await bytesOf(await tiff(c, dpi)));
    assert.deepEqual([tv.getUint32(164, true), tv.getUint32(168, true)], [dpi, 1], `TIFF x at ${dpi}`);
    assert.deepEqual([tv.getUint32(172, true), tv.getUint32(176, true)], [dpi, 1], `TIFF y at ${dpi}`);
  }
});

test('TIFF header, directory entries and trailing values', async () => {
  const w = 7;
  const h = 5;
  const t = await bytesOf(await tiff(fakeCanvas({ width: w, height: h }), 150));
  const v = view(t);
  assert.equal(t.length, 180 + w * h * 3);
  assert.deepEqual([...t.subarray(0, 2)], [0x49, 0x49]);
  assert.equal(v.getUint16(2, true), 42);
  assert.equal(v.getUint32(4, true), 8);
  assert.equal(v.getUint16(8, true), 12);
  const want = [
    [256, 4, 1, w], [257, 4, 1, h], [258, 3, 3, 158], [259, 3, 1, 1],
    [262, 3, 1, 2], [273, 4, 1, 180], [277, 3, 1, 3], [278, 4, 1, h],
    [279, 4, 1, w * h * 3], [282, 5, 1, 164], [283, 5, 1, 172], [296, 3, 1, 2],
  ];
  want.forEach(([tag, type, count, value], i) => {
    const at = 10 + 12 * i;
    const single = type === 3 && count === 1;
    const got = [v.getUint16(at, true), v.getUint16(at + 2, true), v.getUint32(at + 4, true),
      single ? v.getUint16(at + 8, true) : v.getUint32(at + 8, true)];
    assert.deepEqual(got, [tag, type, count, value], `entry ${i}`);
    if (single) assert.equal(v.getUint16(at + 10, true), 0, `entry ${i}: upper half`);
  });
  assert.equal(v.getUint32(154, true), 0, 'next IFD');
  assert.deepEqual([v.getUint16(158, true), v.getUint16(160, true), v.getUint16(162, true)], [8, 8, 8]);
});

test('every pixel lands where the formats put it, alpha dropped, fill bytes zero', async () => {
  // Widths 1 to 9 take both the four-pixel path and the leftover pixels; 37 rows make BMP
  // rows in many blocks, each turned round inside the pixels still to be read.
  for (let w = 1; w <= 9; w++) {
    for (const h of [1, 2, 3, 4, 37]) {
      const c = fakeCanvas({ width: w, height: h, pixel: colour });
      const b = await bytesOf(await bmp(c, 72));
      const t = await bytesOf(await tiff(c, 72));
      const row = (3 * w + 3) & ~3;
      for (let y = 0; y < h; y++) {
        const start = 54 + (h - 1 - y) * row;
        for (let x = 0; x < w; x++) {
          const [r, g, bl] = colour(x, y);
          assert.deepEqual([...b.subarray(start + 3 * x, start + 3 * x + 3)], [bl, g, r], `BMP ${w}×${h} at ${x},${y}`);
          const o = 180 + (y * w + x) * 3;
          assert.deepEqual([...t.subarray(o, o + 3)], [r, g, bl], `TIFF ${w}×${h} at ${x},${y}`);
        }
        assert.ok(b.subarray(start + 3 * w, start + row).every((z) => z === 0), `BMP ${w}: fill of row ${y}`);
      }
    }
  }
});

test('the files keep the bytes the writers have always written', async () => {
  // Digests of files made before the writers were sped up; alpha varies so dropping it shows.
  const paint = (x, y) => [...colour(x, y).slice(0, 3), (x * 3 + y) & 255];
  const digest = async (blob) => createHash('sha256').update(await bytesOf(blob)).digest('hex').slice(0, 16);
  for (const [w, h, dpi, bmpDigest, tiffDigest] of [
    [1, 1, 72, 'b3c121b4dbaac07f', 'c0e3de432bea4ca1'],
    [5, 3, 150, '31af7152753d8d39', 'caf1d99a32d3a297'],
    [8, 2, 300, 'f66301c31994877d', '0a1f47ab37092492'],
    [13, 7, 600, '48ae57f0cac70a93', 'b48bb8d2908c0920'],
    [101, 9, 455, '62d8f8fa9cf1d53a', '3a51affbd6adacd4'],
  ]) {
    const c = fakeCanvas({ width: w, height: h, pixel: paint });
    assert.equal(await digest(await bmp(c, dpi)), bmpDigest, `BMP ${w}×${h}`);
    assert.equal(await digest(await tiff(c, dpi)), tiffDigest, `TIFF ${w}×${h}`);
  }
});

test('rgbRows reads the whole canvas once', () => {
  const c = fakeCanvas({ width: 3, height: 2, pixel: colour });
  const px = rgbRows(c);
  assert.equal(px.length, 3 * 2 * 4);
  assert.deepEqual([...px.subarray(4 * 4, 4 * 5)], colour(1, 1));
  assert.deepEqual(c.calls, [['getImageData', 0, 0, 3, 2]]);
});

test('ImageMagick and libtiff read the files back with the same pixels and resolution', async (t) => {
  const dir = mkdtempSync(join(tmpdir(), 'images-writers-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  const w = 6;
  const h = 4;
  const c = fakeCanvas({ width: w, height: h, pixel: colour });
  const files = { 'p.bmp': await bmp(c, 300), 'p.tiff': await tiff(c, 300) };
  for (const [name, blob] of Object.entries(files)) writeFileSync(join(dir, name), await bytesOf(blob));

  const info = execFileSync('tiffinfo', [join(dir, 'p.tiff')], { encoding: 'utf8' });
  assert.match(info, /Image Width: 6 Image Length: 4/);
  assert.match(info, /Resolution: 300, 300 pixels\/inch/);
  assert.match(info, /Bits\/Sample: 8/);
  assert.match(info, /Photometric Interpretation: RGB color/);
  assert.match(info, /Samples\/Pixel: 3/);

  for (const name of Object.keys(files)) {
    const file = join(dir, name);
    const id = execFileSync('identify', ['-units', 'PixelsPerInch', '-format', '%m %w %h %[fx:round(resolution.x)]', file], { encoding: 'utf8' });
    assert.equal(id, `${name.endsWith('bmp') ? 'BMP3' : 'TIFF'} ${w} ${h} 300`, name);
    // BMP3: the 40-byte information header. Every pixel as the reader decodes it.
    const raw = execFileSync('convert', [file, '-depth', '8', 'rgb:-']);
    for (let y = 0; y < h; y++) {
      for (let x = 0; x < w; x++) {
        const o = (y * w + x) * 3;
        assert.deepEqual([...raw.subarray(o, o + 3)], colour(x, y).slice(0, 3), `${name} at ${x},${y}`);
      }
    }
  }
});
