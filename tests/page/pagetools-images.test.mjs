// Images to PDF: placement arithmetic, the pixel cap, and the PDF side of the
// run with the web view's image functions stood in for (the browser half is
// covered end to end in tests/e2e/pagetools-ui.test.mjs).
import test from 'node:test';
import { execFileSync } from 'node:child_process';
import assert from 'node:assert/strict';
import { PDFLib, bytesOf, qpdfCheck, pdfinfo, pngBytes, jpegHead, imagePlacement } from '../fixtures/pagetools/util.mjs';
import { placeImage, capSize, MAX_PIXELS, PAGE } from '../../web/src/tools/pagetools-place.js';
import { sizeOf } from '../../web/src/tools/pagetools-image.js';
import tool, { imagesToPdf, keepsAlpha } from '../../web/src/tools/tool-images-to-pdf.js';

const near = (a, b, msg, eps = 0.01) => assert.ok(Math.abs(a - b) <= eps, `${msg}: ${a} vs ${b}`);

test('page and image rectangle for each page choice', () => {
  const cases = [
    // page, margin, iw, ih, page w, page h, x, y, width, height
    ['fit', 10, 1200, 800, 900, 600, 0, 0, 900, 600],
    ['fit', '', 7303, 5477, 5477.25, 4107.75, 0, 0, 5477.25, 4107.75],
    ['a4', 10, 4000, 3000, 841.89, 595.28, 61.89, 28.35, 718.12, 538.59],
    ['a4', 10, 100, 100, 595.28, 841.89, 28.35, 151.65, 538.59, 538.59],
    ['letter', 10, 500, 500, 612, 792, 28.35, 118.35, 555.31, 555.31],
    ['letter', 0, 3000, 4000, 612, 792, 9, 0, 594, 792],
    ['a4', '', 4000, 3000, 841.89, 595.28, 24.09, 0, 793.71, 595.28],
    ['a4', 0, 4000, 3000, 841.89, 595.28, 24.09, 0, 793.71, 595.28],
    ['a4', 50, 600, 900, 595.28, 841.89, 141.73, 187.08, 311.82, 467.72],
  ];
  for (const [page, margin, iw, ih, pw, ph, x, y, w, h] of cases) {
    const got = placeImage(page, margin, iw, ih);
    const tag = `${page} ${margin} ${iw}x${ih}`;
    near(got.page[0], pw, `${tag} page width`);
    near(got.page[1], ph, `${tag} page height`);
    near(got.x, x, `${tag} x`);
    near(got.y, y, `${tag} y`);
    near(got.width, w, `${tag} width`);
    near(got.height, h, `${tag} height`);
  }
  near(Math.min((841.89 - 2 * 28.3465) / 4000, (595.28 - 2 * 28.3465) / 3000), 0.17953, 'k of the A4 photo', 1e-5);
  assert.deepEqual(PAGE, { a4: [595.28, 841.89], letter: [612, 792] });
});

test('pixel cap', () => {
  for (const [w, h, cw, ch] of [[8000, 6000, 7303, 5477], [4000, 3000, 4000, 3000], [20000, 1, 20000, 1]]) {
    assert.deepEqual(capSize(w, h), [cw, ch], `${w}x${h}`);
  }
  for (const [w, h] of [[6325, 6325], [1e6, 1e6], [100000, 1000], [8000, 6000]]) {
    const [cw, ch] = capSize(w, h);
    assert.ok(cw * ch <= MAX_PIXELS * 1.0002, `${w}x${h} -> ${cw}x${ch}`);
    assert.ok(cw * ch > MAX_PIXELS * 0.999, `${w}x${h} uses the budget`);
    near(cw / ch, w / h, `${w}x${h} keeps its shape`, (w / h) * 0.002);
  }
  assert.deepEqual(capSize(0, 0), [1, 1]);
  assert.deepEqual(sizeOf({ width: 0, height: 0, naturalWidth: 5, naturalHeight: 6 }), [5, 6]);
  assert.deepEqual(sizeOf({ width: 7, height: 8 }), [7, 8]);
});

/** Stand-ins for the web view's image functions; records what the run asked for. */
function fakeIo({ dims, fail = {}, giveType } = {}) {
  const log = { drawn: [], encoded: [], closed: 0 };
  return {
    log,
    async decode(file) {
      if (fail[file.name]) throw new Error(fail[file.name]);
      const [width, height] = dims[file.name];
      return { width, height, close: () => { log.closed++; } };
    },
    sizeOf,
    draw(src, w, h, background) {
      const [width, height] = capSize(w, h);
      log.drawn.push({ w, h, background });
      return { width, height };
    },
    async encode(canvas, type, quality) {
      log.encoded.push({ type, quality });
      const t = giveType || type;
      if (t === 'image/png') {
        const half = Math.floor(canvas.width / 2);
        const bytes = await pngBytes(canvas.width, canvas.height, (x) => (x < half ? [255, 0, 0, 255] : [0, 0, 255, 0]));
        return new Blob([bytes], { type: 'image/png' });
      }
      // Small pictures as real JPEGs; large ones as a head naming the size only.
      const bytes = canvas.width * canvas.height > 1e6 ? jpegHead(canvas.width, canvas.height)
        : execFileSync('convert', ['-size', `${canvas.width}x${canvas.height}`, 'xc:#c08040', 'jpg:-']);
      return new Blob([bytes], { type: 'image/jpeg' });
    },
  };
}

const img = (name, type) => new File([new Uint8Array(4)], name, { type });

test('one file, several files, order, notes and names', async () => {
  const io = fakeIo({ dims: { 'holiday.jpg': [1200, 800], 'b.png': [40, 20], 'c.webp': [30, 60] } });
  const [one] = await imagesToPdf([img('holiday.jpg', 'image/jpeg')], { page: 'fit', margin: 10 }, null, io);
  assert.equal(one.name, 'holiday.pdf');
  assert.equal(one.note, '1 page');
  const oneBytes = await bytesOf(one.blob);
  qpdfCheck(oneBytes);
  const [p1] = await imagePlacement(oneBytes);
  assert.deepEqual(p1.box, [0, 0, 900, 600]);
  assert.deepEqual(p1.images.map((r) => r.map((v) => +v.toFixed(2))), [[0, 0, 900, 600]]);

  const seen = [];
  const files = [img('c.webp', 'image/webp'), img('holiday.jpg', 'image/jpeg'), img('b.png', 'image/png')];
  const [res] = await imagesToPdf(files, { page: 'a4', margin: 10 }, (i) => seen.push(i), io);
  assert.equal(res.name, 'images.pdf');
  assert.equal(res.note, '3 pages');
  assert.deepEqual(seen, [0, 1, 2]);
  assert.equal(io.log.closed, 4, 'every decoded image is closed');
  const bytes = await bytesOf(res.blob);
  qpdfCheck(bytes);
  assert.equal(pdfinfo(bytes).Pages, '3');
  const pages = await imagePlacement(bytes);
  // c.webp is tall (portrait page), holiday.jpg and b.png wide (landscape).
  assert.deepEqual(pages.map((p) => p.box.map((v) => +v.toFixed(2))), [[0, 0, 595.28, 841.89], [0, 0, 841.89, 595.28], [0, 0, 841.89, 595.28]]);
  for (const [i, p] of pages.entries()) {
    const want = placeImage('a4', 10, ...[[30, 60], [1200, 800], [40, 20]][i]);
    const [x, y, w, h] = p.images[0];
    near(x, want.x, `page ${i + 1} x`);
    near(y, want.y, `page ${i + 1} y`);
    near(w, want.width, `page ${i + 1} width`);
    near(h, want.height, `page ${i + 1} height`);
  }
});

test('PNG kept for png, gif and webp; JPEG on white otherwise', async (t) => {
  const cases = [
    ['a.png', 'image/png', true],
    ['a.gif', 'image/gif', true],
    ['a.webp', 'image/WEBP', true],
    ['a.jpg', 'image/jpeg', false],
    ['a.bmp', 'image/bmp', false],
    ['a.heic', '', false],
    ['picture.png', '', false], // the name plays no part, only the media type
  ];
  for (const [name, type, png] of cases) {
    await t.test(`${name} (${type || 'no type'})`, async () => {
      assert.equal(keepsAlpha({ type }), png);
      const io = fakeIo({ dims: { [name]: [20, 10] } });
      const [res] = await imagesToPdf([img(name, type)], { page: 'fit', margin: '' }, null, io);
      assert.deepEqual(io.log.drawn, [{ w: 20, h: 10, background: png ? undefined : '#ffffff' }]);
      assert.deepEqual(io.log.encoded, [{ type: png ? 'image/png' : 'image/jpeg', quality: 0.92 }]);
      const doc = await PDFLib.PDFDocument.load(await bytesOf(res.blob));
      const xobjects = [...doc.context.enumerateIndirectObjects()].map(([, o]) => o).filter((o) => o.dict && String(o.dict.get(PDFLib.PDFName.of('Subtype'))) === '/Image');
      const main = xobjects.find((o) => String(o.dict.get(PDFLib.PDFName.of('ColorSpace'))) !== '/DeviceGray');
      assert.equal(String(main.dict.get(PDFLib.PDFName.of('Filter'))), png ? '/FlateDecode' : '/DCTDecode');
      assert.equal(main.dict.has(PDFLib.PDFName.of('SMask')), png, 'transparency mask only for PNG');
    });
  }
  await t.test('a PNG handed back for a JPEG request is embedded as PNG', async () => {
    const io = fakeIo({ dims: { 'x.jpg': [8, 8] }, giveType: 'image/png' });
    const [res] = await imagesToPdf([img('x.jpg', 'image/jpeg')], { page: 'fit' }, null, io);
    assert.equal(pdfinfo(await bytesOf(res.blob)).Pages, '1');
  });
});

test('the A4 photo example read back: k = 0.17953, touching top and bottom margins', async () => {
  const io = fakeIo({ dims: { 'photo.jpg': [4000, 3000], 'dot.png': [100, 100] } });
  const [res] = await imagesToPdf([img('photo.jpg', 'image/jpeg'), img('dot.png', 'image/png')], { page: 'a4', margin: 10 }, null, io);
  const [photo, dot] = await imagePlacement(await bytesOf(res.blob));
  assert.deepEqual(photo.box.map((v) => +v.toFixed(2)), [0, 0, 841.89, 595.28]);
  const [x, y, w, h] = photo.images[0];
  near(w / 4000, 0.17953, 'k', 1e-5);
  near(x, 61.89, 'x');
  near(y, 28.35, 'y');
  near(w, 718.12, 'width');
  near(h, 538.59, 'height');
  assert.deepEqual(dot.box.map((v) => +v.toFixed(2)), [0, 0, 595.28, 841.89]);
  assert.deepEqual(dot.images[0].map((v) => +v.toFixed(2)), [28.35, 151.65, 538.59, 538.59]);
});

test('the 8000 x 6000 image is capped and its page follows the cap', async () => {
  const io = fakeIo({ dims: { 'big.jpg': [8000, 6000] } });
  const [res] = await imagesToPdf([img('big.jpg', 'image/jpeg')], { page: 'fit', margin: 10 }, null, io);
  const doc = await PDFLib.PDFDocument.load(await bytesOf(res.blob));
  const { width, height } = doc.getPage(0).getMediaBox();
  assert.deepEqual([width, height], [5477.25, 4107.75]);
});

test('a failing file ends the batch with its sentence, naming that file, and no PDF', async (t) => {
  const cases = [
    'This file could not be opened as an image.',
    'This browser cannot open HEIC photos. Try Safari, or set your camera to "Most compatible".',
    'The browser could not save this image.',
  ];
  for (const message of cases) {
    await t.test(message, async () => {
      const io = fakeIo({ dims: { '1.jpg': [10, 10], '3.jpg': [10, 10] }, fail: { '2.jpg': message } });
      const seen = [];
      const files = [img('1.jpg', 'image/jpeg'), img('2.jpg', 'image/jpeg'), img('3.jpg', 'image/jpeg')];
      await assert.rejects(imagesToPdf(files, { page: 'a4', margin: 10 }, (i) => seen.push(i), io), (err) => {
        assert.equal(err.message, message);
        assert.equal(err.source, '2.jpg');
        assert.equal(err.file, files[1], 'the panel can tell when that file leaves the list');
        return true;
      });
      assert.deepEqual(seen, [0, 1], 'stops at the failing file');
    });
  }
  await t.test('no engine', async () => {
    const saved = globalThis.PDFLib;
    delete globalThis.PDFLib;
    try {
      await assert.rejects(tool.run([img('a.jpg', 'image/jpeg')], { page: 'fit', margin: 10 }, () => {}), { message: 'The PDF engine did not load. Reload the page and try again.' });
    } finally {
      globalThis.PDFLib = saved;
    }
  });
});

test('entry shape', () => {
  assert.equal(tool.accept, 'image/*,.heic,.heif');
  assert.equal(tool.multi, true);
  assert.equal(tool.min, 1);
  assert.deepEqual(tool.options.map((o) => [o.id, o.type, o.value, o.show]), [
    ['page', 'select', 'fit', undefined],
    ['margin', 'number', 10, ['page', ['a4', 'letter']]],
  ]);
});
