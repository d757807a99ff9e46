// Pages where code and commands meet prose, as books and manuals print them:
// every code line stays a line of its own in its monospace face, stretched
// justified lines stay lines of their paragraphs, and the shaped letters of
// an Arabic page are letters.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, rmSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { runsText } from '../../web/src/convert/text.js';
import { familyClass } from '../../web/src/convert/font-names.js';
import { writeDoc } from '../../web/src/convert/flow-convert.js';
import { docx } from '../../web/src/convert/writer-docx.js';
import { canvasIo } from './analyse-node.mjs';
import { analyseBytes, sourceWords, docWords, inOrderShare } from './doc-words.mjs';
import { office, tempDir, save } from './writer-helpers.mjs';
import { GUIDE, MANUAL, CHAPTER, NOTICE } from '../fixtures/code-headers/content.mjs';

const fixture = (name) => fileURLToPath(new URL(`../fixtures/code-headers/${name}`, import.meta.url));
const analysed = async (name, o) => analyseBytes(readFileSync(fixture(name)), o);
const blocksOf = (doc) => doc.pages.flatMap((p) => p.blocks).filter((b) => b.runs).map((b) => ({ ...b, text: runsText(b.runs) }));
const squeeze = (s) => s.replace(/\s+/g, ' ').trim();

test('command lines and program listings keep their lines, in order, in their monospace face', async () => {
  const cases = [
    ['guide.pdf', GUIDE.sections.map((s) => s.code), GUIDE.sections.flatMap((s) => s.prose.concat(s.after || []))],
    ['manual.pdf', MANUAL.sections.map((s) => s.code), MANUAL.sections.map((s) => s.prose)],
  ];
  for (const [name, listings, prose] of cases) {
    const doc = await analysed(name);
    const blocks = blocksOf(doc);
    for (const code of listings) {
      const holding = blocks.filter((b) => code.some((line) => b.text.includes(line.trim())));
      // one block, its lines the source's lines with their indents
      assert.deepEqual(holding.map((b) => b.text), [code.join('\n')], `${name}: ${code[0]}`);
      assert.ok(holding[0].runs.every((r) => familyClass(r.family) === 'mono'), `${name}: ${code[0]} in its face`);
      assert.equal(holding[0].type, 'p');
    }
    // each paragraph whole, none cut at a line or run into the next
    for (const t of prose) assert.ok(blocks.some((b) => b.type === 'p' && squeeze(b.text) === t), `${name}: ${t.slice(0, 40)}`);
    assert.ok(inOrderShare(sourceWords(fixture(name)), docWords(doc)) > 0.99, `${name}: words in order`);
  }
});

test('justified lines stretched word by word under a heading stay lines of their paragraphs', async () => {
  const blocks = blocksOf(await analysed('chapter.pdf'));
  const want = [
    ['h', CHAPTER.title],
    ...CHAPTER.sections.flatMap((s) => [
      ['h', s.heading],
      ...s.paras.map((t) => ['p', t]),
      ...(s.code.length ? [['p', s.code.join('\n')]] : []),
      ...s.after.map((t) => ['p', t]),
    ]),
  ];
  assert.deepEqual(blocks.map((b) => [b.type[0], b.type === 'p' && !b.text.includes('\n') ? squeeze(b.text) : b.text]), want);
});

test('an Arabic page printed in presentation forms reads as letters', async () => {
  const blocks = blocksOf(await analysed('notice.pdf'));
  assert.deepEqual(blocks.map((b) => [b.type[0], squeeze(b.text)]), [['h', NOTICE.heading], ...NOTICE.paras.map((t) => ['p', t])]);
  assert.ok(blocks.every((b) => b.rtl === true));
});

test('the guide with its screenshots, in LibreOffice: no more pages than the source, each command a line', async (t) => {
  const io = await canvasIo();
  if (!io) {
    t.skip('no canvas package to cut the screenshots');
    return;
  }
  const o = { format: 'docx', pages: '', imgdpi: 150, images: true, breaks: true, clean: true };
  const doc = await analyseBytes(readFileSync(fixture('guide.pdf')), o);
  const dir = tempDir('code-guide');
  try {
    const [r] = await writeDoc(doc, 'guide', o, () => {}, docx);
    assert.match(r.note, /, 2 pictures$/);
    office([await save(r.blob, dir, 'guide.docx')], 'pdf', dir, join(dir, 'profile'));
    const pages = (path) => Number(/Pages:\s+(\d+)/.exec(execFileSync('pdfinfo', [path], { encoding: 'utf8' }))[1]);
    assert.ok(pages(join(dir, 'guide.pdf')) <= pages(fixture('guide.pdf')));
    const lines = execFileSync('pdftotext', ['-layout', join(dir, 'guide.pdf'), '-'], { encoding: 'utf8' }).split('\n').map((l) => l.trim());
    for (const s of GUIDE.sections) for (const line of s.code) assert.ok(lines.includes(line), line);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
