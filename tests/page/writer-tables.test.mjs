// Table column widths in the writers: each column holds its widest word and, where the
// page allows, its widest line, with the writer's cell padding; checked on a borderless
// table of a landscape page opened in LibreOffice. Table cells in every writer: a line
// break kept inside a cell stays a line break of that cell, a table found without rules
// is written without borders, and one the source only frames keeps that frame.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { execFileSync } from 'node:child_process';
import { docOf, page, table, cells, tempDir, save, office, part } from './writer-helpers.mjs';
import { stubIo } from './analyse-node.mjs';
import { open } from '../../web/src/convert/pdf.js';
import { analyseOpened } from '../../web/src/convert/analyse.js';
import { colWidths, splitWide } from '../../web/src/convert/flow-geometry.js';
import { fitPage } from '../../web/src/convert/flow-convert.js';
import { docx } from '../../web/src/convert/writer-docx.js';
import { odt } from '../../web/src/convert/writer-odt.js';
import { rtf } from '../../web/src/convert/writer-rtf.js';
import { LANDSCAPE } from '../fixtures/tables-lookalikes/content.mjs';
import { html } from '../../web/src/convert/writer-html.js';
import { markdown, plain } from '../../web/src/convert/writer-md.js';
import { makeZip } from '../../web/src/tools/zip.js';
import { T, docOf as pagesOf } from './writer-model.mjs';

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

globalThis.Tinkwell = { makeZip };

const ADDRESS = 'Marsh & Reed Boatyard\nUnit 4, Slipway Lane\nEastmoor';
const rows = [['Billed to', ADDRESS], ['Date', '8 March']];
const text = (b) => b.text();

test('a cell of three lines keeps its line breaks in every writer', async () => {
  const doc = () => pagesOf([T(rows.map((r) => r.slice()))]);
  const cases = [
    ['docx', async () => part(await docx(doc(), 't'), 'word/document.xml'),
      /<w:t xml:space="preserve">Marsh &amp; Reed Boatyard<\/w:t><w:br\/><w:t xml:space="preserve">Unit 4, Slipway Lane<\/w:t><w:br\/><w:t xml:space="preserve">Eastmoor<\/w:t>/],
    ['odt', async () => part(await odt(doc(), 't'), 'content.xml'), /Marsh &amp; Reed Boatyard<text:line-break\/>Unit 4, Slipway Lane<text:line-break\/>Eastmoor/],
    ['rtf', async () => text(await rtf(doc())), /Marsh & Reed Boatyard\\line Unit 4, Slipway Lane\\line Eastmoor\}\\cell/],
    ['html', async () => text(await html(doc(), 't')), /<td>Marsh &amp; Reed Boatyard<br>Unit 4, Slipway Lane<br>Eastmoor<\/td>/],
    ['md', async () => text(markdown(doc())), /\| Billed to \| Marsh \\& Reed Boatyard<br>Unit 4, Slipway Lane<br>Eastmoor \|\n/],
    // plain text: the cell's further lines go on under its column
    ['txt', async () => text(plain(doc())), /^Billed to\tMarsh & Reed Boatyard\n\tUnit 4, Slipway Lane\n\tEastmoor\nDate\t8 March\n$/],
  ];
  for (const [name, make, want] of cases) assert.match(await make(), want, name);
});

test('a table without rules has no borders; a ruled one keeps its grid', async () => {
  const ruled = () => pagesOf([T([['a', 'b'], ['c', 'd']])]);
  const open = () => pagesOf([T([['a', 'b'], ['c', 'd']], { ruled: undefined, header: true })]);
  const cases = [
    ['docx', async (d) => part(await docx(d, 't'), 'word/document.xml'), /<w:tblBorders><w:top w:val="single"/, /<w:tblBorders><w:top w:val="nil"\/>.*<w:insideV w:val="nil"\/><\/w:tblBorders>/],
    ['odt', async (d) => part(await odt(d, 't'), 'content.xml'), /table:style-name="Cell" /, /<style:style style:name="CellOpen" style:family="table-cell"><style:table-cell-properties fo:border="none".*table:style-name="CellHeadOpen" .*table:style-name="CellOpen" /s],
    ['rtf', async (d) => text(await rtf(d)), /\\clbrdrt\\brdrs/, /\\trowd\\trgaph80\\trhdr\\cellx\d+\\cellx\d+\n/],
    ['html', async (d) => text(await html(d, 't')), /<table><tbody>/, /<table class="open"><thead>/],
  ];
  for (const [name, make, grid, none] of cases) {
    assert.match(await make(ruled()), grid, `${name}: ruled`);
    const out = await make(open());
    assert.match(out, none, `${name}: without rules`);
    if (name === 'rtf') assert.doesNotMatch(out, /brdrs/);
    if (name === 'odt') assert.doesNotMatch(out, /table:style-name="Cell" /);
  }
});

test('a table framed without rules inside keeps its frame alone in every writer', async () => {
  // three by three: the middle cell touches no side of the frame
  const framed = () => pagesOf([T([['a', 'b', 'c'], ['d', 'e', 'f'], ['g', 'h', 'i']], { ruled: undefined, frame: true, header: true })]);
  const EDGE = (s) => `\\\\clbrdr${s}\\\\brdrs\\\\brdrw10`;
  const cases = [
    ['docx', async () => part(await docx(framed(), 't'), 'word/document.xml'),
      /<w:tblBorders><w:top w:val="single"[^>]*\/><w:left w:val="single"[^>]*\/><w:bottom w:val="single"[^>]*\/><w:right w:val="single"[^>]*\/><w:insideH w:val="nil"\/><w:insideV w:val="nil"\/><\/w:tblBorders>/],
    // the cells on the frame draw its sides, the middle one nothing
    ['odt', async () => part(await odt(framed(), 't'), 'content.xml'),
      /style:name="CellHeadFrame-tl" style:family="table-cell"><style:table-cell-properties fo:border-top="0.5pt solid #a0a0a0" fo:border-bottom="none" fo:border-left="0.5pt solid #a0a0a0" fo:border-right="none".*<table:table-row><table:table-cell table:style-name="CellFrame-l" [^]*?<\/table:table-cell><table:table-cell table:style-name="CellOpen" [^]*?<\/table:table-cell><table:table-cell table:style-name="CellFrame-r" /s],
    ['rtf', async () => text(await rtf(framed())),
      new RegExp(`\\\\trowd\\\\trgaph80${EDGE('l')}\\\\cellx\\d+\\\\cellx\\d+${EDGE('r')}\\\\cellx\\d+\\n.*\\\\trowd\\\\trgaph80${EDGE('b')}${EDGE('l')}\\\\cellx\\d+${EDGE('b')}\\\\cellx\\d+${EDGE('b')}${EDGE('r')}\\\\cellx\\d+\\n`, 's')],
    ['html', async () => text(await html(framed(), 't')), /<table class="open" style="border:1px solid #aaa"><thead>/],
  ];
  for (const [name, make, want] of cases) assert.match(await make(), want, name);
});
