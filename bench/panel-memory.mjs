// Memory of a long session in the application: 30 conversions of a 20-page PDF to DOCX in a
// row, through the PDF to Word tab as a person runs them, in the application under Xvfb
// (WebKitGTK), reading the web process's resident memory from /proc after each one.
//   node bench/panel-memory.mjs   (needs the test build: scripts/build --test)
// BENCH_RUNS sets the number of conversions, BENCH_PDF another PDF (default: 20 generated text
// pages with two pictures), FERRODOC_APP another build of the application.
import { readFileSync, readdirSync } from 'node:fs';
import { startDisplay, WebDriver } from '../tests/app/harness.mjs';
import { benchPdf } from '../tests/fixtures/images/sample.mjs';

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

const display = await startDisplay();
const wd = await WebDriver.start(display);
try {
  await wd.waitFor("return document.readyState === 'complete' && !!window.TinkwellConvert");
  const web = descendants(wd.proc.pid).find((p) => p.comm.startsWith('WebKitWebProces'));
  if (!web) throw new Error('no web process found below WebKitWebDriver');
  const bytes = process.env.BENCH_PDF ? readFileSync(process.env.BENCH_PDF) : Buffer.from(await benchPdf(20));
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
  const end = seen[seen.length - 1];
  await sleep(IDLE_MS);
  const idle = rssMb(web.pid);
  const row = await wd.execute("return document.querySelector('.results li').innerText");
  const f = (x) => x.toFixed(0);
  console.log(`app_docx_session_rss_mb before ${f(before)} start ${f(start)} after_${RUNS} ${f(end)} idle_${IDLE_MS / 1000}s ${f(idle)} growth ${f(end - start)} (target <= ${TARGET_MB}; WebKitGTK web process, start = after one warm-up conversion)`);
  console.log(`app_docx_session_rss_mb_each ${seen.map(f).join(' ')}`);
  console.log(`app_docx_session_last_row ${JSON.stringify(row)}`);
} finally {
  await wd.quit();
  await display.stop();
}
