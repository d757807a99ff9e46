// The first analysis layer on real PDFs printed by LibreOffice
// (tests/fixtures/layouts/make.mjs): segments, tables and figures.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { DATA } from '../fixtures/layouts/content.mjs';
import * as pdfjs from 'pdfjs-dist/legacy/build/pdf.mjs';
import { readPageText } from '../../web/src/convert/text.js';
import { segmentsOf, bodyGuess } from '../../web/src/convert/segments.js';
import { graphics, figures } from '../../web/src/convert/graphics.js';
import { ruledTables, detectTables } from '../../web/src/convert/tables.js';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const FIX = path.join(ROOT, 'tests/fixtures/layouts');
const docs = [];
after(() => Promise.all(docs.map((d) => d.destroy())));

/** The first layer of one page, as the page driver runs it. */
async function firstPage(name) {
  const data = new Uint8Array(fs.readFileSync(path.join(FIX, name)));
  const doc = await pdfjs.getDocument({ data, isEvalSupported: false, standardFontDataUrl: path.join(ROOT, 'node_modules/pdfjs-dist/standard_fonts/') }).promise;
  docs.push(doc);
  const page = await doc.getPage(1);
  const vp = page.getViewport({ scale: 1 });
  const ops = await page.getOperatorList();
  const content = await page.getTextContent();
  const { items, sideways } = readPageText(content, vp, page.commonObjs);
  const g = graphics(pdfjs, ops, vp);
  const ruled = ruledTables(g.hLines, g.vLines, items, g.paths);
  const segs = segmentsOf(ruled.length ? items.filter((i) => !i.inTable) : items.slice(), 0.8);
  const tables = [...ruled, ...detectTables(segs)];
  const figs = figures(g.paths, segs, vp, bodyGuess(segs), sideways, tables);
  return { vp, items, sideways, g, ruled, segs, tables, figs };
}
const cellTexts = (t) => t.rows.map((r) => r.map((c) => c.map((x) => x.text).join('')));

test('two-column page: a title, then pieces that never cross the gutter', async () => {
  const { segs, tables, figs, items } = await firstPage('two-column.pdf');
  assert.equal(segs[0].text, 'Notes on the Mill');
  assert.equal(segs[0].size, 20);
  assert.equal(segs[0].runs[0].b, true);
  assert.equal(bodyGuess(segs), 11);
  const body = segs.slice(1);
  const left = body.filter((s) => s.x0 < 300), right = body.filter((s) => s.x0 >= 300);
  assert.ok(left.length >= 10 && right.length >= 10);
  assert.ok(left.every((s) => s.x1 < 300), 'no left piece reaches into the right column');
  assert.ok(body.every((s) => s.size === 11 && !s.runs[0].b));
  assert.ok(right[0].text.startsWith('Visitors can walk'));
  const families = new Set(body.flatMap((s) => s.runs.map((r) => r.family)));
  assert.equal(families.size, 1);
  assert.ok(!families.has(segs[0].runs[0].family), 'the sans title and the serif body differ');
  assert.ok(items.length > body.length);
  assert.deepEqual([tables.length, figs.length], [0, 0]);
});

test('ruled table: one grid with a header row, its items claimed', async () => {
  const { ruled, segs, items } = await firstPage('ruled.pdf');
  assert.equal(ruled.length, 1);
  const [t] = ruled;
  assert.deepEqual(cellTexts(t), DATA);
  assert.deepEqual([t.header, t.ruled, t.align], [true, true, ['left', 'right', 'right']]);
  assert.equal(t.cols.length, 3);
  assert.ok(items.filter((i) => DATA.flat().includes(i.str.trim())).every((i) => i.inTable));
  assert.deepEqual(segs.map((s) => s.text), ['Sales by region', 'Figures are in thousands.']);
});

test('unruled table: columns from the gutters', async () => {
  const { ruled, tables, g } = await firstPage('unruled.pdf');
  assert.equal(ruled.length, 0);
  assert.deepEqual([g.hLines.length, g.vLines.length], [0, 0]);
  assert.equal(tables.length, 1);
  assert.deepEqual(cellTexts(tables[0]), DATA);
  assert.deepEqual([tables[0].header, tables[0].align], [true, ['left', 'right', 'right']]);
});

test('chart: five bars make one figure, a circle another; the text stays', async () => {
  const { figs, g, segs } = await firstPage('chart.pdf');
  assert.equal(g.paths.length, 6);
  assert.equal(figs.length, 2);
  const [bars, circle] = figs;
  // the bars: 5 × 24 points wide with 4-point gaps, grown by 4 points
  assert.ok(Math.abs(bars.x1 - bars.x0 - (5 * 24 + 4 * 4 + 8)) < 1);
  assert.ok(Math.abs(circle.x1 - circle.x0 - 68) < 1 && Math.abs(circle.y1 - circle.y0 - 68) < 1);
  assert.equal(segs.length, 2);
});

test('rotated page (/Rotate 90): displayed size, positions on the displayed page', async () => {
  const { vp, items, sideways } = await firstPage('rotated.pdf');
  assert.deepEqual([vp.width, vp.height], [792, 612]);
  // upright text turned by the rotation entry runs down the displayed page: sideways
  assert.ok(sideways.length > 20);
  assert.ok(items.every((i) => /^\s*$/.test(i.str)), 'no text reads across the displayed page');
  assert.ok(sideways.every((s) => s.x0 >= 0 && s.x1 <= 792 && s.y0 >= 0 && s.y1 <= 612 && s.y1 - s.y0 > s.x1 - s.x0 - 1));
  const title = sideways.find((s) => s.text.includes('Notes on the Mill'));
  assert.ok(title.x0 > 600); // the page's top now lies at the right
});
