// Reading order: the XY-cut into sections, columns and bands, the column
// fields of lines, line joining, per-column lists and picture placement;
// columns above and below a full-width element, each region read column by
// column, then the element.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { layout, order, readingOrder, columns, placePictures, lastGroup } from '../../web/src/convert/order.js';
import { seg, table, picture, column, texts } from './analyse-node.mjs';
import { COLUMNS } from '../fixtures/headings-scripts/content.mjs';
import { analyseFixture, kinds } from './page-blocks.mjs';

const BODY = 10;

test('no boxes give no leaves; pictures alone go in order of their tops, the 1-point rule included', () => {
  assert.deepEqual(layout([], [], 11), []);
  assert.deepEqual(readingOrder([], [], 11), []);
  const a = picture(72, 100, 50, 50, { id: 'a' });
  const b = picture(72, 300, 50, 50, { id: 'b' });
  const c = picture(300, 300.5, 50, 50, { id: 'c' }); // less than 1 point below b: goes before b
  const seq = placePictures([], [b, c, a]);
  assert.deepEqual(seq.map((p) => p.id), ['a', 'c', 'b']);
});

test('one segment: one leaf with the top frame, col 0, no group', () => {
  const s = seg('Only line', 100, 200, { x1: 180 });
  const leaves = layout([s], [], 11);
  assert.equal(leaves.length, 1);
  assert.deepEqual({ x0: leaves[0].frame.x0, x1: leaves[0].frame.x1 }, { x0: 100, x1: 180 });
  const [l] = order(leaves);
  assert.equal(l.col, 0);
  assert.equal(l.fx0, 100);
  assert.equal(l.fx1, 180);
  assert.equal('grp' in l, false);
  assert.notEqual(l.runs, s.runs, 'the line owns its runs');
  assert.notEqual(l.runs[0], s.runs[0]);
});

// Title at baseline 80; columns from `top`; left column 72–290, right 310–540.
function twoColumnPage(top, titleX1) {
  const title = seg('A title over the page', 72, 80, { x1: titleX1 });
  return { title, segs: [title, ...column(72, 290, top, 4, 'left'), ...column(310, 540, top, 4, 'right')] };
}

test('title above two columns: title first without group, then the left and the right column', () => {
  const before = lastGroup();
  const { segs } = twoColumnPage(110, 540); // band 17 ≥ 15: a section cut
  const seq = readingOrder(segs, [], BODY);
  assert.deepEqual(texts(seq).map((t) => t.split(' ')[0]), ['A', 'left', 'left', 'left', 'left', 'right', 'right', 'right', 'right']);
  assert.equal('grp' in seq[0], false);
  const left = seq[1];
  const right = seq[5];
  assert.ok(left.grp > before, 'a new group id');
  assert.equal(right.grp, left.grp);
  assert.deepEqual([left.side, left.sides, right.side, right.sides], [0, 2, 1, 2]);
  assert.equal(left.fx1, 300);
  assert.equal(right.fx0, 300);
  assert.deepEqual([left.fx0, right.fx1], [72, 540]);
  assert.deepEqual([seq[0].col, left.col, right.col], [0, 1, 2]);
});

test('a narrower band under the title: a title across the gutter is cut off, a short one joins the left column', () => {
  let seq = readingOrder(twoColumnPage(100, 540).segs, [], BODY); // band 7: between 3 and 15
  assert.equal('grp' in seq[0], false);
  assert.equal(seq[1].side, 0);
  seq = readingOrder(twoColumnPage(100, 200).segs, [], BODY);
  assert.ok(seq[0].text.startsWith('A title'));
  assert.equal(seq[0].grp, seq[1].grp);
  assert.equal(seq[0].side, 0);
  assert.equal(seq[0].col, seq[1].col, 'cut from its column by a band inside the left frame');
  assert.equal(seq[5].side, 1);
});

test('thresholds: section band 1.5 × body, gutter max(8, 0.7 × body), other bands 0.3 × body', async (t) => {
  // Short title (not across the gutter) above columns: grouped unless the band is a section cut.
  const bandCases = [
    { body: 11, band: 16.4, grouped: true },
    { body: 11, band: 16.5, grouped: false },
  ];
  for (const { body, band, grouped } of bandCases) {
    await t.test(`band ${band} at body ${body}`, () => {
      const title = seg('Short title', 72, 80, { x1: 200 }); // y1 = 83
      const top = 83 + band + 10; // first column line's y0 = top − 10
      const segs = [title, ...column(72, 290, top, 3, 'left'), ...column(310, 540, top, 3, 'right')];
      const seq = readingOrder(segs, [], body);
      assert.equal('grp' in seq[0], grouped);
    });
  }
  const gutterCases = [
    { body: 11, gap: 7.9, cols: false },
    { body: 11, gap: 8, cols: true },
    { body: 14, gap: 9.7, cols: false },
    { body: 14, gap: 9.8, cols: true },
    { body: 8, gap: 7.5, cols: false },
  ];
  for (const { body, gap, cols } of gutterCases) {
    await t.test(`gutter ${gap} at body ${body}`, () => {
      const segs = [...column(72, 290, 100, 3, 'left'), ...column(290 + gap, 540, 100, 3, 'right')];
      const seq = readingOrder(segs, [], body);
      assert.equal(seq.some((l) => l.grp !== undefined), cols);
      // Without columns each row is one line joined across the gap.
      assert.equal(seq.length, cols ? 6 : 3);
    });
  }
  const lineBands = [
    { body: 11, band: 3.29, leaves: 1 },
    { body: 11, band: 3.31, leaves: 2 }, // 0.3 × 11 is a hair above 3.3 in binary
  ];
  for (const { body, band, leaves } of lineBands) {
    await t.test(`two lines ${band} apart at body ${body}`, () => {
      const a = seg('first line', 72, 100, { x1: 300 }); // y1 = 103
      const b = seg('second line', 72, 103 + band + 10, { x1: 300 });
      const ls = layout([a, b], [], body);
      assert.equal(ls.length, leaves);
      const seq = order(ls);
      assert.equal(seq.length, 2);
      assert.equal(seq[0].col, seq[1].col, 'one frame, one column');
    });
  }
});

test('a gutter holds where one or two lines of a long column come close to it', () => {
  // Columns 72–290 and 306–540, 24 lines each; `near` left lines reach 301 (5 points from the right column).
  for (const near of [1, 2]) {
    const left = column(72, 290, 100, 24, 'left');
    for (let k = 0; k < near; k++) left[5 + 7 * k].x1 = 301;
    const seq = readingOrder([...left, ...column(306, 540, 100, 24, 'right')], [], BODY);
    assert.equal(seq.length, 48, `${near} close: every line in its column`);
    assert.ok(seq.slice(0, 24).every((l) => l.text.startsWith('left') && l.side === 0), `${near} close: the left column first`);
  }
});

test('a section band where the gaps of two columns line up: each column read through', () => {
  // 5 lines a column, a band of about 30 points (over 1.5 × body), 5 more lines a column
  const half = (x0, x1, word) => [...column(x0, x1, 100, 5, word), ...column(x0, x1, 190, 5, word)];
  const seq = readingOrder([...half(72, 290, 'left'), ...half(310, 540, 'right')], [], BODY);
  assert.deepEqual(seq.map((l) => l.text.split(' ')[0]), [...Array(10).fill('left'), ...Array(10).fill('right')]);
  // a title over one column is cut off by the band still
  const titled = readingOrder([seg('A short title', 72, 60, { x1: 200 }), ...column(72, 290, 100, 5, 'left'), ...column(310, 540, 100, 5, 'right')], [], BODY);
  assert.equal('grp' in titled[0], false);
});

test('side-by-side blocks are columns only with 2 boxes and 25 characters a side; a table counts 100 but is one box', () => {
  const cases = [
    { name: 'one box on the right', right: [seg('a long piece of text on the right side', 310, 100, { x1: 540 })], cols: false },
    { name: 'short text on the right', right: [seg('tiny', 310, 100, { x1: 540 }), seg('words', 310, 112, { x1: 540 })], cols: false },
    { name: 'a table alone on the right', right: [], tables: [table(310, 90, 540, 130)], cols: false },
    { name: 'a table and a line on the right', right: [seg('x', 310, 150, { x1: 320 })], tables: [table(310, 90, 540, 130)], cols: true },
    { name: 'two lines of 25 characters', right: [seg('twelve chars', 310, 100, { x1: 540 }), seg('thirteen char', 310, 112, { x1: 540 })], cols: true },
  ];
  for (const c of cases) {
    const segs = [...column(72, 290, 100, 4, 'left'), ...c.right];
    const seq = readingOrder(segs, c.tables || [], BODY);
    assert.equal(seq.some((e) => e.grp !== undefined), c.cols, c.name);
  }
});

test('pieces of one line join with a space or, past 2.5 × size, a tab; across leaves they stay apart', () => {
  const a = seg('Name', 72, 100, { x1: 100 });
  const near = seg('value', 110, 100, { x1: 140 });
  const far = seg('99', 170, 100.5, { x1: 180 }); // 30 > 25 points after "value"
  const [l] = readingOrder([a, near, far], [], BODY);
  assert.equal(l.text, 'Name value\t99');
  assert.equal(l.x1, 180);
  assert.equal(l.y, 100);
  assert.equal(a.text, 'Name', 'the segment is not changed');
  // Pieces that already end in a space (justified words) are not given a second one.
  const words = ['Para ', '1. ', 'Heron'].map((w, k) => seg(w, 72 + 40 * k, 100, { x1: 72 + 40 * k + 25 }));
  assert.equal(readingOrder(words, [], BODY)[0].text, 'Para 1. Heron');
  // Two columns whose lines share baselines: never one line.
  const seq = readingOrder([...column(72, 290, 100, 3, 'left'), ...column(310, 540, 100, 3, 'right')], [], BODY);
  assert.equal(seq.length, 6);
  assert.ok(seq.every((l) => !l.text.includes('left') || !l.text.includes('right')));
});

test('a left column cut into two sub-columns further down gives the group three sides', () => {
  const segs = [
    ...column(72, 290, 100, 3, 'upper'), // uncut part of the left column
    ...column(72, 175, 160, 3, 'subA'), // band of 24 (≥ 15) above the sub-columns
    ...column(185, 290, 160, 3, 'subB'),
    ...column(310, 540, 100, 9, 'right'),
  ];
  const seq = readingOrder(segs, [], BODY);
  const sideOf = (w) => seq.filter((l) => l.text.startsWith(w)).map((l) => [l.side, l.sides]);
  const grp = seq[0].grp;
  assert.ok(seq.every((l) => l.grp === grp));
  assert.deepEqual(sideOf('upper')[0], [0, 3]);
  assert.deepEqual(sideOf('subA')[0], [0, 3]);
  assert.deepEqual(sideOf('subB')[0], [1, 3]);
  assert.deepEqual(sideOf('right')[0], [2, 3]);
  assert.deepEqual(texts(seq).map((t) => t.split(' ')[0]), ['upper', 'upper', 'upper', 'subA', 'subA', 'subA', 'subB', 'subB', 'subB', ...Array(9).fill('right')]);
});

test('a two-column page with a full-width heading and a table in the right column', () => {
  const heading = seg('Heading across the whole page width', 72, 80, { x1: 540, size: 16 });
  const right = [...column(310, 540, 110, 2, 'r1'), ...column(310, 540, 190, 2, 'r2')];
  const tbl = table(310, 140, 540, 175);
  const seq = readingOrder([heading, ...column(72, 290, 110, 8, 'left'), ...right], [tbl], BODY);
  assert.deepEqual(texts(seq).map((t) => t.split(' ')[0]), ['Heading', ...Array(8).fill('left'), 'r1', 'r1', '[table]', 'r2', 'r2']);
  const t = seq[11];
  assert.notEqual(t, tbl, 'the table is copied');
  assert.equal(t.grp, seq[1].grp);
  assert.equal(t.side, 1);
  assert.equal(t.sides, 2);
  assert.equal('col' in t, false);
  assert.equal('grp' in tbl, false);
});

test('columns gives each frame its segments by baseline, then left edge', () => {
  const left = column(72, 290, 100, 3, 'left');
  const right = column(310, 540, 100, 3, 'right');
  const cols = columns([...right, ...left].sort((a, b) => a.y - b.y || a.x0 - b.x0), BODY);
  assert.equal(cols.length, 2);
  assert.deepEqual(cols[0], left);
  assert.deepEqual(cols[1], right);
  assert.deepEqual(columns([], BODY), []);
});

test('group ids keep growing across calls', () => {
  const segs = [...column(72, 290, 100, 3), ...column(310, 540, 100, 3)];
  const a = readingOrder(segs, [], BODY)[0].grp;
  const b = readingOrder(segs, [], BODY)[0].grp;
  assert.ok(b > a);
  assert.equal(lastGroup(), b);
});

test('pictures: level with a line, below all text, floating in a narrow column', () => {
  const segs = [...column(72, 290, 100, 6, 'left'), ...column(310, 540, 100, 6, 'right')];
  // Level with the third right-column line (top 114): the picture's top 113.5 is within 1 point above it.
  let seq = readingOrder(segs, [], BODY);
  const level = picture(320, 113.5, 60, 40);
  placePictures(seq, [level]);
  const at = seq.indexOf(level);
  assert.ok(seq[at + 1].text.startsWith('right 2'));
  assert.equal(level.grp, seq[at + 1].grp);
  assert.equal(level.side, 1);
  // Below all text: at the end, with the last line's column fields.
  seq = readingOrder(segs, [], BODY);
  const low = picture(72, 600, 100, 50);
  placePictures(seq, [low]);
  assert.equal(seq[seq.length - 1], low);
  assert.deepEqual([low.grp, low.side, low.sides], [seq[seq.length - 2].grp, 1, 2]);
  // A floating picture wider than half its neighbour's column stops floating; a narrow one keeps it.
  seq = readingOrder(segs, [], BODY);
  const wide = picture(80, 113.5, 150, 40, { float: 'left' });
  const narrow = picture(320, 150, 60, 30, { float: 'right' });
  placePictures(seq, [wide, narrow]);
  assert.equal(wide.float, undefined);
  assert.equal(narrow.float, 'right');
  assert.ok(seq[seq.indexOf(wide) + 1].text.startsWith('left 2'));
  // A picture under a line without group loses fields it had.
  seq = readingOrder([seg('one line', 72, 100, { x1: 300 })], [], BODY);
  const stale = picture(72, 89.5, 40, 40, { grp: 99, side: 1, sides: 2 });
  placePictures(seq, [stale]);
  assert.equal(seq[0], stale);
  assert.equal('grp' in stale, false);
});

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
