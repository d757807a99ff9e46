// Reading order of columns above and below a full-width element: each region
// of columns is read column by column, then the element.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readingOrder } from '../../web/src/convert/order.js';
import { COLUMNS } from '../fixtures/headings-scripts/content.mjs';
import { analyseFixture, kinds, seg, table, texts } from './page-blocks.mjs';

const BODY = 10;
const first = (list) => texts(list).map((t) => t.split(' ')[0]);

/**
 * Two columns of `rows` paragraphs of two lines each; the paragraphs of both
 * columns start on the same baselines, so their gaps line up across the
 * gutter (7 points each, wider than the 3-point minimum of a band).
 */
function twoColumns(y, rows, tag = '') {
  const out = [];
  let k = 0;
  for (let r = 0; r < rows; r++) {
    for (const [side, x0, x1] of [['L', 72, 295], ['R', 317, 540]]) {
      out.push(seg(`${side}${tag}${r + 1} words that fill the first line of the column`, x0, y, { x1 }));
      out.push(seg(`${side}${tag}${r + 1} and its second line of the paragraph`, x0, y + 12, { x1: x0 + 150 }));
    }
    y += 32;
    k++;
  }
  return { segs: out, bottom: y - 32 + 12 + 3 };
}

test('columns over a full-width table, and under a title across the gutter, are read column by column', () => {
  const title = seg('Harbour Survey', 230, 60, { x1: 380, size: 18 });
  const cols = twoColumns(82, 3);
  const tbl = table(72, cols.bottom + 1, 540, cols.bottom + 60);
  const after = seg('Closing text under the table across the whole page width', 72, cols.bottom + 75, { x1: 520 });
  const seq = readingOrder([title, ...cols.segs, after].sort((a, b) => a.y - b.y || a.x0 - b.x0), [tbl], BODY);
  assert.deepEqual(first(seq), [
    'Harbour', 'L1', 'L1', 'L2', 'L2', 'L3', 'L3', 'R1', 'R1', 'R2', 'R2', 'R3', 'R3', '[table]', 'Closing',
  ]);
  const [left, right] = [seq[1], seq[7]];
  assert.equal(left.grp, right.grp);
  assert.deepEqual([left.side, right.side, left.sides], [0, 1, 2]);
  assert.equal(seq[0].grp, undefined, 'the title is in no column');
  assert.equal(seq[13].grp, undefined, 'nor is the table');
});

test('columns above and below a full-width table are two regions of their own', () => {
  const upper = twoColumns(80, 2, 'a');
  const tbl = table(72, upper.bottom + 2, 540, upper.bottom + 50);
  const lower = twoColumns(upper.bottom + 62, 2, 'b');
  const segs = [...upper.segs, ...lower.segs].sort((a, b) => a.y - b.y || a.x0 - b.x0);
  const seq = readingOrder(segs, [tbl], BODY);
  assert.deepEqual(first(seq), [
    'La1', 'La1', 'La2', 'La2', 'Ra1', 'Ra1', 'Ra2', 'Ra2', '[table]',
    'Lb1', 'Lb1', 'Lb2', 'Lb2', 'Rb1', 'Rb1', 'Rb2', 'Rb2',
  ]);
  assert.notEqual(seq[0].grp, seq[9].grp, 'each region is a column group of its own');
});

test('a column of short terms beside their definitions is no column: each term stays with its definition', () => {
  const segs = [seg('A full body line of running text that spans the whole width of the page', 72, 80, { x1: 540 })];
  for (let k = 0; k < 4; k++) {
    segs.push(seg(`--opt${k}`, 72, 100 + 14 * k, { x1: 130 }));
    segs.push(seg(`what option ${k} does, in a few words`, 330, 100 + 14 * k, { x1: 530 }));
  }
  segs.push(seg('Another full body line of running text across the width of the page', 72, 170, { x1: 540 }));
  const seq = readingOrder(segs, [], BODY);
  assert.deepEqual(texts(seq).slice(1, 5), [0, 1, 2, 3].map((k) => `--opt${k}\twhat option ${k} does, in a few words`));
});

test('a LibreOffice page of two columns over a table, and one over a picture, read in order', async () => {
  const doc = await analyseFixture('columns.pdf', { images: true });
  const [one, two] = doc.pages.map(kinds);
  const paras = COLUMNS.paragraphs.map((t) => ['p', t]);
  assert.deepEqual(one, [['h1', COLUMNS.title], ...paras, ['table', '[table]'], ['p', COLUMNS.after]]);
  assert.deepEqual(two.map(([k, t]) => [k, t.split(' ')[0]]), [
    ['h2', COLUMNS.heading2], ['p', 'Q11'], ['p', 'Q12'], ['p', 'Q13'], ['p', 'Q14'], ['img', '[img]'], ['p', 'Figure'],
  ]);
  assert.deepEqual(two.slice(1, 5).map(([, t]) => t), COLUMNS.paragraphs2);
});
