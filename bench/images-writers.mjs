// The BMP and TIFF writers in headless Chromium: each writer's whole cost (reading the canvas
// pixels, packing, making the Blob) against reading the canvas pixels alone (getImageData), for
// US Letter pages at 150, 300 and 600 dpi, as ratios of medians. Every operation gets a fresh canvas,
// and the operations take turns in each round, so all see the machine's load alike.
//   node bench/images-writers.mjs
// BENCH_RUNS (9) rounds; BENCH_BASE=<commit> also times that commit's writers in the same rounds.
import { createRequire } from 'node:module';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir, loadavg } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

const ROOT = join(import.meta.dirname, '..');
const RUNS = Number(process.env.BENCH_RUNS || 9);
const BASE = process.env.BENCH_BASE;
const esbuild = createRequire(join(ROOT, 'package.json'))('esbuild');

async function writers(dir, name) {
  const bundle = await esbuild.build({
    stdin: { contents: "export { bmp, rgbRows } from './bmp.js'; export { tiff } from './tiff.js';", resolveDir: dir },
    bundle: true, write: false, format: 'iife', globalName: name, target: 'es2022',
  });
  return bundle.outputFiles[0].text;
}

const scripts = [await writers(join(ROOT, 'web/src/convert'), 'W')];
let tmp = null;
if (BASE) {
  tmp = mkdtempSync(join(tmpdir(), 'writers-base-'));
  mkdirSync(join(tmp, 'convert'));
  for (const f of ['bmp.js', 'tiff.js']) writeFileSync(join(tmp, 'convert', f), execFileSync('git', ['-C', ROOT, 'show', `${BASE}:web/src/convert/${f}`]));
  scripts.push(await writers(join(tmp, 'convert'), 'B'));
}

const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox', '--disable-gpu'] });
try {
  const page = await browser.newPage();
  await page.setContent('<!doctype html><title>writers</title>');
  for (const content of scripts) await page.addScriptTag({ content });
  for (const dpi of [150, 300, 600]) {
    const from = loadavg()[0].toFixed(2);
    const r = await page.evaluate(async ({ dpi, runs, base }) => {
      // Drawn as a page would be, so no operation reads pixels that an earlier one brought in.
      const fresh = () => {
        const c = document.createElement('canvas');
        c.width = Math.floor((612 * dpi) / 72);
        c.height = Math.floor((792 * dpi) / 72);
        const g = c.getContext('2d');
        g.fillStyle = '#ffffff';
        g.fillRect(0, 0, c.width, c.height);
        g.fillStyle = '#203060';
        g.font = `${dpi / 6}px sans-serif`;
        for (let y = 1; y < 40; y++) g.fillText('quarterly figures before the long weekend', dpi / 2, (y * c.height) / 40);
        g.fillStyle = '#c04040';
        g.fillRect(c.width / 2, c.height / 3, c.width / 3, c.height / 4);
        g.getImageData(0, 0, 1, 1); // the drawing is done before the clock starts
        return c;
      };
      // Each writer keeps its memory from one page to the next, as PDF to image hands it.
      const kept = { bmp: {}, tiff: {}, bmp_before: {}, tiff_before: {} };
      const ops = { read: (c) => W.rgbRows(c), bmp: (c) => W.bmp(c, dpi, kept.bmp), tiff: (c) => W.tiff(c, dpi, kept.tiff) };
      // The earlier writers keep theirs alike, where they take it.
      if (base) Object.assign(ops, { bmp_before: (c) => B.bmp(c, dpi, kept.bmp_before), tiff_before: (c) => B.tiff(c, dpi, kept.tiff_before) });
      // The kept memory is read through a video frame where the web view allows: the files
      // must be the bytes that reading through getImageData gives.
      const probe = fresh();
      for (const w of ['bmp', 'tiff']) {
        const a = new Uint8Array(await (await W[w](probe, dpi, {})).arrayBuffer());
        const b = new Uint8Array(await (await W[w](probe, dpi)).arrayBuffer());
        if (a.length !== b.length || !a.every((v, i) => v === b[i])) throw new Error(`${w}: the bytes differ between the two reads`);
      }
      probe.width = probe.height = 0;
      const names = Object.keys(ops);
      const xs = Object.fromEntries(names.map((k) => [k, []]));
      for (let i = 0; i < runs; i++) {
        for (let k = 0; k < names.length; k++) {
          const name = names[(i + k) % names.length];
          const c = fresh();
          const t0 = performance.now();
          const out = await ops[name](c);
          xs[name].push(performance.now() - t0);
          if (!out) throw new Error('no output');
          c.width = c.height = 0;
          await new Promise((resolve) => setTimeout(resolve, 10));
        }
      }
      const median = (a) => {
        const s = [...a].sort((p, q) => p - q);
        return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
      };
      return Object.fromEntries(names.map((k) => [k, median(xs[k])]));
    }, { dpi, runs: RUNS, base: !!BASE });
    for (const w of ['bmp', 'tiff']) {
      console.log(`${w}_letter_${dpi}dpi_ms ours ${r[w].toFixed(1)} canvas-pixels-only ${r.read.toFixed(1)} ratio ${(r[w] / r.read).toFixed(2)} (target <= 1.50); load ${from} -> ${loadavg()[0].toFixed(2)}`);
      if (BASE) console.log(`${w}_letter_${dpi}dpi_ms before ${r[`${w}_before`].toFixed(1)} canvas-pixels-only ${r.read.toFixed(1)} ratio ${(r[`${w}_before`] / r.read).toFixed(2)}`);
    }
  }
} finally {
  await browser.close();
  if (tmp) rmSync(tmp, { recursive: true, force: true });
}
