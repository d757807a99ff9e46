// The ZIP writer byte for byte, read back by unzip and Python's zipfile, and its CRC-32.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { CRC, crc32, dosStamp, makeZip, NAME_TOO_LONG, TOO_BIG, TOO_MANY, zipPieces } from '../../web/src/tools/zip.js';

const enc = new TextEncoder();
const item = (name, text) => ({ name, blob: new Blob([typeof text === 'string' ? enc.encode(text) : text]) });
const bytesOf = async (blob) => new Uint8Array(await blob.arrayBuffer());

/** Writes the archive to a file, runs `unzip -t` on it and returns its path. */
async function unzipOk(blob, dir) {
  const file = path.join(dir, `a${crypto.randomUUID()}.zip`);
  fs.writeFileSync(file, await bytesOf(blob));
  const said = execFileSync('unzip', ['-tq', file], { encoding: 'utf8' });
  assert.match(said, /No errors detected/);
  return file;
}

/**
 * Reads archives with Python's zipfile, one call for all (its start is slow): per entry its
 * name, flags, method, CRC, sizes, offset, extra length, versions, date and data.
 */
function pyLists(files) {
  const out = execFileSync('python3', ['-c', `
import json, sys, zipfile
def entries(f):
  z = zipfile.ZipFile(f)
  return [[i.filename, i.flag_bits, i.compress_type, i.CRC, i.compress_size, i.file_size,
    i.header_offset, len(i.extra), i.create_version, i.extract_version, list(i.date_time),
    z.read(i.filename).hex()] for i in z.infolist()]
print(json.dumps([entries(f) for f in sys.argv[1:]]))`, ...files], { encoding: 'utf8' });
  return JSON.parse(out);
}
const pyList = (file) => pyLists([file])[0];

// The one-table loop the CRC is defined by, to hold the sliced version to it.
function crcByTable(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

test('crc32: known values, the one-table loop on every length and alignment, and zlib', () => {
  const known = [
    ['', 0],
    ['a', 0xe8b7be43],
    ['123456789', 0xcbf43926],
    ['The quick brown fox jumps over the lazy dog', 0x414fa339],
  ];
  for (const [text, want] of known) assert.equal(crc32(enc.encode(text)), want, text);
  assert.equal(CRC[1], 0x77073096);
  assert.equal(CRC[255], 0x2d02ef8d);

  const big = crypto.randomBytes(1 << 16);
  for (let len = 0; len <= 67; len++) {
    for (const start of [0, 1, 3, 7]) {
      const part = big.subarray(start, start + len);
      assert.equal(crc32(part), crcByTable(part), `length ${len} at ${start}`);
    }
  }
  const file = path.join(os.tmpdir(), `crc-${crypto.randomUUID()}`);
  fs.writeFileSync(file, big);
  const zlib = Number(execFileSync('python3', ['-c', 'import sys, zlib; print(zlib.crc32(open(sys.argv[1], "rb").read()))', file], { encoding: 'utf8' }));
  fs.rmSync(file);
  assert.equal(crc32(big), zlib);
  assert.equal(crc32(new Uint8Array(1000).fill(255)), crcByTable(new Uint8Array(1000).fill(255)));
});

test('the empty archive is the 22-byte end record alone', async () => {
  const zip = await makeZip([]);
  assert.equal(zip.type, 'application/zip');
  assert.deepEqual([...(await bytesOf(zip))], [0x50, 0x4b, 0x05, 0x06, ...new Array(18).fill(0)]);
});

test('layout: headers, offsets, sizes, flags, DOS stamp and the end record', async () => {
  const now = new Date(2026, 11, 15, 13, 45, 59);
  const first = 'mimetype';
  const data1 = 'application/vnd.oasis.opendocument.text';
  const name2 = 'Übersicht/ärger.pdf';
  const data2 = crypto.randomBytes(1000);
  const zip = await makeZip([item(first, data1), item(name2, data2), item('empty', '')], now);
  const b = await bytesOf(zip);
  const v = new DataView(b.buffer);
  const n2 = enc.encode(name2).length;
  assert.equal(n2, name2.length + 2, 'two letters take two bytes each');
  const time = (13 << 11) | (45 << 5) | 29;
  const date = ((2026 - 1980) << 9) | (12 << 5) | 15;
  assert.deepEqual(dosStamp(now), { time, date });

  // Local headers: each right after the previous entry's data, the "mimetype" data at byte 38.
  const offsets = [0, 30 + first.length + data1.length];
  offsets.push(offsets[1] + 30 + n2 + data2.length);
  const sizes = [data1.length, data2.length, 0];
  const names = [first, name2, 'empty'];
  const crcs = [crc32(enc.encode(data1)), crc32(data2), 0];
  for (let i = 0; i < 3; i++) {
    const o = offsets[i];
    const nameLen = enc.encode(names[i]).length;
    assert.deepEqual(
      [v.getUint32(o, true), v.getUint16(o + 4, true), v.getUint16(o + 6, true), v.getUint16(o + 8, true),
        v.getUint16(o + 10, true), v.getUint16(o + 12, true), v.getUint32(o + 14, true), v.getUint32(o + 18, true),
        v.getUint32(o + 22, true), v.getUint16(o + 26, true), v.getUint16(o + 28, true)],
      [0x04034b50, 20, 0x0800, 0, time, date, crcs[i], sizes[i], sizes[i], nameLen, 0],
      `local header ${i}`,
    );
    assert.equal(new TextDecoder().decode(b.subarray(o + 30, o + 30 + nameLen)), names[i]);
  }
  assert.equal(new TextDecoder().decode(b.subarray(30, 38)), 'mimetype');
  assert.equal(new TextDecoder().decode(b.subarray(38, 38 + data1.length)), data1);

  const dirAt = offsets[2] + 30 + 'empty'.length;
  const dirSize = 3 * 46 + first.length + n2 + 'empty'.length;
  const end = b.length - 22;
  assert.equal(end, dirAt + dirSize);
  assert.deepEqual(
    [v.getUint32(end, true), v.getUint16(end + 4, true), v.getUint16(end + 6, true), v.getUint16(end + 8, true),
      v.getUint16(end + 10, true), v.getUint32(end + 12, true), v.getUint32(end + 16, true), v.getUint16(end + 20, true)],
    [0x06054b50, 0, 0, 3, 3, dirSize, dirAt, 0],
  );
  let o = dirAt;
  for (let i = 0; i < 3; i++) {
    const nameLen = enc.encode(names[i]).length;
    const fields = [];
    for (const [at, w] of [[0, 4], [4, 2], [6, 2], [8, 2], [10, 2], [12, 2], [14, 2], [16, 4], [20, 4], [24, 4], [28, 2], [30, 2], [32, 2], [34, 2], [36, 2], [38, 4], [42, 4]]) {
      fields.push(w === 4 ? v.getUint32(o + at, true) : v.getUint16(o + at, true));
    }
    assert.deepEqual(fields, [0x02014b50, 20, 20, 0x0800, 0, time, date, crcs[i], sizes[i], sizes[i], nameLen, 0, 0, 0, 0, 0, offsets[i]], `central header ${i}`);
    assert.deepEqual(b.subarray(o + 46, o + 46 + nameLen), b.subarray(offsets[i] + 30, offsets[i] + 30 + nameLen));
    o += 46 + nameLen;
  }

  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zip-'));
  const listed = pyList(await unzipOk(zip, dir));
  assert.deepEqual(listed.map((e) => e[0]), names, 'UTF-8 names read back');
  assert.deepEqual(listed.map((e) => [e[1], e[2], e[7]]), [[0x800, 0, 0], [0x800, 0, 0], [0x800, 0, 0]]);
  assert.deepEqual(listed[0][10], [2026, 12, 15, 13, 45, 58]);
  assert.equal(listed[1][11], data2.toString('hex'));
  fs.rmSync(dir, { recursive: true, force: true });
});

test('repeated names are numbered before the last extension; case counts', async () => {
  const cases = [
    [['a.pdf', 'a.pdf', 'a.pdf'], ['a.pdf', 'a (2).pdf', 'a (3).pdf']],
    [['a.pdf', 'a.pdf', 'a (2).pdf'], ['a.pdf', 'a (2).pdf', 'a (2) (2).pdf']],
    [['scan.final.pdf', 'scan.final.pdf'], ['scan.final.pdf', 'scan.final (2).pdf']],
    [['README', 'README', 'README'], ['README', 'README (2)', 'README (3)']],
    [['A.pdf', 'a.pdf', 'a.PDF'], ['A.pdf', 'a.pdf', 'a.PDF']],
    [['dir/x.png', 'dir/x.png'], ['dir/x.png', 'dir/x (2).png']],
    [['notes.', 'notes.'], ['notes.', 'notes. (2)']],
  ];
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zip-'));
  const files = [];
  for (const [given] of cases) files.push(await unzipOk(await makeZip(given.map((name, i) => item(name, `entry ${i}`))), dir));
  const lists = pyLists(files);
  cases.forEach(([given, want], k) => {
    assert.deepEqual(lists[k].map((e) => e[0]), want);
    assert.deepEqual(lists[k].map((e) => Buffer.from(e[11], 'hex').toString()), given.map((_, i) => `entry ${i}`));
  });
  fs.rmSync(dir, { recursive: true, force: true });
});

test('ToolResults serve as items; an unpaired surrogate becomes U+FFFD; a failing blob rejects', async () => {
  const rows = [{ name: 'x\ud800.pdf', blob: new Blob(['%PDF'], { type: 'application/pdf' }), note: '1 page' }];
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zip-'));
  const listed = pyList(await unzipOk(await makeZip(rows), dir));
  assert.equal(listed[0][0], 'x\ufffd.pdf');
  fs.rmSync(dir, { recursive: true, force: true });

  const broken = { size: 3, arrayBuffer: () => Promise.reject(new Error('gone')) };
  await assert.rejects(makeZip([item('a', 'a'), { name: 'b', blob: broken }]), { message: 'gone' });
});

test('archives past the format limits are refused before any blob is read', async () => {
  const unread = (size) => ({ size, arrayBuffer: () => assert.fail('read a blob of a refused archive') });
  const cases = [
    [[{ name: 'big', blob: unread(2 ** 32) }], TOO_BIG],
    [[{ name: 'big', blob: unread(2 ** 32 - 1) }], TOO_BIG],
    [[{ name: 'a', blob: unread(2 ** 31) }, { name: 'b', blob: unread(2 ** 31) }], TOO_BIG],
    [[{ name: 'n'.repeat(65536), blob: unread(1) }], NAME_TOO_LONG],
    [[{ name: 'é'.repeat(32768), blob: unread(1) }], NAME_TOO_LONG],
    [Array.from({ length: 65535 }, (_, i) => ({ name: String(i), blob: unread(0) })), TOO_MANY],
  ];
  for (const [items, message] of cases) await assert.rejects(makeZip(items), { message });

  // The largest count that stays clear of the ZIP64 marker still opens.
  const many = Array.from({ length: 65534 }, (_, i) => ({ name: `f${i}`, blob: new Blob([]) }));
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zip-'));
  await unzipOk(await makeZip(many), dir);
  fs.rmSync(dir, { recursive: true, force: true });
});

test('DOS stamp: clocks outside 1980-2107 are held at the nearest end', () => {
  assert.deepEqual(dosStamp(new Date(1975, 5, 1, 10, 0, 0)), { time: 0, date: (1 << 5) | 1 });
  assert.deepEqual(dosStamp(new Date(2200, 0, 1)), { time: (23 << 11) | (59 << 5) | 29, date: (127 << 9) | (12 << 5) | 31 });
  assert.deepEqual(dosStamp(new Date(1980, 0, 1, 0, 0, 1)), { time: 0, date: 33 });
  assert.deepEqual(dosStamp(new Date(2107, 11, 31, 23, 59, 59)), { time: (23 << 11) | (59 << 5) | 29, date: (127 << 9) | (12 << 5) | 31 });
});

test('rows that hold their bytes pack into the same archive, sharing those bytes, reading no Blob', async () => {
  const now = new Date(2026, 0, 2, 3, 4, 5);
  const texts = [['a.pdf', '%PDF one'], ['a.pdf', crypto.randomBytes(5000)], ['empty', '']];
  const asBytes = (t) => (typeof t === 'string' ? enc.encode(t) : new Uint8Array(t));
  // A row of bytes whose Blob must never be asked for.
  const rows = texts.map(([name, t]) => {
    const row = { name, bytes: asBytes(t) };
    Object.defineProperty(row, 'blob', { get: () => assert.fail('the Blob was made') });
    return row;
  });
  const pieces = await zipPieces(rows, now);
  for (const row of rows) assert.ok(pieces.includes(row.bytes), `${row.name}: its own bytes, not a copy`);
  const fromBlobs = await bytesOf(await makeZip(texts.map(([name, t]) => item(name, t)), now));
  assert.ok(Buffer.from(await bytesOf(new Blob(pieces))).equals(Buffer.from(fromBlobs)), 'the same archive, byte for byte');
  const joined = await makeZip(rows, now);
  assert.equal(joined.type, 'application/zip');
  assert.ok(Buffer.from(await bytesOf(joined)).equals(Buffer.from(fromBlobs)));
});
