// Our own PNG reader for pictures the web view will not decode, in Node: every colour type
// and bit depth ImageMagick writes reads back to ImageMagick's own pixels, and a picture over
// the pixel cap comes out at the capped size with its pixels averaged.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import zlib from 'node:zlib';
import { isPng, reducedPng } from '../../web/src/tools/pagetools-image.js';
import { capSize } from '../../web/src/tools/pagetools-place.js';

const blobOf = (bytes, type = 'image/png') => new Blob([bytes], { type });

function png(w, h, type, depth, raw) {
  const chunk = (name, data) => {
    const len = Buffer.alloc(4);
    len.writeUInt32BE(data.length);
    const td = Buffer.concat([Buffer.from(name, 'latin1'), data]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(zlib.crc32(td));
    return Buffer.concat([len, td, crc]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(w, 0);
  ihdr.writeUInt32BE(h, 4);
  ihdr.set([depth, type, 0, 0, 0], 8);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', zlib.deflateSync(raw, { level: 1 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

test('every colour type and bit depth reads back as ImageMagick reads it', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'panel-png-'));
  try {
    // A varied picture (all five row filters get used) with opacity rising to the right.
    const base = ['-seed', '7', '-size', '37x23', 'plasma:fractal', '-alpha', 'set', '-channel', 'A', '-fx', 'i/w', '+channel'];
    const gray = ['-alpha', 'off', '-colorspace', 'gray'];
    const key = ['-alpha', 'off', '-fill', 'white', '-draw', 'rectangle 0,0 10,10', '-transparent', 'white'];
    const cases = [
      [0, 1, gray],
      [0, 2, gray],
      [0, 4, gray],
      [0, 8, gray],
      [0, 16, gray],
      [0, 8, [...key, '-colorspace', 'gray'], 'a transparent grey'],
      [2, 8, ['-alpha', 'off']],
      [2, 16, ['-alpha', 'off']],
      [2, 8, key, 'a transparent colour'],
      [3, 2, ['-alpha', 'off', '-colors', '2']],
      [3, 4, ['-alpha', 'off', '-colors', '4', '+dither']],
      [3, 8, ['-colors', '200']],
      [3, 8, ['-channel', 'A', '-fx', 'i/w>0.5', '+channel', '-colors', '200'], 'palette opacity', 'PNG8:'],
      [4, 8, ['-colorspace', 'gray']],
      [4, 16, ['-colorspace', 'gray']],
      [6, 8, []],
      [6, 16, []],
    ];
    for (const [type, depth, extra, trns, prefix = ''] of cases) {
      const file = join(dir, `c${type}-${depth}${trns ? '-t' : ''}.png`);
      execFileSync('convert', [...base, ...extra, '-define', `png:color-type=${type}`, '-define', `png:bit-depth=${depth}`,
        '-define', 'png:compression-filter=5', prefix + file]);
      const bytes = readFileSync(file);
      assert.deepEqual([bytes[24], bytes[25], bytes.includes('tRNS')], [depth, type, !!trns], `${file} is not the case it should be`);
      const want = execFileSync('convert', [file, '-depth', '8', 'rgba:-']);
      const got = await reducedPng(blobOf(bytes));
      assert.deepEqual([got.width, got.height], [37, 23]);
      let worst = 0;
      for (let i = 0; i < want.length; i += 4) {
        const a = want[i + 3];
        worst = Math.max(worst, Math.abs(got.data[i + 3] - a));
        // Colour counts where something shows; 16-bit samples may round the other way.
        if (a > 0) for (let c = 0; c < 3; c++) worst = Math.max(worst, Math.abs(got.data[i + c] - want[i + c]));
      }
      assert.ok(worst <= 1, `type ${type}, depth ${depth}${trns ? `, ${trns}` : ''}: off by ${worst}`);
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test('a picture over the pixel cap comes out at the capped size, averaged', async () => {
  // 8000 × 6000 grey: columns alternate black and white; the bottom quarter is mid grey.
  const [w, h] = [8000, 6000];
  const stride = w + 1;
  const raw = Buffer.alloc(stride * h);
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) raw[y * stride + 1 + x] = y >= 4500 ? 100 : x % 2 ? 255 : 0;
  }
  const got = await reducedPng(blobOf(png(w, h, 0, 8, raw)));
  assert.deepEqual([got.width, got.height], capSize(w, h));
  assert.deepEqual([got.width, got.height], [7303, 5477]);
  const at = (x, y) => [...got.data.subarray((y * got.width + x) * 4, (y * got.width + x) * 4 + 4)];
  // Some output columns gather one source column, some two: white, black or between.
  const top = new Set();
  for (let x = 0; x < 40; x++) top.add(at(x, 10)[0]);
  assert.ok(top.has(127) || top.has(128), [...top].join(' '));
  assert.deepEqual(at(3000, 5400), [100, 100, 100, 255]);
  assert.equal(at(3000, 100)[3], 255);
});

test('files it does not take are refused, not guessed at', async () => {
  const rgb = png(4, 3, 2, 8, Buffer.alloc(3 * 13));
  const interlaced = Buffer.from(rgb);
  interlaced[28] = 1;
  const cases = [
    ['a JPEG', Buffer.from([0xff, 0xd8, 0xff, 0xe0, 0, 0x10, 0x4a, 0x46, 0x49, 0x46]), /signature/],
    ['a cut-short file', rgb.subarray(0, rgb.length - 30), /cut short|ends early/],
    ['an interlaced one', interlaced, /interlaced/],
    ['a palette image without palette', png(4, 3, 3, 8, Buffer.alloc(5 * 3)), /palette/],
    ['rows that end early', png(4, 3, 2, 8, Buffer.alloc(3 * 13 - 5)), /ends early/],
  ];
  for (const [what, bytes, message] of cases) {
    await assert.rejects(reducedPng(blobOf(bytes)), message, what);
  }
  assert.equal(await isPng(blobOf(rgb)), true);
  assert.equal(await isPng(blobOf(Buffer.from('GIF89a'))), false);
});
