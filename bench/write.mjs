// Writing a large result through nativeApi.fs.writeFile from the page, from an array and from a
// Blob, against `cp` of a file of the same size; and the round trip of a small admitted call.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, statSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { answerSaveDialog } from '../tests/app/harness.mjs';
import { benchDisplay, benchWebDriver } from './lib/bench-env.mjs';

const MB = Number(process.env.BENCH_WRITE_MB || 200);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const dir = mkdtempSync(join(tmpdir(), 'ferrodoc-bench-'));
const target = join(dir, 'result.bin');
const display = await benchDisplay();
const wd = await benchWebDriver(display);
const page = (expr) => wd.cmd('POST', wd.s('/execute/async'), {
  script: `const done = arguments[arguments.length - 1]; Promise.resolve().then(() => ${expr}).then(done, (e) => done('error: ' + (e && e.message || e)));`,
  args: [],
});
try {
  await wd.waitFor("return document.readyState === 'complete'");
  const chosen = page("nativeApi.dialog.save({ defaultPath: 'result.bin', filters: [] })");
  await answerSaveDialog(display, target);
  const entered = Date.now();
  if ((await chosen) !== target) throw new Error('the save dialog did not give the path');
  // The toolkit's own part of a save, before any byte moves: Return to the path in the page.
  console.log(`save_dialog_return_to_path_ms ferrodoc ${Date.now() - entered} (the file chooser's handling of Return, under Xvfb)`);

  const times = [];
  for (let i = 0; i < 3; i++) {
    const ms = await page(`(() => { const b = new Uint8Array(${MB} * 1048576); for (let j = 0; j < b.length; j += 4096) b[j] = j & 255;
      const t0 = performance.now(); return nativeApi.fs.writeFile(${JSON.stringify(target)}, b).then(() => performance.now() - t0); })()`);
    if (typeof ms !== 'number') throw new Error(String(ms));
    times.push(ms);
  }
  if (statSync(target).size !== MB * 1048576) throw new Error('wrong size written');
  const ours = Math.min(...times);

  // A result as the tools give it, a Blob (made of 8 MiB pieces), which the write reads piece
  // by piece: the save of the application.
  const blobTimes = [];
  for (let i = 0; i < 3; i++) {
    const ms = await page(`(() => { const b = new Uint8Array(${MB} * 1048576); for (let j = 0; j < b.length; j += 4096) b[j] = j & 255;
      const parts = []; for (let at = 0; at < b.length; at += 8388608) parts.push(new Blob([b.subarray(at, at + 8388608)]));
      const blob = new Blob(parts);
      const t0 = performance.now(); return nativeApi.fs.writeFile(${JSON.stringify(target)}, blob).then(() => performance.now() - t0); })()`);
    if (typeof ms !== 'number') throw new Error(String(ms));
    blobTimes.push(ms);
  }
  if (statSync(target).size !== MB * 1048576) throw new Error('wrong size written from the Blob');
  const blobMs = Math.min(...blobTimes);

  const source = join(dir, 'source.bin');
  writeFileSync(source, Buffer.alloc(MB * 1048576, 7));
  const cps = [];
  for (let i = 0; i < 3; i++) {
    const t0 = process.hrtime.bigint();
    execFileSync('cp', [source, join(dir, 'copy.bin')]);
    cps.push(Number(process.hrtime.bigint() - t0) / 1e6);
  }
  const peer = Math.min(...cps);
  // cp copies inside the kernel and never reads memory; a program writing freshly made bytes
  // from its own memory, as the page does, is the floor for any writer of a result.
  const fresh = Number(execFileSync('python3', ['-c', `
import os, time
best = 1e9
for _ in range(3):
    b = bytearray(${MB} * 1048576)
    for j in range(0, len(b), 4096): b[j] = j & 255
    t = time.perf_counter()
    fd = os.open(${JSON.stringify(join(dir, 'fresh.bin'))}, os.O_WRONLY | os.O_CREAT | os.O_TRUNC)
    view = memoryview(b)
    while view: view = view[os.write(fd, view):]
    os.close(fd)
    best = min(best, (time.perf_counter() - t) * 1000)
print(best)`]).toString());
  console.log(`write_${MB}mb_ms ferrodoc ${ours.toFixed(1)} cp ${peer.toFixed(1)} ratio ${(ours / peer).toFixed(2)} (target <= 2.00)`);
  // The first write makes the file; the others replace it, and wait for its bytes to reach the
  // disk before the name moves.
  const over = Math.min(...times.slice(1));
  console.log(`write_${MB}mb_ms first ${times[0].toFixed(1)} over_the_file ${over.toFixed(1)} cp ${peer.toFixed(1)} ratio ${(over / peer).toFixed(2)} (over an existing file)`);
  console.log(`write_blob_${MB}mb_ms ferrodoc ${blobMs.toFixed(1)} cp ${peer.toFixed(1)} ratio ${(blobMs / peer).toFixed(2)} (a Blob, as a result is saved)`);
  console.log(`write_${MB}mb_ms ferrodoc ${ours.toFixed(1)} native_write_of_fresh_memory ${fresh.toFixed(1)} ratio ${(ours / fresh).toFixed(2)}`);

  const rounds = 200;
  const rt = await page(`(async () => { const t0 = performance.now();
    for (let i = 0; i < ${rounds}; i++) await nativeApi.opener.openUrl('mailto:x@example.com').catch(() => {});
    return (performance.now() - t0) / ${rounds}; })()`);
  console.log(`call_round_trip_ms ferrodoc ${Number(rt).toFixed(3)} (an admitted call refused by its scope: channel, admission and plugin)`);
} finally {
  await wd.quit();
  await display.stop();
  rmSync(dir, { recursive: true, force: true });
}
