// The converter's PDF access layer: opening files, page lists, the pixel cap
// of render, canvas encoding and file stems.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { PDFDocument } from 'pdf-lib';
import { lib, fakeCanvas, fakeDom, pdfFile } from './images-node.mjs';
import { open, pageList, render, toBlob, stem, tick, pdfjs, MAX_PIXELS, BASE } from '../../web/src/convert/pdf.js';

const PASSWORD = 'This PDF is password-protected. Open it, save a copy without a password, and try again.';
const UNREADABLE = 'This file could not be read as a PDF.';

async function makePdf(sizes) {
  const doc = await PDFDocument.create();
  for (const s of sizes) doc.addPage(s);
  return doc.save();
}

test('constants', () => {
  assert.equal(BASE, '/assets/vendor/pdfjs/');
  assert.equal(MAX_PIXELS, 40000000);
});

test('open gives the module and the document; bad files give the two sentences', async (t) => {
  const good = await makePdf([[612, 792], [612, 792], [300, 300]]);
  const { lib: got, pdf } = await open(pdfFile(good));
  assert.equal(got, lib);
  assert.equal(got, await pdfjs());
  assert.equal(pdf.numPages, 3);
  await pdf.destroy();

  const dir = mkdtempSync(join(tmpdir(), 'images-pdf-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  writeFileSync(join(dir, 'plain.pdf'), good);
  execFileSync('qpdf', ['--encrypt', 'user', 'owner', '256', '--', join(dir, 'plain.pdf'), join(dir, 'locked.pdf')]);
  const locked = readFileSync(join(dir, 'locked.pdf'));

  const cases = [
    ['password-protected', locked, PASSWORD],
    ['empty', new Uint8Array(0), UNREADABLE],
    ['not a PDF', new TextEncoder().encode('just some text, no PDF here\n'.repeat(20)), UNREADABLE],
    ['header only', new TextEncoder().encode('%PDF-1.7\n%%EOF\n'), UNREADABLE],
  ];
  for (const [what, bytes, message] of cases) {
    await assert.rejects(open(pdfFile(bytes)), { message }, what);
  }
  // A file that cannot even be read.
  const broken = { name: 'gone.pdf', arrayBuffer: () => Promise.reject(new DOMException('gone', 'NotReadableError')) };
  await assert.rejects(open(broken), { message: UNREADABLE }, 'unreadable file');
});

test('pageList: blank means every page; otherwise the written order with repeats', () => {
  fakeDom();
  const cases = [
    ['', 3, [1, 2, 3]],
    ['   \t', 3, [1, 2, 3]],
    [null, 3, [1, 2, 3]],
    [undefined, 3, [1, 2, 3]],
    ['2, 2', 3, [2, 2]],
    ['3-1, 2', 5, [3, 2, 1, 2]],
    [' 2-3 ', 5, [2, 3]],
    ['4-', 5, [4, 5]],
    [' , ;', 5, []],
  ];
  for (const [text, count, want] of cases) assert.deepEqual(pageList(text, count), want, JSON.stringify(text));
  assert.throws(() => pageList('5', 3), { message: '"5" is outside this file (it has 3 pages).' });
  assert.throws(() => pageList('1, x', 3), { message: '"x" is not a page or a range like 2-5.' });
});

test('render: white first, print intent, pixel cap on the area', async () => {
  const made = fakeDom();
  const bytes = await makePdf([[612, 792], [841.89, 1190.55]]);
  const pdf = await lib.getDocument({ data: bytes, isEvalSupported: false }).promise;
  for (const [n, dpi, w, h, wantDpi] of [
    [1, 600, 5100, 6600, 600],
    [1, 150, 1275, 1650, 150],
    [2, 600, 5318, 7521, 455],
  ]) {
    const page = await pdf.getPage(n);
    const seen = [];
    const spy = {
      getViewport: (a) => page.getViewport(a),
      render(params) {
        seen.push(params);
        return { promise: Promise.resolve() };
      },
    };
    const { canvas, scale } = await render(spy, dpi / 72);
    assert.deepEqual([canvas.width, canvas.height], [w, h], `page ${n} at ${dpi}`);
    assert.equal(Math.round(scale * 72), wantDpi);
    assert.ok(canvas.width * canvas.height <= MAX_PIXELS);
    if (wantDpi === dpi) assert.equal(scale, dpi / 72);
    else assert.ok(Math.abs(scale - 6.3173) < 1e-4, `capped scale ${scale}`);
    assert.equal(seen.length, 1);
    assert.equal(seen[0].intent, 'print');
    assert.equal(seen[0].viewport.scale, scale);
    assert.equal(seen[0].canvasContext.canvas, canvas);
    assert.deepEqual(canvas.calls, [['set', 'fillStyle', '#ffffff'], ['fillRect', 0, 0, w, h]]);
  }
  assert.equal(made.length, 3);
  await pdf.destroy();
});

test('render passes pdf.js failures through', async () => {
  fakeDom();
  const boom = new Error('Invalid page content');
  const page = { getViewport: () => ({ width: 10, height: 10, scale: 1 }), render: () => ({ promise: Promise.reject(boom) }) };
  await assert.rejects(render(page, 1), (e) => e === boom);
});

test('toBlob: the Blob as the canvas made it; no Blob is an error', async () => {
  const asked = fakeCanvas({ width: 2, height: 2 });
  const jpeg = await toBlob(asked, 'image/jpeg', 0.8);
  assert.equal(jpeg.type, 'image/jpeg');
  assert.deepEqual(asked.calls, [['toBlob', 'image/jpeg', 0.8]]);
  const png = await toBlob(fakeCanvas({ blobType: () => 'image/png' }), 'image/webp', 0.9);
  assert.equal(png.type, 'image/png');
  await assert.rejects(toBlob(fakeCanvas({ blobType: () => null }), 'image/png', 1), {
    message: 'The browser could not save this image.',
  });
});

test('stem and tick', async () => {
  for (const [name, want] of [
    ['report.pdf', 'report'], ['a.b.pdf', 'a.b'], ['notes', 'notes'], ['.pdf', 'document'], ['notes.', 'notes.'],
  ]) assert.equal(stem(name), want, name);
  let later = false;
  setTimeout(() => (later = true), 0);
  await tick();
  assert.ok(later);
});
