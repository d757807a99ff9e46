// Side-by-side groups in the flow: short ones become a box, running text never does.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { flow } from '../../web/src/convert/flow-stream.js';
import { docOf, page, para, picture } from './writer-helpers.mjs';
import { stubIo } from './analyse-node.mjs';
import { open } from '../../web/src/convert/pdf.js';
import { analyseOpened } from '../../web/src/convert/analyse.js';

const col = (id, side, chars) => para('x'.repeat(chars), { id, grp: 1, side, sides: 2, fx0: 72 + side * 250, fx1: 300 + side * 250 });
const kinds = (events) => events.map((e) => (e.kind === 'block' ? e.b.id : e.kind)).join(' ');

test('flow: which side-by-side groups become a box', () => {
  const cases = [
    ['two short columns', [col('a', 0, 300), col('b', 1, 499)], 'box'],
    ['running text beside a short column of text', [col('a', 0, 2400), col('b', 1, 60)], 'a b'],
    ['running text beside a picture', [col('a', 0, 2400), { ...picture('red-dot.png'), id: 'p', grp: 1, side: 1, sides: 2 }], 'box'],
    ['running text in both columns', [col('a', 0, 600), col('b', 1, 600)], 'enter a b leave'],
  ];
  for (const [name, blocks, want] of cases) assert.equal(kinds(flow(docOf([page(blocks)]))), want, name);
});

test('a contents page flows as paragraphs, not as one box', async () => {
  const bytes = readFileSync(new URL('../fixtures/tables-lookalikes/contents.pdf', import.meta.url));
  const doc = await analyseOpened(await open(new File([bytes], 'contents.pdf')), { images: true, clean: true, imgdpi: 150, pages: '' }, null, stubIo());
  const events = flow(doc);
  assert.ok(events.length > 10);
  assert.ok(events.every((e) => e.kind === 'block'), kinds(events));
});
