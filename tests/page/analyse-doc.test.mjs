// The driver's steps that need no PDF: headers, footers and bare page numbers,
// body size, floats, margins, main font, words on pictures, crop sizes and
// formats, table membership, scans, and the tables that are prose or lists.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { BARE_PAGE_NUMBER, dropHeadersAndFooters, markFloats, margins, mainFont, finishDoc } from '../../web/src/convert/analyse-doc.js';
import { cropSize, cropFormat, cropBoxes, cropPictures, wordsOnPictures, inTable, pageContent, proseTable, listTable, findTables } from '../../web/src/convert/analyse-page.js';
import { modelFaults } from '../../web/src/convert/model.js';
import { seg, picture, run, column } from './analyse-node.mjs';

const H = 792;
const W = 612;
const body = (k) => seg(`Body text of page ${k} that carries the most characters of all`, 72, 300, { x1: 540 });
const page = (n, segs, extra = {}) => ({ n, width: W, height: H, segs, pics: [], scanned: false, blocks: [], ...extra });
const kept = (pages) => pages.map((p) => p.segs.map((s) => s.text));

test('bare page numbers', () => {
  const cases = [
    ['Page 7 of 12', true], ['page 7', true], ['- 7 -', true], ['\u2013 7 \u2013', true], ['7/12', true],
    ['7', true], [' 12 ', true], ['PAGE 3', true], ['Page 7 / 12', true], ['1234', true],
    ['Page 7 of 12 pages', false], ['p. 7', false], ['12345', false], ['Chapter 7', false], ['7 of', false],
    // other scripts' digits: Arabic-Indic, Persian, Devanagari
    ['\u0667', true], ['- \u0661\u0662 -', true], ['\u06F7/\u06F1\u06F2', true], ['\u0967\u0968', true], ['\u0661\u0662\u0663\u0664\u0665', false],
  ];
  for (const [text, bare] of cases) assert.equal(BARE_PAGE_NUMBER.test(text), bare, text);
});

test('headers and footers go when repeated on many pages; page numbers always; big text stays', async (t) => {
  const header = (k) => seg('Annual Report 2025', 72, 40, { x1: 200 });
  const footer = (k) => seg(`${k}`, 300, 760, { x1: 306 });
  await t.test('two pages: only the bare page numbers go', () => {
    const pages = [1, 2].map((k) => page(k, [header(k), body(k), footer(k)]));
    dropHeadersAndFooters(pages);
    assert.deepEqual(kept(pages).map((l) => l.length), [2, 2]);
    assert.ok(pages.every((p) => p.segs[0].text === 'Annual Report 2025'));
  });
  await t.test('three pages: a line on two of them goes (many = 2)', () => {
    const pages = [1, 2, 3].map((k) => page(k, [body(k)]));
    pages[0].segs.unshift(seg('Draft copy', 72, 40, { x1: 150 }));
    pages[2].segs.unshift(seg('Draft copy', 72, 40, { x1: 150 }));
    // page 2's text block begins at the top: its first line is body text
    const block = [52, 64, 76, 88, 100].map((y) => seg('and then the body goes on, line after line', 72, y, { x1: 300 }));
    pages[1].segs.unshift(seg('Only here', 72, 40, { x1: 150 }), ...block);
    dropHeadersAndFooters(pages);
    assert.deepEqual(kept(pages).map((l) => l[0]), [pages[0].segs[0].text, 'Only here', pages[2].segs[0].text]);
    assert.ok(!kept(pages).flat().includes('Draft copy'));
  });
  await t.test('a line of its own above the text block stays when its text repeats nowhere, whatever stands around it', () => {
    const pages = [1, 2, 3].map((k) => page(k, [body(k)]));
    pages[0].segs.unshift(seg('Draft copy', 72, 40, { x1: 150 }));
    pages[2].segs.unshift(seg('Draft copy', 72, 40, { x1: 150 }));
    pages[1].segs.unshift(seg('Section two', 72, 40, { x1: 150 }));
    dropHeadersAndFooters(pages);
    assert.deepEqual(kept(pages).map((l) => l[0]), [pages[0].segs[0].text, 'Section two', pages[2].segs[0].text]);
  });
  await t.test('ten pages: a line must occur on five, or on pages near each other', () => {
    const cases = [
      [[0, 3, 6, 9], false], // three pages apart: no run, and fewer than five
      [[0, 2, 4, 6, 8], true], // five of ten
      [[0, 1, 2, 3], true], // four pages in a row: a run of pages
      [[4, 6], true], // every other page, as left or right pages carry it
    ];
    for (const [on, goes] of cases) {
      const pages = Array.from({ length: 10 }, (_, k) => page(k + 1, [body(k)]));
      for (const k of on) pages[k].segs.push(seg('Confidential', 72, 770, { x1: 150 }));
      dropHeadersAndFooters(pages);
      assert.equal(kept(pages).flat().includes('Confidential'), !goes, `on pages ${on}`);
    }
  });
  await t.test('numbers in a header make one key; other heights, other keys; big text at the top stays', () => {
    const pages = [3, 4, 5].map((k) => page(k, [seg(`Chapter ${k}`, 72, 40, { x1: 150 }), body(k)]));
    pages[0].segs.push(seg('Chapter 9', 72, 60, { x1: 150 })); // band 4, not 3: alone at that height
    pages.forEach((p) => p.segs.push(seg('Big Title', 72, 50, { size: 24, x1: 300 })));
    dropHeadersAndFooters(pages);
    assert.deepEqual(kept(pages)[0].filter((x) => x.startsWith('Chapter')), ['Chapter 9']);
    assert.ok(pages.every((p) => p.segs.some((s) => s.text === 'Big Title')));
  });
  await t.test('words of justified lines at the bottom are no footer, even when a word repeats', () => {
    // One piece per word, as justified lines come; "southern" and "1990" at the same height on every page.
    const words = (k) => [['alpha', 'beta', 'gamma'][k - 1], 'southern', 'marsh', '1990', 'end'].map((w, j) => seg(w, 72 + 60 * j, 705, { x1: 72 + 60 * j + 40 }));
    const pages = [1, 2, 3].map((k) => page(k, [body(k), ...words(k)]));
    dropHeadersAndFooters(pages);
    assert.ok(pages.every((p) => p.segs.length === 6));
  });
  await t.test('a header of a title and a far-off page number is two phrases, and both go', () => {
    const pages = [1, 2, 3].map((k) => page(k, [seg('Chapter One', 72, 40, { x1: 140 }), seg(`${k + 10}`, 520, 40, { x1: 540 }), body(k)]));
    dropHeadersAndFooters(pages);
    assert.ok(pages.every((p) => p.segs.length === 1));
  });
  await t.test('outside the edge zones nothing goes', () => {
    const pages = [1, 2, 3].map((k) => page(k, [seg('Repeated', 72, 100, { x1: 150 }), seg('7', 72, 690, { x1: 78 }), body(k)]));
    dropHeadersAndFooters(pages);
    assert.ok(pages.every((p) => p.segs.length === 3));
  });
});

test('finishDoc: clean off keeps everything; the body size counts what is left', () => {
  const make = () => [1, 2, 3].map((k) => page(k, [seg('Running head', 72, 40, { x1: 150, size: 9 }), body(k), seg(`${k}`, 300, 760, { size: 9 })]));
  const kept3 = finishDoc(make(), { clean: false });
  assert.equal(kept3.pages[0].segs.length, 3);
  const clean = finishDoc(make(), { clean: true });
  assert.equal(clean.pages[0].segs.length, 1);
  assert.equal(clean.body, 10);
  assert.deepEqual(modelFaults(clean), []);
});

test('a document without pages', () => {
  const doc = finishDoc([], { clean: true });
  assert.deepEqual(
    { ...doc, pages: doc.pages.length },
    { pages: 0, body: 11, margin: 72, marginTop: 72, marginBottom: 72, width: 612, height: 792, mainFont: 'Calibri', scanned: [], total: 0 },
  );
});

test('margins are clamped into their ranges', () => {
  const cases = [
    { x0: 20, top: 50, bottom: 700, want: { margin: 30, marginTop: 46, marginBottom: 72 } },
    { x0: 150, top: 10, bottom: 780, want: { margin: 108, marginTop: 24, marginBottom: 24 } },
    { x0: 72, top: 100, bottom: 740, want: { margin: 72, marginTop: 72, marginBottom: 48 } },
  ];
  for (const c of cases) {
    // top = y − size; bottom = y + 0.3 × size (size 10)
    const pages = [page(1, [seg('top line', c.x0, c.top + 10), seg('bottom line', 200, c.bottom - 3)])];
    assert.deepEqual(margins(pages), c.want, JSON.stringify(c));
  }
  // Pictures count for top and bottom; tables do not; the bottom uses the first page's height.
  const pages = [
    page(1, [seg('text', 90, 300)], { pics: [picture(72, 40, 100, 100), { type: 'table', x0: 10, x1: 600, y0: 5, y1: 790 }] }),
    page(2, [], { height: 1000, pics: [picture(72, 700, 100, 80)] }),
  ];
  assert.deepEqual(margins(pages), { margin: 90, marginTop: 36, marginBottom: 24 });
  assert.deepEqual(margins([page(1, [])]), { margin: 72, marginTop: 72, marginBottom: 72 });
});

test('floats: narrow pictures with two segments beside them', () => {
  const beside = [seg('text to the right', 200, 120, { x1: 540 }), seg('more text right', 200, 132, { x1: 540 })];
  const cases = [
    { name: 'narrow, two beside, on the left', pic: picture(72, 100, 120, 80), segs: beside, want: 'left' },
    { name: 'narrow, on the right', pic: picture(400, 100, 120, 80), segs: [seg('left text', 72, 120, { x1: 398 }), seg('more left', 72, 132, { x1: 390 })], want: 'right' },
    { name: 'one segment beside', pic: picture(72, 100, 120, 80), segs: beside.slice(0, 1), want: undefined },
    { name: 'wider than 45 % of the page', pic: picture(72, 100, 276, 80), segs: [seg('a', 350, 120, { x1: 540 }), seg('b', 350, 132, { x1: 540 })], want: undefined },
    { name: 'text below, not beside', pic: picture(72, 100, 120, 80), segs: [seg('a', 200, 195, { x1: 540 }), seg('b', 200, 207, { x1: 540 })], want: undefined },
  ];
  for (const c of cases) {
    const p = page(1, c.segs, { pics: [c.pic] });
    markFloats(p);
    assert.equal(c.pic.float, c.want, c.name);
  }
});

test('main font: most characters in paragraph runs, first met on ties, table cells not counted', () => {
  const para = (runs) => ({ type: 'p', runs, align: 'left' });
  const tbl = { type: 'table', rows: [[[run('x'.repeat(500), { family: 'Courier New' })]]] };
  const pages = [
    { blocks: [para([run('abcd', { family: 'Georgia' }), run('abcd', { family: 'Arial' })]), tbl] },
    { blocks: [{ type: 'img' }, para([run('ab', { family: 'Arial' }), run('ab', { family: 'Georgia' })])] },
  ];
  assert.equal(mainFont(pages), 'Georgia');
  pages[1].blocks.push(para([run('z', { family: 'Arial' })]));
  assert.equal(mainFont(pages), 'Arial');
  assert.equal(mainFont([{ blocks: [tbl] }]), 'Calibri');
});

test('words on pictures: up to 120 characters belong to the picture, more make it a background', () => {
  const pic = () => picture(100, 100, 300, 200);
  const words = (n) => seg('w'.repeat(n), 120, 150, { x1: 380 });
  const outside = seg('outside the picture', 100, 400);
  for (const [n, keepsPicture] of [[120, true], [121, false]]) {
    const r = wordsOnPictures([pic()], [words(n), outside]);
    assert.equal(r.pictures.length, keepsPicture ? 1 : 0, `${n} characters`);
    assert.equal(r.segs.length, keepsPicture ? 1 : 2, `${n} characters`);
  }
  const none = wordsOnPictures([pic()], [outside]);
  assert.equal(none.pictures.length, 1);
  // The anchor (centre, a third up from the baseline) must be strictly inside.
  const edge = seg('on the edge', 100, 100 + 10 / 3, { x1: 200 });
  assert.equal(wordsOnPictures([pic()], [edge]).segs.length, 1);
  // Text taken by one picture is gone for the next.
  const twin = wordsOnPictures([pic(), pic()], [words(50)]);
  assert.deepEqual([twin.pictures.length, twin.segs.length], [2, 0]);
});

test('crop sizes and formats at 200 dpi', () => {
  const scale = 200 / 72;
  const cases = [
    { w: 100, h: 100, size: [278, 278], ext: 'png' },
    { w: 200, h: 150, size: [556, 417], ext: 'jpg' },
    { w: 0.1, h: 0.1, size: [1, 1], ext: 'png' },
    { w: 144, h: 144, size: [400, 400], ext: 'jpg' }, // exactly 160,000 pixels is JPEG
  ];
  for (const c of cases) {
    const { width, height } = cropSize(c.w, c.h, scale);
    assert.deepEqual([width, height], c.size, `${c.w} × ${c.h}`);
    assert.equal(cropFormat(width, height).ext, c.ext);
  }
  assert.equal(cropFormat(556, 417).q, 0.9);
  assert.equal(cropFormat(278, 278).type, 'image/png');
});

test('crops are cut from one render, which is released; big pictures are backgrounds', async () => {
  const renders = [];
  const io = {
    async render(pg, s) {
      const canvas = { width: 1700, height: 2200 };
      renders.push(canvas);
      return { canvas, scale: s };
    },
    crop: (c, sx, sy, width, height) => ({ width, height, sx, sy }),
    async toBlob(c, type) {
      return new Blob([`${c.sx},${c.sy} ${c.width}x${c.height}`], { type });
    },
  };
  const boxes = cropBoxes([{ x0: 72, y0: 72, x1: 172, y1: 172 }, { x0: 100, y0: 300, x1: 300, y1: 450 }, { x0: 0, y0: 0, x1: 612, y1: 792 }], false, W, H);
  assert.equal(boxes.length, 2, 'the full-page rectangle is left out');
  const pics = await cropPictures({}, boxes, 200, io);
  assert.equal(renders.length, 1);
  assert.deepEqual([renders[0].width, renders[0].height], [0, 0]);
  assert.deepEqual(pics.map((p) => [p.ext, p.blob.type, p.x0, p.y0, p.w, p.h]), [['png', 'image/png', 72, 72, 100, 100], ['jpg', 'image/jpeg', 100, 300, 200, 150]]);
  assert.equal(await pics[0].blob.text(), `${72 * 200 / 72},${72 * 200 / 72} 278x278`);
  assert.deepEqual(await cropPictures({}, [], 200, io), []);
  assert.equal(renders.length, 1, 'no render without crops');
  // A scan is the whole page, whatever its size.
  assert.deepEqual(cropBoxes([], true, W, H), [{ x0: 0, y0: 0, x1: W, y1: H }]);
  // An encoder failure ends the page and still releases the render.
  const failing = { ...io, toBlob: async () => { throw new Error('The browser could not save this image.'); } };
  await assert.rejects(cropPictures({}, boxes, 200, failing), /could not save/);
  assert.equal(renders[1].width, 0);
});

test('a segment lies in a table by its baseline and centre', () => {
  const t = { x0: 100, x1: 300, y0: 100, y1: 200 };
  const cases = [
    { s: seg('in', 150, 150, { x1: 200 }), in: true },
    { s: seg('baseline on the top edge', 150, 100, { x1: 200 }), in: false },
    { s: seg('just below the bottom', 150, 204.9, { x1: 200 }), in: true },
    { s: seg('half a size below', 150, 205, { x1: 200 }), in: false },
    { s: seg('centre 1.5 left of the edge', 90, 150, { x1: 107 }), in: true },
    { s: seg('centre exactly 2 left', 90, 150, { x1: 106 }), in: false },
  ];
  for (const c of cases) assert.equal(inTable(c.s, t), c.in, c.s.text);
});

test('pageContent: scans, sideways text, claimed items, images off', () => {
  const g = { images: [{ x0: 72, y0: 72, x1: 300, y1: 300 }], paths: [], hLines: [], vLines: [] };
  const vp = { width: W, height: H };
  const item = (str, x, y) => ({ x, y, w: 6 * str.length, size: 10, str, b: false, i: false, family: 'Arial' });
  const side = { item: item('Axis title', 0, 0), x0: 40, y0: 300, x1: 50, y1: 360, text: 'Axis title' };
  const cases = [
    { name: 'no items at all', items: [], sideways: [], scanned: true },
    { name: 'only blank items', items: [item('   ', 72, 100)], sideways: [], scanned: true },
    { name: 'only sideways text', items: [], sideways: [side], scanned: false, segs: ['Axis title'] },
    { name: 'text claimed by a grid', items: [{ ...item('Cell', 80, 100), inTable: {} }], grids: [{ type: 'table', x0: 70, x1: 200, y0: 80, y1: 120 }], sideways: [], scanned: false, segs: [] },
  ];
  const blank = { images: [], paths: [], hLines: [], vLines: [] };
  const shape = { ...blank, paths: [{ x0: 72, y0: 72, x1: 300, y1: 300, n: 1, c: 0 }] };
  cases.push(
    { name: 'nothing drawn: an empty page, no scan', items: [], sideways: [], graphics: blank, scanned: false, segs: [] },
    { name: 'only blank items, nothing drawn', items: [item('   ', 72, 100)], sideways: [], graphics: blank, scanned: false },
    { name: 'no text over a drawing', items: [], sideways: [], graphics: shape, scanned: true },
  );
  for (const c of cases) {
    const r = pageContent({ items: c.items, sideways: c.sideways, graphics: c.graphics || g, grids: c.grids || [], viewport: vp }, { images: false });
    assert.equal(r.scanned, c.scanned, c.name);
    assert.deepEqual(r.rects, [], `${c.name}: nothing to crop with pictures off`);
    if (c.segs) assert.deepEqual(r.segs.map((s) => s.text), c.segs, c.name);
  }
  const withPics = pageContent({ items: [item('Some words', 72, 400)], sideways: [], graphics: g, grids: [], viewport: vp }, { images: true });
  assert.deepEqual(withPics.rects, g.images);
  // A sideways item becomes a segment whose baseline is its box's lower edge.
  const turned = pageContent({ items: [], sideways: [side], graphics: g, grids: [], viewport: vp }, { images: false }).segs[0];
  assert.deepEqual([turned.x0, turned.y], [40, 360]);
  // tables: false switches every table off, grids included.
  const off = pageContent({ items: [item('Cell', 80, 100)], sideways: [], graphics: g, grids: [], viewport: vp }, { tables: false });
  assert.deepEqual(off.tables, []);
});

test('found tables that are prose or lists are left to the text', () => {
  const cell = (t) => [run(t)];
  const tableOf = (rows) => ({ type: 'table', rows: rows.map((r) => r.map(cell)), cols: rows[0].map((_, k) => 72 + 100 * k), x0: 72, x1: 540, y0: 0, y1: 100 });
  const prose = tableOf([['the first line of a column', 'the first line of the other'], ['more running text here', 'and more running text too'], ['a third line of text', 'a third line over there']]);
  const data = tableOf([['North', '1,200'], ['South', '980'], ['West', '1,450']]);
  const bullets = tableOf([['\u2022', 'Sales grew.'], ['\u2022', 'Offices opened.'], ['\u2022', 'Costs flat.']]);
  const numbers = tableOf([['1.', 'Hire.'], ['2.', 'Open.'], ['3.', 'Review.']]);
  const mixed = tableOf([['1.', 'Hire.'], ['Total', '3'], ['3.', 'Review.']]);
  assert.deepEqual([prose, data, bullets, numbers, mixed].map(proseTable), [true, false, false, false, false]);
  assert.deepEqual([prose, data, bullets, numbers, mixed].map(listTable), [false, false, true, true, false]);
  // (Justified columns split into single words are checked on the article fixture.)
  // A table of label and number pairs is found.
  const pairs = column(72, 200, 100, 4).flatMap((s, k) => [seg(`Item ${k}`, 72, s.y, { x1: 120 }), seg(`${k * 100 + 5}`, 300, s.y, { x1: 320 })]);
  assert.equal(findTables(pairs, []).length, 1);
});
