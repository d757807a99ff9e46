// The slow paths of split, PDF to image and PDF to Word, in headless Chromium on the staged
// page, each beside its peer on the same file in the same run, as ratios of medians:
//   split every page of picture pages and of text pages  against  qpdf --split-pages
//   PDF to image, JPEG at 150 dpi                       against  pdftoppm -jpeg -r 150
//   PDF to Word, pages of one photo and a caption       against  LibreOffice's PDF import to DOCX
//   BMP and TIFF writers                                against  reading the canvas pixels
//     (bench/images-writers.mjs, run from here with the same BENCH_BASE)
// Ours and the peer take turns in each round, so both see the machine's load alike.
//   node bench/speed-jobs.mjs
// Sizes: BENCH_SPLIT_PICTURES (1000), BENCH_SPLIT_TEXT (5000), BENCH_IMAGE_PAGES (100),
// BENCH_WORD_PAGES (100); rounds: BENCH_RUNS (3); BENCH_JOBS=split,jpeg,word,writers picks jobs.
// BENCH_BASE=<commit> also stages that commit's page and times it in the same rounds, in a
// browser of its own, for before-and-after figures.
// BENCH_APP=1 also times PDF to image and PDF to Word in the application (the test build under
// Xvfb), beside their peers in the same rounds; PDF to image both with its page workers and on
// the page's own thread alone (as where the web view has no OffscreenCanvas, which is how every
// page was made before them).
// Each row also says what decides it: the load average as the row starts and ends, and how many
// workers the conversion started and documents it opened (pdf.js's and the page workers'), and
// the run begins with the machine's cores, its load and each workload's size.
// BENCH_DISPLAY and BENCH_PORT: see bench/lib/bench-env.mjs.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync, readFileSync, rmSync, mkdirSync, readdirSync, statSync } from 'node:fs';
import { tmpdir, availableParallelism, loadavg, cpus } from 'node:os';
import { join, resolve } from 'node:path';
import { chromium } from 'playwright-core';
import { staticServer } from './lib/static-server.mjs';
import { photoPages, textPages } from '../tests/fixtures/speed/pages.mjs';
import { stagedPages } from './lib/staged-pages.mjs';

const ROOT = resolve(import.meta.dirname, '..');
const env = (k, d) => Number(process.env[k] || d);
const RUNS = env('BENCH_RUNS', 3);
const SIZES = {
  splitPictures: env('BENCH_SPLIT_PICTURES', 1000),
  splitText: env('BENCH_SPLIT_TEXT', 5000),
  imagePages: env('BENCH_IMAGE_PAGES', 100),
  wordPages: env('BENCH_WORD_PAGES', 100),
};
const ROWS = [
  ['split_every_page_pictures', 'split', 'pictures', 'qpdf-split-pages', '4.00'],
  ['split_every_page_text', 'split', 'text', 'qpdf-split-pages', '2.00'],
  ['pdf_to_jpeg_150dpi', 'jpeg', 'render', 'pdftoppm-jpeg', '2.00'],
  ['pdf_to_word_photo_pages', 'word', 'photos', 'libreoffice-import', '1.00'],
];
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

const load = () => loadavg().map((x) => x.toFixed(2)).join(' ');
const loads = (from) => `load ${from} -> ${loadavg()[0].toFixed(2)}`;
console.log(`machine cores ${availableParallelism()} (${cpus()[0]?.model || 'unknown'}), load ${load()}`);

// Counts, in a page, the workers a conversion starts and the documents it opens in them: pdf.js
// asks its worker for a document with "GetDocRequest", a page worker is handed its file with
// { open }. Read and reset by COUNTED.
const COUNT = `if (!window.__benchCount) {
  const counts = (window.__benchCount = { workers: 0, documents: 0 });
  const Real = window.Worker;
  window.Worker = class extends Real {
    constructor(...a) { super(...a); counts.workers++; }
    postMessage(m, ...rest) {
      if (m && (m.action === 'GetDocRequest' || m.open)) counts.documents++;
      return super.postMessage(m, ...rest);
    }
  };
}`;
const COUNTED = 'const c = { ...window.__benchCount }; window.__benchCount.workers = 0; window.__benchCount.documents = 0; return c;';
const used = (c) => (c ? `workers ${c.workers} documents ${c.documents}` : 'workers ? documents ?');

const dir = mkdtempSync(join(tmpdir(), 'speed-bench-'));
const pages = await stagedPages(dir);

const files = join(dir, 'files');
const wanted = (name) => !process.env.BENCH_JOBS || ROWS.some(([, job, doc]) => doc === name && process.env.BENCH_JOBS.split(',').includes(job));
mkdirSync(files);
const docs = {
  pictures: [SIZES.splitPictures, () => photoPages(SIZES.splitPictures)],
  text: [SIZES.splitText, () => textPages(SIZES.splitText)],
  render: [SIZES.imagePages, () => textPages(SIZES.imagePages)],
  photos: [SIZES.wordPages, () => photoPages(SIZES.wordPages)],
};
for (const [name, [pagesOf, make]] of Object.entries(docs)) {
  if (!wanted(name)) continue;
  writeFileSync(join(files, `${name}.pdf`), await make());
  console.log(`workload ${name}.pdf ${pagesOf} pages ${(statSync(join(files, `${name}.pdf`)).size / 1048576).toFixed(1)} MB`);
}

// Plain static servers, one a staged page (the page asks for its files from the root), each
// also serving the workloads under /files/.
const serve = (root) => staticServer(root, (path) => (path.startsWith('files/') ? [dir, join(dir, path)] : null));
const servers = {};
for (const [key, root] of Object.entries(pages)) servers[key] = await serve(root);

function timeCmd(cmd, args) {
  const t0 = process.hrtime.bigint();
  execFileSync(cmd, args, { stdio: 'ignore' });
  return Number(process.hrtime.bigint() - t0) / 1e6;
}

// In the page: one job on the workload, timed from the File to the last result's Blob.
async function inPage({ job, name }) {
  const bytes = await (await fetch(`/files/${name}.pdf`)).blob();
  const file = new File([bytes], `${name}.pdf`, { type: 'application/pdf' });
  const t0 = performance.now();
  let out;
  if (job === 'split') out = await window.Tinkwell.TOOLS['split-pdf'].each(file, { mode: 'every', ranges: '' });
  else if (job === 'jpeg') out = await window.TinkwellConvert.toImages(file, { format: 'jpg', dpi: 150, quality: 92, pages: '' }, () => {});
  else out = [await window.TinkwellConvert.toDocument(file, { format: 'docx', imgdpi: 200, images: true, breaks: true, clean: true, pages: '' }, () => {})];
  const ms = performance.now() - t0;
  const list = out.flat();
  if (!list.length || !list.every((r) => r.blob instanceof Blob)) throw new Error(`${job}: no result`);
  return { ms, count: list.length };
}

// PDF to image and PDF to Word in the application, driven through WebDriver: each file is
// handed over once, and each run is polled for, since a run may outlast one WebDriver call.
// PDF to image also runs with the page's thread alone (OffscreenCanvas hidden from it).
async function inApp(jobs) {
  const { benchDisplay, benchWebDriver } = await import('./lib/bench-env.mjs');
  const display = await benchDisplay();
  let wd;
  try {
    wd = await benchWebDriver(display);
    await wd.waitFor("return document.readyState === 'complete' && !!window.TinkwellConvert && !!window.Tinkwell");
    await wd.execute(`${COUNT}; return true;`);
    console.log(`application cores ${await wd.execute('return navigator.hardwareConcurrency')} (as the web view tells them)`);
    for (const { job, f } of jobs) {
      await wd.execute('window.__bench = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0)); return true;', [readFileSync(f).toString('base64')]);
      const run = async (alone) => {
        await wd.execute(`const [job, alone] = arguments;
          window.__benchDone = null;
          const real = window.OffscreenCanvas;
          if (alone) window.OffscreenCanvas = undefined;
          const file = new File([window.__bench], 'bench.pdf', { type: 'application/pdf' });
          const t0 = performance.now();
          const C = window.TinkwellConvert;
          (job === 'jpeg' ? C.toImages(file, { format: 'jpg', dpi: 150, quality: 92, pages: '' }, () => {})
            : C.toDocument(file, { format: 'docx', imgdpi: 200, images: true, breaks: true, clean: true, pages: '' }, () => {}).then((r) => [r]))
            .then((out) => { window.__benchDone = { ms: performance.now() - t0, count: out.length }; },
                  (e) => { window.__benchDone = { failed: String(e && e.message || e) }; });
          window.OffscreenCanvas = real;
          return true;`, [job, alone]);
        const r = await wd.waitFor('return window.__benchDone', 600000);
        if (r.failed || !(r.count > 0)) throw new Error(`application: ${r.failed || 'no result'}`);
        return r.ms;
      };
      const kinds = job === 'jpeg' ? ['workers', 'alone'] : ['workers'];
      const counts = {};
      for (const kind of kinds) {
        await run(kind === 'alone');
        counts[kind] = await wd.execute(COUNTED);
      }
      const from = loadavg()[0].toFixed(2);
      const times = { peer: [], workers: [], alone: [] };
      for (let r = 0; r < RUNS; r++) {
        const order = ['peer', ...kinds];
        for (let k = 0; k < order.length; k++) {
          const who = order[(r + k) % order.length];
          times[who].push(who === 'peer' ? peers[job](f) : await run(who === 'alone'));
        }
        for (const e of readdirSync(dir)) if (e.startsWith('ppm')) rmSync(join(dir, e));
      }
      const p = median(times.peer);
      const [row, , , peer, target] = ROWS.find((r) => r[1] === job);
      const pages = job === 'jpeg' ? SIZES.imagePages : SIZES.wordPages;
      for (const key of kinds) {
        const m = median(times[key]);
        const who = key === 'workers' ? 'ferrodoc_app' : 'ferrodoc_app_page_thread';
        console.log(`${row}_${pages}p_ms ${who} ${m.toFixed(0)} ${peer} ${p.toFixed(0)} ratio ${(m / p).toFixed(2)}${key === 'workers' ? ` (target <= ${target}; application)` : ''}; ${used(counts[key])}; ${loads(from)}`);
      }
    }
  } finally {
    await wd?.quit();
    await display.stop();
  }
}

const profile = join(dir, 'lo-profile');
const peers = {
  split: (f) => timeCmd('qpdf', ['--split-pages', f, join(dir, 'part-%d.pdf')]),
  jpeg: (f) => timeCmd('pdftoppm', ['-jpeg', '-jpegopt', 'quality=92', '-r', '150', f, join(dir, 'ppm')]),
  word: (f) => timeCmd('soffice', [`-env:UserInstallation=file://${profile}`, '--headless', '--infilter=writer_pdf_import',
    '--convert-to', 'docx', '--outdir', join(dir, 'lo'), f]),
};

try {
  // A browser of its own for each page, so neither shares a process or a thread with the other.
  const browsers = [];
  try {
    const tabs = {};
    for (const key of Object.keys(pages)) {
      const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox', '--disable-gpu'] });
      browsers.push(browser);
      const page = await browser.newPage();
      await page.goto(`http://127.0.0.1:${servers[key].address().port}/index.html`);
      await page.waitForFunction(() => window.TinkwellConvert && window.Tinkwell && window.PDFLib);
      await page.evaluate(COUNT);
      tabs[key] = page;
    }
    console.log(`chromium cores ${await Object.values(tabs)[0].evaluate(() => navigator.hardwareConcurrency)} (as the page tells them)`);
    if (wanted('photos')) peers.word(join(files, 'photos.pdf'));
    const only = process.env.BENCH_JOBS ? process.env.BENCH_JOBS.split(',') : null;
    for (const [row, job, name, peer, target] of ROWS) {
      if (only && !only.includes(job)) continue;
      const f = join(files, `${name}.pdf`);
      const times = { peer: [] };
      const counts = {};
      for (const key of Object.keys(tabs)) {
        times[key] = [];
        await tabs[key].evaluate(inPage, { job, name }); // warms pdf.js, the fonts, the engine
        counts[key] = await tabs[key].evaluate(`(() => { ${COUNTED} })()`);
      }
      const from = loadavg()[0].toFixed(2);
      for (let r = 0; r < RUNS; r++) {
        const order = ['peer', ...Object.keys(tabs)];
        for (let k = 0; k < order.length; k++) {
          const who = order[(r + k) % order.length];
          if (who === 'peer') times.peer.push(peers[job](f));
          else times[who].push((await tabs[who].evaluate(inPage, { job, name })).ms);
        }
        for (const e of readdirSync(dir)) if (e.startsWith('part-') || e.startsWith('ppm')) rmSync(join(dir, e));
      }
      const p = median(times.peer);
      for (const key of Object.keys(tabs)) {
        const m = median(times[key]);
        const who = key === 'ours' ? 'ferrodoc' : 'ferrodoc_before';
        console.log(`${row}_${docs[name][0]}p_ms ${who} ${m.toFixed(0)} ${peer} ${p.toFixed(0)} ratio ${(m / p).toFixed(2)}${key === 'ours' ? ` (target <= ${target}; Chromium)` : ''}; ${used(counts[key])}; ${loads(from)}`);
      }
    }
  } finally {
    for (const browser of browsers) await browser.close();
  }
  if (process.env.BENCH_APP) {
    const jobs = [['jpeg', 'render'], ['word', 'photos']].filter(([, name]) => wanted(name)).map(([job, name]) => ({ job, f: join(files, `${name}.pdf`) }));
    if (jobs.length) await inApp(jobs);
  }
  if (!process.env.BENCH_JOBS || process.env.BENCH_JOBS.split(',').includes('writers')) {
    execFileSync(process.execPath, [join(ROOT, 'bench/images-writers.mjs')], { stdio: 'inherit', env: { ...process.env, BENCH_RUNS: '' } });
  }
} finally {
  for (const server of Object.values(servers)) server.close();
  rmSync(dir, { recursive: true, force: true });
}
