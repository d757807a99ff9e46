// toImages in Node: pdf.js renders blank pages into canvas stand-ins, so the
// names, notes, previews, page order, fallback and failures are all seen.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { PDFDocument } from 'pdf-lib';
import { fakeCanvas, fakeDom, pdfFile } from './images-node.mjs';
import { toImages, IMAGE_TYPES, preview } from '../../web/src/convert/images.js';

const NO_WEBP = '. This browser cannot write WebP, so it saved PNG';

async function makePdf(sizes) {
  const doc = await PDFDocument.create();
  for (const s of sizes) doc.addPage(s);
  return doc.save();
}
const letter3 = makePdf([[612, 792], [612, 792], [612, 792]]);

async function run(o, { name = 'report.pdf', bytes, canvas } = {}) {
  const made = fakeDom(canvas);
  const said = [];
  const results = await toImages(pdfFile(bytes || (await letter3), name), o, (s) => said.push(s));
  return { results, said, made };
}

test('IMAGE_TYPES and preview', () => {
  assert.deepEqual(IMAGE_TYPES, { jpg: 'image/jpeg', png: 'image/png', webp: 'image/webp' });
  for (const [ext, want] of [['jpg', true], ['png', true], ['webp', true], ['tiff', false], ['bmp', false]]) {
    assert.equal(preview(ext), want, ext);
  }
});

test('each format: names, blob types, notes and previews', async () => {
  const types = { jpg: 'image/jpeg', png: 'image/png', webp: 'image/webp', tiff: 'image/tiff', bmp: 'image/bmp' };
  for (const [format, type] of Object.entries(types)) {
    const { results, said, made } = await run({ format, dpi: 150, quality: 92, pages: '' });
    assert.deepEqual(results.map((r) => r.name), [1, 2, 3].map((n) => `report-p${n}.${format}`));
    for (const r of results) {
      assert.equal(r.blob.type, type, format);
      assert.equal(r.note, '1275×1650 px, 150 dpi');
      assert.equal(r.preview, format !== 'tiff' && format !== 'bmp');
    }
    assert.deepEqual(said, ['Rendering page 1 of 3…', 'Rendering page 2 of 3…', 'Rendering page 3 of 3…']);
    // One canvas for the file, sized afresh for every page and emptied at the end.
    assert.equal(made.length, 1);
    assert.deepEqual([made[0].width, made[0].height], [0, 0]);
    assert.equal(made[0].sizes.filter(([k, v]) => k === 'width' && v === 1275).length, 3);
  }
  const bmp = (await run({ format: 'bmp', dpi: 150, quality: 92, pages: '2' })).results[0];
  assert.equal(bmp.blob.size, 6316254);
  const tif = (await run({ format: 'tiff', dpi: 72, quality: 92, pages: '2' })).results[0];
  assert.equal(tif.blob.size, 1454292);
  assert.equal(tif.note, '612×792 px, 72 dpi');
});

test('quality reaches the encoder for JPEG and WebP only', async () => {
  for (const [format, q] of [['jpg', 0.55], ['webp', 0.55], ['png', 0.55]]) {
    const { made } = await run({ format, dpi: 72, quality: 55, pages: '1' });
    assert.deepEqual(made[0].calls.filter((c) => c[0] === 'toBlob'), [['toBlob', IMAGE_TYPES[format], q]]);
  }
});

test('a web view without a WebP encoder: PNG files, the note says so, thumbnails stay', async () => {
  const canvas = () => fakeCanvas({ blobType: (t) => (t === 'image/webp' ? 'image/png' : t) });
  const { results } = await run({ format: 'webp', dpi: 72, quality: 80, pages: '1-2' }, { canvas });
  assert.deepEqual(results.map((r) => [r.name, r.blob.type, r.note, r.preview]), [
    ['report-p1.png', 'image/png', '612×792 px, 72 dpi' + NO_WEBP, true],
    ['report-p2.png', 'image/png', '612×792 px, 72 dpi' + NO_WEBP, true],
  ]);
  // The same web view still writes JPEG as asked.
  const jpg = await run({ format: 'jpg', dpi: 72, quality: 80, pages: '1' }, { canvas });
  assert.equal(jpg.results[0].name, 'report-p1.jpg');
});

test('page text: order and repeats as written, separators only give nothing', async () => {
  const o = { format: 'png', dpi: 72, quality: 92 };
  const { results, said } = await run({ ...o, pages: '3, 1, 3' });
  assert.deepEqual(results.map((r) => r.name), ['report-p3.png', 'report-p1.png', 'report-p3.png']);
  assert.deepEqual(said, ['Rendering page 3 of 3…', 'Rendering page 1 of 3…', 'Rendering page 3 of 3…']);
  assert.deepEqual((await run({ ...o, pages: ' , ;' })).results, []);
  await assert.rejects(run({ ...o, pages: '2-7' }), { message: '"2-7" is outside this file (it has 3 pages).' });
  const odd = await run({ ...o, pages: '1' }, { name: '.pdf' });
  assert.equal(odd.results[0].name, 'document-p1.png');
});

test('an oversized page is capped and its files carry the dpi actually used', async () => {
  const bytes = await makePdf([[841.89, 1190.55]]);
  const png = (await run({ format: 'png', dpi: 600, quality: 92, pages: '' }, { bytes })).results[0];
  assert.equal(png.note, '5318×7521 px, 455 dpi');
  const tif = (await run({ format: 'tiff', dpi: 600, quality: 92, pages: '' }, { bytes })).results[0];
  const v = new DataView(await tif.blob.arrayBuffer());
  assert.deepEqual([v.getUint32(18, true), v.getUint32(164, true), v.getUint32(168, true)], [5318, 455, 1]);
  assert.equal(tif.blob.size, 180 + 5318 * 7521 * 3);
});

test('failures end the file: unreadable PDF, a page that fails to render, no encoder', async () => {
  await assert.rejects(run({ format: 'png', dpi: 72, quality: 92, pages: '' }, { bytes: new Uint8Array([1, 2, 3]) }), {
    message: 'This file could not be read as a PDF.',
  });
  const boom = new Error('Bad page content');
  // The second page fails; the one canvas is still emptied.
  let c;
  const canvas = () => {
    c = fakeCanvas();
    const draw = c.getContext;
    let pages = 0;
    c.getContext = () => {
      if (++pages === 2) throw boom;
      return draw();
    };
    return c;
  };
  // The engine's words stay out of the row: the sentence names the page.
  await assert.rejects(run({ format: 'png', dpi: 72, quality: 92, pages: '' }, { canvas }), {
    message: 'Page 2 of this file could not be read.',
  });
  assert.deepEqual([c.width, c.height], [0, 0]);
  await assert.rejects(
    run({ format: 'jpg', dpi: 72, quality: 92, pages: '' }, { canvas: () => fakeCanvas({ blobType: () => null }) }),
    { message: 'The browser could not save this image.' },
  );
});
