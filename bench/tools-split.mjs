// Split every page, in headless Chromium on the staged page, beside qpdf --split-pages on the
// same file, taking turns; with BENCH_PROFILE=1 also the page's busiest functions (self time).
//   node bench/tools-split.mjs [text|pictures] [pages]      (BENCH_RUNS=3)
import { execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync, rmSync, readdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { stageWeb } from '../tools/stage-web.mjs';
import { staticServer } from './lib/static-server.mjs';
import { photoPages, textPages } from '../tests/fixtures/speed/pages.mjs';

const kind = process.argv[2] || 'text';
const count = Number(process.argv[3] || (kind === 'text' ? 5000 : 1000));
const RUNS = Number(process.env.BENCH_RUNS || 3);
const dir = mkdtempSync(join(tmpdir(), 'tools-split-'));
const web = join(dir, 'web');
await stageWeb({ out: web });
const pdf = join(dir, 'in.pdf');
writeFileSync(pdf, await (kind === 'text' ? textPages(count) : photoPages(count)));

const server = await staticServer(web, (path) => (path === 'in.pdf' ? [dir, pdf] : null));

async function inPage() {
  const file = new File([await (await fetch('/in.pdf')).blob()], 'in.pdf', { type: 'application/pdf' });
  const t0 = performance.now();
  const out = await window.Tinkwell.TOOLS['split-pdf'].each(file, { mode: 'every', ranges: '' });
  return { ms: performance.now() - t0, parts: out.length };
}
const qpdf = () => {
  const t0 = process.hrtime.bigint();
  execFileSync('qpdf', ['--split-pages', pdf, join(dir, 'part-%d.pdf')], { stdio: 'ignore' });
  const ms = Number(process.hrtime.bigint() - t0) / 1e6;
  for (const e of readdirSync(dir)) if (e.startsWith('part-')) rmSync(join(dir, e));
  return ms;
};
const median = (xs) => [...xs].sort((a, b) => a - b)[(xs.length - 1) >> 1];

const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox', '--disable-gpu'] });
try {
  const page = await browser.newPage();
  await page.goto(`http://127.0.0.1:${server.address().port}/index.html`);
  await page.waitForFunction(() => window.Tinkwell && window.PDFLib);
  await page.evaluate(inPage);
  const ours = [];
  const peer = [];
  for (let r = 0; r < RUNS; r++) {
    if (r % 2) peer.push(qpdf());
    ours.push((await page.evaluate(inPage)).ms);
    if (!(r % 2)) peer.push(qpdf());
  }
  const [m, p] = [median(ours), median(peer)];
  console.log(`split_every_page_${kind}_${count}p_ms ferrodoc ${m.toFixed(0)} qpdf-split-pages ${p.toFixed(0)} ratio ${(m / p).toFixed(2)} (Chromium)`);
  if (process.env.BENCH_PROFILE) {
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Profiler.enable');
    await cdp.send('Profiler.start');
    await page.evaluate(inPage);
    const { profile } = await cdp.send('Profiler.stop');
    const self = new Map();
    const byId = new Map(profile.nodes.map((n) => [n.id, n]));
    profile.samples.forEach((s, i) => {
      const n = byId.get(s);
      const k = `${n.callFrame.functionName || '(anonymous)'} ${n.callFrame.url.split('/').pop()}:${n.callFrame.lineNumber}`;
      self.set(k, (self.get(k) || 0) + (profile.timeDeltas[i] || 0) / 1000);
    });
    for (const [k, ms] of [...self].sort((a, b) => b[1] - a[1]).slice(0, 25)) console.log(`  ${ms.toFixed(0).padStart(7)} ms  ${k}`);
  }
} finally {
  await browser.close();
  server.close();
  rmSync(dir, { recursive: true, force: true });
}
