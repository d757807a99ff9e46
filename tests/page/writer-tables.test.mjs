// Table column widths in the writers: each column holds its widest word and, where the
// page allows, its widest line, with the writer's cell padding; checked on a borderless
// table of a landscape page opened in LibreOffice.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { execFileSync } from 'node:child_process';
import { docOf, page, table, cells, tempDir, save, office } from './writer-helpers.mjs';
import { stubIo } from './analyse-node.mjs';
import { open } from '../../web/src/convert/pdf.js';
import { analyseOpened } from '../../web/src/convert/analyse.js';
import { colWidths, splitWide } from '../../web/src/convert/flow-geometry.js';
import { fitPage } from '../../web/src/convert/flow-convert.js';
import { docx } from '../../web/src/convert/writer-docx.js';
import { odt } from '../../web/src/convert/writer-odt.js';
import { rtf } from '../../web/src/convert/writer-rtf.js';
import { LANDSCAPE } from '../fixtures/tables-lookalikes/content.mjs';

globalThis.Tinkwell = globalThis.window.Tinkwell;
const sum = (list) => list.reduce((a, w) => a + w, 0);

test('colWidths: words whole, lines as set where there is room, all within the text width', () => {
  const at = (width, margin) => docOf([], { width, margin });
  const measured = (raw, wordw, linew) => table([cells(...raw.map(() => 'x'))], { cols: raw.map((_, k) => 72 + sum(raw.slice(0, k))), x1: 72 + sum(raw), wordw, linew });
  const cases = [
    // [name, text width, raw widths, widest words, widest lines]
    ['a last column as wide as its word gets the padding on top', at(612, 72), [120, 74], [40, 74], [110, 74]],
    ['a narrow page takes room from the lines first', at(300, 50), [150, 100], [40, 60], [140, 90]],
    ['words wider than the page share it', at(200, 60), [100, 100], [60, 60], [60, 60]],
  ];
  for (const [name, doc, raw, wordw, linew] of cases) {
    const tw = doc.width - 2 * doc.margin;
    const w = colWidths(doc, measured(raw, wordw, linew), 8);
    assert.ok(sum(w) <= tw + 1e-9, `${name}: within the text width`);
    const words = wordw.map((x) => x + 8);
    if (sum(words) <= tw) words.forEach((x, k) => assert.ok(w[k] >= x, `${name}: column ${k} holds its widest word`));
    else assert.ok(Math.abs(sum(w) - tw) < 1e-9, `${name}: the whole text width`);
    if (sum(linew.map((x) => x + 8)) < tw) linew.forEach((x, k) => assert.ok(w[k] >= x + 8, `${name}: column ${k} holds its widest line`));
  }
  // A table without measures keeps the raw widths, scaled down only when wider than the page.
  assert.deepEqual(colWidths(at(612, 72), table([cells('a', 'b')], { cols: [72, 172], x1: 222 }), 8), [100, 50]);
  // Parts of a split table carry their columns' measures.
  const wide = table([cells(...Array.from({ length: 70 }, (_, k) => `c${k}`))], { wordw: Array.from({ length: 70 }, (_, k) => k), linew: Array.from({ length: 70 }, (_, k) => 2 * k) });
  const parts = splitWide(wide, 63);
  assert.deepEqual(parts[1].wordw, [0, ...Array.from({ length: 7 }, (_, k) => 63 + k)]);
  assert.deepEqual(parts[1].linew, [0, ...Array.from({ length: 7 }, (_, k) => 2 * (63 + k))]);
});

test('a landscape page\'s borderless table in DOCX, ODT and RTF: no word breaks, nothing lost', { timeout: 600000 }, async () => {
  const bytes = readFileSync(new URL('../fixtures/tables-lookalikes/landscape.pdf', import.meta.url));
  const doc = fitPage(await analyseOpened(await open(new File([bytes], 'landscape.pdf')), { images: false, clean: true, imgdpi: 150, pages: '' }, null, stubIo()));
  assert.deepEqual([doc.width, doc.height], [792, 612]);
  const dir = tempDir('writer-tables');
  const files = [
    // Names of their own: LibreOffice writes each as {name}.pdf.
    await save(await docx(doc, 'landscape'), dir, 'docx.docx'),
    await save(await odt(doc, 'landscape'), dir, 'odt.odt'),
    await save(await rtf(doc), dir, 'rtf.rtf'),
  ];
  const out = office(files, 'pdf', join(dir, 'pdf'), join(dir, 'profile'));
  const words = [...LANDSCAPE.header, ...LANDSCAPE.rows.flat()].join(' ').split(/\s+/);
  for (const ext of ['docx', 'odt', 'rtf']) {
    const pdf = join(out, `${ext}.pdf`);
    const text = execFileSync('pdftotext', [pdf, '-'], { encoding: 'utf8' });
    const got = new Set(text.split(/\s+/));
    for (const w of words) assert.ok(got.has(w), `${ext}: "${w}" stands whole`);
    assert.match(execFileSync('pdfinfo', [pdf], { encoding: 'utf8' }), /Pages:\s+1\n/, `${ext}: one page`);
    // Rows keep their order.
    const at = LANDSCAPE.rows.map((r) => text.indexOf(r[0]));
    assert.deepEqual(at, at.slice().sort((a, b) => a - b), `${ext}: rows in order`);
  }
});
