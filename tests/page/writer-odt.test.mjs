// OpenDocument text writer: the package (entry order, stored "mimetype" first,
// unzip -t, every XML part well-formed), the documented styles and markup,
// and LibreOffice reading the text, tables and pictures back.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { odt } from '../../web/src/convert/writer-odt.js';
import { makeZip } from '../../web/src/tools/zip.js';
import { PNG, JPG, R, P, T, IMG, docOf } from './writer-model.mjs';

globalThis.Tinkwell = { makeZip };
const side = (k, o = {}) => ({ grp: 1, side: k, sides: 2, fx0: k ? 310 : 72, fx1: k ? 540 : 300, ...o });

// The entries of a stored ZIP, read from its central directory.
function entries(bytes) {
  const v = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const end = bytes.length - 22;
  const count = v.getUint16(end + 10, true);
  let at = v.getUint32(end + 16, true);
  const out = [];
  for (let k = 0; k < count; k++) {
    const method = v.getUint16(at + 10, true), size = v.getUint32(at + 20, true);
    const nlen = v.getUint16(at + 28, true), xlen = v.getUint16(at + 30, true), clen = v.getUint16(at + 32, true);
    const offset = v.getUint32(at + 42, true);
    const name = new TextDecoder().decode(bytes.subarray(at + 46, at + 46 + nlen));
    const data = bytes.subarray(offset + 30 + v.getUint16(offset + 26, true) + v.getUint16(offset + 28, true)).subarray(0, size);
    out.push({ name, method, offset, data, text: () => new TextDecoder().decode(data) });
    at += 46 + nlen + xlen + clen;
  }
  return out;
}
async function build(doc, title = 'doc') {
  const blob = await odt(doc, title);
  const bytes = new Uint8Array(await blob.arrayBuffer());
  const list = entries(bytes);
  const part = (n) => list.find((e) => e.name === n).text();
  return { blob, bytes, list, part, content: part('content.xml'), body: part('content.xml').match(/<office:text>(.*)<\/office:text>/s)[1] };
}

let dir;
before(() => { dir = mkdtempSync(join(tmpdir(), 'writer-odt-')); });
after(() => rmSync(dir, { recursive: true, force: true }));
const save = (name, o) => { const p = join(dir, name); writeFileSync(p, o.bytes); return p; };

test('package: mimetype first and stored, fixed entry order, manifest, well-formed XML, unzip -t', async () => {
  const plainDoc = await build(docOf([P('p', 'Hello')]), 'Ann & "Bo" <x>');
  assert.equal(plainDoc.blob.type, 'application/vnd.oasis.opendocument.text');
  assert.deepEqual(plainDoc.list.map((e) => e.name), ['mimetype', 'content.xml', 'styles.xml', 'meta.xml', 'META-INF/manifest.xml']);
  assert.equal(new TextDecoder().decode(plainDoc.bytes.subarray(30, 38 + 39)), 'mimetypeapplication/vnd.oasis.opendocument.text');
  assert.equal(plainDoc.list[0].method, 0);
  const man = plainDoc.part('META-INF/manifest.xml');
  assert.deepEqual([...man.matchAll(/full-path="([^"]*)"/g)].map((m) => m[1]), ['/', 'content.xml', 'styles.xml', 'meta.xml']);
  assert.match(plainDoc.part('meta.xml'), /<dc:title>Ann &amp; &quot;Bo&quot; &lt;x&gt;<\/dc:title><meta:generator>Tinkwell<\/meta:generator>/);
  assert.match(plainDoc.part('styles.xml'), /<style:text-properties fo:font-family="'Calibri'" fo:font-size="11pt"\/>.*fo:page-width="612\.0pt" fo:page-height="792\.0pt" fo:margin-top="72\.0pt" fo:margin-bottom="72\.0pt" fo:margin-left="72\.0pt" fo:margin-right="72\.0pt"/);
  for (const e of plainDoc.list.slice(1)) assert.ok(e.text().startsWith('<?xml version="1.0" encoding="UTF-8"?>\n<') && !e.text().slice(39).includes('\n'), e.name);

  const withPics = await build(docOf([IMG(), IMG({ blob: JPG, ext: 'jpg' })]));
  assert.deepEqual(withPics.list.slice(5).map((e) => e.name), ['Pictures/image1.png', 'Pictures/image2.jpg']);
  assert.deepEqual(withPics.list[5].data, new Uint8Array(await PNG.arrayBuffer()));
  assert.match(withPics.part('META-INF/manifest.xml'), /full-path="Pictures\/image1\.png" manifest:media-type="image\/png"\/><manifest:file-entry manifest:full-path="Pictures\/image2\.jpg" manifest:media-type="image\/jpeg"\/><\/manifest:manifest>$/);

  for (const [name, o] of [['plain.odt', plainDoc], ['pics.odt', withPics]]) {
    const path = save(name, o);
    assert.match(execFileSync('unzip', ['-t', path], { encoding: 'utf8' }), /No errors detected/);
    for (const e of o.list.filter((x) => x.name.endsWith('.xml'))) {
      const x = join(dir, name + '-' + e.name.replace('/', '_'));
      writeFileSync(x, e.data);
      execFileSync('xmllint', ['--noout', x]);
    }
  }
});

test('shared automatic styles: text by rounded size, paragraphs by alignment, captions', async () => {
  const { content, body } = await build(docOf([
    P('p', [R('a', { size: 10.8 }), R('b', { size: 11.2 }), R('c', { size: 10.7 }), R('d', { size: 9, i: true }), R('e', { family: 'Times New Roman', b: true })]),
    P('h1', 'Centred heading', { align: 'center' }), P('p', 'Centred text', { align: 'center' }), IMG(),
    T([Array.from({ length: 64 }, (_, k) => 'c' + k)], { cols: Array.from({ length: 64 }, (_, k) => 10 + 5 * k), x0: 10, x1: 330 }),
  ]));
  const texts = [...content.matchAll(/<style:style style:name="(T\d+)" style:family="text"><style:text-properties ([^/]*)\/>/g)].map((m) => [m[1], m[2]]);
  assert.deepEqual(texts, [
    ['T1', `fo:font-family="'Calibri'" fo:font-size="11pt"`],
    ['T2', `fo:font-family="'Calibri'" fo:font-size="10.5pt"`],
    ['T3', `fo:font-family="'Calibri'" fo:font-size="9pt" fo:font-style="italic"`],
    ['T4', `fo:font-family="'Times New Roman'" fo:font-size="11pt" fo:font-weight="bold"`],
  ]);
  assert.match(body, /^<text:p text:style-name="P1"><text:span text:style-name="T1">a<\/text:span><text:span text:style-name="T1">b<\/text:span><text:span text:style-name="T2">c<\/text:span><text:span text:style-name="T3">d/);
  assert.match(body, /<text:h text:style-name="P2" text:outline-level="1">.*<text:p text:style-name="P2"><text:span[^>]*>Centred text<.*<text:p text:style-name="P2"><draw:frame draw:name="Picture1" text:anchor-type="as-char" svg:width="120\.0pt" svg:height="60\.0pt" draw:z-index="0"><draw:image xlink:href="Pictures\/image1\.png" xlink:type="simple" xlink:show="embed" xlink:actuate="onLoad"\/><\/draw:frame><\/text:p>/);
  // both captions of the split table use the 9 pt italic style
  assert.deepEqual([...body.matchAll(/<text:span text:style-name="(T\d)">(Columns [^<]*)</g)].map((m) => m[1] + ' ' + m[2]),
    ['T3 Columns 2-63 of 64 (first column repeated)', 'T3 Columns 64-64 of 64 (first column repeated)']);
  assert.match(content, /<style:style style:name="P1" style:family="paragraph"><style:paragraph-properties fo:text-align="start" fo:margin-bottom="0\.08in"\/><\/style:style><style:style style:name="P2" style:family="paragraph"><style:paragraph-properties fo:text-align="center" fo:margin-bottom="0\.08in"\/>/);
  // automatic styles in their order: paragraphs, tables, cells, text
  const order = [...content.matchAll(/style:name="([A-Za-z]+)[^"]*" style:family="([a-z-]+)"/g)].map((m) => m[2]);
  assert.deepEqual([...new Set(order)], ['paragraph', 'table-column', 'table', 'table-cell', 'text']);
});

test('page breaks: carried by the next paragraph, caption, break carrier or first block in a box', async () => {
  const br = (...pages) => Object.assign(docOf(...pages), { breaks: true });
  const breakStyles = (content) => [...content.matchAll(/style:name="(P\d+)" style:family="paragraph"><style:paragraph-properties [^/]*fo:break-before="page"/g)].map((m) => m[1]);
  const cases = [
    ['table first on a page gets an empty break paragraph before it',
      br([P('p', 'A')], [T([['x', 'y']])]), /<\/text:p><text:p text:style-name="(P2)"\/><table:table table:name="Table1" table:style-name="Tbl1">/],
    ['split table: the caption takes the break, no empty paragraph',
      br([P('p', 'A')], [T([Array.from({ length: 64 }, (_, k) => 'c' + k)], { cols: Array.from({ length: 64 }, (_, k) => 10 + 5 * k), x0: 10, x1: 330 })]),
      /<\/text:p><text:p text:style-name="(P2)"><text:span text:style-name="T2">Columns 2-63 of 64 \(first column repeated\)<\/text:span><\/text:p><table:table table:name="Table1"/],
    ['a box: the first block inside its first side takes the break',
      br([P('p', 'A')], [P('p', 'L', side(0)), P('p', 'R', side(1))]),
      /<table:table-cell table:style-name="BoxCell" office:value-type="string"><text:p text:style-name="(P2)"><text:span text:style-name="T1">L</],
    ['a picture paragraph takes it', br([P('p', 'A')], [IMG()]), /<text:p text:style-name="(P2)"><draw:frame/],
  ];
  for (const [name, doc, re] of cases) {
    const { content, body } = await build(doc);
    const m = body.match(re);
    assert.ok(m, name);
    assert.deepEqual(breakStyles(content), [m[1]], name);
  }
  // empty pages in a row and a last empty page: one break, no empty page at the end
  const { content, body } = await build(br([P('p', 'A')], [], [], [P('p', 'B')], []));
  assert.equal(breakStyles(content).length, 1);
  assert.match(body, /^<text:p text:style-name="P1">.*A.*<\/text:p><text:p text:style-name="P2">.*B.*<\/text:p>$/);
});

test('boxes, tables and sections: names, widths, header rows, empty cells', async () => {
  const long = 'word '.repeat(120).trim();
  const { content, body } = await build(docOf([
    P('p', 'Left only', side(0)), IMG({ grp: 1, side: 0, sides: 2 }),
    T([['Item', 'Qty'], ['Pear', '']], { cols: [72, 172], x1: 222.04, header: true, align: ['left', 'right'] }),
    T([['a', 'b']]),
    P('p', long, { grp: 2, side: 0, sides: 2, fx0: 72, fx1: 300 }), P('p', long, { grp: 2, side: 1, sides: 2, fx0: 310, fx1: 540 }),
  ]));
  // box: one row, a BoxCell per side, an empty paragraph in the side without blocks
  assert.match(body, /^<table:table table:name="Box1" table:style-name="Box1"><table:table-column table:style-name="Box1\.C0"\/><table:table-column table:style-name="Box1\.C1"\/><table:table-row><table:table-cell table:style-name="BoxCell" office:value-type="string"><text:p [^>]*><text:span [^>]*>Left only<\/text:span><\/text:p><text:p [^>]*><draw:frame [^>]*><draw:image [^>]*\/><\/draw:frame><\/text:p><\/table:table-cell><table:table-cell table:style-name="BoxCell" office:value-type="string"><text:p\/><\/table:table-cell><\/table:table-row><\/table:table>/);
  assert.match(content, /<style:style style:name="Box1\.C0" style:family="table-column"><style:table-column-properties style:column-width="(\d+\.\d)pt"\/>/);
  assert.match(body, /<table:table table:name="Table1" table:style-name="Tbl1"><table:table-column table:style-name="Tbl1\.C0"\/><table:table-column table:style-name="Tbl1\.C1"\/><table:table-header-rows><table:table-row><table:table-cell table:style-name="CellHead" office:value-type="string"><text:p text:style-name="P1"><text:span [^>]*>Item<\/text:span><\/text:p><\/table:table-cell><table:table-cell table:style-name="CellHead" office:value-type="string"><text:p text:style-name="(P\d)"><text:span [^>]*>Qty<\/text:span><\/text:p><\/table:table-cell><\/table:table-row><\/table:table-header-rows><table:table-row><table:table-cell table:style-name="Cell" office:value-type="string"><text:p text:style-name="P1">.*?Pear.*?<\/table:table-cell><table:table-cell table:style-name="Cell" office:value-type="string"><text:p text:style-name="\1"><\/text:p><\/table:table-cell><\/table:table-row><\/table:table>/);
  assert.match(content, /style:name="Tbl1\.C0" style:family="table-column"><style:table-column-properties style:column-width="100\.0pt"\/><\/style:style><style:style style:name="Tbl1\.C1" style:family="table-column"><style:table-column-properties style:column-width="50\.0pt"\/><\/style:style><style:style style:name="Tbl1" style:family="table"><style:table-properties style:width="150\.0pt" table:align="left"\/>/);
  assert.match(body, /<table:table table:name="Table2" table:style-name="Tbl2"><table:table-column table:style-name="Tbl2\.C0"\/><table:table-column table:style-name="Tbl2\.C1"\/><table:table-row><table:table-cell table:style-name="Cell"/);
  assert.doesNotMatch(body.slice(body.indexOf('Table2')), /<table:table-header-rows>/);
  assert.match(body, /<text:section text:style-name="Sect1" text:name="Columns1">(<text:p [^>]*>.*?<\/text:p>){2}<\/text:section>$/);
  assert.match(content, /^[^]*<office:automatic-styles><style:style style:name="Sect1" style:family="section"><style:section-properties><style:columns fo:column-count="2" fo:column-gap="0\.3in"\/><\/style:section-properties><\/style:style>/);
  assert.match(content, /<style:style style:name="CellHead" style:family="table-cell"><style:table-cell-properties fo:border="0\.5pt solid #a0a0a0" fo:padding="0\.03in" fo:background-color="#f2f2f2"\/><\/style:style>/);
});

const HOSTILE = [
  '<text:p>injected</text:p>', ']]> & &amp; &#x41; "quoted" \'apos\'', '</office:text></office:body>', '<?xml version="1.0"?>',
  'é € ÿ 中文 😀 𝄞', 'bell\u0007 null\u0000 ff\u000c \uFFFE end', 'lone \uD83D surrogate', '{\\rtf1 braces}',
];
// Readers fold runs of spaces in OpenDocument text into one.
const cleaned = (s) => s.replace(/[\u0000-\u0008\u000B\u000C\u000E-\u001F\uFFFE\uFFFF]/g, '').replace(/\uD83D(?![\uDC00-\uDFFF])/g, '\uFFFD').replace(/ {2,}/g, ' ');

test('LibreOffice reads hostile text, headings, tables and pictures back', async () => {
  const hostile = await build(docOf([
    ...HOSTILE.map((s) => P('p', [R(s, { family: 'Odd <"&> Font' })])),
    T([HOSTILE.slice(0, 2), HOSTILE.slice(2, 4)]),
    P('p', [R('tab\there\nbreak')]),
  ]), HOSTILE[0]);
  const doc = Object.assign(docOf(
    [P('h1', [R('Report title', { b: true, size: 20 })]), P('p', [R('Body with '), R('bold', { b: true }), R(' words.')]), P('li', '• Milk', { ordered: false }), IMG()],
    [T([['Item', 'Qty'], ['Pear', '3'], ['Fig', '12']], { header: true, align: ['left', 'right'] }), IMG({ blob: JPG, ext: 'jpg', w: 80, h: 40 })],
  ), { breaks: true });
  const main = await build(doc, 'Report');
  for (const e of hostile.list.filter((x) => x.name.endsWith('.xml'))) {
    const x = join(dir, 'h-' + e.name.replace('/', '_'));
    writeFileSync(x, e.data);
    execFileSync('xmllint', ['--noout', x]);
  }
  const files = [save('hostile.odt', hostile), save('main.odt', main)];
  const lo = `-env:UserInstallation=file://${dir}/lo`;
  execFileSync('soffice', [lo, '--headless', '--convert-to', 'txt:Text (encoded):UTF8', '--outdir', dir, ...files], { stdio: 'pipe', timeout: 120000 });
  const read = (name) => readFileSync(join(dir, name), 'utf8').replace(/^\uFEFF/, '').replace(/\r?\n$/, '').split(/\r?\n/);
  assert.deepEqual(read('hostile.txt'), [...HOSTILE.map(cleaned), ...HOSTILE.slice(0, 4).map(cleaned), 'tab\there', 'break']);
  assert.deepEqual(read('main.txt').filter((l) => l), ['Report title', 'Body with bold words.', '• Milk', 'Item', 'Qty', 'Pear', '3', 'Fig', '12']);

  execFileSync('soffice', [lo, '--headless', '--convert-to', 'pdf', '--outdir', dir, files[1]], { stdio: 'pipe', timeout: 120000 });
  const pdf = join(dir, 'main.pdf');
  const info = execFileSync('pdfinfo', [pdf], { encoding: 'utf8' });
  assert.match(info, /Pages:\s+2\n/);
  assert.match(info, /Title:\s+Report\n/);
  assert.match(info, /Page size:\s+612 x 792 pts/);
  const images = execFileSync('pdfimages', ['-list', pdf], { encoding: 'utf8' }).trim().split('\n').slice(2).map((l) => l.trim().split(/\s+/).slice(0, 5).join(' '));
  assert.deepEqual(images.map((l) => l.replace(/^(\d+) \d+ \S+/, '$1')), ['1 120 60', '2 80 40']);
  assert.match(execFileSync('pdftotext', ['-f', '2', '-l', '2', '-layout', pdf, '-'], { encoding: 'utf8' }), /Item\s+Qty\s+Pear\s+3\s+Fig\s+12/);
});
