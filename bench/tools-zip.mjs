// makeZip of 500 MB of results beside `zip -0` packing the same files, and CRC-32 throughput
// beside zlib's.   node bench/tools-zip.mjs   (BENCH_ZIP_MB=500, BENCH_RUNS=3)
import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { tmpDir } from '../tests/fixtures/tools/make.mjs';
import { crc32, makeZip } from '../web/src/tools/zip.js';

const MB = Number(process.env.BENCH_ZIP_MB || 500);
const RUNS = Number(process.env.BENCH_RUNS || 3);
const EACH = 5; // MB per result, about a scanned PDF or a large image
const dir = tmpDir('tools-zip-bench-');

try {
  const seed = crypto.randomBytes(EACH * 1048576);
  const items = [];
  const names = [];
  for (let i = 0; i < MB / EACH; i++) {
    const bytes = Buffer.from(seed);
    bytes.writeUInt32LE(i, 0);
    const name = `result-${i}.pdf`;
    fs.writeFileSync(path.join(dir, name), bytes);
    items.push({ name, blob: new Blob([bytes], { type: 'application/pdf' }) });
    names.push(name);
  }

  let ours = Infinity;
  let size = 0;
  let peer = Infinity;
  for (let r = 0; r < RUNS; r++) {
    let t0 = performance.now();
    const zip = await makeZip(items);
    ours = Math.min(ours, performance.now() - t0);
    size = zip.size;
    fs.rmSync(path.join(dir, 'out.zip'), { force: true });
    t0 = performance.now();
    execFileSync('zip', ['-0', '-q', '-X', 'out.zip', ...names], { cwd: dir });
    peer = Math.min(peer, performance.now() - t0);
  }
  const peerSize = fs.statSync(path.join(dir, 'out.zip')).size;
  console.log(`makezip_${MB}mb_ms ferrodoc ${ours.toFixed(1)} zip-0 ${peer.toFixed(1)} ratio ${(ours / peer).toFixed(2)} (target <= 1.50)` +
    ` [archives ${size} and ${peerSize} bytes]`);

  const all = Buffer.concat(Array(20).fill(seed)); // 100 MB
  let crcMs = Infinity;
  for (let r = 0; r < RUNS; r++) {
    const t0 = performance.now();
    crc32(all);
    crcMs = Math.min(crcMs, performance.now() - t0);
  }
  const file = path.join(dir, 'crc.bin');
  fs.writeFileSync(file, all);
  const zlibS = Number(execFileSync('python3', ['-c', `
import sys, time, zlib
b = open(sys.argv[1], 'rb').read()
best = 1e9
for _ in range(${RUNS}):
    t = time.perf_counter(); zlib.crc32(b); best = min(best, time.perf_counter() - t)
print(best)`, file], { encoding: 'utf8' }));
  const gbps = all.length / 1e9 / (crcMs / 1000);
  const zgbps = all.length / 1e9 / zlibS;
  console.log(`crc32_gb_per_s ferrodoc ${gbps.toFixed(2)} zlib ${zgbps.toFixed(2)} ratio ${(zgbps / gbps).toFixed(2)} (slicing-by-8; ${(all.length / 1048576).toFixed(0)} MB)`);
} finally {
  fs.rmSync(dir, { recursive: true, force: true });
}
