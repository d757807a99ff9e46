// Program listings printed page by page (tests/fixtures/code-listings): each
// source line one line of one block, with its indent and its blank lines, and
// no line of it a heading, though the printer sets keywords in bold.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { analyseBytes, kinds } from './doc-words.mjs';
import { line } from './analyse-node.mjs';
import { paragraphs } from '../../web/src/convert/paragraphs.js';

const path = (name) => fileURLToPath(new URL(`../fixtures/code-listings/${name}`, import.meta.url));
// the printers' own quotes and minus signs
const plain = (t) => t.replace(/[\u2018\u2019]/g, "'").replace(/\u2212/g, '-').replace(/\s+$/, '');

test('a listing keeps its lines, their indents and its blank lines, and makes no heading', async (t) => {
  for (const [pdf, source] of [['wrap-enscript.pdf', 'wrap.py'], ['count-a2ps.pdf', 'count.c']]) {
    await t.test(pdf, async () => {
      const blocks = kinds(await analyseBytes(readFileSync(path(pdf))));
      assert.ok(blocks.every(([type]) => type === 'p'), 'no heading, no list, no table');
      const want = readFileSync(path(source), 'utf8').replace(/\n$/, '').split('\n').map(plain);
      // (a header over the listing, its file's name, may go before it in the block)
      const listing = blocks.map(([, text]) => text.split('\n').map(plain)).find((ls) => ls.includes(want[0]));
      assert.ok(listing, 'a block holds the first line');
      assert.deepEqual(listing.slice(listing.indexOf(want[0])), want);
    });
  }
});

test('on a page set in a monospace face, a listing keeps its lines and typed prose is joined', () => {
  const mono = { family: 'Courier New', fx0: 72, fx1: 540 };
  // 6 points a character; prose fills its lines to 540 and indents only the first one
  const typed = ['     Typed prose fills its lines to the edge of the', 'column, and only its first line is indented, as a',
    'typist sets it out on the page line after line.', '     A second paragraph starts with its own indent and',
    'goes on to the edge of the column as the first one did.'];
  const listing = ['def f(x):', '    if x:', '        return 1', '    return 0', 'def g(y):', '    return y'];
  // each line from its indent; `full` lines reach the column's edge, the others end after their text
  const lines = (list, full) => list.map((t, k) => {
    const lead = t.length - t.trimStart().length;
    return line(t.trimStart(), 72 + 6 * lead, 100 + 12 * k, { ...mono, x1: full(k) ? 540 : 72 + 6 * t.length });
  });
  const prose = paragraphs(lines(typed, (k) => k !== 2 && k !== 4), 612, 10);
  assert.equal(prose.length, 2, 'two paragraphs of typed prose');
  const code = paragraphs(lines(listing, () => false), 612, 10);
  assert.deepEqual(code.map((b) => b.runs.map((r) => r.text).join('')), [listing.join('\n')]);
});
