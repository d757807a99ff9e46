// Page numbers and watermark on a 1,000-page PDF: the tools as the page runs
// them, beside a bare pdf-lib script making the same calls.
//   node bench/pagetools-stamp.mjs [pages]
import * as PDFLib from 'pdf-lib';
import { LOAD_OPTIONS, SAVE_OPTIONS } from '../web/src/tools/pdf.js';
import numbers from '../web/src/tools/tool-pdf-page-numbers.js';
import watermark from '../web/src/tools/tool-watermark-pdf.js';

globalThis.PDFLib = PDFLib;
const { PDFDocument, StandardFonts, rgb, degrees } = PDFLib;
const PAGES = Number(process.argv[2]) || 1000;
const RUNS = 9;

async function source(n) {
  const doc = await PDFDocument.create();
  const font = await doc.embedFont(StandardFonts.TimesRoman);
  for (let i = 0; i < n; i++) {
    const page = doc.addPage([612, 792]);
    for (let l = 0; l < 20; l++) page.drawText(`Line ${l} of page ${i + 1}: some body text for the benchmark.`, { x: 60, y: 720 - l * 30, size: 12, font });
  }
  return doc.save();
}

// The bare scripts: the same engine calls, nothing of ours around them.
async function bareNumbers(bytes) {
  const doc = await PDFDocument.load(bytes, LOAD_OPTIONS);
  const font = await doc.embedFont(StandardFonts.Helvetica);
  const pages = doc.getPages();
  const color = rgb(0.2, 0.2, 0.2);
  pages.forEach((page, i) => {
    const text = `Page ${i + 1} of ${pages.length}`;
    const box = page.getMediaBox();
    const w = font.widthOfTextAtSize(text, 11);
    page.drawText(text, { x: box.x + (box.width - w) / 2, y: box.y + 28, size: 11, font, color });
  });
  return doc.save(SAVE_OPTIONS);
}

async function bareWatermark(bytes) {
  const doc = await PDFDocument.load(bytes, LOAD_OPTIONS);
  const font = await doc.embedFont(StandardFonts.HelveticaBold);
  const w = font.widthOfTextAtSize('CONFIDENTIAL', 54);
  const a = Math.PI / 4;
  for (const page of doc.getPages()) {
    const box = page.getMediaBox();
    const x = box.x + box.width / 2 - (w / 2) * Math.cos(a) + 18.9 * Math.sin(a);
    const y = box.y + box.height / 2 - (w / 2) * Math.sin(a) - 18.9 * Math.cos(a);
    page.drawText('CONFIDENTIAL', { x, y, size: 54, font, color: rgb(0.45, 0.45, 0.45), opacity: 0.2, rotate: degrees(45) });
  }
  return doc.save(SAVE_OPTIONS);
}

async function time(fn) {
  const t0 = performance.now();
  await fn();
  return performance.now() - t0;
}
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const bytes = await source(PAGES);
const file = new File([bytes], 'big.pdf', { type: 'application/pdf' });
const jobs = [
  ['page_numbers', () => numbers.each(file, { format: 'of', pos: 'bc', size: 11, start: 1, skip: false }).then(([r]) => r.blob.arrayBuffer()), () => bareNumbers(bytes)],
  ['watermark', () => watermark.each(file, { text: 'CONFIDENTIAL', size: 54, opacity: 20, angle: '45', color: 'gray' }).then(([r]) => r.blob.arrayBuffer()), () => bareWatermark(bytes)],
];
console.log(`# ${PAGES} pages, ${(bytes.length / 1048576).toFixed(1)} MB, median of ${RUNS} runs (ms), Node`);
for (const [job, ours, peer] of jobs) {
  await ours();
  await peer();
  const a = [];
  const b = [];
  for (let i = 0; i < RUNS; i++) {
    a.push(await time(ours));
    b.push(await time(peer));
  }
  const [x, y] = [median(a), median(b)];
  console.log(`${job}_${PAGES}p ours ${x.toFixed(0)} pdf-lib ${y.toFixed(0)} ratio ${(x / y).toFixed(2)} (target <= 1.10)`);
}
