// Real column pages that earlier rules read wrong (tests/fixtures/columns-real):
// a justified three-column newsletter whose word gaps line up into false
// gutters, and two columns above a borderless table.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { analyseBytes, kinds, docWords, inOrderShare } from './doc-words.mjs';

const path = (name) => fileURLToPath(new URL(`../fixtures/columns-real/${name}`, import.meta.url));
const analyse = (name) => analyseBytes(readFileSync(path(name)));
const words = (text) => text.split(/\s+/).filter(Boolean);

/**
 * pdftotext's words of the page read region by region, each region a box in
 * points (x0, y0, x1, y1): its reading within a column, without its reading
 * across the columns.
 */
const regionWords = (name, regions) => regions.flatMap(([x0, y0, x1, y1]) => words(execFileSync('pdftotext',
  ['-enc', 'UTF-8', '-r', '72', '-x', `${x0}`, '-y', `${y0}`, '-W', `${x1 - x0}`, '-H', `${y1 - y0}`, path(name), '-'], { encoding: 'utf8' })));

test('three justified columns: each read top to bottom, every paragraph whole, the issue line under the title', async () => {
  const doc = await analyse('newsletter-three-columns.pdf');
  const blocks = kinds(doc);
  assert.deepEqual(blocks.slice(0, 2), [['h1', 'Millbrook Village News'], ['p', 'Issue 47 · Autumn 2025']]);
  assert.ok(!blocks.some(([type]) => type === 'table'));
  // every paragraph of the source is one block, its words in order
  const html = readFileSync(path('newsletter-three-columns.html'), 'utf8');
  const paras = [...html.matchAll(/<p>([^<]+)<\/p>/g)].map((m) => m[1]);
  assert.equal(paras.length, 9);
  const texts = blocks.filter(([type]) => type === 'p').map(([, t]) => words(t).join(' '));
  for (const p of paras) assert.ok(texts.includes(words(p).join(' ')), `whole: ${p.slice(0, 40)}…`);
  assert.deepEqual(texts.slice(1), paras.map((p) => words(p).join(' ')), 'paragraphs in the columns\' order');
  // the masthead, then the three columns (A4, 1.5 cm margins, 0.6 cm gaps)
  const source = regionWords('newsletter-three-columns.pdf', [[0, 0, 595, 100], [0, 100, 212, 842], [212, 100, 384, 842], [384, 100, 595, 842]]);
  const share = inOrderShare(source, docWords(doc));
  assert.ok(share >= 0.93, `${share.toFixed(3)} of the words in order`);
});

test('two columns above a borderless table: the left column, the right one, the table, the text under it', async () => {
  const doc = await analyse('table-under-two-columns.pdf');
  const blocks = kinds(doc);
  const starts = ['Harbour Studies 12 (2024)', 'A Study of Harbour Traffic', '1. Introduction', 'The committee reviewed', 'Several projects were',
    'The harbour master thanked the volunteers.', '2. Method', 'Several projects were', '[table]', 'Looking ahead, the board'];
  assert.deepEqual(blocks.map(([type, t]) => starts.find((s) => (type === 'table' ? '[table]' : t).startsWith(s)) || t), starts);
  const table = doc.pages[0].blocks.find((b) => b.type === 'table');
  assert.deepEqual([table.rows.length, table.rows[0].length], [5, 3]);
  // the header and title, each column, then the table and the text under it
  const source = regionWords('table-under-two-columns.pdf', [[0, 0, 612, 100], [0, 100, 306, 370], [306, 100, 612, 370], [0, 370, 612, 792]]);
  const share = inOrderShare(source, docWords(doc));
  assert.ok(share >= 0.93, `${share.toFixed(3)} of the words in order`);
});
