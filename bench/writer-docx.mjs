// PDF to Word: seconds per page and peak memory of toDocument (DOCX) in headless Chromium,
// against LibreOffice's own PDF import to DOCX on the same files in the same run.
// Workloads, made here: a 100-page text document, and a 20-page document with a ruled table
// and a photo on every page (written by our DOCX writer, printed to PDF by LibreOffice).
// Until the converter script publishes toDocument, the page loads its own bundle of it.
//   BENCH_TEXT_PAGES=100 BENCH_MIXED_PAGES=20 BENCH_RUNS=2 node bench/writer-docx.mjs
import { execFileSync, spawn } from 'node:child_process';
import { createServer } from 'node:http';
import { benchPort } from './lib/bench-env.mjs';
import { once } from 'node:events';
import { mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, normalize, extname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'esbuild';
import { chromium } from 'playwright-core';
import { docOf, page, para, heading, table, cells, picture, save, office } from '../tests/page/writer-helpers.mjs';
import { docx } from '../web/src/convert/writer-docx.js';

const ROOT = resolve(fileURLToPath(import.meta.url), '../..');
const TEXT_PAGES = Number(process.env.BENCH_TEXT_PAGES || 100);
const MIXED_PAGES = Number(process.env.BENCH_MIXED_PAGES || 20);
const RUNS = Number(process.env.BENCH_RUNS || 2);
const dir = mkdtempSync(join(tmpdir(), 'writer-docx-bench-'));
const profile = join(dir, 'profile');

// --- workloads ------------------------------------------------------------------------------
const sentence = (p, k) => `Paragraph ${k} of page ${p} carries ordinary running text of a report, with figures such as ${p * 7 + k} and words enough to fill its lines.`;
const textDoc = () => docOf(Array.from({ length: TEXT_PAGES }, (_, p) => page([
  heading(2, `Section ${p + 1}`),
  ...Array.from({ length: 7 }, (_, k) => para(`${sentence(p, k)} ${sentence(p, k + 1)} ${sentence(p, k + 2)}`)),
], p + 1)), { breaks: true });
execFileSync('convert', ['-size', '480x320', 'plasma:fractal', '-quality', '85', join(dir, 'photo.jpg')]);
const photo = () => ({ ...picture('gradient.jpg', { w: 240, h: 160 }), blob: new Blob([readFileSync(join(dir, 'photo.jpg'))]) });
const mixedDoc = () => docOf(Array.from({ length: MIXED_PAGES }, (_, p) => page([
  heading(2, `Results ${p + 1}`),
  para(`${sentence(p, 0)} ${sentence(p, 1)}`),
  table([cells('Region', 'Q1', 'Q2', 'Q3', 'Q4'), ...Array.from({ length: 8 }, (_, r) => cells(`Area ${r + 1}`, ...[1, 2, 3, 4].map((q) => `${(p + 1) * (r + 2) * q}`)))],
    { align: ['left', 'right', 'right', 'right', 'right'] }),
  photo(),
  para(`${sentence(p, 2)} ${sentence(p, 3)}`),
], p + 1)), { breaks: true });

await save(await docx(textDoc(), 'text'), dir, `text${TEXT_PAGES}.docx`);
await save(await docx(mixedDoc(), 'mixed'), dir, `mixed${MIXED_PAGES}.docx`);
office([join(dir, `text${TEXT_PAGES}.docx`), join(dir, `mixed${MIXED_PAGES}.docx`)], 'pdf', dir, profile);
const pagesOf = (pdf) => Number(execFileSync('pdfinfo', [pdf], { encoding: 'utf8' }).match(/Pages:\s+(\d+)/)[1]);
const JOBS = [`text${TEXT_PAGES}`, `mixed${MIXED_PAGES}`].map((name) => ({ name, pdf: join(dir, `${name}.pdf`), pages: pagesOf(join(dir, `${name}.pdf`)) }));

// --- peak resident memory of a process tree, sampled -----------------------------------------
function descendants(pid) {
  const kids = new Map();
  for (const p of readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      const ppid = Number(readFileSync(`/proc/${p}/stat`, 'utf8').replace(/^.*\) /, '').split(' ')[1]);
      if (!kids.has(ppid)) kids.set(ppid, []);
      kids.get(ppid).push(Number(p));
    } catch { /* gone */ }
  }
  const out = [];
  const walk = (p) => { for (const k of kids.get(p) || []) { out.push(k); walk(k); } };
  walk(pid);
  return out;
}
const hwm = (pid) => {
  try { return Number(readFileSync(`/proc/${pid}/status`, 'utf8').match(/VmHWM:\s+(\d+)/)[1]) * 1024; } catch { return 0; }
};
const cmdline = (pid) => { try { return readFileSync(`/proc/${pid}/cmdline`, 'utf8'); } catch { return ''; } };

// --- the peer: LibreOffice importing the PDF and saving DOCX ---------------------------------
async function peer(pdf) {
  const out = join(dir, 'peer');
  const t0 = process.hrtime.bigint();
  const child = spawn('soffice', [`-env:UserInstallation=file://${profile}`, '--headless', '--norestore',
    '--infilter=writer_pdf_import', '--convert-to', 'docx:MS Word 2007 XML', '--outdir', out, pdf], { stdio: 'ignore' });
  let peak = 0;
  const timer = setInterval(() => { for (const p of [child.pid, ...descendants(child.pid)]) peak = Math.max(peak, hwm(p)); }, 25);
  const [code] = await once(child, 'exit');
  clearInterval(timer);
  if (code !== 0) throw new Error(`soffice ended with ${code}`);
  return { s: Number(process.hrtime.bigint() - t0) / 1e9, peak };
}

// --- ours: toDocument in Chromium --------------------------------------------------------------
const bundle = await build({
  stdin: {
    contents: `import { makeZip } from './web/src/tools/zip.js';
import { parseRanges } from './web/src/tools/helpers.js';
import { toDocument } from './web/src/convert/flow.js';
window.Tinkwell = { makeZip, parseRanges };
window.benchConvert = async (url, name) => {
  const file = new File([await (await fetch(url)).arrayBuffer()], name, { type: 'application/pdf' });
  const t0 = performance.now();
  const [r] = await toDocument(file, { format: 'docx', pages: '', imgdpi: 200, images: true, breaks: true, clean: true }, () => {});
  return { ms: performance.now() - t0, size: r.blob.size, note: r.note };
};`,
    resolveDir: ROOT,
  },
  bundle: true, format: 'iife', write: false, logLevel: 'silent',
});
const PDFJS = join(ROOT, 'node_modules/pdfjs-dist');
const ROUTES = {
  '/': [Buffer.from('<!doctype html><meta charset="utf-8"><script src="/bench.js"></script>'), 'text/html'],
  '/bench.js': [Buffer.from(bundle.outputFiles[0].contents), 'text/javascript'],
};
const server = createServer((req, res) => {
  const path = normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname));
  try {
    if (ROUTES[path]) { res.writeHead(200, { 'content-type': ROUTES[path][1] }); res.end(ROUTES[path][0]); return; }
    let file;
    if (path === '/assets/vendor/pdfjs/pdf.min.js') file = join(PDFJS, 'build/pdf.min.mjs');
    else if (path === '/assets/vendor/pdfjs/pdf.worker.min.js') file = join(PDFJS, 'build/pdf.worker.min.mjs');
    else if (path.startsWith('/assets/vendor/pdfjs/')) file = join(PDFJS, path.slice('/assets/vendor/pdfjs/'.length));
    else if (path.startsWith('/work/')) file = join(dir, path.slice(6));
    if (!file || !statSync(file).isFile()) throw new Error('none');
    res.writeHead(200, { 'content-type': /\.m?js$/.test(extname(file)) ? 'text/javascript' : 'application/octet-stream' });
    res.end(readFileSync(file));
  } catch {
    res.writeHead(404).end();
  }
});
server.listen(benchPort(), '127.0.0.1');
await once(server, 'listening');
const origin = `http://127.0.0.1:${server.address().port}`;

async function ours(job) {
  // A fresh browser per job, so the renderer's peak belongs to this job alone.
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox', '--disable-gpu'] });
  try {
    const p = await browser.newPage();
    await p.goto(`${origin}/`);
    const times = [];
    let last;
    for (let i = 0; i < RUNS; i++) {
      last = await p.evaluate(([u, n]) => window.benchConvert(u, n), [`/work/${job.name}.pdf`, `${job.name}.pdf`]);
      times.push(last.ms / 1000);
    }
    const renderers = descendants(process.pid).filter((pid) => cmdline(pid).includes('--type=renderer'));
    return { s: Math.min(...times), first: times[0], peak: Math.max(0, ...renderers.map(hwm)), note: last.note };
  } finally {
    await browser.close();
  }
}

try {
  // The writer alone on the hand-built 100-page model, in Node: its share of the conversion.
  const model = textDoc();
  await docx(model, 'warm');
  const w0 = process.hrtime.bigint();
  for (let i = 0; i < 5; i++) await docx(model, 'text');
  const wms = Number(process.hrtime.bigint() - w0) / 1e6 / 5;
  console.log(`docx_writer_only_ms_per_page ours ${(wms / TEXT_PAGES).toFixed(3)} (the writer alone, Node, ${TEXT_PAGES}-page model; no peer)`);
  // LibreOffice's profile is made once before any timing.
  office([join(dir, `mixed${MIXED_PAGES}.pdf`)], 'txt', join(dir, 'warm'), profile);
  for (const job of JOBS) {
    const o = await ours(job);
    const peers = [];
    for (let i = 0; i < RUNS; i++) peers.push(await peer(job.pdf));
    const pr = { s: Math.min(...peers.map((x) => x.s)), peak: Math.max(...peers.map((x) => x.peak)) };
    const per = (s) => (s / job.pages).toFixed(4);
    const mb = (b) => (b / 1048576).toFixed(0);
    console.log(`# ${job.name}: ${job.pages} pages; ours: ${o.note}; first run ${o.first.toFixed(2)} s (with pdf.js loading); best of ${RUNS} each`);
    console.log(`docx_${job.name}_s_per_page ours ${per(o.s)} peer ${per(pr.s)} ratio ${(o.s / pr.s).toFixed(2)} (target < 1.00: faster than LibreOffice's PDF import)`);
    console.log(`docx_${job.name}_peak_MB ours ${mb(o.peak)} peer ${mb(pr.peak)} ratio ${(o.peak / pr.peak).toFixed(2)} (peak resident memory: renderer process / soffice; for reference)`);
  }
} finally {
  server.close();
  rmSync(dir, { recursive: true, force: true });
}
