// The page frame in the real application: a save from the page through the native dialog,
// and "Check for updates now" against the test build's loopback HTTPS endpoint.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { ROOT, startDisplay, answerSaveDialog, WebDriver } from './harness.mjs';

const KEYS = join(ROOT, 'build/test/update-test');
const SHOTS = join(ROOT, 'build/test-artifacts');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
let display, wd;

before(async () => {
  mkdirSync(SHOTS, { recursive: true });
  display = await startDisplay();
  wd = await WebDriver.start(display);
  await wd.waitFor("return document.readyState === 'complete' && !!window.TinkwellApp");
});
after(async () => {
  await wd.quit();
  await display.stop();
});

const frame = () => wd.execute(`const t = document.querySelector('.app-toast');
  return { state: document.getElementById('update-state').textContent, toast: t.hidden ? null : t.textContent,
           banner: document.querySelector('.app-banner').hidden }`);

test('a result saved from the page goes through the native dialog to the chosen file', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'ferrodoc-frame-save-'));
  const target = join(dir, 'typed name.pdf');
  await wd.execute(`window.__saved = null;
    TinkwellApp.save(new Blob(['%PDF-1.7 from the page \\u00e9']), 'report.pdf').then(() => { window.__saved = 'settled'; });
    return true`);
  await answerSaveDialog(display, target, { screenshot: join(SHOTS, 'frame-save-dialog.png') });
  assert.equal(await wd.waitFor('return window.__saved'), 'settled');
  assert.equal(readFileSync(target, 'utf8'), '%PDF-1.7 from the page é');
  // The toast names the suggested name, whatever was typed.
  assert.equal((await frame()).toast, 'Saved report.pdf');
});

test('"Check for updates now" asks the endpoint: newest, then offline once it is gone', async () => {
  // First the automatic check of this fresh start (8 s in; no endpoint yet): it stores its time.
  await wd.waitFor("return document.getElementById('update-state').textContent !== 'Checking for updates…'", 20000);
  assert.equal((await frame()).state, 'Could not check for updates (offline?). Ferrodoc checks again later.');
  const stored = await wd.execute("return localStorage.getItem('ferrodoc.updatecheck')");
  assert.match(stored, /^\d{13}$/);

  const site = mkdtempSync(join(tmpdir(), 'ferrodoc-frame-updates-'));
  mkdirSync(join(site, 'ferrodoc'));
  writeFileSync(join(site, 'ferrodoc/updater.json'), JSON.stringify({
    version: '1.0.0', platforms: { 'linux-x86_64': { url: 'https://127.0.0.1:48443/dl/none', signature: 'none' } },
  }));
  const server = spawn('openssl', ['s_server', '-quiet', '-WWW', '-accept', '127.0.0.1:48443',
    '-cert', join(KEYS, 'cert.pem'), '-key', join(KEYS, 'key.pem')], { cwd: site, stdio: 'ignore' });
  try {
    await sleep(500);
    await wd.execute(`document.querySelector('.app-nav [data-view="about"]').click();
      document.getElementById('check-updates').click(); return true`);
    await wd.waitFor("return document.getElementById('update-state').textContent === 'Ferrodoc 1.0.0 is the newest version.'");
    assert.deepEqual(await frame(), { state: 'Ferrodoc 1.0.0 is the newest version.', toast: 'You have the newest version.', banner: true });
    display.x('import', '-window', 'root', join(SHOTS, 'frame-app-newest.png'));
  } finally {
    server.kill();
  }
  await sleep(300);
  await wd.execute("document.getElementById('check-updates').click(); return true");
  await wd.waitFor("return document.getElementById('update-state').textContent.startsWith('Could not')");
  assert.deepEqual(await frame(), {
    state: 'Could not check for updates (offline?). Ferrodoc checks again later.',
    toast: 'Could not check for updates. Check your connection.',
    banner: true,
  });
  // The manual checks stored nothing.
  assert.equal(await wd.execute("return localStorage.getItem('ferrodoc.updatecheck')"), stored);
});
