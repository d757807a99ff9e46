// PDF to image in headless Chromium on the page as the shell serves it (its
// policy, pdf.js's real worker from the page's own origin): every format at
// every resolution, read back with ImageMagick and libtiff; the WebP
// fallback; the pixel cap; failures; and the tool through the workspace.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync, spawn } from 'node:child_process';
import { once } from 'node:events';
import { mkdtempSync, mkdirSync, readFileSync, writeFileSync, rmSync } from 'node:fs';
import { createInterface } from 'node:readline';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import * as harness from './harness.mjs';
import { samplePdf, sizesPdf } from '../fixtures/images/sample.mjs';

const NO_WEBP = '. This browser cannot write WebP, so it saved PNG';
const work = mkdtempSync(join(tmpdir(), 'images-e2e-'));
let sample, sizes, locked;

// Sizes in points of the sample's pages as displayed (page 3 carries /Rotate 90).
const SIZES = [[612, 792], [841.89, 595.28], [792, 612], [400, 400], [200, 200]];
const FORMATS = { jpg: 'JPEG', png: 'PNG', webp: 'WEBP', tiff: 'TIFF', bmp: 'BMP3' };

// Until the catalogue lists pdf-to-image, the workspace test serves a staged
// copy whose tools script has it added, through the same front and browser.
const CATALOG = join(harness.ROOT, 'web/src/tools/catalog.js');
let own = null;
async function startOwn() {
  const tmp = mkdtempSync(join(tmpdir(), 'images-e2e-web-'));
  const web = join(tmp, 'web');
  execFileSync(process.execPath, [join(harness.ROOT, 'tools/stage-web.mjs'), web], { cwd: harness.ROOT, stdio: ['ignore', 'ignore', 'inherit'] });
  const esbuild = createRequire(join(harness.ROOT, 'package.json'))('esbuild');
  const extra = "export { default as 'pdf-to-image' } from './tool-pdf-to-image.js';";
  await esbuild.build({
    absWorkingDir: harness.ROOT, entryPoints: ['web/src/tools/main.js'], bundle: true, format: 'iife', platform: 'browser',
    target: 'es2022', keepNames: true, banner: { js: '"use strict";' }, outfile: join(web, 'assets/tinkwell-tools.js'),
    plugins: [{ name: 'catalog', setup(b) { b.onLoad({ filter: /catalog\.js$/ }, (a) => ({ contents: readFileSync(a.path, 'utf8') + '\n' + extra, loader: 'js', resolveDir: join(harness.ROOT, 'web/src/tools') })); } }],
  });
  const front = spawn(harness.FRONT, [web], { stdio: ['pipe', 'pipe', 'inherit'] });
  const [line] = await once(createInterface({ input: front.stdout }), 'line');
  const origin = /^listening (http:\/\/127\.0\.0\.1:\d+)$/.exec(line)[1];
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: harness.CHROMIUM_ARGS });
  own = { tmp, front, origin, browser };
}

before(async () => {
  await harness.start();
  sample = Buffer.from(await samplePdf());
  sizes = Buffer.from(await sizesPdf());
  writeFileSync(join(work, 'plain.pdf'), sample);
  execFileSync('qpdf', ['--encrypt', 'user', 'owner', '256', '--', join(work, 'plain.pdf'), join(work, 'locked.pdf')]);
  locked = readFileSync(join(work, 'locked.pdf'));
});
after(async () => {
  await harness.stop();
  if (own) {
    await own.browser.close();
    own.front.stdin.end();
    own.front.kill();
    rmSync(own.tmp, { recursive: true, force: true });
  }
  rmSync(work, { recursive: true, force: true });
});

/** Opens the page and waits for the converter. */
async function openConverter(init) {
  const p = await harness.openPage('/', { init });
  await p.page.waitForFunction(() => window.TinkwellConvert && typeof window.TinkwellConvert.toImages === 'function');
  return p;
}

/**
 * Calls TinkwellConvert.toImages in the page; gives { said, results } with each
 * result's bytes, or { error } with the message it failed with.
 */
async function convert(page, bytes, name, o) {
  return page.evaluate(async ({ b64, name, o }) => {
    const data = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    const said = [];
    const read = (blob) => new Promise((ok) => {
      const r = new FileReader();
      r.onload = () => ok(r.result.slice(r.result.indexOf(',') + 1));
      r.readAsDataURL(blob);
    });
    try {
      const list = await window.TinkwellConvert.toImages(new File([data], name, { type: 'application/pdf' }), o, (s) => said.push(s));
      const results = [];
      for (const r of list) results.push({ name: r.name, note: r.note, preview: r.preview, type: r.blob.type, b64: await read(r.blob) });
      return { said, results };
    } catch (e) {
      return { error: e.message };
    }
  }, { b64: Buffer.from(bytes).toString('base64'), name, o });
}

/** Writes a result to disk; gives its path. */
function saveResult(r, dir = work) {
  const file = join(dir, r.name);
  writeFileSync(file, Buffer.from(r.b64, 'base64'));
  return file;
}

const identify = (file, fmt) => execFileSync('identify', ['-units', 'PixelsPerInch', '-format', fmt, file], { encoding: 'utf8' });
/** [r, g, b, a] (0-255) of each [x, y] as ImageMagick decodes the file, in one decode. */
function pixels(file, points) {
  const fmt = points.map(([x, y]) => ['r', 'g', 'b', 'a'].map((k) => `%[fx:int(255*p{${x},${y}}.${k}+.5)]`).join(',')).join(';');
  return identify(file, fmt).split(';').map((p) => p.split(',').map(Number));
}
const near = (got, want, tol) => got.every((v, i) => Math.abs(v - want[i]) <= tol);

test('every format at every resolution, read back by real readers', async () => {
  const p = await openConverter();
  try {
    // Whole document at 72 and 150 dpi; at 300 the landscape and the transparent page, at 600 the small one.
    const plan = [[72, ''], [150, ''], [300, '2, 4'], [600, '5']];
    for (const [dpi, pages] of plan) {
      const list = pages ? pages.split(',').map(Number) : [1, 2, 3, 4, 5];
      for (const [format, magick] of Object.entries(FORMATS)) {
        const { results, said, error } = await convert(p.page, sample, 'sample.pdf', { format, dpi, quality: 92, pages });
        assert.equal(error, undefined, `${format} ${dpi}`);
        assert.deepEqual(said, list.map((n) => `Rendering page ${n} of 5…`));
        assert.deepEqual(results.map((r) => r.name), list.map((n) => `sample-p${n}.${format}`));
        for (const [i, r] of results.entries()) {
          const n = list[i];
          const [w, h] = SIZES[n - 1].map((s) => Math.floor((s * dpi) / 72));
          const what = `${r.name} at ${dpi} dpi`;
          assert.equal(r.note, `${w}×${h} px, ${dpi} dpi`, what);
          assert.equal(r.preview, format !== 'tiff' && format !== 'bmp', what);
          const file = saveResult(r);
          const [kind, iw, ih, res] = identify(file, '%m %w %h %[fx:round(resolution.x)]').split(' ');
          assert.deepEqual([kind, Number(iw), Number(ih)], [magick, w, h], what);
          if (format === 'tiff' || format === 'bmp') assert.equal(Number(res), dpi, `${what}: resolution`);
          if (format === 'tiff') {
            const t = spawnSync('tiffinfo', [file], { encoding: 'utf8' });
            assert.equal(t.status, 0, t.stderr);
            assert.equal(t.stderr, '', `${what}: tiffinfo warnings`);
            assert.match(t.stdout, new RegExp(`Resolution: ${dpi}, ${dpi} pixels/inch`));
          }
          // Colours where the pages put them: a transparent page comes out on
          // white, a half-transparent red over it pink; the bands keep their order.
          const tol = format === 'jpg' || format === 'webp' ? 12 : 2;
          if (n === 4) {
            const [corner, middle] = pixels(file, [[3, 3], [w >> 1, h >> 1]]);
            assert.ok(near(corner, [255, 255, 255, 255], tol), `${what}: corner ${corner}`);
            assert.ok(near(middle, [255, 128, 128, 255], tol + 2), `${what}: middle ${middle}`);
          }
          if (n === 2) {
            const at = (xpt) => [Math.round((xpt * dpi) / 72), h >> 1];
            const [red, blue, margin] = pixels(file, [at(135), at(515), at(30)]);
            assert.ok(near(red, [208, 48, 48, 255], tol + 4), `${what}: red band ${red}`);
            assert.ok(near(blue, [48, 96, 208, 255], tol + 4), `${what}: blue band ${blue}`);
            assert.ok(near(margin, [255, 255, 255, 255], tol), `${what}: margin ${margin}`);
          }
          if (dpi === 150 && n <= 2) {
            mkdirSync(harness.ARTIFACTS, { recursive: true });
            saveResult(r, harness.ARTIFACTS);
          }
        }
      }
    }
    assert.deepEqual(p.errors, []);
  } finally {
    await p.close();
  }
});

test('pages drawn one after another on one canvas come out as each page drawn alone', async () => {
  const p = await openConverter();
  const page = p.page;
  try {
    // Sizes change between these pages and page 1 comes back, so both a kept and a resized canvas are seen.
    for (const format of ['png', 'bmp']) {
      const together = await convert(page, sample, 'plain.pdf', { format, dpi: 72, quality: 92, pages: '5, 1, 1, 2, 1' });
      const alone = {};
      for (const n of [5, 1, 2]) alone[n] = (await convert(page, sample, 'plain.pdf', { format, dpi: 72, quality: 92, pages: String(n) })).results[0].b64;
      assert.deepEqual(together.results.map((r) => r.b64 === alone[/-p(\d+)\./.exec(r.name)[1]]), [true, true, true, true, true], format);
    }
  } finally {
    await p.close();
  }
});

test('quality changes JPEG and WebP only; Chromium writes real WebP', async () => {
  const p = await openConverter();
  try {
    const size = {};
    // At 100 Chromium's WebP goes lossless, which is no longer comparable.
    for (const format of ['jpg', 'webp', 'png', 'tiff']) {
      for (const quality of [50, 90]) {
        const { results } = await convert(p.page, sample, 'q.pdf', { format, dpi: 72, quality, pages: '1' });
        size[`${format}${quality}`] = results[0].b64;
        if (format === 'webp') assert.equal(results[0].type, 'image/webp');
      }
    }
    assert.ok(size.jpg50.length < size.jpg90.length);
    assert.ok(size.webp50.length < size.webp90.length);
    assert.equal(size.png50, size.png90);
    assert.equal(size.tiff50, size.tiff90);
  } finally {
    await p.close();
  }
});

test('a web view that cannot write WebP: PNG files with the note, thumbnails kept', async () => {
  // WebKitGTK's canvas answers image/webp with PNG (checked on this machine); this does the same.
  const p = await openConverter(() => {
    const real = HTMLCanvasElement.prototype.toBlob;
    HTMLCanvasElement.prototype.toBlob = function (cb, type, q) {
      return real.call(this, cb, type === 'image/webp' ? 'image/png' : type, q);
    };
  });
  // The page workers' encoder, likewise.
  await p.page.route('**/assets/tinkwell-render-worker.js', async (route) => {
    const body = await (await route.fetch()).text();
    const patch = `const real = OffscreenCanvas.prototype.convertToBlob;
      OffscreenCanvas.prototype.convertToBlob = function (o = {}) { return real.call(this, { ...o, type: o.type === 'image/webp' ? 'image/png' : o.type }); };\n`;
    await route.fulfill({ body: patch + body, contentType: 'text/javascript' });
  });
  try {
    const { results } = await convert(p.page, sample, 'report.pdf', { format: 'webp', dpi: 72, quality: 80, pages: '4-5' });
    assert.deepEqual(results.map((r) => [r.name, r.type, r.note, r.preview]), [
      ['report-p4.png', 'image/png', `400×400 px, 72 dpi${NO_WEBP}`, true],
      ['report-p5.png', 'image/png', `200×200 px, 72 dpi${NO_WEBP}`, true],
    ]);
    assert.equal(identify(saveResult(results[0]), '%m'), 'PNG');
  } finally {
    await p.close();
  }
});

test('the pixel cap: US Letter at 600 dpi stays whole, A3 drops to 455 dpi', async () => {
  const p = await openConverter();
  try {
    const { results } = await convert(p.page, sizes, 'sizes.pdf', { format: 'png', dpi: 600, quality: 92, pages: '' });
    assert.deepEqual(results.map((r) => r.note), ['5100×6600 px, 600 dpi', '5318×7521 px, 455 dpi']);
    assert.equal(identify(saveResult(results[1]), '%w %h'), '5318 7521');
    // The black square at the bottom left corner reaches the canvas edge.
    const [square, beside] = pixels(join(work, results[1].name), [[5, 7515], [300, 7515]]);
    assert.ok(near(square, [0, 0, 0, 255], 2), `${square}`);
    assert.ok(near(beside, [255, 255, 255, 255], 2), `${beside}`);
  } finally {
    await p.close();
  }
});

test('pdf.js is imported once by the page; each conversion draws in page workers of its own, which end with it', async () => {
  const p = await openConverter();
  try {
    const asked = [];
    const workers = [];
    p.page.on('request', (r) => asked.push(new URL(r.url()).pathname));
    p.page.on('worker', (w) => {
      const seen = { url: w.url(), closed: false, console: [] };
      w.on('close', () => (seen.closed = true));
      w.on('console', (m) => seen.console.push(m.text()));
      workers.push(seen);
    });
    const before = asked.length;
    assert.equal(before, 0, 'nothing of pdf.js loads before the first conversion');
    const origin = new URL(p.page.url()).origin;
    // One worker for one page; for more, as many as the machine spares, two to four.
    for (const [pages, fewest, most] of [['5', 1, 1], ['1-5', 2, 4]]) {
      const from = workers.length;
      const { results } = await convert(p.page, sample, 'twice.pdf', { format: 'jpg', dpi: 72, quality: 92, pages });
      assert.equal(results.length, pages === '5' ? 1 : 5);
      const mine = workers.slice(from);
      assert.ok(mine.length >= fewest && mine.length <= most, `${pages}: ${mine.length} workers`);
      for (const w of mine) assert.equal(w.url, `${origin}/assets/tinkwell-render-worker.js`);
      // Ended by the page; the news of it comes a moment later.
      for (let i = 0; i < 100 && mine.some((w) => !w.closed); i++) await new Promise((r) => setTimeout(r, 50));
      assert.deepEqual(mine.filter((w) => !w.closed).map((w) => w.url), [], 'every worker ends with its conversion');
    }
    // The page's own import, and one in each worker.
    assert.equal(asked.filter((u) => u === '/assets/vendor/pdfjs/pdf.min.js').length, 1 + workers.length);
    // Every page came from a worker: the page itself opened no document (no pdf.js worker of its own).
    assert.deepEqual(workers.filter((w) => !w.url.endsWith('/tinkwell-render-worker.js')), []);
    const noisy = p.console.filter((m) => /fake worker|Content Security Policy|Refused/i.test(m.text));
    assert.deepEqual(noisy, []);
    assert.deepEqual(workers.flatMap((w) => w.console).filter((t) => /Content Security Policy|Refused|Error/i.test(t)), []);
    assert.deepEqual(p.errors, []);
  } finally {
    await p.close();
  }
});

test('text in fonts the file does not embed is drawn, and no font face reaches the page', async () => {
  // A face added to the page's font set outlives the document in the web view's caches.
  const p = await openConverter(() => {
    window.facesAdded = 0;
    const add = FontFaceSet.prototype.add;
    FontFaceSet.prototype.add = function (face) {
      window.facesAdded++;
      return add.call(this, face);
    };
  });
  try {
    // Page 1 of the sample is Helvetica text (not embedded) beside a picture; two documents in a row.
    for (let i = 0; i < 2; i++) {
      const { results } = await convert(p.page, sample, `text${i}.pdf`, { format: 'png', dpi: 72, quality: 92, pages: '1' });
      const file = saveResult(results[0]);
      const mean = Number(execFileSync('convert', [file, '-crop', '250x560+75+110', '-colorspace', 'gray', '-format', '%[fx:mean]', 'info:'], { encoding: 'utf8' }));
      assert.ok(mean < 0.95, `the lines of text came out blank (mean grey ${mean})`);
    }
    assert.equal(await p.page.evaluate(() => window.facesAdded), 0);
  } finally {
    await p.close();
  }
});

test('bad files and page texts give their sentences', async () => {
  const p = await openConverter();
  try {
    const o = { format: 'png', dpi: 72, quality: 92, pages: '' };
    const cases = [
      ['locked.pdf', locked, o, { error: 'This PDF is password-protected. Open it, save a copy without a password, and try again.' }],
      ['empty.pdf', Buffer.alloc(0), o, { error: 'This file could not be read as a PDF.' }],
      ['notes.pdf', Buffer.from('no PDF in here\n'.repeat(50)), o, { error: 'This file could not be read as a PDF.' }],
      ['cut.pdf', sample.subarray(0, 400), o, { error: 'This file could not be read as a PDF.' }],
      ['sample.pdf', sample, { ...o, pages: '2-9' }, { error: '"2-9" is outside this file (it has 5 pages).' }],
      ['sample.pdf', sample, { ...o, pages: '1, two' }, { error: '"two" is not a page or a range like 2-5.' }],
      ['sample.pdf', sample, { ...o, pages: ' ;, ' }, { said: [], results: [] }],
    ];
    for (const [name, bytes, opts, want] of cases) {
      assert.deepEqual(await convert(p.page, bytes, name, opts), want, `${name} ${JSON.stringify(opts.pages)}`);
    }
    // Repeats stay, with the same name.
    const { results } = await convert(p.page, sample, 'sample.pdf', { ...o, pages: '5, 5' });
    assert.deepEqual(results.map((r) => r.name), ['sample-p5.png', 'sample-p5.png']);
  } finally {
    await p.close();
  }
});

test('through the workspace: options, result rows, an error row, Download', async () => {
  if (!readFileSync(CATALOG, 'utf8').includes("'pdf-to-image'")) await startOwn();
  let q;
  if (own) {
    const context = await own.browser.newContext({ viewport: { width: 1180, height: 860 }, acceptDownloads: true });
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await page.goto(own.origin + '/');
    q = { page, errors, close: () => context.close() };
  } else q = await harness.openPage('/');
  const { page } = q;
  try {
    await page.click('.ws-tabs [data-id="pdf-to-image"]');
    await page.waitForSelector('#opt-dpi');
    await page.setInputFiles('.ws-panel input[type=file]', [
      { name: 'sample.pdf', mimeType: 'application/pdf', buffer: sample },
      { name: 'broken.pdf', mimeType: 'application/pdf', buffer: Buffer.from('%PDF-1.7\nbroken') },
    ]);
    await page.locator('#opt-format').selectOption('tiff');
    await page.locator('#opt-dpi').selectOption('72');
    await page.locator('#opt-pages').fill('1, 4');
    await page.click('[data-act=run]');
    await page.waitForFunction(() => !document.querySelector('[data-act=run]').disabled, null, { timeout: 60000 });
    const rows = await page.locator('.results li').allInnerTexts();
    assert.equal(rows.length, 3, rows.join('\n'));
    assert.match(rows[0], /sample-p1\.tiff/);
    assert.match(rows[0], /612×792 px, 72 dpi/);
    assert.match(rows[1], /sample-p4\.tiff/);
    assert.match(rows[2], /broken\.pdf: This file could not be read as a PDF\./);
    // TIFF rows get a badge, not a thumbnail.
    assert.equal(await page.locator('.results li img').count(), 0);
    const [dl] = await Promise.all([page.waitForEvent('download'), page.locator('.results li a[download]').first().click()]);
    assert.equal(dl.suggestedFilename(), 'sample-p1.tiff');
    const file = join(work, 'ui-sample-p1.tiff');
    await dl.saveAs(file);
    const info = execFileSync('tiffinfo', [file], { encoding: 'utf8' });
    assert.match(info, /Image Width: 612 Image Length: 792/);
    await harness.screenshot(page, 'images-workspace');
    assert.deepEqual(q.errors, []);
  } finally {
    await q.close();
  }
});
