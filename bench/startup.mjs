// Start-up: from spawning the process to the page's DOMContentLoaded, the shell serving from its
// embedded table against a bare WebKitGTK view loading the same staged page from a file URL.
import { spawn } from 'node:child_process';
import { join } from 'node:path';
import { ROOT } from '../tests/app/harness.mjs';
import { benchDisplay } from './lib/bench-env.mjs';

const RUNS = Number(process.env.BENCH_RUNS || 7);

function timeToReady(cmd, args, env) {
  return new Promise((resolve, reject) => {
    const t0 = process.hrtime.bigint();
    const wall0 = BigInt(Date.now()) * 1000000n + (t0 % 1000000n);
    const child = spawn(cmd, args, { env, stdio: ['ignore', 'pipe', 'ignore'] });
    let out = '';
    const timer = setTimeout(() => { child.kill(); reject(new Error(`${cmd} never became ready`)); }, 30000);
    child.stdout.on('data', (d) => {
      out += d;
      const m = /ready (\d+)/.exec(out);
      if (m) {
        clearTimeout(timer);
        resolve(Number(BigInt(m[1]) - wall0) / 1e6);
      }
    });
  });
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const display = await benchDisplay();
try {
  const app = join(ROOT, 'build/test/ferrodoc');
  const plain = join(ROOT, 'build/test/bench/ferrodoc-plainview');
  const page = 'file://' + join(ROOT, 'build/web/index.html');
  const ours = [], peer = [];
  for (let i = 0; i < RUNS; i++) {
    ours.push(await timeToReady(app, ['--exit-when-ready'], display.env));
    peer.push(await timeToReady(plain, [page], display.env));
  }
  const a = median(ours), b = median(peer);
  console.log(`startup_to_domcontentloaded_ms ferrodoc ${a.toFixed(1)} file-url-webkitgtk ${b.toFixed(1)} ratio ${(a / b).toFixed(2)} (target <= 1.30)`);
} finally {
  await display.stop();
}
