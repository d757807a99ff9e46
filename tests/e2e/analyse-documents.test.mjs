// `analyse` in headless Chromium on the page as the shell serves it (its policy,
// pdf.js's real worker from the page's own origin, the browser's canvas and
// encoders): crops cut from one render, scans, the model, and bad files.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { once } from 'node:events';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createInterface } from 'node:readline';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import * as harness from './harness.mjs';
import { REPORT, ARTICLE } from '../fixtures/documents/content.mjs';
import { mixedPhotos } from '../fixtures/documents/mixed-photos.mjs';
import { cropLanes } from '../../web/src/convert/analyse.js';

const fixture = (name) => readFileSync(join(harness.ROOT, 'tests/fixtures/documents', name));

// Until main.js publishes `analyse`, a staged copy whose converter script adds it
// is served through the same front (the front hashes the scripts it serves).
let own = null;
before(async () => {
  const tmp = mkdtempSync(join(tmpdir(), 'analyse-documents-e2e-'));
  const web = join(tmp, 'web');
  execFileSync(process.execPath, [join(harness.ROOT, 'tools/stage-web.mjs'), web], { cwd: harness.ROOT, stdio: ['ignore', 'ignore', 'inherit'] });
  const esbuild = createRequire(join(harness.ROOT, 'package.json'))('esbuild');
  await esbuild.build({
    absWorkingDir: harness.ROOT,
    stdin: {
      contents: "import './web/src/convert/main.js';\nimport { analyse, analyseOpened, browserIo } from './web/src/convert/analyse.js';\n" +
        "import { open } from './web/src/convert/pdf.js';\n" +
        'if (!window.TinkwellConvert.analyse) window.TinkwellConvert = { ...window.TinkwellConvert, analyse };\n' +
        // the one-document path, to compare with
        'window.analysisInOne = (file, o, say) => open(file).then((opened) => analyseOpened(opened, o, say, browserIo()));',
      resolveDir: harness.ROOT,
      loader: 'js',
    },
    bundle: true, format: 'iife', platform: 'browser', target: 'es2022', keepNames: true,
    banner: { js: '"use strict";' }, outfile: join(web, 'assets/tinkwell-convert.js'),
  });
  const front = spawn(harness.FRONT, [web], { stdio: ['pipe', 'pipe', 'inherit'] });
  const [line] = await once(createInterface({ input: front.stdout }), 'line');
  const origin = /^listening (http:\/\/127\.0\.0\.1:\d+)$/.exec(line)[1];
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: harness.CHROMIUM_ARGS });
  own = { tmp, front, origin, browser };
});
after(async () => {
  if (!own) return;
  await own.browser.close();
  own.front.stdin.end();
  own.front.kill();
  rmSync(own.tmp, { recursive: true, force: true });
});

async function openConverter() {
  const context = await own.browser.newContext();
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(own.origin + '/');
  await page.waitForFunction(() => window.TinkwellConvert && typeof window.TinkwellConvert.analyse === 'function');
  return { page, errors, close: () => context.close() };
}

/**
 * Runs analyse in the page; gives { said, doc } with each picture's decoded
 * size and a few pixels, or { error }.
 */
function analyseIn(page, bytes, o, probes = []) {
  return page.evaluate(async ({ b64, o, probes }) => {
    const data = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    const said = [];
    try {
      const doc = await window.TinkwellConvert.analyse(new File([data], 'in.pdf', { type: 'application/pdf' }), o, (s) => said.push(s));
      const pages = [];
      for (const p of doc.pages) {
        const blocks = [];
        for (const b of p.blocks) {
          if (b.type !== 'img') {
            blocks.push({ type: b.type, text: b.runs ? b.runs.map((r) => r.text).join('') : undefined, rows: b.rows && b.rows.map((r) => r.map((c) => c.map((x) => x.text).join(''))) });
            continue;
          }
          const bmp = await createImageBitmap(b.blob);
          const c = new OffscreenCanvas(bmp.width, bmp.height);
          const ctx = c.getContext('2d');
          ctx.drawImage(bmp, 0, 0);
          const px = probes.map(([fx, fy]) => [...ctx.getImageData(Math.floor(fx * bmp.width), Math.floor(fy * bmp.height), 1, 1).data.slice(0, 3)]);
          blocks.push({ type: 'img', ext: b.ext, mime: b.blob.type, width: bmp.width, height: bmp.height, w: b.w, h: b.h, px });
        }
        pages.push({ n: p.n, scanned: p.scanned, blocks });
      }
      return { said, doc: { ...doc, pages } };
    } catch (e) {
      return { error: e.message };
    }
  }, { b64: Buffer.from(bytes).toString('base64'), o, probes });
}

const OPTS = { images: true, clean: true, imgdpi: 200, pages: '' };
const close = (a, b, tol = 30) => a.every((v, k) => Math.abs(v - b[k]) <= tol);

test('the report: structure, and a picture cropped from the page render with its pixels', async () => {
  const p = await openConverter();
  try {
    // Probes: top left (gradient start), the middle bar, bottom right (gradient end).
    const { said, doc, error } = await analyseIn(p.page, fixture('report.pdf'), OPTS, [[0.02, 0.02], [0.5, 0.8], [0.98, 0.97]]);
    assert.equal(error, undefined);
    assert.deepEqual(said, ['Reading page 1 of 2\u2026', 'Reading page 2 of 2\u2026']);
    const blocks = doc.pages.flatMap((pg) => pg.blocks);
    assert.deepEqual(blocks.filter((b) => /^h/.test(b.type)).map((b) => b.text), [REPORT.title, REPORT.highlights, REPORT.salesHeading, REPORT.stepsHeading, REPORT.appendix]);
    assert.equal(blocks.filter((b) => b.type === 'li').length, 6);
    assert.deepEqual(blocks.find((b) => b.type === 'table').rows, REPORT.table);
    const pics = blocks.filter((b) => b.type === 'img');
    assert.equal(pics.length, 1);
    const [pic] = pics;
    assert.deepEqual([pic.ext, pic.mime, pic.width, pic.height], ['png', 'image/png', 417, 250]);
    assert.ok(close(pic.px[0], [48, 96, 192]), `top left ${pic.px[0]}`);
    assert.ok(close(pic.px[1], [192, 48, 48]), `bar ${pic.px[1]}`);
    assert.ok(close(pic.px[2], [192, 224, 255]), `bottom right ${pic.px[2]}`);
    assert.deepEqual(p.errors, []);
  } finally {
    await p.close();
  }
});

test('a scan becomes one JPEG of the whole page; text pages need no render', async () => {
  const p = await openConverter();
  try {
    const scan = await analyseIn(p.page, fixture('scan.pdf'), { ...OPTS, images: false }, [[0.01, 0.01]]);
    assert.equal(scan.error, undefined);
    assert.deepEqual(scan.doc.scanned, [1]);
    const [pic] = scan.doc.pages[0].blocks;
    assert.deepEqual([pic.type, pic.ext, pic.mime, pic.width, pic.height, pic.w, pic.h], ['img', 'jpg', 'image/jpeg', 1700, 2200, 612, 792]);
    assert.ok(close(pic.px[0], [255, 255, 255], 12), 'a white corner');
    const article = await analyseIn(p.page, fixture('article.pdf'), { ...OPTS, images: false, pages: '1' });
    assert.equal(article.error, undefined);
    // One page converted: its running header stays (repeats need three pages), the title follows.
    assert.deepEqual(article.doc.pages[0].blocks.slice(0, 2).map((b) => [b.type, b.text]), [['p', ARTICLE.header], ['h1', ARTICLE.title]]);
    assert.ok(article.doc.pages[0].blocks.every((b) => b.type !== 'img'));
  } finally {
    await p.close();
  }
});

test('bad files and page texts fail with their sentences', async () => {
  const p = await openConverter();
  try {
    const cases = [
      [fixture('encrypted.pdf'), {}, 'This PDF is password-protected. Open it, save a copy without a password, and try again.'],
      [Buffer.from('not a pdf'), {}, 'This file could not be read as a PDF.'],
      [fixture('scan.pdf'), { pages: '4' }, /outside this file/],
    ];
    for (const [bytes, o, want] of cases) {
      const { error } = await analyseIn(p.page, bytes, { ...OPTS, ...o });
      if (want instanceof RegExp) assert.match(error, want);
      else assert.equal(error, want);
    }
  } finally {
    await p.close();
  }
});

test('crops rendered from second documents on workers of their own are the bytes one document gives', async () => {
  const p = await openConverter();
  try {
    const out = await p.page.evaluate(async (b64) => {
      const data = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      const file = new File([data], 'mixed.pdf', { type: 'application/pdf' });
      const o = { images: true, clean: true, imgdpi: 200, pages: '' };
      let workers = 0;
      const Real = window.Worker;
      window.Worker = class extends Real {
        constructor(...a) {
          super(...a);
          workers++;
        }
      };
      const run = async (fn) => {
        const said = [];
        workers = 0;
        const doc = await fn(file, o, (s) => said.push(s));
        const blobs = doc.pages.flatMap((pg) => pg.blocks).filter((b) => b.blob).map((b) => b.blob);
        const json = JSON.stringify(doc, (k, v) => (v instanceof Blob ? `${v.type} ${v.size}` : v));
        const bytes = await Promise.all(blobs.map(async (b) => [...new Uint8Array(await crypto.subtle.digest('SHA-256', await b.arrayBuffer()))].join(',')));
        return { said, json, bytes, workers };
      };
      try {
        return { two: await run(window.TinkwellConvert.analyse), one: await run(window.analysisInOne), cores: navigator.hardwareConcurrency };
      } finally {
        window.Worker = Real;
      }
    }, Buffer.from(await mixedPhotos()).toString('base64'));
    // The first document's worker and one for each crop lane (the fixture has four picture pages).
    assert.equal(out.two.workers, 1 + cropLanes(out.cores), 'the crops had workers of their own');
    assert.equal(out.one.workers, 1);
    assert.equal(out.two.bytes.length, 4);
    assert.deepEqual(out.two.said, out.one.said);
    assert.equal(out.two.json, out.one.json);
    assert.ok(out.two.bytes.every((b, k) => b === out.one.bytes[k]), 'every crop the same bytes');
    assert.deepEqual(p.errors, []);
  } finally {
    await p.close();
  }
});
