// Pictures on hand-built pages: pictures floating beside text, words that belong
// to a picture or make it a background, a picture covering the page under few
// words, a floating picture placed before its paragraph, and the crops: their
// sizes and formats, all cut from one render that is then released.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { markFloats } from '../../web/src/convert/analyse-doc.js';
import { cropSize, cropFormat, cropBoxes, cropPictures, wordsOnPictures, coverPicture } from '../../web/src/convert/analyse-page.js';
import { readingOrder, placePictures } from '../../web/src/convert/order.js';
import { paragraphs } from '../../web/src/convert/paragraphs.js';
import { seg, picture } from './analyse-node.mjs';

const H = 792;
const W = 612;
const VP = { width: W, height: H };
const page = (n, segs, extra = {}) => ({ n, width: W, height: H, segs, pics: [], scanned: false, blocks: [], ...extra });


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

test('a picture covering the page under at most 120 visible characters', () => {
  const g = (extra = {}) => ({ images: [{ x0: 0, y0: 0, x1: 612, y1: 792 }], paths: [], hLines: [], vLines: [], hiddenText: false, ...extra });
  const item = (str, x = 250, y = 770) => ({ x, y, w: 5 * str.length, size: 10, str, b: false, i: false, family: 'Arial' });
  const side = (text) => ({ item: item(text), x0: 20, y0: 300, x1: 30, y1: 400, text });
  const cases = [
    ['a stamped page number', g(), [item('Page 1 of 1')], [], true],
    ['120 characters', g(), [item('x'.repeat(60)), item('y'.repeat(60), 72, 100)], [], true],
    ['121 characters', g(), [item('x'.repeat(60)), item('y'.repeat(61), 72, 100)], [], false],
    ['sideways text counts', g(), [item('x'.repeat(100))], [side('y'.repeat(21))], false],
    ['text shown invisibly', g({ hiddenText: true }), [item('Page 1 of 1')], [], false],
    ['a picture of 89 % of the page', g({ images: [{ x0: 0, y0: 0, x1: 612, y1: 0.89 * 792 }] }), [item('Page 1', 250, 100)], [], false],
  ];
  for (const [name, graphics, items, sideways, cover] of cases) {
    assert.equal(coverPicture(graphics, items, sideways, VP) !== null, cover, name);
  }
});

test('a floating picture goes before its paragraph, whose wrapped lines stay in it', () => {
  const body = 10;
  const full = (y, text = 'full line of the paragraph that runs across the column') => seg(text, 72, y, { x1: 540 });
  // lines beside a picture at the left (72 to 222) start at 236; beside one at the right (390 to 540) end at 376
  const beside = (side, y) => (side === 'right' ? seg('line beside the picture, wrapped', 72, y, { x1: 376 }) : seg('line beside the picture, wrapped', 236, y, { x1: 540 }));
  const page = (side) => [full(100, 'Start of the paragraph that runs across the column'), full(113), full(126),
    beside(side, 139), beside(side, 152), beside(side, 165), full(178), seg('Its end.', 72, 191, { x1: 120 }),
    seg('Next paragraph.', 72, 220, { x1: 160 })];
  const cases = [
    // [float, picture x0, blocks]
    ['left', 72, ['img', 'p', 'p']],
    ['right', 390, ['img', 'p', 'p']],
    [undefined, 72, null], // a picture that does not float stays where it stands, after text
  ];
  for (const [float, x0, kinds] of cases) {
    const seq = readingOrder(page(float || 'left'), [], body);
    const pic = picture(x0, 130, 150, 45, float ? { float } : {});
    placePictures(seq, [pic]);
    const out = paragraphs(seq, 612, body);
    if (kinds) assert.deepEqual(out.map((b) => b.type), kinds, String(float));
    else assert.ok(out.findIndex((b) => b.type === 'img') > 0);
    const first = out.find((b) => b.type === 'p').runs.map((r) => r.text).join('');
    assert.ok(first.startsWith('Start of the paragraph'), String(float));
    if (float) assert.ok(first.endsWith('Its end.'), String(float));
  }
});
