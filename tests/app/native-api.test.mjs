// The page's road to the shell in the real application: nativeApi, its refusals, and a save
// through the native dialog driven as a person would.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, mkdirSync, readFileSync, existsSync, writeFileSync, chmodSync } from 'node:fs';
import { spawn } from 'node:child_process';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { ROOT, startDisplay, answerSaveDialog, waitForWindow, userClick, WebDriver } from './harness.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
let display, wd;
let browserLog;
before(async () => {
  display = await startDisplay();
  // A stand-in for the system browser: the desktop's default handler for web addresses.
  const apps = join(display.env.XDG_DATA_HOME, 'applications');
  mkdirSync(apps, { recursive: true });
  mkdirSync(display.env.XDG_CONFIG_HOME, { recursive: true });
  browserLog = join(display.env.HOME, 'browser.log');
  const browser = join(display.env.HOME, 'browser.sh');
  writeFileSync(browser, `#!/bin/sh\necho "$1" >> '${browserLog}'\n`);
  chmodSync(browser, 0o755);
  writeFileSync(join(apps, 'test-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=Test browser\nExec=${browser} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n`);
  writeFileSync(join(display.env.XDG_CONFIG_HOME, 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/http=test-browser.desktop\nx-scheme-handler/https=test-browser.desktop\n');
  wd = await WebDriver.start(display);
  await wd.waitFor("return document.readyState === 'complete'");
});
after(async () => {
  await wd.quit();
  await display.stop();
});

// Runs an async page script; resolves to what it settles with, as text.
const settle = (expr) =>
  wd.cmd('POST', wd.s('/execute/async'), {
    script: `const done = arguments[arguments.length - 1];
      Promise.resolve().then(() => ${expr}).then((v) => done('resolved ' + JSON.stringify(v)), (e) => done('rejected ' + (e && e.message || e)));`,
    args: [],
  });

test('nativeApi is in place and refuses what is not granted', async () => {
  assert.deepEqual(await wd.execute('return [Object.keys(nativeApi), nativeApi.os.platform(), Object.isFrozen(nativeApi)]'),
    [['dialog', 'fs', 'opener', 'os', 'process', 'updater'], 'linux', true]);
  // The content process's staging hook is taken by nativeApi, never left to the page.
  assert.equal(await wd.execute('return typeof window.__ferrodocStaging'), 'undefined');
  assert.equal(await wd.execute("return window.alert('x') === undefined"), true);
  assert.match(await settle("confirm('x')"), /^rejected .*not allowed/);
  assert.equal(await settle("nativeApi.opener.openUrl('mailto:someone@example.com')"),
    'rejected Not allowed to open url mailto:someone@example.com');
  assert.equal(await settle("nativeApi.fs.writeFile('/tmp/ferrodoc-not-chosen.bin', new Uint8Array([1]))"),
    'rejected forbidden path: /tmp/ferrodoc-not-chosen.bin');
  assert.equal(existsSync('/tmp/ferrodoc-not-chosen.bin'), false);
});

test("a web address goes to the system browser on the user's click; the window stays on its page", async () => {
  // A script alone opens nothing: only a real click in the window lets one address out.
  assert.match(await settle("nativeApi.opener.openUrl('https://example.com/scripted')"), /^rejected .*only a click/);
  await wd.execute(`const b = document.createElement('button');
    b.id = 'open-help'; b.textContent = 'Help';
    b.style.cssText = 'position:fixed;left:20px;top:20px;z-index:99999;padding:20px';
    b.addEventListener('click', () => { window.__opened = nativeApi.opener.openUrl('https://example.com/help?a=1#b'); });
    document.body.append(b); return true`);
  await userClick(display, wd, '#open-help');
  assert.equal(await settle('window.__opened'), 'resolved undefined');
  await wd.execute("document.getElementById('open-help').remove(); return true");
  for (let i = 0; i < 50 && !existsSync(browserLog); i++) await sleep(100);
  assert.equal(readFileSync(browserLog, 'utf8').trim(), 'https://example.com/help?a=1#b');
  assert.equal(await wd.execute("return location.href.split('#')[0]"), 'ferrodoc://app/index.html');
});

test('a save through the native dialog writes exactly the bytes; its sibling stays refused', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'ferrodoc-save-'));
  const target = join(dir, 'chosen result.pdf');
  const pending = settle(`nativeApi.dialog.save({ defaultPath: 'result.pdf', filters: [{ name: 'PDF', extensions: ['pdf'] }] })
    .then((path) => { window.__saved = path; return nativeApi.fs.writeFile(path, new TextEncoder().encode('%PDF-1.7 saved ' + '\\u00e9')).then(() => path); })`);
  await answerSaveDialog(display, target, { screenshot: join(ROOT, 'build/test-artifacts/save-dialog.png') });
  assert.equal(await pending, 'resolved ' + JSON.stringify(target));
  assert.equal(readFileSync(target, 'utf8'), '%PDF-1.7 saved é');
  // A large result from the middle of a bigger buffer: exactly its bytes, none around them.
  assert.equal(await settle(`(() => { const all = new Uint8Array(3 * 1048576 + 10);
    for (let i = 0; i < all.length; i++) all[i] = (i * 7) & 255;
    return nativeApi.fs.writeFile(window.__saved, all.subarray(5, all.length - 5)); })()`), 'resolved undefined');
  const big = readFileSync(target);
  assert.equal(big.length, 3 * 1048576);
  assert.ok(big.every((b, i) => b === (((i + 5) * 7) & 255)));
  const sibling = join(dir, 'other.pdf');
  assert.equal(await settle(`nativeApi.fs.writeFile(${JSON.stringify(sibling)}, new Uint8Array([1]))`),
    `rejected forbidden path: ${sibling}`);
});

test('a file dragged from another application arrives in the page as a File', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'ferrodoc-drop-'));
  const file = join(dir, 'dropped report.pdf');
  writeFileSync(file, '%PDF-1.4 dropped bytes');
  await wd.execute(`window.__dropped = null;
    document.addEventListener('drop', async (e) => {
      e.preventDefault();
      const files = [...e.dataTransfer.files];
      window.__dropped = await Promise.all(files.map(async (f) => [f.name, f.type, await f.text()]));
    }, { once: true });
    return true`);
  const source = spawn(join(ROOT, 'build/test/tests/app/ferrodoc-drag-source'), [file], { env: display.env, stdio: 'ignore' });
  try {
    const sid = await waitForWindow(display, 'drag source');
    display.x('xdotool', 'windowmove', '--sync', sid, '1300', '100');
    await sleep(300);
    const { x, y } = Object.fromEntries(
      [...display.x('xdotool', 'getwindowgeometry', '--shell', sid).matchAll(/^(X|Y)=(\d+)$/gm)].map((m) => [m[1].toLowerCase(), Number(m[2])]));
    // A real XDND drag, as a person would make it: press, travel onto the page, release.
    display.x('xdotool', 'mousemove', '--sync', String(x + 100), String(y + 60));
    display.x('xdotool', 'mousedown', '1');
    for (const [px, py] of [[x + 90, y + 70], [x + 50, y + 100], [1200, 300], [900, 400], [650, 455]]) {
      display.x('xdotool', 'mousemove', '--sync', String(px), String(py));
      await sleep(100);
    }
    await sleep(300);
    display.x('xdotool', 'mouseup', '1');
    const dropped = await wd.waitFor('return window.__dropped', 10000);
    assert.deepEqual(dropped, [['dropped report.pdf', 'application/pdf', '%PDF-1.4 dropped bytes']]);
  } finally {
    source.kill();
  }
});
