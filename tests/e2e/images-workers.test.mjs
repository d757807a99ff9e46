// PDF to image in page workers, in headless Chromium and in the application: the files, notes
// and status lines are those the page makes alone (its own canvas, OffscreenCanvas hidden),
// pages needing an SVG filter come back to the page, pictures left out are still counted per
// page, and a worker that fails mid-way costs nothing but its speed.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { PDFDocument, PDFName } from 'pdf-lib';
import * as harness from './harness.mjs';
import { startDisplay, WebDriver } from '../app/harness.mjs';

const work = mkdtempSync(join(tmpdir(), 'images-workers-'));
const LEFT_ONE = '. A picture on this page was too large to draw and was left out';
const LEFT_TWO = '. 2 pictures on this page were too large to draw and were left out';
let filters;

/**
 * Five 200 × 200 pages without text (so every pixel is the same in both canvases):
 * 1 a red square; 2 the same through a transfer function that inverts it; 3 a blue square under
 * a luminosity soft mask; 4 one picture over the decoding cap beside a square; 5 two of them.
 */
async function filtersPdf() {
  const doc = await PDFDocument.create();
  const c = doc.context;
  const page = (content, resources = {}) => {
    const p = doc.addPage([200, 200]);
    p.node.set(PDFName.of('Resources'), c.obj(resources));
    p.node.set(PDFName.of('Contents'), c.register(c.stream(content)));
  };
  const huge = () => c.register(c.stream('', { Type: 'XObject', Subtype: 'Image', Width: 20000, Height: 8001, ColorSpace: 'DeviceGray', BitsPerComponent: 1 }));
  page('1 0 0 rg 40 40 120 120 re f');
  const invert = c.register(c.obj({ FunctionType: 2, Domain: [0, 1], C0: [1], C1: [0], N: 1 }));
  page('/T gs 1 0 0 rg 40 40 120 120 re f', { ExtGState: { T: { Type: 'ExtGState', TR: invert } } });
  const mask = c.register(c.stream('0.5 g 0 0 200 200 re f', { Type: 'XObject', Subtype: 'Form', BBox: [0, 0, 200, 200], Group: { S: 'Transparency', CS: 'DeviceGray' } }));
  page('/M gs 0 0 1 rg 40 40 120 120 re f', { ExtGState: { M: { Type: 'ExtGState', SMask: { S: 'Luminosity', G: mask } } } });
  page('0 0.6 0 rg 20 20 60 60 re f q 100 0 0 100 90 90 cm /A Do Q', { XObject: { A: huge() } });
  page('q 80 0 0 80 10 10 cm /A Do Q q 80 0 0 80 110 110 cm /B Do Q', { XObject: { A: huge(), B: huge() } });
  return doc.save();
}

// In the page: counts what the page workers answer, page by page.
function watchWorkers() {
  window.__workers = { started: 0, done: [], back: [] };
  const Real = window.Worker;
  window.Worker = class extends Real {
    constructor(url, o) {
      super(url, o);
      if (!String(url).includes('tinkwell-render-worker')) return;
      window.__workers.started++;
      let asked = null;
      const post = this.postMessage.bind(this);
      this.postMessage = (m) => {
        if (m && m.page) asked = m.page.n;
        post(m);
      };
      this.addEventListener('message', (e) => {
        const m = e.data && e.data.ferrodoc;
        if (m && m.done) window.__workers.done.push(asked);
        if (m && m.back) window.__workers.back.push([asked, m.back]);
      });
    }
  };
}

// In the page (also through WebDriver): both ways of converting one file, with what the
// workers answered during the first.
const BOTH = `async function both(b64, name, o) {
  const data = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
  const hex = async (blob) => Array.from(new Uint8Array(await crypto.subtle.digest('SHA-256', await blob.arrayBuffer())), (x) => x.toString(16).padStart(2, '0')).join('');
  const run = async () => {
    const said = [];
    try {
      const list = await window.TinkwellConvert.toImages(new File([data], name, { type: 'application/pdf' }), o, (s) => said.push(s));
      const results = [];
      for (const r of list) results.push([r.name, r.note, r.preview, r.blob.type, await hex(r.blob)]);
      return { said, results };
    } catch (e) {
      return { said, failed: e.message };
    }
  };
  window.__workers.started = 0; window.__workers.done = []; window.__workers.back = [];
  const workers = await run();
  const seen = JSON.parse(JSON.stringify(window.__workers));
  const real = window.OffscreenCanvas;
  window.OffscreenCanvas = undefined;
  try {
    return { workers, alone: await run(), seen };
  } finally {
    window.OffscreenCanvas = real;
  }
}`;

before(async () => {
  filters = Buffer.from(await filtersPdf());
});
after(async () => {
  await harness.stop();
  rmSync(work, { recursive: true, force: true });
});

async function openConverter() {
  const p = await harness.openPage('/', { init: watchWorkers });
  await p.page.waitForFunction(() => window.TinkwellConvert && window.Tinkwell);
  return p;
}
const both = (page, bytes, name, o) =>
  page.evaluate(({ code, b64, name, o }) => (0, eval)(`(${code})`)(b64, name, o), { code: BOTH, b64: Buffer.from(bytes).toString('base64'), name, o });

test('Chromium: filter pages come back to the page, pictures left out are counted, and every file is as the page alone makes it', async () => {
  const p = await openConverter();
  try {
    for (const format of ['png', 'jpg']) {
      const o = { format, dpi: 144, quality: 90, pages: '5, 2, 1, 3, 4, 2' };
      const { workers, alone, seen } = await both(p.page, filters, 'filters.pdf', o);
      assert.deepEqual(workers, alone, format);
      assert.deepEqual(workers.results.map((r) => r.slice(0, 2)), [
        [`filters-p5.${format}`, `400×400 px, 144 dpi${LEFT_TWO}`],
        [`filters-p2.${format}`, '400×400 px, 144 dpi'],
        [`filters-p1.${format}`, '400×400 px, 144 dpi'],
        [`filters-p3.${format}`, '400×400 px, 144 dpi'],
        [`filters-p4.${format}`, `400×400 px, 144 dpi${LEFT_ONE}`],
        [`filters-p2.${format}`, '400×400 px, 144 dpi'],
      ]);
      assert.deepEqual(workers.said, [5, 2, 1, 3, 4, 2].map((n) => `Rendering page ${n} of 5…`));
      assert.ok(seen.started >= 2, `${seen.started} workers`);
      assert.deepEqual(seen.done.sort(), [1, 4, 5]);
      assert.deepEqual(seen.back.sort(), [[2, 'filter'], [2, 'filter'], [3, 'filter']]);
    }
    // The transfer function is honoured: the red square is cyan.
    const { results } = await p.page.evaluate(async (b64) => {
      const data = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      const [r] = await window.TinkwellConvert.toImages(new File([data], 'f.pdf'), { format: 'png', dpi: 72, quality: 92, pages: '2' });
      const bytes = new Uint8Array(await r.blob.arrayBuffer());
      return { results: [Array.from(bytes, (x) => String.fromCharCode(x)).join('')] };
    }, filters.toString('base64'));
    const file = join(work, 'p2.png');
    writeFileSync(file, Buffer.from(results[0], 'latin1'));
    const at = (x, y) => ['r', 'g', 'b'].map((k) => `%[fx:int(255*p{${x},${y}}.${k}+.5)]`).join(',');
    assert.equal(execFileSync('identify', ['-format', `${at(100, 100)} ${at(5, 5)}`, file], { encoding: 'utf8' }), '0,255,255 255,255,255');
    assert.deepEqual(p.errors, []);
  } finally {
    await p.close();
  }
});

test('Chromium: a worker that fails mid-way hands its page back, the others go on, and the files are the same', async () => {
  const p = await openConverter();
  try {
    // Every worker fails once it is asked for page 3.
    await p.page.route('**/assets/tinkwell-render-worker.js', async (route) => {
      const body = await (await route.fetch()).text();
      const fail = "self.addEventListener('message', (e) => { if (e.data && e.data.page && e.data.page.n === 3) setTimeout(() => { throw new Error('worker broke'); }); });\n";
      await route.fulfill({ body: fail + body, contentType: 'text/javascript' });
    });
    const { workers, alone, seen } = await both(p.page, filters, 'filters.pdf', { format: 'png', dpi: 72, quality: 92, pages: '3, 1, 4, 5, 1' });
    assert.deepEqual(workers, alone);
    assert.deepEqual(workers.results.map((r) => r[0]), [3, 1, 4, 5, 1].map((n) => `filters-p${n}.png`));
    assert.ok(seen.done.length >= 1, 'the other workers made pages');
    assert.ok(p.messages('warning').some((t) => /Ferrodoc stops a page worker/.test(t)), 'the failure is on the console');
  } finally {
    await p.close();
  }
});

test('in the application: pages made in the workers are byte for byte those of the page alone', async () => {
  const display = await startDisplay();
  let wd;
  try {
    wd = await WebDriver.start(display);
    await wd.waitFor("return document.readyState === 'complete' && !!window.TinkwellConvert");
    const run = (bytes, name, o) =>
      wd.cmd('POST', wd.s('/execute/async'), {
        script: `const [b64, name, o, done] = arguments;
          if (!window.__workers) (${watchWorkers})();
          (${BOTH})(b64, name, o).then(done, (e) => done({ failed: String(e) }));`,
        args: [Buffer.from(bytes).toString('base64'), name, o],
      });
    const r = await run(filters, 'filters.pdf', { format: 'png', dpi: 144, quality: 90, pages: '' });
    assert.equal(r.failed, undefined);
    assert.deepEqual(r.workers, r.alone);
    assert.deepEqual(r.workers.results.map((x) => x[1]), [
      '400×400 px, 144 dpi',
      '400×400 px, 144 dpi',
      '400×400 px, 144 dpi',
      `400×400 px, 144 dpi${LEFT_ONE}`,
      `400×400 px, 144 dpi${LEFT_TWO}`,
    ]);
    assert.deepEqual(r.seen.done.sort(), [1, 4, 5]);
    assert.deepEqual(r.seen.back.map((b) => b[0]).sort(), [2, 3]);
    // Text, pictures and a turned page, in JPEG as the speed row writes it.
    const { benchPdf } = await import('../fixtures/images/sample.mjs');
    const text = await run(Buffer.from(await benchPdf(12)), 'text.pdf', { format: 'jpg', dpi: 150, quality: 92, pages: '' });
    assert.deepEqual(text.workers, text.alone);
    assert.equal(text.seen.done.length, 12);
  } finally {
    await wd?.quit();
    await display.stop();
  }
});
