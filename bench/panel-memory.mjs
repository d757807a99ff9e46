// Memory of a long session in the application: 30 conversions of a 20-page PDF to DOCX in a
// row, through the PDF to Word tab as a person runs them, in the application under Xvfb
// (WebKitGTK), reading the web process's resident memory from /proc after each one, two
// seconds after the last (as after the warm-up) and after an idle spell. Each document gets
// a fresh application. Two documents, made here: "text", 20 pages of text in fonts the file
// does not embed with two pictures; "office", 20 pages printed by LibreOffice from a DOCX of
// our writer, with the fonts of three families embedded and a photo on every other page (ten
// in all), as a real manual or report has them.
//   node bench/panel-memory.mjs   (needs the test build: scripts/build --test)
// BENCH_PDF=file measures that PDF instead, BENCH_RUNS sets the number of conversions,
// BENCH_IDLE_MS the idle spell, FERRODOC_APP another build of the application.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { benchDisplay, benchWebDriver } from './lib/bench-env.mjs';
import { benchPdf } from '../tests/fixtures/images/sample.mjs';
import { docOf, page, para, heading, run, save, office } from '../tests/page/writer-helpers.mjs';
import { docx } from '../web/src/convert/writer-docx.js';

const RUNS = Number(process.env.BENCH_RUNS || 30);
const IDLE_MS = Number(process.env.BENCH_IDLE_MS || 30000);
const TARGET_MB = 50;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** Every process below `pid`, with its command name. */
function descendants(pid) {
  const children = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const m = /^\d+ \((.*)\) \S+ (\d+)/.exec(stat);
      if (!m) continue;
      const list = children.get(Number(m[2])) || [];
      list.push({ pid: Number(name), comm: m[1] });
      children.set(Number(m[2]), list);
    } catch {
      // gone meanwhile
    }
  }
  const out = [];
  const walk = (p) => {
    for (const c of children.get(p) || []) {
      out.push(c);
      walk(c.pid);
    }
  };
  walk(pid);
  return out;
}

const rssMb = (pid) => Number(/VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) / 1024;

/** The "office" document: 20 pages, three embedded families, ten photos. */
async function officePdf(dir) {
  const families = ['Liberation Serif', 'DejaVu Sans', 'Liberation Mono'];
  const text = (p, k) => `Paragraph ${k} of chapter ${p} describes how the system is set up and run, with values such as ${p * 13 + k} and enough ordinary words to fill several lines of a page.`;
  const pages = [];
  for (let p = 0; p < 20; p++) {
    const blocks = [heading(1, `Chapter ${p + 1}: setting up`, { run: { family: 'DejaVu Sans', size: 18, b: true } })];
    for (let k = 0; k < 5; k++) {
      const family = families[(p + k) % families.length];
      blocks.push(para('', { runs: [run(`${text(p, k)} ${text(p, k + 1)} `, { family }), run('Bold words ', { family, b: true }), run('and italic ones.', { family, i: true })] }));
    }
    if (p % 2 === 0) {
      const photo = join(dir, `photo${p}.jpg`);
      execFileSync('convert', ['-size', '900x600', '-seed', String(p + 1), 'plasma:fractal', '-quality', '88', photo]);
      blocks.push({ type: 'img', x0: 72, y0: 400, w: 300, h: 200, blob: new Blob([readFileSync(photo)]), ext: 'jpg' });
    }
    pages.push(page(blocks, p + 1));
  }
  await save(await docx(docOf(pages, { breaks: true }), 'office'), dir, 'office.docx');
  office([join(dir, 'office.docx')], 'pdf', dir, join(dir, 'profile'));
  return readFileSync(join(dir, 'office.pdf'));
}

/** Runs one session on `bytes` in a fresh application and prints its figures. */
async function session(name, bytes) {
  const display = await benchDisplay();
  const wd = await benchWebDriver(display);
  try {
    await wd.waitFor("return document.readyState === 'complete' && !!window.TinkwellConvert");
    const web = descendants(wd.proc.pid).find((p) => p.comm.startsWith('WebKitWebProces'));
    if (!web) throw new Error('no web process found below WebKitWebDriver');
    await wd.execute("location.hash = '#pdf-to-word'; return true;");
    await wd.waitFor("return !!document.querySelector('.ws-panel[data-tool=pdf-to-word] input[type=file]')");
    await wd.execute(`const input = document.querySelector('.ws-panel input[type=file]');
      const dt = new DataTransfer();
      dt.items.add(new File([Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0))], 'long.pdf', { type: 'application/pdf' }));
      input.files = dt.files;
      input.dispatchEvent(new Event('change', { bubbles: true }));
      return true;`, [bytes.toString('base64')]);
    const convert = async () => {
      await wd.execute("document.querySelector('[data-act=run]').click(); return true;");
      await wd.waitFor(`const s = document.querySelector('.run-status').textContent;
        return !document.querySelector('[data-act=run]').disabled && /^Done in/.test(s) && document.querySelectorAll('.results li').length === 1`, 300000);
    };
    const before = rssMb(web.pid);
    await convert(); // loads pdf.js, its worker and the fonts once
    await sleep(2000);
    const start = rssMb(web.pid);
    const seen = [];
    for (let i = 0; i < RUNS; i++) {
      await convert();
      seen.push(rssMb(web.pid));
    }
    // Read as the start was: two seconds after the conversion ended.
    await sleep(2000);
    const end = rssMb(web.pid);
    await sleep(IDLE_MS);
    const idle = rssMb(web.pid);
    const row = await wd.execute("return document.querySelector('.results li').innerText");
    const f = (x) => x.toFixed(0);
    console.log(`app_docx_session_${name}_rss_mb before ${f(before)} start ${f(start)} after_${RUNS} ${f(end)} idle_${IDLE_MS / 1000}s ${f(idle)} growth ${f(end - start)} (target <= ${TARGET_MB}; WebKitGTK web process, start = after one warm-up conversion)`);
    console.log(`app_docx_session_${name}_rss_mb_each ${seen.map(f).join(' ')}`);
    console.log(`app_docx_session_${name}_last_row ${JSON.stringify(row)}`);
  } finally {
    await wd.quit();
    await display.stop();
  }
}

if (process.env.BENCH_PDF) {
  await session('file', readFileSync(process.env.BENCH_PDF));
} else {
  const dir = mkdtempSync(join(tmpdir(), 'panel-memory-'));
  try {
    const made = { text: Buffer.from(await benchPdf(20)), office: await officePdf(dir) };
    for (const [name, bytes] of Object.entries(made)) await session(name, bytes);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}
