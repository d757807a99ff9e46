// toImages with stand-in page workers in Node: how many start, what happens when they cannot
// start or open the file, and where each page of the result comes from.
import { test, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { PDFDocument } from 'pdf-lib';
import { fakeDom, pdfFile } from './images-node.mjs';
import { toImages } from '../../web/src/convert/images.js';
import { workerCount, LARGE_FILE } from '../../web/src/convert/render-workers.js';

const MB = 1024 * 1024;

test('workerCount: two to four by the cores, never more than pages, two for a large file', () => {
  const cases = [
    // size, pages, cores, workers
    [MB, 100, 8, 4],
    [MB, 100, 4, 3],
    [MB, 100, 2, 2],
    [MB, 100, 1, 2],
    [MB, 100, 64, 4],
    [MB, 3, 8, 3],
    [MB, 1, 8, 1],
    [LARGE_FILE, 100, 8, 4],
    [LARGE_FILE + 1, 100, 8, 2],
    [LARGE_FILE + 1, 1, 8, 1],
  ];
  for (const [size, pages, cores, want] of cases) assert.equal(workerCount(size, pages, cores), want, `${size} ${pages} ${cores}`);
});

/**
 * Stand-in Worker class answering as the page worker does; `act(worker, message)` may
 * answer otherwise (return true when it did). Every worker made is kept in `made`.
 */
function fakeWorkers(act = () => false, start = { ready: true }) {
  const made = [];
  class FakeWorker extends EventTarget {
    constructor(url, o) {
      super();
      this.url = url;
      this.type = o && o.type;
      this.ended = false;
      this.pages = [];
      made.push(this);
      setTimeout(() => this.emit(start), 0);
    }
    emit(m) {
      if (!this.ended) this.dispatchEvent(new MessageEvent('message', { data: { ferrodoc: m } }));
    }
    postMessage(m) {
      if (act(this, m)) return;
      if (m.open) setTimeout(() => this.emit({ opened: 3 }), 0);
      if (m.page) {
        this.pages.push(m.page.n);
        const { n, scale } = m.page;
        // Later pages finish sooner, so answers come out of order.
        setTimeout(() => this.emit({ done: { blob: new Blob([`worker ${n}`], { type: m.page.type }), width: 10 * n, height: 20, scale, leftOut: n === 2 ? 1 : 0 } }), 12 - 3 * n);
      }
    }
    terminate() {
      this.ended = true;
    }
  }
  globalThis.Worker = FakeWorker;
  globalThis.OffscreenCanvas = class {};
  globalThis.location = { href: 'http://page.test/index.html' };
  return made;
}

afterEach(() => {
  delete globalThis.Worker;
  delete globalThis.OffscreenCanvas;
  delete globalThis.location;
});

const letter3 = (async () => {
  const doc = await PDFDocument.create();
  for (let i = 0; i < 3; i++) doc.addPage([612, 792]);
  return doc.save();
})();

async function run(o) {
  fakeDom();
  const said = [];
  const results = await toImages(pdfFile(await letter3, 'report.pdf'), o, (s) => said.push(s));
  const texts = await Promise.all(results.map((r) => r.blob.text()));
  return { results: results.map((r, i) => [r.name, r.note, texts[i]]), said };
}

test('pages come back in the asked order, with their notes; the others start once the count is known and all end', async () => {
  const made = fakeWorkers();
  const { results, said } = await run({ format: 'jpg', dpi: 150, quality: 92, pages: '3, 1, 2, 3' });
  assert.deepEqual(results, [
    ['report-p3.jpg', '30×20 px, 150 dpi', 'worker 3'],
    ['report-p1.jpg', '10×20 px, 150 dpi', 'worker 1'],
    ['report-p2.jpg', '20×20 px, 150 dpi. A picture on this page was too large to draw and was left out', 'worker 2'],
    ['report-p3.jpg', '30×20 px, 150 dpi', 'worker 3'],
  ]);
  assert.deepEqual(said, ['Rendering page 3 of 3…', 'Rendering page 1 of 3…', 'Rendering page 2 of 3…', 'Rendering page 3 of 3…']);
  assert.ok(made.length >= 2 && made.length <= 4, `${made.length} workers`);
  assert.deepEqual(made.flatMap((w) => w.pages).sort(), [1, 2, 3, 3]);
  assert.ok(made.every((w) => w.ended && w.type === 'module'));
});

test('pages the workers hand back, or never get to, are made on the page', async () => {
  // The first worker hands page 2 back; every other worker fails to start.
  const made = fakeWorkers((w, m) => {
    if (w !== made[0]) {
      if (m.open) setTimeout(() => w.emit({ failed: 'no' }), 0);
      return !!m.open;
    }
    if (m.page && m.page.n === 2) {
      setTimeout(() => w.emit({ back: 'filter' }), 0);
      return true;
    }
    return false;
  });
  const { results } = await run({ format: 'png', dpi: 72, quality: 92, pages: '' });
  // The page's own canvas stand-in writes its size as the file.
  assert.deepEqual(results, [
    ['report-p1.png', '10×20 px, 72 dpi', 'worker 1'],
    ['report-p2.png', '612×792 px, 72 dpi', '612x792'],
    ['report-p3.png', '30×20 px, 72 dpi', 'worker 3'],
  ]);
  assert.ok(made.every((w) => w.ended));

  // A worker that breaks (its file unreadable) mid-way: its page and the rest come to the page.
  const broken = fakeWorkers((w, m) => {
    if (w !== broken[0] && m.open) {
      setTimeout(() => w.emit({ failed: 'no' }), 0);
      return true;
    }
    if (m.page && m.page.n === 2) {
      setTimeout(() => w.emit({ broken: 'NotReadableError' }), 0);
      return true;
    }
    return false;
  });
  assert.deepEqual((await run({ format: 'jpg', dpi: 72, quality: 92, pages: '' })).results.map((r) => r[2]), ['worker 1', '612x792', '612x792']);
});

test('no worker, or one that cannot open the file: all of it on the page, with the page\'s own sentences', async () => {
  const openFails = (w, m) => {
    if (m.open) setTimeout(() => w.emit({ failed: 'InvalidPDFException' }), 0);
    return !!m.open;
  };
  const cases = [
    ['the script is refused', () => {
      fakeWorkers();
      globalThis.Worker = class {
        constructor() {
          throw new Error('refused');
        }
      };
      return [];
    }],
    ['pdf.js does not load in it', () => fakeWorkers(undefined, { failed: 'import failed' })],
    ['the file does not open in it', () => fakeWorkers(openFails)],
  ];
  for (const [what, install] of cases) {
    const made = install();
    const { results } = await run({ format: 'jpg', dpi: 72, quality: 92, pages: '1, 3' });
    assert.deepEqual(results.map((r) => r[2]), ['612x792', '612x792'], what);
    assert.ok(made.every((w) => w.ended), what);
  }
  // The page's sentence for what it cannot read, not the workers'.
  fakeWorkers(openFails);
  fakeDom();
  await assert.rejects(toImages(pdfFile(new Uint8Array([1, 2, 3]), 'x.pdf'), { format: 'png', dpi: 72, quality: 92, pages: '' }), {
    message: 'This file could not be read as a PDF.',
  });
  // TIFF and BMP stay on the page: no worker starts for them.
  const made = fakeWorkers();
  assert.deepEqual((await run({ format: 'bmp', dpi: 72, quality: 92, pages: '1' })).results.map((r) => r[0]), ['report-p1.bmp']);
  assert.equal(made.length, 0);
});
