// The fixtures of tests/fixtures/text-reading analysed in Node, the Doc's words,
// and word order against pdftotext's reading of the source.
import { readFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { stubIo } from './analyse-node.mjs';
import { open } from '../../web/src/convert/pdf.js';
import { analyseOpened } from '../../web/src/convert/analyse.js';
import { runsText } from '../../web/src/convert/text.js';

export const fixturePath = (name) => fileURLToPath(new URL(`../fixtures/text-reading/${name}`, import.meta.url));

/** A PDF's bytes (a fixture's name, or bytes already) analysed as the converter does, pictures off. */
export async function analyseBytes(bytes, o = {}) {
  const file = new File([bytes], 'doc.pdf', { type: 'application/pdf' });
  return analyseOpened(await open(file), { pages: '', imgdpi: 150, images: false, clean: true, ...o }, null, stubIo());
}

export const analyseFixture = (name, o) => analyseBytes(readFileSync(fixturePath(name)), o);

export const blockText = (b) => (b.type === 'table' ? b.rows.map((r) => r.map(runsText).join(' ')).join(' ') : b.type === 'img' ? '' : runsText(b.runs));

/** Every block of the Doc as [type, text]. */
export const kinds = (doc) => doc.pages.flatMap((p) => p.blocks.map((b) => [b.type, blockText(b)]));

/** The Doc's words in order. */
export const docWords = (doc) => kinds(doc).map((k) => k[1]).join(' ').split(/\s+/).filter(Boolean);

/** pdftotext's words of a PDF file, in its reading order. */
export const sourceWords = (path) =>
  execFileSync('pdftotext', ['-enc', 'UTF-8', path, '-'], { encoding: 'utf8' }).split(/\s+/).filter(Boolean);

/**
 * The share of the source's words that the Doc has in the same order: the
 * longest common subsequence over the source's length.
 */
export function inOrderShare(source, got) {
  const n = got.length;
  let prev = new Uint16Array(n + 1);
  let cur = new Uint16Array(n + 1);
  for (const w of source) {
    for (let j = 1; j <= n; j++) cur[j] = w === got[j - 1] ? prev[j - 1] + 1 : Math.max(prev[j], cur[j - 1]);
    [prev, cur] = [cur, prev];
  }
  return source.length ? prev[n] / source.length : 1;
}

/** The pieces missing from the text, or standing out of order. */
export function missingInOrder(text, pieces) {
  const out = [];
  let at = 0;
  for (const p of pieces) {
    const k = text.indexOf(p, at);
    if (k < 0) out.push(p);
    else at = k + p.length;
  }
  return out;
}
