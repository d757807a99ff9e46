// The ODT, RTF, HTML, Markdown and plain-text writers on a large hand-built
// document model, beside the floor of the analysis that would have made it:
// pdf.js's own text and operator-list extraction of a PDF with the same text.
// The conversion benchmark with the real analysis replaces that floor later.
//   node bench/writer-formats.mjs [pages]
import { readFileSync } from 'node:fs';
import { PDFDocument, StandardFonts } from 'pdf-lib';
import * as pdfjs from 'pdfjs-dist/legacy/build/pdf.mjs';
import { makeZip } from '../web/src/tools/zip.js';
import { makeDoc, makePage } from '../web/src/convert/model.js';
import { odt } from '../web/src/convert/writer-odt.js';
import { rtf } from '../web/src/convert/writer-rtf.js';
import { html } from '../web/src/convert/writer-html.js';
import { markdown, plain } from '../web/src/convert/writer-md.js';

globalThis.Tinkwell = { makeZip };
const PAGES = Number(process.argv[2]) || 200;
const RUNS = 5;
const PNG = readFileSync(new URL('../tests/fixtures/writers/html/pic.png', import.meta.url));

const WORDS = 'the quarterly figures show steady growth across all regions while costs stayed flat and margins improved'.split(' ');
const sentence = (k, n) => Array.from({ length: n }, (_, j) => WORDS[(k + j * 7) % WORDS.length]).join(' ');
const R = (text, o = {}) => ({ text, b: false, i: false, family: 'Calibri', size: 11, ...o });
const P = (type, runs, o = {}) => ({ type, runs, align: 'left', ...o });

// A report page: heading, paragraphs with emphasis, a list, a table, a box every
// fifth page, a two-column section every seventh and a picture every tenth.
function model(pages) {
  const list = [];
  for (let p = 0; p < pages; p++) {
    const blocks = [P('h2', [R(`Section ${p + 1}: ${sentence(p, 4)}`, { b: true, size: 15 })])];
    for (let k = 0; k < 6; k++) {
      blocks.push(P('p', [R(sentence(p + k, 40) + ' '), R(sentence(k, 5), { b: true }), R(' ' + sentence(p * k, 30) + ' '), R(sentence(k + 3, 6), { i: true, family: 'Georgia' }), R('.')]));
    }
    for (let k = 0; k < 4; k++) blocks.push(P('li', [R(`• ${sentence(p + k, 8)}`)], { ordered: false, list: true }));
    blocks.push({ type: 'table', header: true, x0: 72, x1: 540, cols: [72, 200, 290, 380, 460], align: ['left', 'right', 'right', 'right', 'right'],
      rows: Array.from({ length: 8 }, (_, r) => [[R(r ? sentence(r, 2) : 'Region', { b: !r })], ...[1, 2, 3, 4].map((c) => [R(r ? String((p + 1) * r * c * 17) : 'Q' + c, { b: !r })])]) });
    if (p % 5 === 0) {
      blocks.push(P('p', [R(sentence(p, 12))], { grp: 1, side: 0, sides: 2, fx0: 72, fx1: 300 }), P('p', [R(sentence(p + 1, 12))], { grp: 1, side: 1, sides: 2, fx0: 310, fx1: 540 }));
    }
    if (p % 7 === 0) {
      blocks.push(P('p', [R(sentence(p, 120))], { grp: 2, side: 0, sides: 2, fx0: 72, fx1: 300 }), P('p', [R(sentence(p + 2, 120))], { grp: 2, side: 1, sides: 2, fx0: 310, fx1: 540 }));
    }
    if (p % 10 === 0) blocks.push({ type: 'img', x0: 72, y0: 400, w: 240, h: 120, blob: new Blob([PNG], { type: 'image/png' }), ext: 'png' });
    list.push(makePage({ n: p + 1, width: 612, height: 792 }, { blocks }));
  }
  return makeDoc({ pages: list, breaks: true });
}

// The same text drawn into a PDF, for the floor of the analysis.
async function sourcePdf(doc) {
  const pdf = await PDFDocument.create();
  const font = await pdf.embedFont(StandardFonts.Helvetica);
  for (const page of doc.pages) {
    const out = pdf.addPage([612, 792]);
    let y = 740;
    const line = (s) => { if (y > 40) out.drawText(s.replace(/[^\x20-\x7e]/g, '-').slice(0, 95), { x: 72, y, size: 9, font }); y -= 11; };
    for (const b of page.blocks) {
      if (b.runs) { const t = b.runs.map((r) => r.text).join(''); for (let i = 0; i < t.length; i += 95) line(t.slice(i, i + 95)); }
      else if (b.rows) for (const row of b.rows) line(row.map((c) => c.map((r) => r.text).join('')).join('    '));
    }
  }
  return pdf.save();
}

async function floor(bytes) {
  const task = pdfjs.getDocument({ data: bytes.slice(), isEvalSupported: false, disableFontFace: true, useSystemFonts: false, standardFontDataUrl: STD_FONTS });
  const pdf = await task.promise;
  for (let n = 1; n <= pdf.numPages; n++) {
    const page = await pdf.getPage(n);
    await page.getTextContent();
    await page.getOperatorList();
    page.cleanup();
  }
  await task.destroy();
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
async function time(fn) {
  const ms = [];
  for (let k = 0; k < RUNS; k++) {
    const t0 = performance.now();
    const out = await fn();
    if (out instanceof Blob) await out.arrayBuffer(); // the bytes are made, not just promised
    ms.push(performance.now() - t0);
  }
  return median(ms);
}

const STD_FONTS = new URL('../node_modules/pdfjs-dist/standard_fonts/', import.meta.url).pathname;
pdfjs.GlobalWorkerOptions.workerSrc = new URL('../node_modules/pdfjs-dist/legacy/build/pdf.worker.mjs', import.meta.url).href;
const doc = model(PAGES);
const bytes = await sourcePdf(doc);
const analysis = await time(() => floor(bytes));
const chars = doc.pages.reduce((n, p) => n + p.blocks.reduce((m, b) => m + (b.runs ? b.runs.reduce((a, r) => a + r.text.length, 0) : 0), 0), 0);
console.log(`# ${PAGES} pages, ${(chars / 1e6).toFixed(2)} M characters of text, median of ${RUNS} runs (ms), Node`);
console.log(`# analysis floor (pdf.js text content + operator list of every page) ${analysis.toFixed(0)} ms`);
for (const [name, write] of [['odt', odt], ['rtf', rtf], ['html', html], ['md', markdown], ['txt', plain]]) {
  const ms = await time(() => write(doc, 'bench'));
  console.log(`write_${name}_${PAGES}p ours ${ms.toFixed(0)} analysis-floor ${analysis.toFixed(0)} ratio ${(ms / analysis).toFixed(2)} (target: writer share at most 0.2× of the analysis)`);
}
