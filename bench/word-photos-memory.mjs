// PDF to Word on a large PDF of photo pages in headless Chromium on the staged page: time and
// the peak resident memory of the page's renderer process (its workers are threads of it)
// above its figure with the file already read into a Blob, and that peak over the file's size.
// The crops are rendered from a second document of the file, which must not hold it twice.
//   node bench/word-photos-memory.mjs
// BENCH_MB (200) sizes the file; BENCH_BASE=<commit> also stages that commit's page and runs
// the same job there, in a browser of its own, for before-and-after figures.
import { mkdtempSync, writeFileSync, rmSync, readFileSync, readdirSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { staticServer } from './lib/static-server.mjs';
import { photoPages } from '../tests/fixtures/speed/pages.mjs';
import { stagedPages } from './lib/staged-pages.mjs';

const MB = Number(process.env.BENCH_MB || 200);

const dir = mkdtempSync(join(tmpdir(), 'word-memory-'));
const pages = await stagedPages(dir);
// Pages of about 135 kB each.
const count = Math.max(1, Math.round((MB * 1e6) / 135e3));
const file = join(dir, 'photos.pdf');
writeFileSync(file, await photoPages(count));
const size = statSync(file).size;

const kb = (pid, field) => {
  const m = new RegExp(`${field}:\\s+(\\d+) kB`).exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
  return m ? Number(m[1]) / 1024 : 0;
};
// The renderer processes below this one (the browser is its child).
function renderers(pid) {
  const children = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const ppid = Number(/^\d+ \(.*\) \S+ (\d+)/.exec(readFileSync(`/proc/${name}/stat`, 'utf8'))[1]);
      children.set(ppid, [...(children.get(ppid) || []), Number(name)]);
    } catch {
      // gone meanwhile
    }
  }
  const out = [];
  const walk = (p) => {
    for (const c of children.get(p) || []) {
      try {
        if (readFileSync(`/proc/${c}/cmdline`, 'utf8').includes('--type=renderer')) out.push(c);
      } catch {
        // gone meanwhile
      }
      walk(c);
    }
  };
  walk(pid);
  return out;
}

try {
  for (const [key, root] of Object.entries(pages)) {
    const server = await staticServer(root, (path) => (path === 'files/photos.pdf' ? [dir, file] : null));
    const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox', '--disable-gpu'] });
    try {
      const page = await browser.newPage();
      await page.goto(`http://127.0.0.1:${server.address().port}/index.html`);
      await page.waitForFunction(() => window.TinkwellConvert);
      await page.evaluate(async () => {
        window.benchFile = new File([await (await fetch('/files/photos.pdf')).blob()], 'photos.pdf', { type: 'application/pdf' });
      });
      // The page's renderer is the one holding the file.
      const pid = renderers(process.pid).sort((a, b) => kb(b, 'VmRSS') - kb(a, 'VmRSS'))[0];
      const idle = kb(pid, 'VmRSS');
      writeFileSync(`/proc/${pid}/clear_refs`, '5');
      const ms = await page.evaluate(async () => {
        const t0 = performance.now();
        await window.TinkwellConvert.toDocument(window.benchFile, { format: 'docx', imgdpi: 200, images: true, breaks: true, clean: true, pages: '' }, () => {});
        return performance.now() - t0;
      });
      const peak = kb(pid, 'VmHWM') - idle;
      const who = key === 'ours' ? 'ferrodoc' : 'ferrodoc_before';
      console.log(`pdf_to_word_photos_${Math.round(size / 1e6)}MB_${count}p ${who} ms ${ms.toFixed(0)} renderer_peak_above_idle_MB ${peak.toFixed(0)} over_input ${(peak / (size / 1048576)).toFixed(2)}`);
    } finally {
      await browser.close();
      server.close();
    }
  }
} finally {
  rmSync(dir, { recursive: true, force: true });
}
