// `analyse` on a 100-page text document and a 20-page document with pictures,
// seconds per page and peak memory, beside pdf.js's own text and operator-list
// extraction of the same pages (the floor), `pdftotext -layout` and, for the
// crops, `pdftoppm` at the same resolution. Every job runs in a child process
// of its own, so its peak memory is its own.
//   node bench/analyse-documents.mjs
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, writeFileSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

const self = fileURLToPath(import.meta.url);
const RUNS = Number(process.env.BENCH_RUNS || 5);

async function job(kind, file, pages) {
  const { fixture, stubIo, canvasIo, pdfjsLib } = await import('../tests/page/analyse-node.mjs');
  const { open } = await import('../web/src/convert/pdf.js');
  const { analyseOpened } = await import('../web/src/convert/analyse.js');
  const bytes = readFileSync(file);
  const pdfFile = new File([bytes], 'bench.pdf', { type: 'application/pdf' });
  const io = kind === 'crops' ? await canvasIo() : stubIo();
  if (!io) return { skipped: 'no canvas package' };
  // Pictures are looked for except on the text document; "crops" alone cuts them from real renders.
  const o = { pages: pages ? `1-${pages}` : '', clean: true, imgdpi: 150, images: !/text/.test(kind) };
  const once = async () => {
    if (kind === 'extract' || kind === 'extract-once') {
      const pdf = await pdfjsLib.getDocument({ data: new Uint8Array(bytes), isEvalSupported: false }).promise;
      const n = pages || pdf.numPages;
      for (let k = 1; k <= n; k++) {
        const page = await pdf.getPage(k);
        page.getViewport({ scale: 1 });
        await page.getOperatorList();
        await page.getTextContent();
        page.cleanup();
      }
      await pdf.destroy();
      return n;
    }
    const doc = await analyseOpened(await open(pdfFile), o, null, io);
    return doc.total;
  };
  const timed = async (fn) => {
    const t0 = process.hrtime.bigint();
    const n = await fn();
    return { secs: Number(process.hrtime.bigint() - t0) / 1e9, n };
  };
  if (kind.startsWith('pair')) {
    // Ours and the floor taken turn about in one process: on a busy machine both see the same load.
    const extract = () => job('extract-once', file, pages);
    let ours = Infinity;
    let floor = Infinity;
    let n = 0;
    for (let r = 0; r < 2 * RUNS; r++) {
      const a = await timed(extract);
      const b = await timed(async () => (await analyseOpened(await open(pdfFile), o, null, io)).total);
      floor = Math.min(floor, a.secs);
      ours = Math.min(ours, b.secs);
      n = b.n;
    }
    return { ours: ours / n, floor: floor / n, pages: n };
  }
  if (kind === 'extract-once') {
    o.images = false;
    return once();
  }
  let best = Infinity;
  let n = 0;
  for (let r = 0; r < RUNS; r++) {
    const t = await timed(once);
    best = Math.min(best, t.secs);
    n = t.n;
  }
  return { secsPerPage: best / n, pages: n, peakMb: process.resourceUsage().maxRSS / 1024 };
}

if (process.argv[2] === '--job') {
  const [, , , kind, file, pages] = process.argv;
  // pdf.js warns about fonts it fetches from the page's own folders; the figures are what count here.
  console.warn = () => {};
  console.log(JSON.stringify(await job(kind, file, Number(pages) || 0)));
  process.exit(0);
}

function child(kind, file, pages = 0) {
  const r = spawnSync(process.execPath, [self, '--job', kind, file, String(pages)], { encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`${kind} failed: ${r.stderr}`);
  return JSON.parse(r.stdout.trim().split('\n').pop());
}

function tool(cmd, args, pages) {
  let best = Infinity;
  for (let r = 0; r < RUNS; r++) {
    const t0 = process.hrtime.bigint();
    execFileSync(cmd, args, { stdio: 'ignore' });
    best = Math.min(best, Number(process.hrtime.bigint() - t0) / 1e9);
  }
  return best / pages;
}

// --- Workloads, made with pdf-lib -------------------------------------------

const WORDS = 'tide harbour wind shore current breeze cloud sailor rope anchor lantern gull pebble dune marsh reed heron channel beacon ferry cargo mast keel wave spray salt fog morning evening quiet steady northern'.split(' ');
function lineText(seed, n) {
  let s = seed;
  const out = [];
  for (let k = 0; k < n; k++) {
    s = (s * 1103515245 + 12345) % 2147483648;
    out.push(WORDS[s % WORDS.length]);
  }
  return out.join(' ');
}

async function textDoc(pages) {
  const { PDFDocument, StandardFonts } = await import('pdf-lib');
  const pdf = await PDFDocument.create();
  const font = await pdf.embedFont(StandardFonts.Helvetica);
  const bold = await pdf.embedFont(StandardFonts.HelveticaBold);
  for (let p = 1; p <= pages; p++) {
    const page = pdf.addPage([612, 792]);
    const top = (y) => 792 - y;
    page.drawText('Bench Report, running header', { x: 72, y: top(40), size: 8, font });
    page.drawText(`Section ${p}`, { x: 72, y: top(90), size: 16, font: bold });
    // Odd pages one column, even pages two.
    const cols = p % 2 ? [[72, 540]] : [[72, 296], [316, 540]];
    for (const [x0, x1] of cols) {
      const perLine = Math.floor((x1 - x0) / 5.2 / 6);
      let y = 120;
      for (let l = 0; l < 48; l++) {
        if (l % 8 === 7) { y += 8; continue; } // paragraph gap
        page.drawText(lineText(p * 1000 + x0 + l, perLine), { x: x0 + (l % 8 === 0 ? 18 : 0), y: top(y), size: 10, font });
        y += 12.5;
      }
    }
    page.drawText(`Page ${p} of ${pages}`, { x: 280, y: top(760), size: 8, font });
  }
  return pdf.save();
}

async function pictureDoc(pages) {
  const { PDFDocument, StandardFonts } = await import('pdf-lib');
  const napi = await import('@napi-rs/canvas').catch(() => null);
  let png;
  if (napi) {
    const c = napi.createCanvas(480, 320);
    const ctx = c.getContext('2d');
    const img = ctx.createImageData(480, 320);
    let s = 7;
    for (let k = 0; k < img.data.length; k += 4) {
      s = (s * 1103515245 + 12345) % 2147483648;
      const x = (k / 4) % 480;
      img.data[k] = (x * 255) / 480;
      img.data[k + 1] = s % 256;
      img.data[k + 2] = 128;
      img.data[k + 3] = 255;
    }
    ctx.putImageData(img, 0, 0);
    png = await c.encode('png');
  } else {
    const dir = mkdtempSync(join(tmpdir(), 'bench-pic-'));
    execFileSync('/usr/bin/convert', ['-size', '480x320', 'plasma:', join(dir, 'p.png')]);
    png = readFileSync(join(dir, 'p.png'));
    rmSync(dir, { recursive: true });
  }
  const pdf = await PDFDocument.create();
  const font = await pdf.embedFont(StandardFonts.Helvetica);
  const image = await pdf.embedPng(png);
  for (let p = 1; p <= pages; p++) {
    const page = pdf.addPage([612, 792]);
    page.drawImage(image, { x: 72, y: 792 - 300, width: 240, height: 160 });
    page.drawImage(image, { x: 320, y: 792 - 700, width: 220, height: 150 });
    for (let l = 0; l < 20; l++) page.drawText(lineText(p * 50 + l, 7), { x: 320, y: 792 - (150 + l * 12.5), size: 10, font });
    for (let l = 0; l < 20; l++) page.drawText(lineText(p * 70 + l, 7), { x: 72, y: 792 - (560 + l * 12.5), size: 10, font });
  }
  return pdf.save();
}

// --- The run ---------------------------------------------------------------

if (process.argv[2] === '--make') {
  // Writes the two workloads into a folder, for profiling them by hand.
  writeFileSync(join(process.argv[3], 'text100.pdf'), await textDoc(100));
  writeFileSync(join(process.argv[3], 'pics20.pdf'), await pictureDoc(20));
  process.exit(0);
}

const dir = mkdtempSync(join(tmpdir(), 'bench-analyse-documents-'));
try {
  const text = join(dir, 'text100.pdf');
  const pics = join(dir, 'pics20.pdf');
  writeFileSync(text, await textDoc(100));
  writeFileSync(pics, await pictureDoc(20));
  const fmt = (v) => (v >= 1 ? v.toFixed(1) : v.toFixed(4));
  const line = (name, ours, peerName, peer, target) =>
    console.log(`${name} ours ${fmt(ours)} ${peerName} ${fmt(peer)} ratio ${(ours / peer).toFixed(2)} (${target})`);

  const ours = child('text', text);
  const floor = child('extract', text);
  const ours10 = child('text', text, 10);
  const pair = child('pair-text', text);
  line('analyse_100p_text_s_per_page', pair.ours, 'pdfjs-extract', pair.floor, 'target <= 1.50');
  line('analyse_100p_text_s_per_page', pair.ours, 'pdftotext-layout', tool('pdftotext', ['-layout', text, join(dir, 'out.txt')], 100), 'report');
  line('analyse_100p_text_peak_mb', ours.peakMb, 'pdfjs-extract', floor.peakMb, 'report');
  line('analyse_peak_mb_100p_vs_10p', ours.peakMb, 'ours-10p', ours10.peakMb, 'report: memory follows the largest page, near 1');

  const picsOurs = child('pictures', pics);
  const picsFloor = child('extract', pics);
  const picsPair = child('pair-pictures', pics);
  line('analyse_20p_pictures_no_crops_s_per_page', picsPair.ours, 'pdfjs-extract', picsPair.floor, 'target <= 1.50');
  line('analyse_20p_pictures_no_crops_s_per_page', picsPair.ours, 'pdftotext-layout', tool('pdftotext', ['-layout', pics, join(dir, 'out2.txt')], 20), 'report');
  line('analyse_20p_pictures_no_crops_peak_mb', picsOurs.peakMb, 'pdfjs-extract', picsFloor.peakMb, 'report');
  const crops = child('crops', pics);
  if (crops.skipped) console.log(`analyse_20p_pictures_crops skipped: ${crops.skipped}`);
  else {
    line('analyse_20p_pictures_crops_150dpi_s_per_page', crops.secsPerPage, 'pdftoppm-150dpi-png', tool('pdftoppm', ['-r', '150', '-png', pics, join(dir, 'r')], 20), 'report; Node canvas, not the web view');
    line('analyse_20p_pictures_crops_peak_mb', crops.peakMb, 'pdfjs-extract', picsFloor.peakMb, 'report');
  }
} finally {
  rmSync(dir, { recursive: true, force: true });
}
