// Serving the page's largest asset (the pdf.js worker) in the real application: one request at a
// time, and a flood of requests at once, with the shell's own memory before and after the flood.
// BENCH_FLOOD requests at once (300), BENCH_ROUNDS floods one after the other (1; the median
// and the fastest are given too, for comparing builds on a busy machine).
import { chmodSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { request } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { APP } from '../tests/app/harness.mjs';
import { benchDisplay, benchWebDriver } from './lib/bench-env.mjs';

const FLOOD = Number(process.env.BENCH_FLOOD || 300);
const ROUNDS = Number(process.env.BENCH_ROUNDS || 1);
const WORKER = '/assets/vendor/pdfjs/pdf.worker.min.js';
const dir = mkdtempSync(join(tmpdir(), 'ferrodoc-bench-flood-'));
// WebDriver keeps the application's pid to itself: a wrapper writes it down.
const pidFile = join(dir, 'pid');
const wrapper = join(dir, 'app.sh');
writeFileSync(wrapper, `#!/bin/sh\n'${APP}' "$@" &\necho $! > '${pidFile}'\nwait $!\n`);
chmodSync(wrapper, 0o755);

const display = await benchDisplay();
const wd = await benchWebDriver(display, [], { binary: wrapper });
// While the flood is served the shell's main thread answers WebDriver late: a long wait, longer
// than fetch's own limit for an answer's headers, hence plain http.
const page = (expr) => new Promise((resolve, reject) => {
  const body = JSON.stringify({
    script: `const done = arguments[arguments.length - 1]; Promise.resolve().then(() => ${expr}).then(done, (e) => done('error: ' + (e && e.message || e)));`,
    args: [],
  });
  const req = request(wd.base + wd.s('/execute/async'), {
    method: 'POST',
    headers: { 'content-type': 'application/json', 'content-length': Buffer.byteLength(body) },
    timeout: 1800000,
  }, (res) => {
    let text = '';
    res.setEncoding('utf8');
    res.on('data', (c) => { text += c; });
    res.on('end', () => { try { resolve(JSON.parse(text).value); } catch (e) { reject(e); } });
  });
  req.on('timeout', () => req.destroy(new Error('no answer from WebDriver')));
  req.on('error', reject);
  req.end(body);
});
const memory = (pid) => {
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  const kb = (name) => Number(new RegExp(`^${name}:\\s+(\\d+)`, 'm').exec(status)[1]);
  return { rss: kb('VmRSS') / 1024, peak: kb('VmHWM') / 1024 };
};
try {
  await wd.waitFor("return document.readyState === 'complete' && !!window.nativeApi");
  await wd.cmd('POST', wd.s('/timeouts'), { script: 1800000 });
  const pid = Number(readFileSync(pidFile, 'utf8'));
  const fetchOne = `fetch(${JSON.stringify(WORKER)}, { cache: 'no-store' }).then((r) => r.arrayBuffer()).then((b) => b.byteLength)`;

  const one = await page(`(async () => { let best = 1e9, bytes = 0;
    for (let i = 0; i < 40; i++) { const t0 = performance.now(); bytes = await ${fetchOne}; best = Math.min(best, performance.now() - t0); }
    return [best, bytes]; })()`);
  if (!Array.isArray(one)) throw new Error(String(one));
  console.log(`serve_worker_in_app_ms ferrodoc ${one[0].toFixed(2)} (${(one[1] / 1048576 / (one[0] / 1000)).toFixed(0)} MiB/s, one request at a time)`);

  const before = memory(pid);
  const times = [];
  let size = 0;
  for (let round = 0; round < ROUNDS; round++) {
    const flood = await page(`(async () => { const t0 = performance.now();
      const sizes = await Promise.all(Array.from({ length: ${FLOOD} }, () => ${fetchOne}));
      return [performance.now() - t0, sizes.every((n) => n === sizes[0]) ? sizes[0] : -1]; })()`);
    if (!Array.isArray(flood) || flood[1] <= 0) throw new Error(JSON.stringify(flood));
    times.push(flood[0]);
    size = flood[1];
    console.log(`serve_flood_ms ferrodoc ${flood[0].toFixed(0)} (${FLOOD} requests at once, ${(FLOOD * size / 1048576 / (flood[0] / 1000)).toFixed(0)} MiB/s)`);
  }
  const after = memory(pid);
  if (ROUNDS > 1) {
    const sorted = [...times].sort((a, b) => a - b);
    console.log(`serve_flood_ms_median ferrodoc ${sorted[Math.floor(sorted.length / 2)].toFixed(0)} fastest ${sorted[0].toFixed(0)} (${ROUNDS} floods)`);
  }
  console.log(`serve_flood_shell_mb rss_before ${before.rss.toFixed(0)} peak_during ${after.peak.toFixed(0)} rss_after ${after.rss.toFixed(0)}`);
} finally {
  await wd.quit();
  await display.stop();
  rmSync(dir, { recursive: true, force: true });
}
