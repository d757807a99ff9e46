// What keeps a converted document to its source's page count in DOCX: a long
// table whose rows the source sets solid keeps their pitch, and a paragraph of
// regular pitch leaves after it no more room than the source does. Checked in
// the markup and by LibreOffice's page count.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { rmSync } from 'node:fs';
import { docx } from '../../web/src/convert/writer-docx.js';
import { docOf, page, para, table, cells, save, office, tempDir, part } from './writer-helpers.mjs';

// An A4 page of 52 rows set solid at 13.2 points, one line each, as a long reference table is.
const longTable = () => {
  const rows = Array.from({ length: 52 }, (_, k) => cells(`WORD-${k}`, k % 3 ? 'Yes' : 'Yes (C/S)', k % 5 ? '' : 'ALIAS'));
  const t = table(rows, { y0: 60, y1: 60 + 52 * 13.2, size: 11, ruled: undefined, header: false });
  for (const row of t.rows) for (const c of row) for (const r of c) r.size = 11;
  return docOf([page([t], 1, { width: 595, height: 842 })], { width: 595, height: 842, marginTop: 43, marginBottom: 48, body: 11 });
};

// Paragraphs of two lines 18.4 points apart whose next paragraph starts 13.2 points below their last line.
const pitched = (n) => Array.from({ length: n }, (_, k) => para(`Option ${k} does what it says and a little more\nnext-option-${k}`, {
  pitch: 18.4, size: 11, y0: 60 + k * 31.6 - 11, yEnd: 60 + k * 31.6 + 18.4, fx0: 72, fx1: 523,
}));

test('rows set solid keep their pitch; padded rows keep the cell spacing', async () => {
  const xml = await part(await docx(longTable(), 't'), 'word/document.xml');
  assert.match(xml, /<w:tcPr><w:tcW [^>]*\/><\/w:tcPr><w:p><w:pPr><w:spacing w:before="0" w:after="0" w:line="264" w:lineRule="atLeast"\/>/);
  // rows 30 points apart hold padding, or lines of their own: the usual spacing
  const padded = table([cells('a', 'b'), cells('c', 'd')], { y0: 100, y1: 160, size: 10 });
  assert.match(await part(await docx(docOf([page([padded])]), 't'), 'word/document.xml'), /<w:spacing w:before="40" w:after="40"\/>/);
});

test('a paragraph of regular pitch leaves as much room after it as the source', async () => {
  const xml = await part(await docx(docOf([page(pitched(2))]), 't'), 'word/document.xml');
  const afters = [...xml.matchAll(/<w:spacing w:after="(\d+)" w:line="368" w:lineRule="exact"\/>/g)].map((m) => Number(m[1]));
  // the first is followed 13.2 points below its last line: no room; the last by nothing: its share of the pitch
  assert.deepEqual(afters, [0, Math.round(18.4 * 0.45 * 20)]);
});

test('a page of solid rows and a page of pitched paragraphs stay one page each in LibreOffice', { timeout: 300000 }, async () => {
  const dir = tempDir('writer-page-fit');
  try {
    const files = [
      await save(await docx(longTable(), 'table'), dir, 'table.docx'),
      await save(await docx(docOf([page(pitched(19), 1, { width: 595, height: 842 })], { width: 595, height: 842, marginTop: 43, marginBottom: 48, body: 11 }), 'para'), dir, 'para.docx'),
    ];
    const out = office(files, 'pdf', join(dir, 'pdf'), join(dir, 'profile'));
    for (const name of ['table', 'para']) {
      const info = execFileSync('pdfinfo', [join(out, `${name}.pdf`)], { encoding: 'utf8' });
      assert.match(info, /Pages:\s+1\n/, name);
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
