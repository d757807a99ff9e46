// PDF to image: pages per second of toImages (JPEG) in headless Chromium and
// in the application itself (WebKitGTK under Xvfb) at 150 and 300 dpi on a
// 50-page document, against pdftoppm writing raw PPM and JPEG at the same
// resolutions in the same run.
//   node bench/images-render.mjs   (needs the test build: scripts/build --test)
import { execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { stageWeb } from '../tools/stage-web.mjs';
import { staticServer } from './lib/static-server.mjs';
import { benchDisplay, benchWebDriver } from './lib/bench-env.mjs';
import { benchPdf } from '../tests/fixtures/images/sample.mjs';

const PAGES = Number(process.env.BENCH_PAGES || 50);
const RUNS = Number(process.env.BENCH_RUNS || 3);

const dir = mkdtempSync(join(tmpdir(), 'images-bench-'));
const web = join(dir, 'web');
await stageWeb({ out: web });
const pdfPath = join(dir, 'doc.pdf');
const pdfBytes = Buffer.from(await benchPdf(PAGES));
writeFileSync(pdfPath, pdfBytes);

const server = await staticServer(web);

// Best of the runs: the machine's other load only ever adds time.
const best = (xs) => Math.min(...xs);
function timeCmd(cmd, args) {
  const t0 = process.hrtime.bigint();
  execFileSync(cmd, args);
  return Number(process.hrtime.bigint() - t0) / 1e6;
}

/** Times `ours(dpi)` beside pdftoppm at each resolution, each in turn, and prints the ratios. */
async function measure(prefix, engine, ours) {
  await ours(72); // loads pdf.js, its worker and the fonts once
  for (const dpi of [150, 300]) {
    const out = join(dir, `out${dpi}`);
    const mine = [], ppm = [], jpeg = [];
    for (let i = 0; i < RUNS; i++) {
      mine.push(await ours(dpi));
      ppm.push(timeCmd('pdftoppm', ['-r', String(dpi), pdfPath, out]));
      jpeg.push(timeCmd('pdftoppm', ['-jpeg', '-jpegopt', 'quality=92', '-r', String(dpi), pdfPath, out]));
    }
    const [m, p, j] = [best(mine), best(ppm), best(jpeg)];
    const pps = (ms) => ((PAGES * 1000) / ms).toFixed(1);
    console.log(`${prefix}pdf_to_jpg_${dpi}dpi_pages_per_s ours ${pps(m)} pdftoppm-jpeg ${pps(j)} ratio ${(m / j).toFixed(2)} (target <= 3.00, time over pdftoppm's; ${engine})`);
    console.log(`${prefix}pdf_to_jpg_${dpi}dpi_pages_per_s ours ${pps(m)} pdftoppm-ppm ${pps(p)} ratio ${(m / p).toFixed(2)} (raw PPM, no encoding: for reference)`);
  }
}

try {
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox'] });
  try {
    const page = await browser.newPage();
    await page.goto(`http://127.0.0.1:${server.address().port}/index.html`);
    await page.waitForFunction(() => window.TinkwellConvert && window.TinkwellConvert.toImages);
    await page.evaluate(({ b64, n }) => {
      const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      window.benchFile = new File([bytes], 'doc.pdf', { type: 'application/pdf' });
      window.benchPages = n;
    }, { b64: pdfBytes.toString('base64'), n: PAGES });
    await measure('', 'Chromium', (dpi) => page.evaluate(async (dpi) => {
      const t0 = performance.now();
      const r = await window.TinkwellConvert.toImages(window.benchFile, { format: 'jpg', dpi, quality: 92, pages: '' }, () => {});
      const ms = performance.now() - t0;
      if (r.length !== window.benchPages) throw new Error(`got ${r.length} images`);
      return ms;
    }, dpi));
  } finally {
    await browser.close();
  }

  const display = await benchDisplay();
  const wd = await benchWebDriver(display);
  try {
    await wd.waitFor("return document.readyState === 'complete' && !!window.TinkwellConvert");
    await wd.execute("window.benchFile = new File([Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0))], 'doc.pdf', { type: 'application/pdf' }); return 1;",
      [pdfBytes.toString('base64')]);
    // A long conversion outlasts WebDriver's wait, so the page keeps the time and is polled.
    await measure('app_', 'WebKitGTK', async (dpi) => {
      await wd.execute(`window.benchMs = null; const t0 = performance.now();
        TinkwellConvert.toImages(window.benchFile, { format: 'jpg', dpi: ${dpi}, quality: 92, pages: '' }, () => {})
          .then((r) => { window.benchMs = r.length === ${PAGES} ? performance.now() - t0 : 'got ' + r.length; }, (e) => { window.benchMs = 'error ' + e.message; });
        return 1;`);
      for (;;) {
        const ms = await wd.execute('return window.benchMs');
        if (typeof ms === 'number') return ms;
        if (ms !== null) throw new Error(ms);
        await new Promise((r) => setTimeout(r, 100));
      }
    });
  } finally {
    await wd.quit();
    await display.stop();
  }
} finally {
  server.close();
  rmSync(dir, { recursive: true, force: true });
}
