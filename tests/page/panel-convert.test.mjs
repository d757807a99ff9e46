// The converters on files they cannot use, in Node with pdf.js's legacy build: every opened
// document is let go (also when opening fails), damaged files give only our sentences (the
// engine's words go to the console), a file without pages gets its own sentence, and the
// pictures pdf.js leaves out for their size are named in the notes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { lib, fakeDom, pdfFile } from './images-node.mjs';
import { usePdfjs, MAX_PIXELS, MAX_IMAGE_PIXELS } from '../../web/src/convert/pdf.js';
import { toImages, leftOutNote } from '../../web/src/convert/images.js';
import { analyseOpened } from '../../web/src/convert/analyse.js';
import { toDocument } from '../../web/src/convert/flow.js';
import { summary } from '../../web/src/convert/flow-convert.js';
import wordTool from '../../web/src/tools/tool-pdf-to-word.js';
import imageTool from '../../web/src/tools/tool-pdf-to-image.js';
import { damaged, rawPdf, textPage, UNREADABLE } from '../e2e/panel-fixtures.mjs';

// Every loading task pdf.js hands out, with the parameters it was given.
const tasks = [];
usePdfjs({
  ...lib,
  getDocument(params) {
    const task = lib.getDocument(params);
    tasks.push({ task, params });
    return task;
  },
});

const WORD = { format: 'txt', pages: '', imgdpi: '200', images: false, breaks: true, clean: true };
const IMAGE = { format: 'png', dpi: '72', quality: 92, pages: '' };

globalThis.TinkwellConvert = { toDocument, toImages };

/** Runs console.warn into a list for the length of `fn`. */
async function warnings(fn) {
  const seen = [];
  const warn = console.warn;
  console.warn = (...args) => seen.push(args.map((a) => (a && a.message) || String(a)).join(' '));
  try {
    return { result: await fn(), seen };
  } catch (err) {
    return { err, seen };
  } finally {
    console.warn = warn;
  }
}

test('25 unreadable files through PDF to Word: each says so, and no document or worker is left', async () => {
  fakeDom();
  tasks.length = 0;
  const bad = pdfFile(Buffer.from('%PDF-1.7\nnot really'), 'bad.pdf');
  for (let i = 0; i < 25; i++) {
    const { err } = await warnings(() => wordTool.each(bad, WORD, () => {}));
    assert.equal(err && err.message, UNREADABLE);
  }
  assert.equal(tasks.length, 25);
  for (const { task } of tasks) assert.equal(task.destroyed, true);
});

test('damaged files: one sentence each from both converters, the engine words on the console', async () => {
  for (const [what, bytes, sentence] of damaged()) {
    for (const [tool, options] of [[wordTool, WORD], [imageTool, IMAGE]]) {
      fakeDom();
      tasks.length = 0;
      const { err, seen } = await warnings(() => tool.each(pdfFile(bytes), options, () => {}));
      assert.equal(err && err.message, sentence, what);
      // Whatever pdf.js said stays out of the row, and every document was let go.
      if (sentence !== 'This PDF has no pages.') assert.ok(seen.length > 0, `${what}: nothing on the console`);
      for (const { task } of tasks) assert.equal(task.destroyed, true, what);
    }
  }
});

test('a readable file is opened with the image size limit and let go after the conversion', async () => {
  fakeDom();
  tasks.length = 0;
  const rows = await imageTool.each(pdfFile(rawPdf(textPage())), IMAGE, () => {});
  assert.deepEqual(rows.map((r) => [r.name, r.note]), [['report-p1.png', '612×792 px, 72 dpi']]);
  assert.equal(tasks.length, 1);
  assert.equal(tasks[0].params.maxImageSize, MAX_IMAGE_PIXELS);
  assert.equal(MAX_IMAGE_PIXELS, 4 * MAX_PIXELS);
  assert.equal(tasks[0].task.destroyed, true);
});

test('pictures left out for their size: the page list of the Doc and the notes', async () => {
  // Three pages; pdf.js leaves a picture out while reading pages 1 and 3 (twice on page 3).
  const three = rawPdf([
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>',
  ]);
  const pdf = await lib.getDocument({ data: new Uint8Array(three), isEvalSupported: false }).promise;
  let count = 0;
  const bumps = { 1: 1, 2: 0, 3: 2 };
  const io = {
    render: async () => ({ canvas: { width: 0, height: 0 }, scale: 1 }),
    crop: () => ({}),
    toBlob: async () => new Blob([]),
    tick: async () => {},
  };
  const real = pdf.getPage.bind(pdf);
  pdf.getPage = async (n) => {
    count += bumps[n];
    return real(n);
  };
  const doc = await analyseOpened({ lib, pdf, leftOut: () => count }, { pages: '', images: true, clean: false }, null, io);
  assert.deepEqual(doc.tooLarge, [1, 3]);
  assert.match(summary(doc, 'docx'), /\. Pictures on pages 1, 3 were too large to convert and left out$/);
  assert.match(summary({ ...doc, tooLarge: [7] }, 'docx'), /\. A picture on page 7 was too large to convert and left out$/);
  assert.doesNotMatch(summary({ ...doc, tooLarge: undefined }, 'docx'), /too large/);
  assert.deepEqual([0, 1, 2].map(leftOutNote), [
    '',
    '. A picture on this page was too large to draw and was left out',
    '. 2 pictures on this page were too large to draw and were left out',
  ]);
});
