// The page-analysis fixtures converted to DOCX and opened in LibreOffice
// (headless, to PDF, read back with pdftotext and pdfimages): the source's
// text is all there, in its order, and scans and charts come out as pictures.
// Set PAGES_OFFICE_KEEP=folder to keep the documents and their PDFs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, cpSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { canvasIo } from './analyse-node.mjs';
import { open } from '../../web/src/convert/pdf.js';
import { analyseOpened } from '../../web/src/convert/analyse.js';
import { writeDoc } from '../../web/src/convert/flow-convert.js';
import { docx } from '../../web/src/convert/writer-docx.js';
import { office, save, tempDir } from './writer-helpers.mjs';
import { BARS, WRAP, REPEAT, MANUAL, TURNED, FRAMED, FLOAT } from '../fixtures/pages/content.mjs';

const SOURCES = {
  'scans.pdf': { text: '', images: 2 },
  'bars.pdf': { text: `${BARS.heading} ${BARS.before} ${BARS.after}`, images: 1 },
  'wrap.pdf': { text: `${WRAP.heading} ${WRAP.text}`, images: 1 },
  'repeat.pdf': { text: REPEAT.pages.map((lines, k) => [k < 2 ? REPEAT.top : lines[0], ...lines.slice(1, -1), k !== 1 ? REPEAT.bottom : lines[lines.length - 1]].join(' ')).join(' ') },
  'manual.pdf': { text: MANUAL.chapters.map((c) => `${c.title} ${c.sections.map((s) => `${s.title} ${s.paragraphs.join(' ')}`).join(' ')}`).join(' ') },
  'turned.pdf': { text: [1, 2, 3, 4].map(() => `${TURNED.heading} ${TURNED.text} ${TURNED.table.flat().join(' ')} ${TURNED.after}`).join(' '), images: 2 },
  'framed.pdf': { text: [FRAMED.before, ...FRAMED.listing, FRAMED.after, ...FRAMED.listing2, FRAMED.end].join(' ') },
  'float.pdf': { text: `${FLOAT.heading} ${FLOAT.text} ${FLOAT.after}`, images: 1 },
};

const words = (s) => s.split(/\s+/).filter(Boolean);

function missingInOrder(got, want) {
  const g = words(got);
  const out = [];
  let at = 0;
  for (const w of words(want)) {
    const k = g.indexOf(w, at);
    if (k < 0) out.push(w);
    else at = k + 1;
  }
  return out;
}

test('the fixtures written as DOCX read back in LibreOffice with all their text, in order', { timeout: 600000 }, async (t) => {
  const io = await canvasIo();
  if (!io) {
    t.skip('no canvas package for real pixels');
    return;
  }
  const dir = tempDir('pages-office');
  const files = [];
  for (const name of Object.keys(SOURCES)) {
    const url = new URL(`../fixtures/pages/${name}`, import.meta.url);
    const file = new File([readFileSync(url)], name, { type: 'application/pdf' });
    const doc = await analyseOpened(await open(file), { images: true, clean: true, imgdpi: 150, pages: '' }, null, io);
    const [row] = await writeDoc(doc, name.replace(/\.pdf$/, ''), { format: 'docx' }, () => {}, docx);
    files.push(await save(row.blob, dir, row.name));
  }
  const out = office(files, 'pdf', join(dir, 'pdf'), join(dir, 'profile'));
  try {
    for (const [name, { text, images = 0 }] of Object.entries(SOURCES)) {
      const pdf = join(out, name);
      // LibreOffice wraps lines where it likes and may hyphenate nothing: compare words
      const got = execFileSync('pdftotext', ['-enc', 'UTF-8', pdf, '-'], { encoding: 'utf8' }).replace(/-\n/g, '-');
      assert.deepEqual(missingInOrder(got, text), [], `${name}: the source's words, in order`);
      // a PNG's transparency is listed as an image of its own ("smask")
      const list = execFileSync('pdfimages', ['-list', pdf], { encoding: 'utf8' }).trim().split('\n').slice(2);
      assert.equal(list.filter((l) => l.split(/\s+/)[3] === 'image').length, images, `${name}: pictures`);
    }
  } finally {
    if (process.env.PAGES_OFFICE_KEEP) cpSync(dir, process.env.PAGES_OFFICE_KEEP, { recursive: true });
    rmSync(dir, { recursive: true, force: true });
  }
});
