// No text is lost: every letter and digit of a page's text items reaches the
// converted document once, on every fixture PDF of the project (glyphs the file
// gives no text for aside), and lines a stage leaves out go back in as
// paragraphs where they were read.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { stubIo, pdfjsLib, line } from './analyse-node.mjs';
import { open } from '../../web/src/convert/pdf.js';
import { analyseOpened } from '../../web/src/convert/analyse.js';
import { keepEveryLine } from '../../web/src/convert/analyse-doc.js';
import { unmappedMends, applyMends } from '../../web/src/convert/text.js';
import { ideographs } from '../../web/src/convert/unicode.js';

const root = fileURLToPath(new URL('../fixtures/', import.meta.url));
const pdfs = (dir) => readdirSync(dir, { withFileTypes: true }).flatMap((e) =>
  e.isDirectory() ? pdfs(join(dir, e.name)) : e.name.endsWith('.pdf') ? [join(dir, e.name)] : []);

// pdf.js says so when a standard font's data is out of its reach; the text is read all the same
const log = console.log;
console.log = (...a) => { if (!/^Warning: /.test(String(a[0]))) log(...a); };

const WORD_CHAR = /[\p{L}\p{N}]/u;
// Spacing accents that are letters by their class (ˆ ˇ): over a letter they become its mark
const SPACING_ACCENT = /[\u02C6\u02C7]/;
const DOTTED = { '\u0131': 'i', '\u0237': 'j' };
// Radicals that stand for ideographs are read as those ideographs; letters are
// counted without their marks, a dotless i or j as the letter it becomes under one
function count(map, text, d) {
  for (let c of ideographs(text).normalize('NFKD')) {
    if (!WORD_CHAR.test(c) || SPACING_ACCENT.test(c)) continue;
    c = DOTTED[c] || c;
    map.set(c, (map.get(c) || 0) + d);
  }
}
const text = (runs) => runs.map((r) => r.text).join('');

/** Per page: the characters the items have and the blocks lack, and those the blocks have besides. */
async function ledger(file) {
  const bytes = readFileSync(file);
  const o = { pages: '', images: false, clean: false, imgdpi: 72 };
  let doc;
  try {
    doc = await analyseOpened(await open(new File([bytes], 'f.pdf', { type: 'application/pdf' })), o, null, stubIo());
  } catch (err) {
    if (/password-protected/.test(err.message)) return [];
    throw err;
  }
  const pdf = await pdfjsLib.getDocument({ data: new Uint8Array(bytes), isEvalSupported: false }).promise;
  const out = [];
  try {
    for (const p of doc.pages) {
      if (p.scanned) continue;
      const page = await pdf.getPage(p.n);
      const content = await page.getTextContent();
      const tally = (mends) => {
        const m = new Map();
        for (const it of content.items) if (it.str) count(m, mends ? applyMends(it.str, mends) : it.str, 1);
        for (const b of p.blocks) {
          if (b.type === 'table') for (const row of b.rows) for (const c of row) count(m, text(c), -1);
          else if (b.runs) count(m, text(b.runs), -1);
        }
        return m;
      };
      let m = tally();
      // a glyph pdf.js could only guess a text for is left out on purpose
      if ([...m.values()].some((n) => n !== 0)) {
        const ops = await page.getOperatorList();
        const mends = unmappedMends(ops, (id) => page.commonObjs.has(id) && !!page.commonObjs.get(id).composite);
        if (mends.length) m = tally(mends);
      }
      const lost = [...m].filter(([, n]) => n > 0).map(([c, n]) => `${c}×${n}`);
      const extra = [...m].filter(([, n]) => n < 0).map(([c, n]) => `${c}×${-n}`);
      if (lost.length || extra.length) out.push({ page: p.n, lost: lost.join(' '), extra: extra.join(' ') });
    }
  } finally {
    await pdf.destroy();
  }
  return out;
}

test('every fixture PDF keeps each character of its text exactly once', async () => {
  const files = pdfs(root);
  assert.ok(files.length > 50, 'the fixtures are found');
  const faults = [];
  for (const f of files) for (const r of await ledger(f)) faults.push({ file: f.slice(root.length), ...r });
  assert.deepEqual(faults, []);
});

test('the last lines of a two-column section over a ruled table stay text', async () => {
  const bytes = readFileSync(join(root, 'text-kept/section-table.pdf'));
  const doc = await analyseOpened(await open(new File([bytes], 'f.pdf', { type: 'application/pdf' })), { pages: '', images: true, clean: true, imgdpi: 72 }, null, stubIo());
  const blocks = doc.pages[0].blocks;
  const ruled = blocks.filter((b) => b.type === 'table' && b.ruled);
  assert.equal(ruled.length, 1);
  assert.equal(text(ruled[0].rows[1][0]), 'sparseness');
  const all = blocks.map((b) => (b.runs ? text(b.runs) : b.type === 'table' ? b.rows.map((r) => r.map(text).join(' ')).join(' ') : '')).join(' ');
  for (const w of ['assuagement. Mellifluous xylograph margarine', 'whetstone effulgence incunabula sarsaparilla', 'whetstone palimpsest. Oubliette mellifluous'])
    assert.ok(all.includes(w), w);
});

test('lines the paragraphs lack go back in as plain paragraphs where they were read', () => {
  const para = (t) => ({ type: 'p', runs: [{ text: t, b: false, i: false, family: 'Arial', size: 10 }] });
  const seq = [line('First line', 72, 100), line('second line', 72, 112), line('lost words', 72, 124), line('fourth', 72, 136)];
  const cases = [
    { blocks: ['First line second line', 'fourth'], want: ['First line second line', 'lost words', 'fourth'] },
    { blocks: ['second line', 'fourth'], want: ['First line', 'second line', 'lost words', 'fourth'] },
    { blocks: ['First line second line lost words', 'fourth'], want: ['First line second line lost words', 'fourth'] },
    // hyphens, spaces and list markers are no letters: a joined word is the same text
    { blocks: ['• First line sec-ond line lost words fourth'], want: ['• First line sec-ond line lost words fourth'] },
  ];
  for (const { blocks, want } of cases) {
    const got = blocks.map(para);
    keepEveryLine(seq, got);
    assert.deepEqual(got.map((b) => text(b.runs)), want);
    for (const b of got) assert.ok(b.runs.length && b.type === 'p');
  }
});
