// Program listings printed page by page (tests/fixtures/code-listings): each
// source line one line of one block, with its indent and its blank lines, and
// no line of it a heading, though the printer sets keywords in bold.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { analyseBytes, kinds } from './doc-words.mjs';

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
