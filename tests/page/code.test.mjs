// Pages where code and commands meet prose, as books and manuals print them:
// every code line stays a line of its own in its monospace face, stretched
// justified lines stay lines of their paragraphs, and the shaped letters of
// an Arabic page are letters. The document's body size and main font when
// code lines carry most of its characters: the prose's size and face, so
// prose set like the rest of the prose is body text, not a run of headings.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, rmSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { runsText } from '../../web/src/convert/text.js';
import { bodyGuess } from '../../web/src/convert/segments.js';
import { familyClass } from '../../web/src/convert/font-names.js';
import { writeDoc } from '../../web/src/convert/flow-convert.js';
import { docx } from '../../web/src/convert/writer-docx.js';
import { canvasIo, seg } from './analyse-node.mjs';
import { analyseBytes, sourceWords, docWords, inOrderShare } from './doc-words.mjs';
import { office, tempDir, save } from './writer-helpers.mjs';
import { GUIDE, MANUAL, CHAPTER, NOTICE } from '../fixtures/code-headers/content.mjs';
import { docBody, mainFont, dropHeadersAndFooters } from '../../web/src/convert/analyse-doc.js';
import { MANUAL as COMMANDS } from '../fixtures/code-body/content.mjs';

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

const MONO = 'DejaVu Sans Mono';
const PROSE = 'DejaVu Serif';
const prose = (chars, size, y = 300) => seg('p'.repeat(chars), 72, y, { size, family: PROSE });
const code = (chars, size, y = 300) => seg('c'.repeat(chars), 72, y, { size, family: MONO });

test('the body size is the prose\'s when code carries the most-used size', () => {
  const cases = [
    // [what, segments, body, the old rule's answer too]
    ['no code: the most-used size', [prose(500, 12), prose(300, 10)], 12, true],
    ['some code at a smaller size: as before', [prose(500, 12), code(300, 10)], 12, true],
    ['code carries the most characters: the prose\'s size', [prose(400, 12), code(900, 10), prose(40, 14)], 12, false],
    ['code at the size of a smaller prose part: the prose\'s own most-used size', [prose(300, 11), prose(200, 10), code(600, 10)], 11, false],
    ['code most of the text, but its size mostly prose: as before', [prose(500, 10), code(300, 10), code(350, 9), code(350, 8)], 10, true],
    ['a listing with a title: the code\'s size', [prose(40, 14), code(900, 10)], 10, true],
    ['code alone', [code(900, 10), code(100, 9)], 10, true],
    ['nothing', [], 11, true],
  ];
  for (const [what, segs, body, asBefore] of cases) {
    assert.equal(docBody(segs), body, what);
    if (asBefore) assert.equal(docBody(segs), bodyGuess(segs), what);
  }
});

test('the main font is the prose\'s when code carries the most characters', () => {
  const block = (family, chars) => ({ type: 'p', runs: [{ text: 'x'.repeat(chars), b: false, i: false, family, size: 10 }] });
  const pageOf = (...blocks) => ({ blocks });
  const cases = [
    ['prose mostly', [block(PROSE, 500), block(MONO, 200)], PROSE],
    ['code mostly, prose a third', [block(MONO, 600), block('DejaVu Sans', 50), block(PROSE, 250)], PROSE],
    ['a listing with a title', [block('DejaVu Sans', 40), block(MONO, 900)], MONO],
    ['code alone', [block(MONO, 100)], MONO],
    ['nothing', [], 'Calibri'],
  ];
  for (const [what, blocks, family] of cases) assert.equal(mainFont([pageOf(...blocks)]), family, what);
});

test('a running header in the prose\'s size goes on code pages, as on any other', () => {
  const pages = [1, 2, 3].map((n) => ({
    n, width: 612, height: 792, pics: [], scanned: false, blocks: [],
    segs: [
      seg('Batch tools manual', 72, 40, { size: 12, family: PROSE }),
      prose(200, 12, 120),
      ...[200, 212, 224, 236, 248, 260].map((y) => code(80, 10, y)),
    ],
  }));
  dropHeadersAndFooters(pages);
  for (const p of pages) assert.ok(!p.segs.some((s) => s.text === 'Batch tools manual'), `page ${p.n}`);
  assert.ok(pages.every((p) => p.segs.length === 7));
});

test('a manual of command lines: prose paragraphs are paragraphs, headings headings, code lines code', async () => {
  const path = fileURLToPath(new URL('../fixtures/code-body/manual.pdf', import.meta.url));
  const doc = await analyseBytes(readFileSync(path));
  assert.equal(doc.body, 12);
  assert.equal(doc.mainFont, PROSE);
  const blocks = doc.pages.flatMap((p) => p.blocks).map((b) => ({ type: b.type, text: runsText(b.runs), runs: b.runs }));
  const holding = (piece) => blocks.filter((b) => b.text.includes(piece));
  assert.deepEqual(holding(COMMANDS.title).map((b) => [b.type, b.text]), [['h1', COMMANDS.title]]);
  for (const s of COMMANDS.sections) {
    assert.deepEqual(holding(s.heading).map((b) => b.text), [s.heading]);
    assert.match(holding(s.heading)[0].type, /^h[2-4]$/, s.heading);
    for (const t of s.prose) assert.deepEqual(holding(t).map((b) => b.type), ['p'], t);
    for (const t of s.code) {
      const [b] = holding(t);
      assert.ok(b && b.type === 'p', t);
      assert.ok(b.runs.every((r) => r.family === MONO && r.size === 10 && !r.b), t);
    }
  }
  assert.ok(inOrderShare(sourceWords(path), docWords(doc)) > 0.99);
});
