// Pages turned by our own Rotate tool, their text running across the
// displayed page: read in the direction the text runs, as the unturned
// pages are; pages whose text is upright after their turn stay as they are.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync, mkdtempSync, rmSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import * as PDFLib from 'pdf-lib';
import rotate from '../../web/src/tools/tool-rotate-pdf.js';
import { analyseBytes, docWords, inOrderShare, kinds } from './doc-words.mjs';
import { MANUAL } from '../fixtures/pages/content.mjs';

const manual = new URL('../fixtures/pages/manual.pdf', import.meta.url);
const PAGES = '3-5';
let dir;
let source;

before(() => {
  globalThis.PDFLib = PDFLib;
  dir = mkdtempSync(join(tmpdir(), 'turned-pages-'));
  source = execFileSync('pdftotext', ['-enc', 'UTF-8', '-f', '3', '-l', '5', manual.pathname, '-'], { encoding: 'utf8' }).split(/\s+/).filter(Boolean);
});
test.after(() => rmSync(dir, { recursive: true, force: true }));

async function turned(angle) {
  const file = new File([readFileSync(manual)], 'manual.pdf', { type: 'application/pdf' });
  const [r] = await rotate.each(file, { angle: String(angle), pages: PAGES });
  const bytes = new Uint8Array(await r.blob.arrayBuffer());
  writeFileSync(join(dir, `turned-${angle}.pdf`), bytes);
  return bytes;
}

test('pages turned by 90 and 270 read as the unturned pages do', async () => {
  const plain = await analyseBytes(readFileSync(manual), { pages: PAGES, clean: false });
  const base = inOrderShare(source, docWords(plain));
  assert.ok(base >= 0.95, `unturned: ${base.toFixed(3)}`);
  const headings = (doc) => kinds(doc).filter((k) => /^h/.test(k[0])).map((k) => k[1]);
  for (const angle of [90, 270]) {
    const doc = await analyseBytes(await turned(angle), { pages: PAGES, clean: false });
    const share = inOrderShare(source, docWords(doc));
    assert.ok(share >= base - 0.01, `turned ${angle}: ${share.toFixed(3)} against ${base.toFixed(3)}`);
    assert.deepEqual(headings(doc), headings(plain), `turned ${angle}: headings`);
    // read as the text stands: the page's width across its lines
    assert.deepEqual(doc.pages.map((p) => [p.width, p.height]), plain.pages.map((p) => [p.width, p.height]));
  }
  // a section title of these pages is among the headings, as in the unturned pages
  const titles = MANUAL.chapters.flatMap((c) => c.sections.map((s) => s.title));
  assert.ok(headings(plain).some((h) => titles.includes(h)));
});
