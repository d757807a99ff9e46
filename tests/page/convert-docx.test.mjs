// toDocument end to end in Node: a real PDF (made by LibreOffice from a document this writer
// wrote) is analysed and written back to DOCX, which LibreOffice then reads. Pictures need a
// canvas, so these runs keep them off; the browser runs cover pictures.
import test from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, rmSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { createRequire } from 'node:module';
import * as pdfjsLib from 'pdfjs-dist/legacy/build/pdf.mjs';
import { usePdfjs } from '../../web/src/convert/pdf.js';
import { parseRanges } from '../../web/src/tools/helpers.js';
import { toDocument, WRITERS } from '../../web/src/convert/flow.js';
import { DOCX_TYPE } from '../../web/src/convert/writer-docx.js';
import { docOf, page, para, heading, item, table, cells, save, office, tempDir, checkPackage, part } from './writer-helpers.mjs';

const require = createRequire(import.meta.url);
pdfjsLib.GlobalWorkerOptions.workerSrc = require.resolve('pdfjs-dist/legacy/build/pdf.worker.mjs');
usePdfjs(pdfjsLib);
globalThis.window.Tinkwell.parseRanges = parseRanges;

const OPTIONS = { format: 'docx', pages: '', imgdpi: 200, images: false, breaks: true, clean: true };
const dir = tempDir('convert-docx');
const profile = join(dir, 'profile');
let source;

const sourceDoc = () => docOf([
  page([
    heading(1, 'Quarterly report', { run: { size: 24, b: true, family: 'Liberation Sans' } }),
    para('The first paragraph of the report introduces the figures below, and it runs on long enough to wrap onto a second line of the page.'),
    item('\u2022 First point'), item('\u2022 Second point'),
    table([cells('Item', 'Q1', 'Q2'), cells('Tea', '12', '14'), cells('Coffee', '7', '9')], { align: ['left', 'right', 'right'] }),
    para('After the table comes the closing paragraph of the first page.'),
  ]),
  page([heading(1, 'Second part', { run: { size: 24, b: true, family: 'Liberation Sans' } }), para('The second page holds one more paragraph.')], 2),
], { breaks: true, margin: 72, marginTop: 72, marginBottom: 72 });

test.before(async () => {
  const docxPath = await save(await WRITERS.docx(sourceDoc(), 'report'), dir, 'source.docx');
  office([docxPath], 'pdf', dir, profile);
  source = new File([readFileSync(join(dir, 'source.pdf'))], 'annual.report.pdf', { type: 'application/pdf' });
});

test.after(() => rmSync(dir, { recursive: true, force: true }));

test('a PDF becomes a DOCX with its name, note, headings, list, table and page break', async () => {
  const said = [];
  const results = await toDocument(source, OPTIONS, (s) => said.push(s));
  assert.equal(results.length, 1);
  const [r] = results;
  assert.equal(r.name, 'annual.report.docx');
  assert.equal(r.blob.type, DOCX_TYPE);
  assert.match(r.note, /^2 pages, \d+ paragraphs, 2 headings, 1 table, 0 pictures$/);
  assert.deepEqual(said, ['Reading page 1 of 2\u2026', 'Reading page 2 of 2\u2026', 'Writing the document\u2026']);

  const path = await save(r.blob, dir, r.name);
  checkPackage(path);
  office([path], 'fodt', join(dir, 'out'), profile);
  office([path], 'pdf', join(dir, 'out'), profile);
  const xml = readFileSync(join(dir, 'out', 'annual.report.fodt'), 'utf8').replace(/\n\s*/g, '');
  const strip = (s) => s.replace(/<[^>]+>/g, '');
  const headings = [...xml.matchAll(/<text:h [^>]*text:outline-level="(\d)"[^>]*>(.*?)<\/text:h>/g)].map((m) => `${m[1]} ${strip(m[2])}`);
  assert.deepEqual(headings, ['1 Quarterly report', '1 Second part']);
  const tables = [...xml.matchAll(/<table:table [^>]*>(.*?)<\/table:table>/g)].map((m) => strip(m[1]));
  assert.deepEqual(tables, ['ItemQ1Q2Tea1214Coffee79']);
  const text = strip(xml);
  for (const s of ['First point', 'Second point', 'wrap onto a second line', 'closing paragraph', 'one more paragraph']) assert.ok(text.includes(s), s);
  const info = execFileSync('pdfinfo', [join(dir, 'out', 'annual.report.pdf')], { encoding: 'utf8' });
  assert.match(info, /Pages:\s+2\n/);
});

test('page list, breaks off, and errors that reach the user', async (t) => {
  await t.test('one page of two, without breaks', async () => {
    const [r] = await toDocument(source, { ...OPTIONS, pages: '2', breaks: false });
    assert.match(r.note, /^1 page, 2 paragraphs, 1 heading, 0 tables, 0 pictures$/);
  });
  await t.test('a page text naming no page gives an empty but valid document', async () => {
    const [r] = await toDocument(source, { ...OPTIONS, pages: ' , ' });
    assert.equal(r.note, '0 pages, 0 paragraphs, 0 headings, 0 tables, 0 pictures');
    checkPackage(await save(r.blob, dir, 'none.docx'));
    assert.match(await part(r.blob, 'word/document.xml'), /<w:body><w:sectPr>.*<\/w:sectPr><\/w:body>/);
  });
  await t.test('a bad page list is the user\'s sentence', async () => {
    await assert.rejects(toDocument(source, { ...OPTIONS, pages: '5' }), { message: '"5" is outside this file (it has 2 pages).' });
  });
  await t.test('a file that is no PDF', async () => {
    const junk = new File(['not a pdf'], 'junk.pdf');
    await assert.rejects(toDocument(junk, OPTIONS), { message: 'This file could not be read as a PDF.' });
  });
  await t.test('a format without its writer is refused before anything is read', async () => {
    const junk = new File(['not a pdf'], 'junk.pdf');
    const unwired = ['odt', 'rtf', 'html', 'md', 'txt'].filter((f) => !WRITERS[f]);
    for (const format of unwired) await assert.rejects(toDocument(junk, { ...OPTIONS, format }), /is not available yet\.$/);
  });
});
