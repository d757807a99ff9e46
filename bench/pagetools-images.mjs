// Images to PDF of 50 photos of 12 MP in headless Chromium: the tool as the
// panel calls it, beside a bare script making the same browser and pdf-lib
// calls in the same page, and img2pdf (which copies JPEG bytes without
// decoding, so its ratio shows the price of re-encoding). Also the renderer's
// peak memory during the tool's run.
//   node bench/pagetools-images.mjs [count]
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync, symlinkSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { start, stop, open, rendererRss } from '../tests/fixtures/pagetools/serve.mjs';

const COUNT = Number(process.argv[2]) || 50;
const PHOTO = join(tmpdir(), 'pagetools-bench-photo-4000x3000.jpg');
if (!existsSync(PHOTO)) {
  execFileSync('convert', ['-size', '4000x3000', '-seed', '7', 'plasma:fractal', '-blur', '0x1', '-quality', '90', PHOTO]);
}
const photo = readFileSync(PHOTO);
const MB = 1048576;

// Keeps the File objects the chooser hands the page, before the panel empties it.
function keepFiles() {
  document.addEventListener('change', (e) => {
    if (e.target.type === 'file') window.__files = [...e.target.files];
  }, true);
}

async function ours(page) {
  return page.evaluate(async () => {
    const t0 = performance.now();
    const [res] = await window.Tinkwell.TOOLS['images-to-pdf'].run(window.__files, { page: 'a4', margin: 10 }, () => {});
    return { ms: performance.now() - t0, size: res.blob.size };
  });
}

// The same calls with nothing of ours around them.
async function bare(page) {
  return page.evaluate(async () => {
    const t0 = performance.now();
    const { PDFDocument } = window.PDFLib;
    const doc = await PDFDocument.create();
    for (const file of window.__files) {
      const bmp = await createImageBitmap(file, { imageOrientation: 'from-image' });
      const canvas = document.createElement('canvas');
      canvas.width = bmp.width;
      canvas.height = bmp.height;
      const ctx = canvas.getContext('2d');
      ctx.fillStyle = '#ffffff';
      ctx.fillRect(0, 0, canvas.width, canvas.height);
      ctx.imageSmoothingEnabled = true;
      ctx.imageSmoothingQuality = 'high';
      ctx.drawImage(bmp, 0, 0, canvas.width, canvas.height);
      bmp.close();
      const blob = await new Promise((r) => canvas.toBlob(r, 'image/jpeg', 0.92));
      canvas.width = canvas.height = 0;
      const image = await doc.embedJpg(new Uint8Array(await blob.arrayBuffer()));
      await image.embed();
      const [pw, ph] = image.width > image.height ? [841.89, 595.28] : [595.28, 841.89];
      const m = (10 * 72) / 25.4;
      const k = Math.min((pw - 2 * m) / image.width, (ph - 2 * m) / image.height);
      doc.addPage([pw, ph]).drawImage(image, { x: (pw - k * image.width) / 2, y: (ph - k * image.height) / 2, width: k * image.width, height: k * image.height });
      await new Promise((r) => setTimeout(r, 0));
    }
    const bytes = await doc.save({ objectsPerTick: 5000 });
    return { ms: performance.now() - t0, size: bytes.length };
  });
}

await start();
const tmp = mkdtempSync(join(tmpdir(), 'pagetools-bench-'));
try {
  const p = await open('/#images-to-pdf', keepFiles);
  // The chooser takes large inputs by path: one copy of the photo per name.
  const files = Array.from({ length: COUNT }, (_, i) => {
    const file = join(tmp, `p${String(i + 1).padStart(2, '0')}.jpg`);
    symlinkSync(PHOTO, file);
    return file;
  });
  await p.page.setInputFiles('.ws-panel input[type=file]', files);
  await p.page.waitForFunction((n) => window.__files?.length === n, COUNT);

  // Ours, bare, bare, ours: neither side always runs on the other's leftovers.
  await p.page.evaluate(() => new Promise((r) => setTimeout(r, 500)));
  const base = rendererRss();
  let high = base;
  const timer = setInterval(() => { high = Math.max(high, rendererRss()); }, 100);
  const a = [await ours(p.page)];
  clearInterval(timer);
  const peak = high - base;
  const b = [await bare(p.page), await bare(p.page)];
  a.push(await ours(p.page));
  await p.close();

  const args = ['--pagesize', 'A4^T', '--border', '10mm', '-o', join(tmp, 'out.pdf'), ...Array(COUNT).fill(PHOTO)];
  const t0 = performance.now();
  execFileSync('img2pdf', args);
  const img2pdf = performance.now() - t0;

  const best = (xs) => Math.min(...xs.map((x) => x.ms));
  const [x, y] = [best(a), best(b)];
  console.log(`# ${COUNT} photos of 4000 x 3000 (${(photo.length / MB).toFixed(1)} MB each), A4 with a 10 mm margin, best of 2 (ms), Chromium`);
  console.log(`images_to_pdf_${COUNT}x12mp ours ${x.toFixed(0)} bare-pdf-lib ${y.toFixed(0)} ratio ${(x / y).toFixed(2)} (target <= 1.10)`);
  console.log(`images_to_pdf_${COUNT}x12mp ours ${x.toFixed(0)} img2pdf ${img2pdf.toFixed(0)} ratio ${(x / img2pdf).toFixed(2)} (report; img2pdf does not re-encode)`);
  const doc = a[0].size;
  const one = 4000 * 3000 * 4;
  console.log(`images_to_pdf_peak_memory renderer +${(peak / MB).toFixed(0)} MB over idle; one decoded image ${(one / MB).toFixed(0)} MB + document ${(doc / MB).toFixed(0)} MB = ${((one + doc) / MB).toFixed(0)} MB (img2pdf output ${(statSync(join(tmp, 'out.pdf')).size / MB).toFixed(0)} MB)`);
} finally {
  await stop();
  rmSync(tmp, { recursive: true, force: true });
}
