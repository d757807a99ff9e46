#!/usr/bin/env node
// Writes an Apple icon file from PNG images: 'icns' + big-endian total length,
// then one chunk per size, each a four-letter type + big-endian length
// (header included) + the PNG bytes as they are.
//
//   node tools/icons/icns.mjs out.icns TYPE=file.png [TYPE=file.png ...]

import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const PNG_SIGNATURE = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

/** Pixel size each chunk type must hold. */
export const ICNS_TYPES = {
  icp4: 16, icp5: 32, icp6: 64, ic07: 128, ic08: 256, ic09: 512, ic10: 1024,
  ic11: 32, ic12: 64, ic13: 256, ic14: 512,
};

/** Width and height of a PNG, from its IHDR chunk. */
export function pngSize(bytes) {
  if (bytes.length < 24 || !bytes.subarray(0, 8).equals(PNG_SIGNATURE) || bytes.toString('latin1', 12, 16) !== 'IHDR') {
    throw new Error('not a PNG image');
  }
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
}

/**
 * @param {Array<[string, Buffer]>} chunks chunk type and PNG bytes, in file order
 * @returns {Buffer}
 */
export function makeIcns(chunks) {
  const parts = [];
  for (const [type, png] of chunks) {
    const want = ICNS_TYPES[type];
    if (!want) throw new Error(`unknown icns chunk type ${type}`);
    const [w, h] = pngSize(png);
    if (w !== want || h !== want) throw new Error(`${type} needs ${want}x${want}, got ${w}x${h}`);
    const head = Buffer.alloc(8);
    head.write(type, 0, 'latin1');
    head.writeUInt32BE(png.length + 8, 4);
    parts.push(head, png);
  }
  const head = Buffer.alloc(8);
  head.write('icns', 0, 'latin1');
  head.writeUInt32BE(8 + parts.reduce((n, p) => n + p.length, 0), 4);
  return Buffer.concat([head, ...parts]);
}

if (process.argv[1] && import.meta.url === pathToFileURL(path.resolve(process.argv[1])).href) {
  const [out, ...specs] = process.argv.slice(2);
  if (!out || specs.length === 0) {
    console.error('usage: icns.mjs out.icns TYPE=file.png ...');
    process.exit(2);
  }
  try {
    const chunks = specs.map((s) => {
      const at = s.indexOf('=');
      if (at < 0) throw new Error(`expected TYPE=file.png, got ${s}`);
      return [s.slice(0, at), fs.readFileSync(s.slice(at + 1))];
    });
    fs.writeFileSync(out, makeIcns(chunks));
  } catch (err) {
    console.error(`icns: ${err.message}`);
    process.exit(1);
  }
}
