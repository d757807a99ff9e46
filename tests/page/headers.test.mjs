// Running headers and footers that a plain rule kept: a Writer document's
// header and page number a size up from its body, and a browser's date,
// title, address and page count set close over and under the text, or
// taken into a table at the top and foot of its pages.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { analyseBytes, docWords, kinds } from './doc-words.mjs';
import { runsText } from '../../web/src/convert/text.js';
import { NOTES, PRINTED, RESULTS } from '../fixtures/code-headers/content.mjs';

const fixture = (name) => readFileSync(fileURLToPath(new URL(`../fixtures/code-headers/${name}`, import.meta.url)));
const words = (texts) => texts.join(' ').split(/\s+/).filter(Boolean);

test('headers and footers go, and the text between them stays whole and in order', async () => {
  const cases = [
    ['notes.pdf', NOTES.paras],
    ['printed.pdf', PRINTED.paras],
  ];
  for (const [name, paras] of cases) {
    const doc = await analyseBytes(fixture(name));
    assert.equal(doc.total, 3, name);
    // every word of the text, in order, and nothing of the header or footer
    assert.deepEqual(docWords(doc), words(paras), name);
    assert.ok(kinds(doc).every(([type]) => type === 'p'), name);
  }
});

test('kept when asked to keep headers and footers', async () => {
  const doc = await analyseBytes(fixture('notes.pdf'), { clean: false });
  const texts = kinds(doc).map(([, t]) => t);
  assert.equal(texts.filter((t) => t === NOTES.header).length, 3);
  assert.deepEqual(texts.filter((t) => /^Page \d$/.test(t)), ['Page 1', 'Page 2', 'Page 3']);
});

test('a long table keeps its rows and the header row each page repeats, not the browser\'s header and footer', async () => {
  const doc = await analyseBytes(fixture('results.pdf'));
  const tables = doc.pages.map((p) => p.blocks.filter((b) => b.type === 'table'));
  assert.deepEqual(kinds(doc).map(([type]) => type), ['table', 'table', 'table']);
  const rows = tables.flat().map((t) => t.rows.map((r) => r.map((c) => runsText(c).trim())));
  for (const t of rows) assert.deepEqual(t[0], RESULTS.head);
  assert.deepEqual(rows.flatMap((t) => t.slice(1)), RESULTS.rows);
});
