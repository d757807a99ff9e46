// RTF writer: escaping, units and layout as documented, and the files opened
// by LibreOffice (headless), whose text must be the source text.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { rtf, rtfText } from '../../web/src/convert/writer-rtf.js';
import { PNG, JPG, R, P, T, docOf } from './writer-model.mjs';

const text = async (doc) => (await rtf(doc)).text();
const bodyOf = async (doc) => { const s = await text(doc); const at = s.indexOf('\n', s.indexOf('{\\info')) + 1; return s.slice(at, -1); };

test('text escape: braces, backslash, tab, line feed, non-ASCII and controls', () => {
  const cases = [
    ['a{b}\\c', 'a\\{b\\}\\\\c'], ['x\ty', 'x\\tab y'], ['x\ny', 'x\\line y'], ['é', '\\u233?'], ['€', '\\u8364?'],
    ['\uFFFD', '\\u-3?'], ['\u{1F600}', '\\u-10179?\\u-8704?'], ['a\u0001b\u000Cc', 'abc'], ['lone \uD800', 'lone \\u-3?'],
    ['\\par \\b0 {\\*\\x}', '\\\\par \\\\b0 \\{\\\\*\\\\x\\}'], ['\u007F~ ', '\u007F~ '],
  ];
  for (const [s, want] of cases) assert.equal(rtfText(s), want, JSON.stringify(s));
  // every output byte is ASCII
  assert.match(rtfText('中文 😀 ÿ'), /^[\x00-\x7f]*$/);
});

test('documented layout: header, runs, paragraphs, sections, tables, pictures', async () => {
  assert.equal(await text(docOf([])),
    '{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fnil Calibri;}}\n{\\info{\\comment Made with Tinkwell}}\\paperw12240\\paperh15840\\margl1440\\margr1440\\margt1440\\margb1440\n}');
  const fonts = docOf([P('p', [R('a'), R('b', { family: 'Café Sans', size: 10.74, b: true, i: true }), R('c', { family: 'Café Sans' })])]);
  const s = await text(fonts);
  assert.ok(s.startsWith('{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fnil Calibri;}{\\f1\\fnil Caf\\u233? Sans;}}\n'));
  assert.ok(s.includes('\\pard\\ql\\sa120 {\\f0\\fs22 a}{\\f1\\fs21\\b\\i b}{\\f1\\fs22 c}\\par\n'));

  const cases = [
    ['heading, centred', [P('h2', 'H', { align: 'center' })], '\\pard\\qc\\outlinelevel1\\keepn\\sb240\\sa120 {\\f0\\fs22 H}\\par\n'],
    ['list item, right', [P('li', '1. x', { ordered: true, align: 'right' })], '\\pard\\qr\\li720\\fi-360\\sa120 {\\f0\\fs22 1. x}\\par\n'],
    ['table widths 100 and 50.04, header, numbers',
      [T([['A', '1'], ['', '2']], { cols: [72, 172], x1: 222.04, header: true, align: ['left', 'right'] })],
      '\\trowd\\trgaph80\\trhdr' + ['\\cellx2000', '\\cellx3001'].map((c) => '\\clbrdrt\\brdrs\\brdrw10\\clbrdrl\\brdrs\\brdrw10\\clbrdrb\\brdrs\\brdrw10\\clbrdrr\\brdrs\\brdrw10' + c).join('') + '\n'
      + '\\pard\\intbl {\\f0\\fs22 A}\\cell\\pard\\intbl\\qr {\\f0\\fs22 1}\\cell\\row\n'
      + '\\trowd\\trgaph80' + ['\\cellx2000', '\\cellx3001'].map((c) => '\\clbrdrt\\brdrs\\brdrw10\\clbrdrl\\brdrs\\brdrw10\\clbrdrb\\brdrs\\brdrw10\\clbrdrr\\brdrs\\brdrw10' + c).join('') + '\n'
      + '\\pard\\intbl \\cell\\pard\\intbl\\qr {\\f0\\fs22 2}\\cell\\row\n\\pard\\sa120\\par\n'],
  ];
  for (const [name, blocks, want] of cases) assert.equal(await bodyOf(docOf(blocks)), want, name);

  const broken = Object.assign(docOf([P('p', 'A')], [P('p', 'B')]), { breaks: true });
  assert.equal(await bodyOf(broken), '\\pard\\ql\\sa120 {\\f0\\fs22 A}\\par\n\\page\n\\pard\\ql\\sa120 {\\f0\\fs22 B}\\par\n');
  const long = 'word '.repeat(120).trim();
  const cols = await bodyOf(docOf([P('p', long, { grp: 1, side: 0, sides: 3, fx0: 72, fx1: 220 }), P('p', long, { grp: 1, side: 1, sides: 3, fx0: 230, fx1: 380 }), P('p', long, { grp: 1, side: 2, sides: 3, fx0: 390, fx1: 540 })]));
  assert.match(cols, /^\\sect\\sectd\\sbknone\\cols3\\colsx432\n(\\pard[^\n]*\n){3}\\sect\\sectd\\sbknone\n$/);
  // a box is unrolled side after side
  const box = await bodyOf(docOf([P('p', 'L', { grp: 1, side: 0, sides: 2, fx0: 72, fx1: 300 }), P('p', 'R', { grp: 1, side: 1, sides: 2, fx0: 310, fx1: 540 })]));
  assert.equal(box, '\\pard\\ql\\sa120 {\\f0\\fs22 L}\\par\n\\pard\\ql\\sa120 {\\f0\\fs22 R}\\par\n');

  // 64 columns: two parts with 9 pt italic captions
  const wide = T([Array.from({ length: 64 }, (_, k) => 'c' + k)], { cols: Array.from({ length: 64 }, (_, k) => 10 + 5 * k), x0: 10, x1: 330 });
  const w = await bodyOf(docOf([wide]));
  assert.equal(w.match(/\\pard\\keepn\{\\i\\fs18 Columns [^}]*\}\\par\n/g).join(''),
    '\\pard\\keepn{\\i\\fs18 Columns 2-63 of 64 (first column repeated)}\\par\n\\pard\\keepn{\\i\\fs18 Columns 64-64 of 64 (first column repeated)}\\par\n');
});

test('picture data: hex lines of 64 bytes, size in twips, fitted to the text width', async () => {
  const pic = (n, o = {}) => ({ type: 'img', x0: 0, y0: 0, w: 100, h: 50, blob: new Blob([new Uint8Array(n).fill(0xab)]), ext: 'png', ...o });
  assert.equal(await bodyOf(docOf([pic(64)])), '\\pard\\qc{\\pict\\pngblip\\picwgoal2000\\pichgoal1000\n' + 'ab'.repeat(64) + '\n}\\par\n');
  assert.equal(await bodyOf(docOf([pic(65, { ext: 'jpg', w: 936, h: 100 })])), '\\pard\\qc{\\pict\\jpegblip\\picwgoal9360\\pichgoal1000\n' + 'ab'.repeat(64) + '\nab}\\par\n');
  const broken = { arrayBuffer: () => Promise.reject(new Error('NotReadableError')) };
  await assert.rejects(rtf(docOf([pic(1, { blob: broken })])), /NotReadableError/);
  assert.equal((await rtf(docOf([]))).type, 'application/rtf');
});

let dir;
before(() => { dir = mkdtempSync(join(tmpdir(), 'writer-rtf-')); });
after(() => rmSync(dir, { recursive: true, force: true }));
function office(files, to) {
  execFileSync('soffice', [`-env:UserInstallation=file://${dir}/lo`, '--headless', '--convert-to', to, '--outdir', dir, ...files], { stdio: 'pipe', timeout: 120000 });
}

const HOSTILE = [
  '{\\rtf1 injected}', '\\par \\b bold? \\i0', '}}}} closing', '{{{ opening', '\\u1234? not unicode', '{\\*\\generator x}',
  '\\bin 4 abcd', 'a;b;c; semicolons', '\\\\ double \\', 'é € ÿ 中文 😀 𝄞', 'bell\u0007 null\u0000 ff\u000c end', 'tab\there', '\\\'e9 hex',
];

test('LibreOffice reads the text back: hostile text, structure, table and picture', async () => {
  const hostile = docOf(HOSTILE.map((s) => P('p', [R(s, { family: s.slice(0, 6) })])));
  const doc = docOf(
    [P('h1', [R('Report title', { b: true, size: 20 })]), P('p', [R('Body with '), R('bold', { b: true }), R(' words\nand a kept break.')]), P('li', '• Milk', { ordered: false })],
    [T([['Item', 'Qty'], ['Pear', '3'], ['Fig', '12']], { header: true, align: ['left', 'right'] }),
      { type: 'img', x0: 72, y0: 100, w: 120, h: 60, blob: PNG, ext: 'png' }, { type: 'img', x0: 72, y0: 200, w: 80, h: 40, blob: JPG, ext: 'jpg' }],
  );
  doc.breaks = true;
  writeFileSync(join(dir, 'hostile.rtf'), Buffer.from(await (await rtf(hostile)).arrayBuffer()));
  writeFileSync(join(dir, 'doc.rtf'), Buffer.from(await (await rtf(doc)).arrayBuffer()));
  office([join(dir, 'hostile.rtf'), join(dir, 'doc.rtf')], 'txt:Text (encoded):UTF8');
  const read = (name) => readFileSync(join(dir, name), 'utf8').replace(/^\uFEFF/, '').replace(/\r?\n$/, '').split(/\r?\n/);
  const clean = (s) => s.replace(/[\u0000-\u0008\u000B\u000C\u000E-\u001F]/g, '');
  assert.deepEqual(read('hostile.txt'), HOSTILE.map(clean));
  assert.deepEqual(read('doc.txt').filter((l) => l !== ''), ['Report title', 'Body with bold words', 'and a kept break.', '• Milk', 'Item', 'Qty', 'Pear', '3', 'Fig', '12']);

  office([join(dir, 'doc.rtf')], 'pdf');
  const pdf = join(dir, 'doc.pdf');
  assert.equal(execFileSync('pdfinfo', [pdf], { encoding: 'utf8' }).match(/Pages:\s+(\d+)/)[1], '2');
  const images = execFileSync('pdfimages', ['-list', pdf], { encoding: 'utf8' }).trim().split('\n').slice(2).map((l) => l.trim().split(/\s+/).slice(3, 5).join('x'));
  assert.deepEqual(images, ['120x60', '80x40']);
  const page2 = execFileSync('pdftotext', ['-f', '2', '-l', '2', '-layout', pdf, '-'], { encoding: 'utf8' });
  assert.match(page2, /Item\s+Qty\s+Pear\s+3\s+Fig\s+12/);
});
