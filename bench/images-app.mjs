// PDF to image in the application itself (WebKitGTK under Xvfb): pages per second of toImages
// (JPEG) at 150 and 300 dpi on a 50-page document, against pdftoppm writing JPEG and raw PPM at
// the same resolutions in the same run.
//   node bench/images-app.mjs   (needs the test build: scripts/build --test)
import { execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startDisplay, WebDriver } from '../tests/app/harness.mjs';
import { benchPdf } from '../tests/fixtures/images/sample.mjs';

const PAGES = Number(process.env.BENCH_PAGES || 50);
const RUNS = Number(process.env.BENCH_RUNS || 3);
const dir = mkdtempSync(join(tmpdir(), 'images-app-bench-'));
const pdfPath = join(dir, 'doc.pdf');
const bytes = Buffer.from(await benchPdf(PAGES));
writeFileSync(pdfPath, bytes);

function timeCmd(cmd, args) {
  const t0 = process.hrtime.bigint();
  execFileSync(cmd, args);
  return Number(process.hrtime.bigint() - t0) / 1e6;
}

const display = await startDisplay();
const wd = await WebDriver.start(display);
try {
  await wd.waitFor("return document.readyState === 'complete' && !!window.TinkwellConvert");
  await wd.cmd('POST', wd.s('/execute/sync'), {
    args: [bytes.toString('base64')],
    script: "window.benchFile = new File([Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0))], 'doc.pdf', { type: 'application/pdf' }); return 1;",
  });
  // One conversion, timed in the page; a long one outlasts WebDriver's wait, so it is polled.
  const ours = async (dpi) => {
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
  };
  await ours(72); // loads pdf.js, its worker and the fonts once

  for (const dpi of [150, 300]) {
    const out = join(dir, `out${dpi}`);
    const mine = [], ppm = [], jpeg = [];
    for (let i = 0; i < RUNS; i++) {
      mine.push(await ours(dpi));
      ppm.push(timeCmd('pdftoppm', ['-r', String(dpi), pdfPath, out]));
      jpeg.push(timeCmd('pdftoppm', ['-jpeg', '-jpegopt', 'quality=92', '-r', String(dpi), pdfPath, out]));
    }
    // Best of the runs: the machine's other load only ever adds time.
    const [m, p, j] = [Math.min(...mine), Math.min(...ppm), Math.min(...jpeg)];
    const pps = (ms) => ((PAGES * 1000) / ms).toFixed(1);
    console.log(`app_pdf_to_jpg_${dpi}dpi_pages_per_s ours ${pps(m)} pdftoppm-jpeg ${pps(j)} ratio ${(m / j).toFixed(2)} (target <= 3.00, time over pdftoppm's; WebKitGTK)`);
    console.log(`app_pdf_to_jpg_${dpi}dpi_pages_per_s ours ${pps(m)} pdftoppm-ppm ${pps(p)} ratio ${(m / p).toFixed(2)} (raw PPM, no encoding: for reference)`);
  }
} finally {
  await wd.quit();
  await display.stop();
  rmSync(dir, { recursive: true, force: true });
}
