// DOCX files opened by a real word processor: LibreOffice headless reads what the writer made
// (to flat ODT, PDF and text) and must find the text, heading styles, lists, real tables,
// pictures, page breaks and column sections of the model, with nothing repaired or lost.
// Set WRITER_DOCX_KEEP=folder to keep the files and a PNG of each first page.
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, existsSync, rmSync, mkdirSync, cpSync } from 'node:fs';
import { join } from 'node:path';
import { docx } from '../../web/src/convert/writer-docx.js';
import { fitPage } from '../../web/src/convert/flow-convert.js';
import { docOf, page, para, heading, item, table, cells, picture, save, checkPackage, office, tempDir } from './writer-helpers.mjs';

const words = (tag, n) => Array.from({ length: n }, (_, i) => `${tag}${i}`).join(' ');
const col = (text, side, grp) => para(text, { grp, side, sides: 2, fx0: side ? 320 : 72, fx1: side ? 540 : 290 });
const wideRow = (r) => cells(...Array.from({ length: 70 }, (_, c) => `R${r}C${c + 1}`));

const DOCS = {
  rich: () => docOf([
    page([
      col('Ferrodoc Gazette', 0, 1), col('Issue 7, Spring', 1, 1),
      heading(1, 'Quarterly report'),
      para('The first paragraph of the report introduces the figures below.'),
      heading(2, 'Highlights'),
      item('\u2022 First point'), item('\u2022 Second point'), item('1. Numbered point', true),
      table([cells('Item', 'Q1', 'Q2'), cells('Tea', '12', '14'), cells('Coffee', '', '9')], { align: ['left', 'right', 'right'] }),
      picture('gradient.jpg', { x0: 250, w: 110, h: 70 }),
      picture('red-dot.png', { w: 90, h: 60, float: 'left' }),
      para(`Text beside the floating picture wraps around it. ${words('wrap', 40)}`),
    ]),
    page([
      heading(2, 'Two columns'),
      col(`LEFTCOL ${words('left', 120)}`, 0, 3), col(`RIGHTCOL ${words('right', 120)}`, 1, 3),
      para('After the columns.'),
    ], 2),
    page([
      heading(3, 'Hard cases'),
      table([wideRow(0), wideRow(1)], { step: 6 }),
      para('Controls\u0001\u0008\u000B gone, lone \uD800 surrogate, tab\there, line\nbreak, <&> "quotes"'),
      picture('red-dot.png', { w: 5000, h: 5000 }),
      heading(4, 'The end'),
    ], 3),
  ], { breaks: true }),
  // a page text naming no page, and pages without blocks
  nothing: () => docOf([]),
  blank: () => docOf([page([]), page([], 2)], { breaks: true }),
  // 44 by 14 inches: fitted to 22 inches wide
  wide: () => fitPage(docOf([page([heading(1, 'Wide page'), para('Text on a wide page.'), picture('red-dot.png', { w: 3000, h: 900 })], 1, { width: 3168, height: 1000 })],
    { width: 3168, height: 1000, margin: 30 })),
  // a label whose text starts right of its middle: the margins must leave room for it
  label: () => fitPage(docOf([page([para('Label text.')], 1, { width: 150, height: 100 })], { width: 150, height: 100, margin: 108, marginTop: 24, marginBottom: 24 })),
};

const dir = tempDir('writer-docx-office');
const profile = join(dir, 'profile');
const files = {};
let fodt;
let pdf;
let txt;

test.before(async () => {
  for (const [name, make] of Object.entries(DOCS)) files[name] = await save(await docx(make(), name), dir, `${name}.docx`);
  const all = Object.values(files);
  fodt = office(all, 'fodt', join(dir, 'fodt'), profile);
  pdf = office(all, 'pdf', join(dir, 'pdf'), profile);
  txt = office(all, 'txt:Text (encoded):UTF8', join(dir, 'txt'), profile);
});

test.after(() => {
  const keep = process.env.WRITER_DOCX_KEEP;
  if (keep) {
    mkdirSync(keep, { recursive: true });
    cpSync(dir, keep, { recursive: true, filter: (p) => !p.includes('profile') });
    for (const name of Object.keys(files)) {
      execFileSync('pdftoppm', ['-png', '-r', '60', '-f', '1', '-l', '1', '-singlefile', join(pdf, `${name}.pdf`), join(keep, `${name}-page1`)]);
    }
  }
  rmSync(dir, { recursive: true, force: true });
});

// Plain text of every element `tag` (no nesting of the same tag) with its attributes.
const elements = (xml, tag) =>
  [...xml.matchAll(new RegExp(`<${tag}(\\s[^>]*?)?(?<!/)>([^]*?)</${tag}>`, 'g'))].map((m) => ({
    attrs: m[1] || '',
    // the flat file is indented; text itself never holds a line feed
    text: m[2].replace(/\n\s*/g, '').replace(/<text:tab\/>/g, '\t').replace(/<text:line-break\/>/g, '\n').replace(/<[^>]+>/g, '')
      .replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"').replace(/&apos;/g, "'").replace(/&amp;/g, '&'),
  }));
const attr = (attrs, name) => (attrs.match(new RegExp(`${name}="([^"]*)"`)) || [])[1];
const read = (folder, name, ext) => readFileSync(join(folder, `${name}.${ext}`), 'utf8');
const pages = (name) => Number(execFileSync('pdfinfo', [join(pdf, `${name}.pdf`)], { encoding: 'utf8' }).match(/Pages:\s+(\d+)/)[1]);
const pageText = (name, n) => execFileSync('pdftotext', ['-layout', '-f', `${n}`, '-l', `${n}`, join(pdf, `${name}.pdf`), '-'], { encoding: 'utf8' });

test('every package passes unzip -t, its XML parts parse, and LibreOffice opens it', () => {
  for (const [name, path] of Object.entries(files)) {
    assert.equal(checkPackage(path), 6, name);
    for (const [folder, ext] of [[fodt, 'fodt'], [pdf, 'pdf'], [txt, 'txt']]) assert.ok(existsSync(join(folder, `${name}.${ext}`)), `${name}.${ext}`);
  }
});

test('rich document: text, headings, lists, tables, pictures, breaks and columns as LibreOffice reads them', async (t) => {
  const xml = read(fodt, 'rich', 'fodt');
  const parents = new Map([...xml.matchAll(/<style:style style:name="([^"]+)" style:family="paragraph" style:parent-style-name="([^"]+)"/g)].map((m) => [m[1], m[2]]));
  const styleOf = (attrs) => { const s = attr(attrs, 'text:style-name'); return parents.get(s) || s; };

  await t.test('headings are real heading styles with outline levels', () => {
    const hs = elements(xml, 'text:h').map((h) => `${attr(h.attrs, 'text:outline-level')} ${styleOf(h.attrs)} ${h.text}`);
    assert.deepEqual(hs, ['1 Heading_20_1 Quarterly report', '2 Heading_20_2 Highlights', '2 Heading_20_2 Two columns', '3 Heading_20_3 Hard cases', '4 Heading_20_4 The end']);
  });
  await t.test('list items are list paragraphs with their markers', () => {
    const items = elements(xml, 'text:p').filter((p) => styleOf(p.attrs) === 'List_20_Paragraph').map((p) => p.text);
    assert.deepEqual(items, ['\u2022 First point', '\u2022 Second point', '1. Numbered point']);
  });
  await t.test('tables are real tables: the box, the grid and the two parts of the wide one', () => {
    const tables = elements(xml, 'table:table');
    const columns = (tb) => [...xml.matchAll(new RegExp(`<table:table-column table:style-name="${attr(tb.attrs, 'table:name')}\\.[^"]*"(?: table:number-columns-repeated="(\\d+)")?`, 'g'))]
      .reduce((n, m) => n + Number(m[1] || 1), 0);
    assert.equal(tables.length, 4);
    assert.deepEqual(tables.map(columns), [2, 3, 63, 8]);
    assert.match(tables[0].text, /^Ferrodoc GazetteIssue 7, Spring$/);
    assert.equal(tables[1].text, 'ItemQ1Q2Tea1214Coffee9');
    assert.ok(tables[2].text.startsWith('R0C1R0C2') && tables[2].text.includes('R1C63') && !tables[2].text.includes('R0C64'));
    assert.equal(tables[3].text, 'R0C1R0C64R0C65R0C66R0C67R0C68R0C69R0C70R1C1R1C64R1C65R1C66R1C67R1C68R1C69R1C70');
    assert.equal(elements(xml, 'table:table-header-rows').length, 3, 'header rows repeat');
    const captions = elements(xml, 'text:p').map((p) => p.text).filter((s) => s.startsWith('Columns '));
    assert.deepEqual(captions, ['Columns 2-63 of 70 (first column repeated)', 'Columns 64-70 of 70 (first column repeated)']);
  });
  await t.test('pictures: inline, floating, and the oversized one fitted to the text width', () => {
    const frames = [...xml.matchAll(/<draw:frame ([^>]*)>\s*<draw:image/g)].map((m) => `${attr(m[1], 'text:anchor-type')} ${attr(m[1], 'svg:width')}`);
    assert.deepEqual(frames, ['as-char 1.528in', 'char 1.25in', 'as-char 6.5in']);
    assert.equal((xml.match(/<office:binary-data>/g) || []).length, 3);
  });
  await t.test('page breaks: three pages, each converted page starting a new one', () => {
    assert.equal(pages('rich'), 3);
    assert.match(pageText('rich', 1), /Quarterly report[^]*Numbered point/);
    assert.match(pageText('rich', 2), /^\s*Two columns[^]*After the columns/);
    assert.match(pageText('rich', 3), /^\s*Hard cases[^]*The end/);
  });
  await t.test('the column section has two columns and holds both columns\' text', () => {
    const twoCol = [...xml.matchAll(/<style:style style:name="(Sect\d+)" style:family="section">(?:(?!<\/style:style>)[^])*fo:column-count="2"/g)].map((m) => m[1]);
    assert.equal(twoCol.length, 1);
    const sections = elements(xml, 'text:section').filter((s) => attr(s.attrs, 'text:style-name') === twoCol[0]);
    assert.equal(sections.length, 1);
    assert.match(sections[0].text, /^LEFTCOL left0[^]*left119RIGHTCOL right0[^]*right119$/);
    // and on the page the right column stands beside the left one
    const lines = pageText('rich', 2).split('\n');
    assert.ok(lines.some((l) => /left\d+.*right\d+/.test(l)), 'columns side by side');
  });
  await t.test('text: order, tab and line break kept, unreadable characters gone', () => {
    const text = read(txt, 'rich', 'txt');
    const order = ['Ferrodoc Gazette', 'Quarterly report', 'Highlights', 'Numbered point', 'Coffee', 'wrap39', 'Two columns', 'LEFTCOL', 'RIGHTCOL', 'After the columns.', 'Hard cases', 'The end'];
    const at = order.map((s) => text.indexOf(s));
    assert.ok(at.every((i, k) => i >= 0 && (k === 0 || i > at[k - 1])), JSON.stringify(at));
    assert.ok(text.includes('Controls gone, lone \uFFFD surrogate, tab\there, line\nbreak, <&> "quotes"'));
    assert.ok(!/[\u0001\u0008\u000B]/.test(text));
  });
});

test('empty documents open as one empty page', () => {
  for (const name of ['nothing', 'blank']) {
    assert.equal(read(txt, name, 'txt').replace(/^\uFEFF/, '').trim(), '', name);
  }
  assert.equal(pages('nothing'), 1);
  assert.ok(pages('blank') >= 1);
});

test('fitted pages: the 44-inch page opens 22 inches wide, the narrow label shows its text', () => {
  const size = (name) => execFileSync('pdfinfo', [join(pdf, `${name}.pdf`)], { encoding: 'utf8' }).match(/Page size:\s+([\d.]+) x ([\d.]+)/).slice(1).map(Number);
  const [w, h] = size('wide');
  assert.ok(Math.abs(w - 1584) < 0.1 && Math.abs(h - 500) < 0.1, `${w} x ${h}`);
  assert.match(pageText('wide', 1), /Wide page[^]*Text on a wide page/);
  assert.match(pageText('label', 1), /Label text\./);
});
