// End-to-end harness: the staged page, served by the shell's own serving code (routing, media
// types, the real policy header) from a loopback front, in Debian's headless Chromium.
//
//   import { start, stop, openPage, screenshot } from './harness.mjs';
//   before(start); after(stop);
//   test('…', async () => {
//     const p = await openPage('/', { init: () => { window.nativeApi = {…}; } });
//     await p.page.click('text=Updates and help');
//     assert.deepEqual(p.errors, []);              // uncaught page errors
//     p.console;                                   // [{ type, text }] console messages
//     await screenshot(p.page, 'frame-about');     // build/test-artifacts/frame-about.png
//     await p.close();
//   });
//
// `start()` stages the page once per test process into its own temporary folder (node
// tools/stage-web.mjs), so concurrent runs never collide and a changed page needs no native
// rebuild. The front (build/test/tests/e2e/front/ferrodoc-e2e-front, made by
// `scripts/build --test`) reads that folder when it starts. Each `openPage` gets a fresh
// browser context: its own storage, downloads accepted. Options of `openPage`:
//   init      a function (with `initArg`) or script text run before any page script
//   clock     a Date or epoch ms: Playwright's fake clock, paused at that time before the page
//             loads; move it with p.page.clock.runFor(ms) (fires due timers) or fastForward(ms)
//   viewport  { width, height }, default 1180 × 860 (the window's size)
//   reducedMotion 'reduce' | 'no-preference'
//   wait      'load' (default) | 'domcontentloaded' | 'commit'
// Requests that leave the page's origin (a popup to a web address, say) never reach the
// network: they get a small stand-in page and are listed in p.outside.
//
// `fakeNativeApi` is an init function for a stand-in `nativeApi` of the shell's shape; its
// argument says how each call answers, and every call is recorded in window.__native.calls:
//   openPage('/', { init: fakeNativeApi, initArg: { dialog: '/tmp/x.pdf' } })
//   dialog: a path | 'cancel' | 'fail'; write: 'ok' | 'refuse'; opener: 'ok' | 'fail';
//   check: null (no update) | 'fail' | a version text; install: 'hang' | 'fail'
//   (a key left out leaves that namespace out, as a shell without the plugin would)
import { spawn, execFileSync } from 'node:child_process';
import { once } from 'node:events';
import { mkdirSync, mkdtempSync, rmSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { chromium } from 'playwright-core';

export const ROOT = resolve(import.meta.dirname, '../..');
export const ARTIFACTS = join(ROOT, 'build/test-artifacts');
export const FRONT = process.env.FERRODOC_E2E_FRONT || join(ROOT, 'build/test/tests/e2e/front/ferrodoc-e2e-front');
export const CHROMIUM_ARGS = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--no-first-run',
];

let running = null;

/**
 * Stages the page, starts the front and the browser; once per process (later calls share it).
 * @returns {Promise<{ origin: string, web: string, browser: import('playwright-core').Browser }>}
 */
export function start() {
  if (!running) running = boot().catch((err) => { running = null; throw err; });
  return running;
}

async function boot() {
  if (!existsSync(FRONT)) {
    throw new Error(`the e2e front is missing at ${FRONT}: build it with scripts/build --test`);
  }
  const tmp = mkdtempSync(join(tmpdir(), 'ferrodoc-e2e-'));
  const web = join(tmp, 'web');
  execFileSync(process.execPath, [join(ROOT, 'tools/stage-web.mjs'), web], { cwd: ROOT, stdio: ['ignore', 'ignore', 'inherit'] });

  // Its stdin is its lifeline: when this process ends, the front ends too.
  const front = spawn(FRONT, [web], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = createInterface({ input: front.stdout });
  const origin = await new Promise((ok, fail) => {
    front.once('exit', (code) => fail(new Error(`the e2e front ended with ${code} before listening`)));
    lines.once('line', (line) => {
      const m = /^listening (http:\/\/127\.0\.0\.1:\d+)$/.exec(line);
      if (m) ok(m[1]);
      else fail(new Error(`the e2e front said: ${line}`));
    });
  });
  front.removeAllListeners('exit');

  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: CHROMIUM_ARGS });
  mkdirSync(ARTIFACTS, { recursive: true });
  return { origin, web, browser, front, tmp };
}

/** Closes the browser, ends the front and removes the staged folder. */
export async function stop() {
  if (!running) return;
  const r = await running.catch(() => null);
  running = null;
  if (!r) return;
  await r.browser.close().catch(() => {});
  const gone = once(r.front, 'exit');
  r.front.stdin.end();
  r.front.kill();
  await gone.catch(() => {});
  rmSync(r.tmp, { recursive: true, force: true });
}

/**
 * Opens a path of the served page in a fresh browser context.
 * @param {string} [path]
 * @param {{ init?: Function|string, initArg?: any, clock?: Date|number, viewport?: {width:number,height:number},
 *           reducedMotion?: 'reduce'|'no-preference', wait?: 'load'|'domcontentloaded'|'commit' }} [opts]
 */
export async function openPage(path = '/', opts = {}) {
  const { origin, browser } = await start();
  const context = await browser.newContext({
    viewport: opts.viewport || { width: 1180, height: 860 },
    acceptDownloads: true,
    reducedMotion: opts.reducedMotion || 'no-preference',
  });
  const outside = [];
  await context.route((u) => !u.href.startsWith(origin + '/'), (route) => {
    outside.push(route.request().url());
    return route.fulfill({ status: 200, contentType: 'text/plain', body: 'outside the page' });
  });
  if (opts.init) await context.addInitScript(opts.init, opts.initArg);
  const page = await context.newPage();
  const consoleMessages = [];
  const errors = [];
  page.on('console', (m) => consoleMessages.push({ type: m.type(), text: m.text() }));
  page.on('pageerror', (e) => errors.push(e.message));
  if (opts.clock !== undefined) {
    // Paused at exactly that time before the page loads: time moves only when the test says.
    const t = new Date(opts.clock).getTime();
    await page.clock.install({ time: t - 1000 });
    await page.clock.pauseAt(t);
  }
  await page.goto(origin + path, { waitUntil: opts.wait || 'load' });
  return {
    page,
    context,
    origin,
    console: consoleMessages,
    errors,
    outside,
    /** Console messages of one type ('warning', 'error', …). */
    messages: (type) => consoleMessages.filter((m) => m.type === type).map((m) => m.text),
    close: () => context.close(),
  };
}

/** Address of a served path, e.g. url('/assets/app.css'). */
export async function url(path) {
  return (await start()).origin + path;
}

/** Screenshot of the viewport into build/test-artifacts/<name>.png; returns its path. */
export async function screenshot(page, name) {
  mkdirSync(ARTIFACTS, { recursive: true });
  const file = join(ARTIFACTS, `${name}.png`);
  await page.screenshot({ path: file });
  return file;
}

/** Init function: a stand-in nativeApi (see the top of this file). Runs in the page. */
export function fakeNativeApi(cfg = {}) {
  const calls = [];
  window.__native = { calls };
  const api = {};
  if ('dialog' in cfg) {
    api.dialog = {
      async save(options) {
        calls.push(['dialog.save', options]);
        if (cfg.dialog === 'fail') throw new Error('the dialog could not be shown');
        return cfg.dialog === 'cancel' ? null : cfg.dialog;
      },
    };
  }
  if ('write' in cfg) {
    api.fs = {
      async writeFile(path, data) {
        calls.push(['fs.writeFile', path, data instanceof Uint8Array ? new TextDecoder().decode(data) : typeof data]);
        if (cfg.write === 'refuse') throw new Error(`forbidden path: ${path}`);
      },
    };
  }
  if ('opener' in cfg) {
    api.opener = {
      async openUrl(url) {
        calls.push(['opener.openUrl', url]);
        if (cfg.opener === 'fail') throw new Error(`Not allowed to open url ${url}`);
      },
    };
  }
  if ('check' in cfg) {
    api.updater = {
      async check() {
        calls.push(['updater.check']);
        if (cfg.check === 'fail') throw new Error('error sending request');
        if (cfg.check === null) return null;
        return {
          version: cfg.check,
          downloadAndInstall() {
            calls.push(['downloadAndInstall', cfg.check]);
            if (cfg.install === 'fail') return Promise.reject(new Error('signature does not verify'));
            return new Promise(() => {}); // the application would end here
          },
        };
      },
    };
  }
  Object.defineProperty(window, 'nativeApi', { value: Object.freeze(api) });
}
