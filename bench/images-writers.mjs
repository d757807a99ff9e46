// The BMP and TIFF writers in headless Chromium: each writer's whole cost
// (reading the canvas pixels, packing, making the Blob) against reading the
// canvas pixels alone, and against reading them and making a Blob of a TIFF's
// size from them (what any writer that hands out a Blob pays at the least),
// for US Letter pages at 150, 300 and 600 dpi.
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

const ROOT = join(import.meta.dirname, '..');
const RUNS = Number(process.env.BENCH_RUNS || 5);
const esbuild = createRequire(join(ROOT, 'package.json'))('esbuild');
const bundle = await esbuild.build({
  stdin: {
    contents: "export { bmp, rgbRows } from './bmp.js'; export { tiff } from './tiff.js';",
    resolveDir: join(ROOT, 'web/src/convert'),
  },
  bundle: true, write: false, format: 'iife', globalName: 'W', target: 'es2022',
});

const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox', '--disable-gpu'] });
try {
  const page = await browser.newPage();
  await page.setContent('<!doctype html><title>writers</title>');
  await page.addScriptTag({ content: bundle.outputFiles[0].text });
  for (const dpi of [150, 300, 600]) {
    const r = await page.evaluate(({ dpi, runs }) => {
      // A fresh canvas each time, drawn as a page would be, so no run reads
      // pixels that an earlier one has already brought in.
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
        return c;
      };
      const time = (op) => {
        const xs = [];
        for (let i = 0; i < runs; i++) {
          const c = fresh();
          c.getContext('2d').getImageData(0, 0, 1, 1); // the drawing is done before the clock starts
          const t0 = performance.now();
          const out = op(c);
          xs.push(performance.now() - t0);
          if (!out) throw new Error('no output');
          c.width = c.height = 0;
        }
        // Best of the runs: the machine's other load only ever adds time.
        return Math.min(...xs);
      };
      return {
        read: time((c) => W.rgbRows(c)),
        readBlob: time((c) => new Blob([W.rgbRows(c).subarray(0, c.width * c.height * 3 + 180)])),
        bmp: time((c) => W.bmp(c, dpi)),
        tiff: time((c) => W.tiff(c, dpi)),
      };
    }, { dpi, runs: RUNS });
    for (const w of ['bmp', 'tiff']) {
      console.log(`${w}_letter_${dpi}dpi_ms ours ${r[w].toFixed(1)} canvas-pixels-only ${r.read.toFixed(1)} ratio ${(r[w] / r.read).toFixed(2)} (target <= 1.50)`);
      console.log(`${w}_letter_${dpi}dpi_ms ours ${r[w].toFixed(1)} canvas-pixels-and-blob ${r.readBlob.toFixed(1)} ratio ${(r[w] / r.readBlob).toFixed(2)}`);
    }
  }
} finally {
  await browser.close();
}
