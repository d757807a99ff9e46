// PDF to image inside the application (WebKitGTK under Xvfb, driven through
// WebKitWebDriver): the page served from the shell's own scheme, pdf.js and
// its worker loaded from there under the policy, and the web view's own
// canvas encoder, which answers WebP with PNG.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startDisplay, WebDriver, ROOT } from '../app/harness.mjs';
import { samplePdf } from '../fixtures/images/sample.mjs';

const NO_WEBP = '. This browser cannot write WebP, so it saved PNG';
const ARTIFACTS = join(ROOT, 'build/test-artifacts');
const work = mkdtempSync(join(tmpdir(), 'images-app-'));
let display, wd, sample;

before(async () => {
  sample = Buffer.from(await samplePdf()).toString('base64');
  display = await startDisplay();
  wd = await WebDriver.start(display);
  await wd.waitFor("return document.readyState === 'complete' && !!window.TinkwellConvert");
});
after(async () => {
  await wd?.quit();
  await display?.stop();
  rmSync(work, { recursive: true, force: true });
});

/** Runs toImages in the application's page; gives { results } with bytes, or { failed } (not "error": WebDriver's own key). */
function convert(o, name = 'sample.pdf') {
  return wd.cmd('POST', wd.s('/execute/async'), {
    script: `const [b64, name, o, done] = arguments;
      const read = (blob) => new Promise((ok) => { const r = new FileReader();
        r.onload = () => ok(r.result.slice(r.result.indexOf(',') + 1)); r.readAsDataURL(blob); });
      (async () => {
        const data = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
        const list = await window.TinkwellConvert.toImages(new File([data], name, { type: 'application/pdf' }), o, () => {});
        const results = [];
        for (const r of list) results.push({ name: r.name, note: r.note, preview: r.preview, type: r.blob.type, b64: await read(r.blob) });
        return { results };
      })().then(done, (e) => done({ failed: String(e && e.message || e) }));`,
    args: [sample, name, o],
  });
}

const identify = (file, fmt) => execFileSync('identify', ['-units', 'PixelsPerInch', '-format', fmt, file], { encoding: 'utf8' });
const pixel = (file, x, y) => identify(file, ['r', 'g', 'b'].map((k) => `%[fx:int(255*p{${x},${y}}.${k}+.5)]`).join(',')).split(',').map(Number);
const near = (got, want, tol) => got.every((v, i) => Math.abs(v - want[i]) <= tol);

test('each format in the application, read back; WebP comes out as PNG with the note', async () => {
  mkdirSync(ARTIFACTS, { recursive: true });
  const kinds = { jpg: 'JPEG', png: 'PNG', webp: 'PNG', tiff: 'TIFF', bmp: 'BMP3' };
  for (const [format, kind] of Object.entries(kinds)) {
    const { results, failed } = await convert({ format, dpi: 150, quality: 92, pages: '2, 4' });
    assert.equal(failed, undefined, format);
    const ext = format === 'webp' ? 'png' : format;
    const extra = format === 'webp' ? NO_WEBP : '';
    assert.deepEqual(results.map((r) => [r.name, r.note, r.preview]), [
      [`sample-p2.${ext}`, `1753×1240 px, 150 dpi${extra}`, ext !== 'tiff' && ext !== 'bmp'],
      [`sample-p4.${ext}`, `833×833 px, 150 dpi${extra}`, ext !== 'tiff' && ext !== 'bmp'],
    ]);
    const tol = format === 'jpg' ? 12 : 2;
    for (const r of results) {
      const file = join(work, `${format}-${r.name}`);
      writeFileSync(file, Buffer.from(r.b64, 'base64'));
      const [m, w, h, res] = identify(file, '%m %w %h %[fx:round(resolution.x)]').split(' ');
      assert.equal(m, kind, r.name);
      assert.equal(`${w}×${h}`, r.note.split(' ')[0]);
      if (ext === 'tiff' || ext === 'bmp') assert.equal(Number(res), 150);
      if (ext === 'tiff') assert.equal(spawnSync('tiffinfo', [file], { encoding: 'utf8' }).stderr, '');
      if (r.name.includes('-p4')) {
        assert.ok(near(pixel(file, 2, 2), [255, 255, 255], tol), `${format} ${r.name}: corner ${pixel(file, 2, 2)}`);
        assert.ok(near(pixel(file, 416, 416), [255, 128, 128], tol + 2), `${format} ${r.name}: middle ${pixel(file, 416, 416)}`);
      } else {
        assert.ok(near(pixel(file, 281, 620), [208, 48, 48], tol + 4), `${format} ${r.name}: red band ${pixel(file, 281, 620)}`);
        writeFileSync(join(ARTIFACTS, `images-app-${format}-${r.name}`), Buffer.from(r.b64, 'base64'));
      }
    }
  }
});

// The web view keeps no resource timing for its own scheme, so the single
// import is counted in Chromium (images-convert); here, the worker.
test('in the application pdf.js parses on a real worker, twice in a row', async () => {
  for (let i = 0; i < 2; i++) {
    const { results } = await convert({ format: 'jpg', dpi: 72, quality: 92, pages: '5' });
    assert.equal(results.length, 1);
  }
  // A worker set up on the main thread would have loaded the worker module
  // here, and that module leaves its global behind.
  assert.equal(await wd.execute("return typeof window.pdfjsWorker"), 'undefined');
  const bad = await convert({ format: 'png', dpi: 72, quality: 92, pages: '9' });
  assert.deepEqual(bad, { failed: '"9" is outside this file (it has 5 pages).' });
});

test('text in fonts the file does not embed is drawn, and no font face reaches the page', async () => {
  // The web view keeps a face added to the page's font set in its caches after the document
  // is gone: a few megabytes a conversion over a long session.
  await wd.execute(`window.facesAdded = 0;
    const add = FontFaceSet.prototype.add;
    FontFaceSet.prototype.add = function (face) { window.facesAdded++; return add.call(this, face); };
    return true;`);
  for (let i = 0; i < 2; i++) {
    const { results, failed } = await convert({ format: 'png', dpi: 72, quality: 92, pages: '1' });
    assert.equal(failed, undefined);
    const file = join(work, `text${i}-${results[0].name}`);
    writeFileSync(file, Buffer.from(results[0].b64, 'base64'));
    // Page 1 of the sample is Helvetica text (not embedded) beside a picture.
    const mean = Number(execFileSync('convert', [file, '-crop', '250x560+75+110', '-colorspace', 'gray', '-format', '%[fx:mean]', 'info:'], { encoding: 'utf8' }));
    assert.ok(mean < 0.95, `the lines of text came out blank (mean grey ${mean})`);
  }
  assert.equal(await wd.execute('return window.facesAdded'), 0);
});

test('pages drawn one after another on one canvas come out as each page drawn alone', async () => {
  // Sizes change between these pages and page 1 comes back, so both a kept and a resized canvas are seen.
  const together = await convert({ format: 'png', dpi: 72, quality: 92, pages: '5, 1, 1, 2, 1' });
  const alone = {};
  for (const n of [5, 1, 2]) alone[n] = (await convert({ format: 'png', dpi: 72, quality: 92, pages: String(n) })).results[0].b64;
  assert.deepEqual(together.results.map((r) => r.b64 === alone[/-p(\d+)\./.exec(r.name)[1]]), [true, true, true, true, true]);
});
