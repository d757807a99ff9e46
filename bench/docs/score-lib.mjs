// What the table score and the document scores share: loading a checkout's converter,
// words as a reader compares them, and comparing the tables found with a source's cells.
import * as pdfjsLib from 'pdfjs-dist/legacy/build/pdf.mjs';
import { createRequire } from 'node:module';
import { resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

const require = createRequire(import.meta.url);

/**
 * The converter of the checkout at `root` (this one by default): its analysis, set up
 * as the page sets it up, and its plain-text writer. pdf.js is this checkout's, so a
 * checkout without node_modules can be measured too.
 */
export async function loadConverter(root = new URL('../..', import.meta.url).pathname) {
  const at = (p) => pathToFileURL(resolve(root, p)).href;
  const pdf = await import(at('web/src/convert/pdf.js'));
  const { analyseOpened } = await import(at('web/src/convert/analyse.js'));
  const { plain } = await import(at('web/src/convert/writer-md.js'));
  const { parseRanges } = await import(at('web/src/tools/helpers.js'));
  pdfjsLib.GlobalWorkerOptions.workerSrc = require.resolve('pdfjs-dist/legacy/build/pdf.worker.mjs');
  // the page serves pdf.js's character maps and standard fonts from its own folder, which
  // Node cannot reach: without them the text of CJK fonts is lost
  const data = (folder) => resolve(require.resolve('pdfjs-dist/package.json'), '..', folder) + '/';
  pdf.usePdfjs({ ...pdfjsLib, getDocument: (src) => pdfjsLib.getDocument({ ...src, cMapUrl: data('cmaps'), standardFontDataUrl: data('standard_fonts') }) });
  globalThis.window = globalThis.window || {};
  globalThis.window.Tinkwell = { ...(globalThis.window.Tinkwell || {}), parseRanges };
  // pdf.js says so when a standard font's data is out of its reach; the text is read all the same
  if (!console.log.quiet) {
    const say = console.log;
    console.log = Object.assign((...a) => { if (!/^Warning: /.test(String(a[0]))) say(...a); }, { quiet: true });
  }
  /** The Doc the app makes of a PDF's bytes (PDF to Word, pictures kept, cleaning on). */
  async function convert(bytes, name) {
    const opened = await pdf.open(new File([bytes], name, { type: 'application/pdf' }));
    return analyseOpened(opened, { images: true, clean: true, imgdpi: 150, pages: '' }, null, stubIo());
  }
  /** The Doc's plain text as the .txt writer gives it. */
  const text = async (doc) => plain(doc).text();
  return { convert, text };
}

/** Rendering without pixels: the analysis's crops cost nothing and hold their size only. */
export function stubIo() {
  return {
    async render(page, scale) {
      const vp = page.getViewport({ scale });
      return { canvas: { width: Math.floor(vp.width), height: Math.floor(vp.height) }, scale: vp.scale };
    },
    crop: (canvas, sx, sy, width, height) => ({ width, height, sx, sy, from: canvas }),
    toBlob: async (c, type) => new Blob([`${c.width}x${c.height}`], { type }),
    tick: () => new Promise((r) => setImmediate(r)),
  };
}

// Words as a reader compares them: compatibility forms folded (ligatures, full-width), the
// hyphens as one, case ignored, punctuation at either end dropped; dashes and the signs of
// a formula part words, as a formula may be set with or without spaces.
export function words(text) {
  return text.normalize('NFKC').replace(/[\u00ad]/g, '').replace(/[\u2010-\u2012]/g, '-').toLowerCase()
    .split(/[\s\u2013\u2014\u2212=+×÷<>]+/).map((w) => w.replace(/^[^\p{L}\p{N}]+|[^\p{L}\p{N}]+$/gu, '')).filter(Boolean);
}

/** How many of `src`'s words `out` holds (as a multiset), and those it lacks. */
export function kept(src, out) {
  const have = new Map();
  for (const w of out) have.set(w, (have.get(w) || 0) + 1);
  let n = 0;
  const lost = [];
  for (const w of src) {
    const c = have.get(w) || 0;
    if (c > 0) { n++; have.set(w, c - 1); } else lost.push(w);
  }
  return { n, lost };
}

/** The length of the longest common subsequence of two word lists. */
export function lcs(a, b) {
  let prev = new Int32Array(b.length + 1), cur = new Int32Array(b.length + 1);
  for (let i = 1; i <= a.length; i++) {
    const w = a[i - 1];
    for (let j = 1; j <= b.length; j++) cur[j] = w === b[j - 1] ? prev[j - 1] + 1 : Math.max(prev[j], cur[j - 1]);
    [prev, cur] = [cur, prev];
  }
  return prev[b.length];
}

export const norm = (s) => String(s).replace(/\s+/g, ' ').trim();

/** The Doc's tables as rows of cell texts. */
export const foundTables = (doc) => doc.pages.flatMap((p) => p.blocks).filter((b) => b.type === 'table')
  .map((t) => t.rows.map((row) => row.map((c) => norm(c.map((r) => r.text).join('')))));

// A source cell: text, its lines, an underlined text, or {text, span} over `span` columns.
const textOf = (c) => (typeof c === 'string' ? c : Array.isArray(c) ? c.join(' ') : c.text);
const spanOf = (c) => (c && typeof c === 'object' && !Array.isArray(c) && c.span) || 1;

/** A source table as a grid of cells {text, from, to} (columns from..to inclusive). */
export function sourceGrid(rows) {
  return rows.map((row) => {
    let k = 0;
    return row.map((c) => {
      const cell = { text: norm(textOf(c)), from: k, to: k + spanOf(c) - 1 };
      k += spanOf(c);
      return cell;
    });
  });
}

/**
 * How a found table (rows of cell texts) scores against a source grid placed at
 * row offset dr and column offset dc: cells right, and found cells outside the
 * source's that hold text.
 */
function scoreAt(found, grid, dr, dc) {
  let right = 0;
  const wrong = [];
  const used = new Set();
  grid.forEach((row, r) => {
    for (const cell of row) {
      if (!cell.text) continue;
      const fr = found[r + dr];
      let ok = false;
      if (fr) {
        // a cell over several columns is right in any one of them, the others empty
        const at = [];
        for (let k = cell.from; k <= cell.to; k++) if (fr[k + dc] !== undefined && fr[k + dc] !== '') at.push(k + dc);
        ok = at.length === 1 && fr[at[0]] === cell.text;
        for (let k = cell.from; k <= cell.to; k++) used.add(`${r + dr},${k + dc}`);
      }
      if (ok) right++;
      else wrong.push({ r, k: cell.from, want: cell.text, got: fr ? cell.from + dc < fr.length ? fr[cell.from + dc] : '(none)' : '(no row)' });
    }
    for (let k = row.length ? row[row.length - 1].to + 1 : 0; k < (found[r + dr] || []).length; k++) used.add(`${r + dr},${k}`);
  });
  const extra = [];
  found.forEach((row, r) => row.forEach((t, k) => {
    if (t && !used.has(`${r},${k}`)) extra.push({ r, k, got: t });
  }));
  // a cell of the source found empty in a used place is wrong already; a found cell holding text
  // the source leaves empty is a cell found besides
  grid.forEach((row, r) => row.forEach((cell) => {
    if (cell.text) return;
    const t = (found[r + dr] || [])[cell.from + dc];
    if (t) extra.push({ r: r + dr, k: cell.from + dc, got: t });
  }));
  return { right, wrong, extra };
}

/** The best placing of a found table over a source table, within two rows and one column. */
function best(found, grid) {
  let top = null;
  for (let dr = -2; dr <= 2; dr++) {
    for (let dc = -1; dc <= 1; dc++) {
      const s = scoreAt(found, grid, dr, dc);
      const v = s.right - s.extra.length;
      if (!top || v > top.v) top = { ...s, v };
    }
  }
  return top;
}

const cellsOf = (grid) => grid.reduce((n, row) => n + row.filter((c) => c.text).length, 0);
const foundCells = (t) => t.reduce((n, row) => n + row.filter((c) => c).length, 0);

/**
 * The found tables against the source tables: each source table takes the found table
 * that scores best for it; what is left over is found besides (a false table).
 * right: cells in their row and column; asked: the source's cells; besides: found cells
 * no source cell asked for; present/found/matched: tables; notes: what is wrong.
 */
export function scoreTables(found, sources) {
  const grids = sources.map(sourceGrid);
  const left = found.slice();
  let right = 0, asked = 0, besides = 0, matched = 0;
  const notes = [];
  for (const g of grids) {
    asked += cellsOf(g);
    let pick = -1, top = null;
    left.forEach((f, k) => {
      const s = best(f, g);
      if (!top || s.v > top.v) { top = s; pick = k; }
    });
    if (pick < 0 || top.right === 0) { notes.push(`a table not found: ${JSON.stringify(g[0].map((c) => c.text))}`); continue; }
    left.splice(pick, 1);
    matched++;
    right += top.right;
    besides += top.extra.length;
    for (const w of top.wrong) notes.push(`row ${w.r + 1} col ${w.k + 1}: want ${JSON.stringify(w.want)}, got ${JSON.stringify(w.got)}`);
    for (const e of top.extra) notes.push(`found besides at row ${e.r + 1} col ${e.k + 1}: ${JSON.stringify(e.got)}`);
  }
  for (const f of left) {
    besides += foundCells(f);
    notes.push(`a table found besides: ${JSON.stringify(f.slice(0, 2))}${f.length > 2 ? ' …' : ''}`);
  }
  return { right, asked, besides, present: sources.length, found: found.length, matched, falseTables: left.length, notes };
}
