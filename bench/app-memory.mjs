// Peak memory of the application on large files, as a person runs the page tools: the real
// application under Xvfb, the files given to the file chooser, the tool run, its result saved
// through the Download link (or the ZIP button) and the native save dialog answered. For each
// job it prints the peak resident memory of the shell, the web process and the network process
// above their idle figure, their sum over the input, and the peak of qpdf, mutool and pdftk
// doing the same job (/usr/bin/time -v); and the time from the dialog's closing to the saved
// file beside cp of the same bytes.
//   node bench/app-memory.mjs            (needs the test build: scripts/build --test)
// BENCH_JOBS=merge-250,rotate-500,...   a subset (names below); BENCH_DIR where the generated
// files go (default: a folder in /tmp, removed at the end; they take about 2.5 GB);
// FERRODOC_APP another build of the application.
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, statSync, existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { answerSaveDialog } from '../tests/app/harness.mjs';
import { benchDisplay, benchWebDriver } from './lib/bench-env.mjs';
import { picturePdf, textPdf } from './lib/large-pdf.mjs';
import { processesOf, Sampler, resetPeaks } from './lib/app-processes.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const MB = 1048576;
const keep = !!process.env.BENCH_DIR;
const dir = process.env.BENCH_DIR || mkdtempSync(join(tmpdir(), 'app-memory-'));
mkdirSync(dir, { recursive: true });
const out = join(dir, 'out');

// Inputs: 660 picture pages in 500 MB, as a long scanned document; the 250 MB one half of it;
// 5,000 text pages twice make the 10,000-page text merge.
const INPUTS = {
  p250: () => picturePdf(join(dir, 'p250.pdf'), { mb: 250, pages: 330, dir }),
  p500: () => picturePdf(join(dir, 'p500.pdf'), { mb: 500, pages: 660, dir }),
  t5000: () => textPdf(join(dir, 't5000.pdf'), { pages: 5000 }),
};

const o = (name) => join(out, name);
const JOBS = {
  'merge-250': {
    tool: 'merge-pdf', files: ['p250', 'p250'],
    peers: (a, b) => ({
      qpdf: ['qpdf', '--empty', '--pages', a, b, '--', o('q.pdf')],
      mutool: ['mutool', 'merge', '-o', o('m.pdf'), a, b],
      pdftk: ['pdftk', a, b, 'cat', 'output', o('k.pdf')],
    }),
  },
  'merge-500': {
    tool: 'merge-pdf', files: ['p500', 'p500'],
    peers: (a, b) => ({
      qpdf: ['qpdf', '--empty', '--pages', a, b, '--', o('q.pdf')],
      mutool: ['mutool', 'merge', '-o', o('m.pdf'), a, b],
      pdftk: ['pdftk', a, b, 'cat', 'output', o('k.pdf')],
    }),
  },
  'text-merge-10000': {
    tool: 'merge-pdf', files: ['t5000', 't5000'],
    peers: (a, b) => ({
      qpdf: ['qpdf', '--empty', '--pages', a, b, '--', o('q.pdf')],
      mutool: ['mutool', 'merge', '-o', o('m.pdf'), a, b],
      pdftk: ['pdftk', a, b, 'cat', 'output', o('k.pdf')],
    }),
  },
  'rotate-500': {
    tool: 'rotate-pdf', files: ['p500'],
    peers: (a) => ({
      qpdf: ['qpdf', a, '--rotate=+90', o('q.pdf')],
      // mutool has no rotation command: its rewrite of the whole file stands in.
      'mutool(clean)': ['mutool', 'clean', a, o('m.pdf')],
      pdftk: ['pdftk', a, 'cat', '1-endeast', 'output', o('k.pdf')],
    }),
  },
  'page-numbers-500': { tool: 'pdf-page-numbers', files: ['p500'], peers: stampPeers },
  'watermark-500': { tool: 'watermark-pdf', files: ['p500'], peers: stampPeers },
  'remove-metadata-500': {
    tool: 'remove-pdf-metadata', files: ['p500'],
    peers: (a) => ({
      qpdf: ['qpdf', a, `--update-from-json=${withoutInfo(a)}`, o('q.pdf')],
      'mutool(clean)': ['mutool', 'clean', a, o('m.pdf')],
      pdftk: ['pdftk', a, 'cat', 'output', o('k.pdf')],
    }),
  },
  'split-500': {
    tool: 'split-pdf', files: ['p500'], every: true, zip: true,
    peers: (a) => ({
      qpdf: ['qpdf', '--split-pages', a, o('q-%d.pdf')],
      pdftk: ['pdftk', a, 'burst', 'output', o('k-%04d.pdf')],
    }),
  },
};

// One page of text laid over every page, the peers' way of numbering or marking pages.
function stampPeers(a) {
  const stamp = join(dir, 'stamp.pdf');
  if (!existsSync(stamp)) textPdf(stamp, { pages: 1 });
  return {
    qpdf: ['qpdf', a, '--overlay', stamp, '--repeat=1', '--', o('q.pdf')],
    'mutool(clean)': ['mutool', 'clean', a, o('m.pdf')],
    pdftk: ['pdftk', a, 'stamp', stamp, 'output', o('k.pdf')],
  };
}

/**
 * A qpdf JSON update that drops the document information and the catalog's XMP metadata:
 * Debian 12's qpdf (11.3) has neither --remove-info nor --remove-metadata. Written once per
 * input, before the timed run; returns its path.
 */
function withoutInfo(file) {
  const read = (...objects) => {
    const json = JSON.parse(execFileSync('qpdf', ['--json=2', '--json-key=qpdf', ...objects.map((x) => `--json-object=${x}`), file], { encoding: 'utf8', maxBuffer: 64 * MB }));
    return Object.assign({}, ...json.qpdf.slice(1));
  };
  const head = JSON.parse(execFileSync('qpdf', ['--json=2', '--json-key=qpdf', '--json-object=trailer', file], { encoding: 'utf8' })).qpdf[0];
  const { trailer } = read('trailer');
  const { '/Info': info, ...kept } = trailer.value;
  const objects = { trailer: { value: kept } };
  const root = kept['/Root'];
  const catalog = read(root)[`obj:${root}`];
  if (catalog && catalog.value && catalog.value['/Metadata']) {
    const { '/Metadata': metadata, ...rest } = catalog.value;
    objects[`obj:${root}`] = { value: rest };
  }
  const path = join(dir, `${file.split('/').pop()}-without-info.json`);
  writeFileSync(path, JSON.stringify({ qpdf: [head, objects] }));
  return path;
}

/** Peak resident memory of one command, in MB, from /usr/bin/time -v. */
function peerPeak(argv) {
  const r = spawnSync('/usr/bin/time', ['-v', ...argv], { encoding: 'utf8', maxBuffer: 64 * MB });
  const m = /Maximum resident set size \(kbytes\): (\d+)/.exec(r.stderr || '');
  if (r.status !== 0 || !m) return null;
  return Number(m[1]) / 1024;
}

function cleanOut() {
  rmSync(out, { recursive: true, force: true });
  mkdirSync(out, { recursive: true });
}

/** Best of three cp runs of `file`, in ms. */
function cpMs(file) {
  let best = Infinity;
  for (let i = 0; i < 3; i++) {
    rmSync(o('cp.bin'), { force: true });
    const t0 = process.hrtime.bigint();
    execFileSync('cp', [file, o('cp.bin')]);
    best = Math.min(best, Number(process.hrtime.bigint() - t0) / 1e6);
  }
  rmSync(o('cp.bin'), { force: true });
  return best;
}

async function runJob(name, job) {
  const inputs = job.files.map((f) => join(dir, `${f}.pdf`));
  const inputMb = inputs.reduce((s, f) => s + statSync(f).size, 0) / MB;
  cleanOut();
  const display = await benchDisplay();
  const wd = await benchWebDriver(display);
  const f0 = (x) => x.toFixed(0);
  try {
    await wd.waitFor("return document.readyState === 'complete' && !!window.Tinkwell && !!window.TinkwellApp");
    await wd.execute(`location.hash = '#${job.tool}'; return true;`);
    await wd.waitFor(`return !!document.querySelector('.ws-panel[data-tool=${job.tool}] input[type=file]')`);
    await wd.execute(`window.__savedAt = 0;
      const toast = document.querySelector('.app-toast');
      new MutationObserver(() => { if (/^Saved /.test(toast.textContent) && !toast.hidden) window.__savedAt = Date.now(); })
        .observe(toast, { childList: true, characterData: true, subtree: true, attributes: true });
      return true;`);
    const procs = processesOf(wd.proc.pid);
    await sleep(3000);
    const sampler = new Sampler(procs);
    const idle = sampler.now();
    resetPeaks(procs);
    sampler.start();

    // The files, through the chooser as a person gives them.
    const input = await wd.cmd('POST', wd.s('/element'), { using: 'css selector', value: '.ws-panel input[type=file]' });
    const id = Object.values(input)[0];
    for (const file of inputs) {
      await wd.cmd('POST', wd.s(`/element/${id}/value`), { text: file });
    }
    await wd.waitFor(`return document.querySelectorAll('.files li').length === ${inputs.length}`);
    if (job.every) {
      await wd.execute(`const s = document.querySelector('.opts select'); s.value = 'every';
        s.dispatchEvent(new Event('change', { bubbles: true })); return true;`);
    }
    const t0 = Date.now();
    await wd.execute("document.querySelector('[data-act=run]').click(); return true;");
    await wd.waitFor(`return !document.querySelector('[data-act=run]').disabled &&
      /^Done in/.test(document.querySelector('.run-status').textContent)`, 3600000);
    const runMs = Date.now() - t0;
    const rows = await wd.execute("return document.querySelectorAll('.results li').length");
    // The result leaves through the dialog; the ZIP of all results for split.
    const target = o(job.zip ? 'result.zip' : 'result.pdf');
    await wd.execute(job.zip ? "document.querySelector('.zip button').click(); return true;"
      : "document.querySelector('.results a').click(); return true;");
    await answerSaveDialog(display, target);
    const entered = Date.now();
    // The clock starts once the dialog has gone: what it does after Return (checking the name,
    // its own drawing under Xvfb, half a second here) is the toolkit's, before any byte moves.
    const closed = await dialogGone(display);
    const savedAt = await wd.waitFor('return window.__savedAt', 3600000);
    const saveMs = savedAt - closed;
    await sleep(1000);
    sampler.stop();
    const peaks = readPeaksAbove(procs, idle, sampler);
    const size = statSync(target).size;
    const cp = cpMs(target);

    const parts = procs.map((p) => `${p.label} ${f0(peaks.each[p.label])}`).join(' ');
    console.log(`app_memory_${name}_mb input ${f0(inputMb)} ${parts} sum ${f0(peaks.sum)} sum_over_input ${(peaks.sum / inputMb).toFixed(2)} sampled_together ${f0(peaks.together)} (run ${(runMs / 1000).toFixed(1)} s, ${rows} rows, result ${f0(size / MB)} MB)`);
    console.log(`app_save_${name}_ms ferrodoc ${saveMs} cp ${cp.toFixed(0)} ratio ${(saveMs / cp).toFixed(2)} (dialog closed to "Saved", ${f0(size / MB)} MB; target <= 2.00; from Return ${savedAt - entered} ms)`);
  } finally {
    await wd.quit();
    await display.stop();
    rmSync(display.env.HOME, { recursive: true, force: true });
  }
  const peers = job.peers(...inputs);
  const line = [];
  for (const [peer, argv] of Object.entries(peers)) {
    cleanOut();
    const mb = peerPeak(argv);
    line.push(`${peer} ${mb === null ? 'failed' : f0(mb)}${mb === null ? '' : ` (${(mb / inputMb).toFixed(2)} x)`}`);
  }
  console.log(`peer_memory_${name}_mb ${line.join(' ')}`);
  cleanOut();
}

/** When the save dialog's window was last seen gone (polled every few milliseconds). */
async function dialogGone(display) {
  for (const end = Date.now() + 60000; Date.now() < end; await sleep(5)) {
    try {
      if (!display.x('xdotool', 'search', '--onlyvisible', '--name', '^Save$').trim()) return Date.now();
    } catch {
      return Date.now(); // xdotool fails when nothing matches
    }
  }
  throw new Error('the save dialog did not close');
}

/** Each process's peak above its idle figure (the kernel's own high-water mark, reset at the
 * start), their sum, and the highest sum of the samples taken together. */
function readPeaksAbove(procs, idle, sampler) {
  const each = {};
  let sum = 0;
  for (const p of procs) {
    const hwm = Math.max(p.hwm(), sampler.peak[p.label] || 0);
    each[p.label] = Math.max(0, hwm - idle[p.label]);
    sum += each[p.label];
  }
  const idleSum = procs.reduce((s, p) => s + idle[p.label], 0);
  return { each, sum, together: Math.max(0, sampler.peakSum - idleSum) };
}

const wanted = process.env.BENCH_JOBS ? process.env.BENCH_JOBS.split(',') : Object.keys(JOBS);
try {
  const need = new Set(wanted.flatMap((j) => JOBS[j].files));
  for (const f of need) if (!existsSync(join(dir, `${f}.pdf`))) INPUTS[f]();
  for (const name of wanted) await runJob(name, JOBS[name]);
} finally {
  if (!keep) rmSync(dir, { recursive: true, force: true });
  else rmSync(out, { recursive: true, force: true });
}
