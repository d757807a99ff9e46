#!/usr/bin/env node
// The first analysis layer (text items to segments, drawing, ruled and
// unruled tables, figures) against pdf.js's own getTextContent plus
// getOperatorList on the same pages. Workloads are built here with pdf-lib:
// a 100-page text document, a page of 20,000 text items (and one of 5,000,
// for linearity) and a page of 200,000 line pieces.
//
//   node bench/analyse-layer.mjs

import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { performance } from 'node:perf_hooks';
import { PDFDocument, StandardFonts, pushGraphicsState, popGraphicsState, moveTo, lineTo, stroke, setLineWidth } from 'pdf-lib';
import * as pdfjs from 'pdfjs-dist/legacy/build/pdf.mjs';
import { readPageText } from '../web/src/convert/text.js';
import { segmentsOf, bodyGuess } from '../web/src/convert/segments.js';
import { graphics, figures } from '../web/src/convert/graphics.js';
import { ruledTables, detectTables } from '../web/src/convert/tables.js';

// Rerun with the collector at hand, so each timing starts from a settled heap
// rather than paying for the garbage that building the workloads left.
if (typeof globalThis.gc !== 'function') {
  const r = spawnSync(process.execPath, ['--expose-gc', fileURLToPath(import.meta.url)], { stdio: 'inherit' });
  process.exit(r.status ?? 1);
}
const settle = () => { globalThis.gc(); globalThis.gc(); };

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const FONTS = path.join(ROOT, 'node_modules/pdfjs-dist/standard_fonts/');
const WORDS = 'the river flows past an old mill where farmers brought grain every autumn and the miller kept records'.split(' ');

async function textDoc(pages) {
  const doc = await PDFDocument.create();
  const font = await doc.embedFont(StandardFonts.Helvetica);
  const bold = await doc.embedFont(StandardFonts.HelveticaBold);
  for (let p = 0; p < pages; p++) {
    const page = doc.addPage([612, 792]);
    page.drawText(`Chapter ${p + 1}`, { x: 72, y: 740, size: 18, font: bold });
    for (let l = 0; l < 48; l++) {
      // two columns, one text object per word, as many generators write them
      for (const col of [0, 1]) {
        let x = 72 + col * 246;
        for (let w = 0; w < 6; w++) {
          const word = WORDS[(p * 7 + l * 3 + w + col) % WORDS.length];
          page.drawText(word, { x, y: 710 - l * 13, size: 10, font });
          x += font.widthOfTextAtSize(word + ' ', 10);
        }
      }
    }
  }
  return doc.save();
}

async function itemsPage(n) {
  const doc = await PDFDocument.create();
  const font = await doc.embedFont(StandardFonts.Helvetica);
  const cols = 100;
  const rows = Math.ceil(n / cols);
  const page = doc.addPage([cols * 14 + 40, rows * 7 + 40]);
  for (let k = 0; k < n; k++) {
    const r = Math.floor(k / cols), c = k % cols;
    page.drawText(String((k * 37) % 1000), { x: 20 + c * 14, y: 20 + r * 7, size: 4, font });
  }
  return doc.save();
}

async function linesPage(pieces) {
  const doc = await PDFDocument.create();
  const side = Math.ceil(Math.sqrt(pieces / 2));
  const step = 4;
  const page = doc.addPage([side * step + 40, side * step + 40]);
  const ops = [pushGraphicsState(), setLineWidth(0.2)];
  for (let a = 0; a <= side; a++) {
    for (let b = 0; b < side && ops.length < pieces * 3; b++) {
      // every cell edge drawn as its own stroked line
      ops.push(moveTo(20 + b * step, 20 + a * step), lineTo(20 + (b + 1) * step, 20 + a * step), stroke());
      ops.push(moveTo(20 + a * step, 20 + b * step), lineTo(20 + a * step, 20 + (b + 1) * step), stroke());
    }
  }
  ops.push(popGraphicsState());
  for (let k = 0; k < ops.length; k += 10000) page.pushOperators(...ops.slice(k, k + 10000));
  return doc.save();
}

/** The layer as the page driver runs it, on one page's pdf.js outputs. */
function layer(out) {
  const { items, sideways } = readPageText(out.content, out.vp, out.objs);
  const g = graphics(pdfjs, out.ops, out.vp);
  const ruled = ruledTables(g.hLines, g.vLines, items, g.paths);
  const segs = segmentsOf(ruled.length ? items.filter((i) => !i.inTable) : items, 0.8);
  const tables = [...ruled, ...detectTables(segs)];
  figures(g.paths, segs, out.vp, bodyGuess(segs), sideways, tables);
  return { items: items.length, rules: g.hLines.length + g.vLines.length };
}

async function measure(bytes) {
  const doc = await pdfjs.getDocument({ data: bytes, isEvalSupported: false, standardFontDataUrl: FONTS }).promise;
  const outs = [];
  let peer = 0;
  settle();
  for (let n = 1; n <= doc.numPages; n++) {
    const page = await doc.getPage(n);
    const vp = page.getViewport({ scale: 1 });
    const t0 = performance.now();
    const ops = await page.getOperatorList();
    const content = await page.getTextContent();
    peer += performance.now() - t0;
    outs.push({ vp, ops, content, objs: page.commonObjs });
  }
  let stats = null;
  for (const o of outs) stats = layer(o); // warm up
  const runs = [];
  for (let k = 0; k < 5; k++) {
    settle();
    const t0 = performance.now();
    for (const o of outs) stats = layer(o);
    runs.push(performance.now() - t0);
  }
  runs.sort((a, b) => a - b);
  await doc.destroy();
  return { ours: runs[2], peer, pages: outs.length, stats };
}

const line = (job, ours, peer, target) =>
  console.log(`${job} ours ${ours.toFixed(2)} ms peer ${peer.toFixed(2)} ms ratio ${(ours / peer).toFixed(3)} (target <= ${target})`);

// build every workload first, then measure
const work = {
  text: await textDoc(100),
  small: await itemsPage(5000),
  big: await itemsPage(20000),
  grid: await linesPage(200000),
};
const text = await measure(work.text);
line('layer-text-100-pages', text.ours / text.pages, text.peer / text.pages, '0.50, per page');
const small = await measure(work.small);
const big = await measure(work.big);
line('layer-items-20000', big.ours, big.peer, '0.50');
const perSmall = small.ours / small.stats.items, perBig = big.ours / big.stats.items;
console.log(`layer-items-linear ours ${(perBig * 1000).toFixed(3)} us/item at ${big.stats.items} peer ${(perSmall * 1000).toFixed(3)} us/item at ${small.stats.items} ratio ${(perBig / perSmall).toFixed(2)} (target <= 1.5, linear)`);
const grid = await measure(work.grid);
line('layer-lines-200000', grid.ours, grid.peer, '0.50');
console.log(`layer-lines-200000 rules found ${grid.stats.rules}`);
