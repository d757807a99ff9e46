// Saving in the real application: every page tool's result, saved through its Download link (or
// the ZIP button) and the native dialog, lands on disk as exactly the bytes the panel handed to
// the save: the row's own bytes, or the archive's pieces, with no Blob made for them; a Blob of
// many pieces, or a list of bytes and Blobs, arrives whole and in order.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { ROOT, startDisplay, answerSaveDialog, WebDriver } from './harness.mjs';
import { gradientPng } from '../fixtures/images/sample.mjs';
import { PDFDocument, StandardFonts } from 'pdf-lib';

let display, wd, dir;
before(async () => {
  display = await startDisplay();
  wd = await WebDriver.start(display);
  dir = mkdtempSync(join(tmpdir(), 'ferrodoc-save-pieces-'));
  await wd.waitFor("return document.readyState === 'complete' && !!window.TinkwellApp && !!window.Tinkwell");
});
after(async () => {
  await wd.quit();
  await display.stop();
  rmSync(dir, { recursive: true, force: true });
  rmSync(display.env.HOME, { recursive: true, force: true });
});

const asyncScript = (body, args = []) => wd.cmd('POST', wd.s('/execute/async'), {
  script: `const done = arguments[arguments.length - 1]; (async () => { ${body} })().then(done, (e) => done({ error: String(e && e.message || e) }));`,
  args,
});

// What the panel handed to the save, its kind and its bytes joined, as base64.
const savedData = () => asyncScript(`
  const data = window.__saved[0];
  const kind = Array.isArray(data) ? 'list' : Object.prototype.toString.call(data).slice(8, -1);
  const bytes = new Uint8Array(await new Blob(Array.isArray(data) ? data : [data]).arrayBuffer());
  let text = '';
  for (let i = 0; i < bytes.length; i += 32768) text += String.fromCharCode(...bytes.subarray(i, i + 32768));
  return { kind, b64: btoa(text), urls: window.__urls };`);

async function giveFiles(paths) {
  const el = await wd.cmd('POST', wd.s('/element'), { using: 'css selector', value: '.ws-panel input[type=file]' });
  const id = Object.values(el)[0];
  for (const p of paths) await wd.cmd('POST', wd.s(`/element/${id}/value`), { text: p });
  await wd.waitFor(`return document.querySelectorAll('.files li').length === ${paths.length}`);
}

test('each page tool\'s saved file holds exactly the bytes of its result', { timeout: 300000 }, async (t) => {
  // Three text pages, and a page of a real printed document.
  const doc = await PDFDocument.create();
  const font = await doc.embedFont(StandardFonts.Helvetica);
  for (let i = 1; i <= 3; i++) doc.addPage([300, 400]).drawText(`Page ${i}`, { x: 40, y: 300, size: 24, font });
  const pdf = join(dir, 'three pages.pdf');
  writeFileSync(pdf, await doc.save());
  const printed = join(ROOT, 'tests/fixtures/layouts/two-column.pdf');
  const png = join(dir, 'photo.png');
  writeFileSync(png, gradientPng(64, 48));
  const cases = [
    // tool, files, what to save: the first row's Download link or the ZIP of all results
    ['merge-pdf', [pdf, printed], 'row'],
    ['split-pdf', [pdf], 'zip'],
    ['organize-pdf', [pdf], 'row'],
    ['rotate-pdf', [printed], 'row'],
    ['pdf-page-numbers', [pdf], 'row'],
    ['watermark-pdf', [pdf], 'row'],
    ['remove-pdf-metadata', [pdf], 'row'],
    ['images-to-pdf', [png], 'row'],
  ];
  for (const [tool, files, what] of cases) {
    await t.test(tool, async () => {
      await wd.execute(`location.hash = '#${tool}'; return true;`);
      await wd.waitFor(`return !!document.querySelector('.ws-panel[data-tool=${tool}] input[type=file]')`);
      await wd.execute(`document.querySelector('[data-act=clear]').click();
        // What the panel hands to the frame's save, and the object URLs made meanwhile.
        window.__saved = [];
        window.__urls = 0;
        if (!window.__saveHooked) {
          window.__saveHooked = true;
          const app = window.TinkwellApp;
          window.TinkwellApp = Object.freeze({ ...app, save: (data, name) => { window.__saved.push(data); return app.save(data, name); } });
          const make = URL.createObjectURL;
          URL.createObjectURL = (blob) => { window.__urls++; return make.call(URL, blob); };
        }
        return true;`);
      await giveFiles(files);
      await wd.execute("document.querySelector('[data-act=run]').click(); return true;");
      await wd.waitFor("return !document.querySelector('[data-act=run]').disabled && /^Done in/.test(document.querySelector('.run-status').textContent)", 60000);
      const name = await wd.execute(`return ${JSON.stringify(what)} === 'zip' ? 'tinkwell-${tool}.zip' : document.querySelector('.results strong').textContent`);
      await wd.execute(`document.querySelector(${JSON.stringify(what === 'zip' ? '.zip button' : '.results a')}).click(); return true;`);
      const target = join(dir, name);
      await answerSaveDialog(display, target);
      await wd.waitFor(`const t = document.querySelector('.app-toast'); return !t.hidden && t.textContent === ${JSON.stringify(`Saved ${name}`)}`, 30000);
      const saved = await savedData();
      const bytes = Buffer.from(saved.b64, 'base64');
      assert.equal(saved.urls, 0, 'no object URL, so no Blob, for a result saved to disk');
      assert.ok(bytes.length > 0);
      assert.ok(readFileSync(target).equals(bytes), `${tool}: the saved file is exactly what the panel handed over`);
      if (what === 'zip') {
        assert.equal(saved.kind, 'list');
        // Every entry's CRC, summed in the page over the row's bytes, holds for what was written.
        execFileSync('unzip', ['-tq', target]);
        const names = execFileSync('unzip', ['-Z1', target], { encoding: 'utf8' }).trim().split('\n');
        assert.equal(names.length, await wd.execute("return document.querySelectorAll('.results li').length"));
        assert.ok(names.length >= 2);
      } else {
        assert.equal(saved.kind, 'Uint8Array', 'the row\'s own bytes');
      }
    });
  }
});

test('a Blob of many pieces, or a list of bytes and Blobs, arrives whole and in order', { timeout: 120000 }, async (t) => {
  const MiB = 1048576;
  // 3 pieces and a tail, joined from parts whose edges fall inside the pieces.
  const size = 3 * 8 * MiB + 12345;
  const cases = [
    ['one Blob', 'new Blob(parts)'],
    // Every other part as a Blob of its own, the rest as bytes.
    ['a list', 'parts.map((p, k) => (k % 2 ? new Blob([p]) : p))'],
  ];
  for (const [name, data] of cases) {
    await t.test(name, async () => {
      const target = join(dir, `pieces ${name}.bin`);
      await wd.execute(`const parts = []; let made = 0; let k = 0;
        while (made < ${size}) { const n = Math.min(${size} - made, 5 * 1048576 + 7 * k); const p = new Uint8Array(n);
          for (let i = 0; i < n; i++) p[i] = ((made + i) * 31 + ((made + i) >> 16)) & 255; parts.push(p); made += n; k++; }
        window.__done = false; TinkwellApp.save(${data}, 'pieces.bin').then(() => { window.__done = true; }); return true;`);
      await answerSaveDialog(display, target);
      await wd.waitFor('return window.__done', 60000);
      const got = readFileSync(target);
      assert.equal(got.length, size);
      for (let i = 0; i < size; i++) {
        if (got[i] !== ((i * 31 + (i >> 16)) & 255)) assert.fail(`byte ${i} is ${got[i]}`);
      }
    });
  }
});
