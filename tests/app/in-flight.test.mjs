// The real application with native calls in flight: closing it mid-write (the file written over
// keeps its bytes) or mid-check, save
// dialogs left open while the page loads its files, and a flood on the byte route.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:net';
import { once } from 'node:events';
import { chmodSync, existsSync, mkdtempSync, openSync, readFileSync, readdirSync, readSync, closeSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { APP, answerSaveDialog, startDisplay, waitForWindow, WebDriver } from './harness.mjs';

const TITLE = 'Ferrodoc · A Halvenor product';
const GiB = 1024 ** 3;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

let display, dir;
before(async () => {
  display = await startDisplay();
  dir = mkdtempSync(join(tmpdir(), 'ferrodoc-in-flight-'));
});
after(async () => {
  await display.stop();
  rmSync(dir, { recursive: true, force: true });
});

// WebDriver keeps the application's pid and exit code to itself: a wrapper writes them down,
// with the wall clock (ms) at the exit.
async function startApp(name) {
  const files = { pid: join(dir, name + '.pid'), exit: join(dir, name + '.exit') };
  const wrapper = join(dir, name + '.sh');
  writeFileSync(wrapper, `#!/bin/sh\n'${APP}' "$@" &\necho $! > '${files.pid}'\nwait $!\ncode=$?\necho "$code $(date +%s%3N)" > '${files.exit}'\nexit $code\n`);
  chmodSync(wrapper, 0o755);
  const wd = await WebDriver.start(display, [], { binary: wrapper });
  await wd.waitFor("return document.readyState === 'complete' && !!window.nativeApi");
  const pid = Number(readFileSync(files.pid, 'utf8'));
  return {
    wd,
    pid,
    // Closes the window as a person would and resolves to { code, ms } once the process has ended.
    async close(limitMs = 10000) {
      const id = await waitForWindow(display, TITLE);
      const closedAt = Date.now();
      display.x('wmctrl', '-i', '-c', id);
      const end = Date.now() + limitMs;
      while (!existsSync(files.exit) && Date.now() < end) await sleep(20);
      assert.ok(existsSync(files.exit), `the application has not ended ${limitMs} ms after its window was closed`);
      const [code, at] = readFileSync(files.exit, 'utf8').trim().split(' ').map(Number);
      return { code, ms: at - closedAt };
    },
  };
}

const settle = (wd, expr) =>
  wd.cmd('POST', wd.s('/execute/async'), {
    script: `const done = arguments[arguments.length - 1];
      Promise.resolve().then(() => ${expr}).then((v) => done('resolved ' + JSON.stringify(v)), (e) => done('rejected ' + (e && e.message || e)));`,
    args: [],
  });

// The new file a write is filling beside its target, with how much it holds so far.
function partBeside(target) {
  const folder = dirname(target);
  const part = readdirSync(folder).find((n) => /^\.ferrodoc-[0-9a-f]+\.part$/.test(n));
  return part ? { path: join(folder, part), size: statSync(join(folder, part)).size } : null;
}
const partsIn = (folder) => readdirSync(folder).filter((n) => n.endsWith('.part'));

// Every byte of the file is `value`; read in large steps.
function allBytesAre(path, value) {
  const step = 64 * 1024 * 1024;
  const want = Buffer.alloc(step, value);
  const got = Buffer.alloc(step);
  const fd = openSync(path, 'r');
  try {
    for (;;) {
      const n = readSync(fd, got, 0, step, null);
      if (n === 0) return true;
      if (!got.subarray(0, n).equals(want.subarray(0, n))) return false;
    }
  } finally {
    closeSync(fd);
  }
}

test('closing the window during a 2 GB write over a file ends the process with 0 and keeps that file', { timeout: 180000 }, async (t) => {
  const app = await startApp('write');
  const target = join(dir, 'large result.bin');
  // The user's earlier file of that name.
  writeFileSync(target, Buffer.alloc(64 * 1024 * 1024, 5));
  app.wd.execute("window.__path = null; nativeApi.dialog.save({ defaultPath: 'large result.bin', filters: [] }).then((p) => { window.__path = p; }); return true");
  await answerSaveDialog(display, target);
  await sleep(700);
  display.x('xdotool', 'key', 'Return');  // Replace
  assert.equal(await app.wd.waitFor('return window.__path'), target);
  await app.wd.execute(`window.__big = new Uint8Array(${2 * GiB}); window.__big.fill(7);
    nativeApi.fs.writeFile(window.__path, window.__big).catch(() => {}); return true`);
  // The write is under way once its first bytes are on disk.
  for (let i = 0; i < 500 && !(partBeside(target)?.size > 0); i++) await sleep(10);
  assert.ok(partBeside(target)?.size > 0, 'the write has started');
  await sleep(100);
  const end = await app.close();
  t.diagnostic(`ended ${end.ms} ms after the window was closed`);
  assert.equal(end.code, 0);
  assert.deepEqual(partsIn(dir), [], 'the unfinished new file was removed');
  if (statSync(target).size === 2 * GiB) {
    t.diagnostic('the write was whole before the end: the new file replaced the old');
    assert.ok(allBytesAre(target, 7), 'a file left behind holds exactly the bytes');
  } else {
    assert.equal(statSync(target).size, 64 * 1024 * 1024, 'the old file is there');
    assert.ok(allBytesAre(target, 5), 'the old file keeps its bytes');
  }
  await app.wd.quit();
});

test('closing the window while a Blob goes to the file in pieces ends with 0 and leaves no torn file', { timeout: 180000 }, async (t) => {
  const app = await startApp('write-blob');
  const target = join(dir, 'large blob.bin');
  const size = 512 * 1024 * 1024;
  app.wd.execute("window.__path = null; nativeApi.dialog.save({ defaultPath: 'large blob.bin', filters: [] }).then((p) => { window.__path = p; }); return true");
  await answerSaveDialog(display, target);
  assert.equal(await app.wd.waitFor('return window.__path'), target);
  await app.wd.execute(`const piece = new Uint8Array(8 * 1048576).fill(9); const parts = [];
    for (let at = 0; at < ${size}; at += piece.length) parts.push(new Blob([piece]));
    nativeApi.fs.writeFile(window.__path, new Blob(parts)).catch(() => {}); return true`);
  for (let i = 0; i < 3000 && !(partBeside(target)?.size > 0); i++) await sleep(10);
  assert.ok(partBeside(target)?.size > 0, 'the write has started');
  const end = await app.close();
  t.diagnostic(`ended ${end.ms} ms after the window was closed`);
  assert.equal(end.code, 0);
  assert.deepEqual(partsIn(dir), [], 'the unfinished new file was removed');
  t.diagnostic(existsSync(target) ? 'the file was left whole' : 'the unfinished file was removed');
  if (existsSync(target)) {
    assert.equal(statSync(target).size, size, 'a file left behind is whole');
    assert.ok(allBytesAre(target, 9), 'a file left behind holds exactly the bytes');
  }
  await app.wd.quit();
});

test('closing the window while an update check waits on the network ends the process with 0', { timeout: 120000 }, async (t) => {
  // The test build's update endpoint; this server takes the connection and never answers.
  const held = [];
  const server = createServer((socket) => held.push(socket));
  for (let i = 0; ; i++) {
    try {
      server.listen(48443, '127.0.0.1');
      await once(server, 'listening');
      break;
    } catch (e) {
      if (i > 60) throw e;
      await sleep(500);
    }
  }
  try {
    const app = await startApp('check');
    await app.wd.execute("window.__check = 'pending'; nativeApi.updater.check().then(() => { window.__check = 'answered'; }, (e) => { window.__check = String(e); }); return true");
    for (let i = 0; i < 200 && held.length === 0; i++) await sleep(25);
    assert.equal(held.length, 1, 'the check has reached the endpoint');
    await sleep(100);
    const end = await app.close();
    t.diagnostic(`ended ${end.ms} ms after the window was closed`);
    assert.equal(end.code, 0);
    await app.wd.quit();
  } finally {
    for (const s of held) s.destroy();
    server.close();
  }
});

test('eight save dialogs left open do not hold up the page\'s own files', { timeout: 120000 }, async () => {
  const app = await startApp('dialogs');
  await app.wd.execute(`window.__answers = [];
    for (let i = 0; i < 8; i++) nativeApi.dialog.save({ defaultPath: 'r' + i + '.pdf', filters: [] }).then((p) => window.__answers.push(p), (e) => window.__answers.push(String(e)));
    return true`);
  let open = 0;
  for (let i = 0; i < 200 && open < 8; i++) {
    await sleep(100);
    try {
      open = display.x('xdotool', 'search', '--onlyvisible', '--name', '^Save$').trim().split('\n').filter(Boolean).length;
    } catch {}
  }
  assert.equal(open, 8, 'eight dialogs are open');
  const fetched = await settle(app.wd, "fetch('/assets/hn.css?' + Date.now()).then(async (r) => [r.status, r.headers.get('content-type'), (await r.text()).length > 100])");
  assert.equal(fetched, 'resolved [200,"text/css",true]');
  assert.deepEqual(await app.wd.execute('return window.__answers'), [], 'the dialogs are still waiting');
  // Each dialog still answers: cancelled one by one.
  for (let i = 0; i < 8; i++) {
    const id = await waitForWindow(display, 'Save');
    display.x('xdotool', 'windowactivate', '--sync', id);
    display.x('xdotool', 'key', 'Escape');
    await sleep(200);
  }
  assert.deepEqual(await app.wd.waitFor('return window.__answers.length === 8 && window.__answers'), Array(8).fill(null));
  const end = await app.close();
  assert.equal(end.code, 0);
  await app.wd.quit();
});

test('a 1 GB body with a wrong key is refused before it leaves the page and the window stays responsive', { timeout: 600000 }, async (t) => {
  const app = await startApp('flood');
  // The page itself is busy inside fetch() while it prepares a body this size; the answer is
  // waited for in turns, after this script has returned.
  await app.wd.execute(`window.__flood = null; setTimeout(() => {
    const body = new Uint8Array(${GiB});
    window.__floodAt = Date.now();
    fetch('/__invoke', { method: 'POST', body,
      headers: { 'Ferrodoc-Invoke': encodeURIComponent(JSON.stringify({ cmd: 'plugin:fs|write_file', key: 'not-the-invoke-key!!', payload: { path: '%2Ftmp%2Fflood.bin', options: null } })) } })
    .then((r) => r.text()).then((t) => { window.__flood = 'answered ' + t; }, (e) => { window.__flood = 'failed ' + e; });
    window.__floodSent = Date.now(); }, 1000);
    return true`);
  const answer = await app.wd.waitFor('return window.__flood', 540000);
  const answeredAt = Date.now();
  const [at, sent] = await app.wd.execute('return [window.__floodAt, window.__floodSent]');
  t.diagnostic(`fetch() itself took ${sent - at} ms; refused ${answeredAt - sent} ms after it returned (as seen by the test)`);
  // The content-process module stops the request before WebKit moves the body: the page sees a
  // failed load rather than the shell's answer.
  assert.match(answer, /^failed TypeError/);
  assert.equal(existsSync('/tmp/flood.bin'), false);
  // The page and the shell answer at once afterwards.
  const callAt = Date.now();
  assert.equal(await settle(app.wd, "nativeApi.opener.openUrl('mailto:a@example.com')"),
    'rejected Not allowed to open url mailto:a@example.com');
  t.diagnostic(`a script call right after answered in ${Date.now() - callAt} ms`);
  const peak = Number(/VmHWM:\s+(\d+) kB/.exec(readFileSync(`/proc/${app.pid}/status`, 'utf8'))[1]) * 1024;
  t.diagnostic(`shell peak memory ${(peak / GiB).toFixed(2)} GiB`);
  // The body never reached the shell: it holds far less than the 1 GiB it would have copied.
  assert.ok(peak < GiB / 2, `the shell peaked at ${(peak / GiB).toFixed(2)} GiB`);
  const end = await app.close();
  assert.equal(end.code, 0);
  await app.wd.quit();
});
