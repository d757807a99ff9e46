// Nothing reaches the disk unless the user chose the place: downloads the web view would start go
// through the save dialog or nowhere, and the dialog opens where the user last saved (else in
// Documents, else at home), never in the folder the application was started from.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { ROOT, answerSaveDialog, launch, startDisplay, waitForWindow, WebDriver } from './harness.mjs';

const TITLE = 'Ferrodoc · A Halvenor product';
const SHOTS = join(ROOT, 'build/test-artifacts');
const INSTALLER = '#!/bin/sh\necho "the real installer"\n';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
let display, home, terminal, downloads, documents;

// A private home as a new user has it: Downloads holding an executable, a Documents folder, both
// named in the user's folder settings; the application started from a terminal elsewhere.
before(async () => {
  mkdirSync(SHOTS, { recursive: true });
  display = await startDisplay();
  home = display.env.HOME;
  downloads = join(home, 'Downloads');
  documents = join(home, 'Documents');
  terminal = join(home, 'projects', 'terminal here');
  for (const d of [downloads, documents, terminal, display.env.XDG_CONFIG_HOME]) mkdirSync(d, { recursive: true });
  writeFileSync(join(downloads, 'tool-installer.sh'), INSTALLER);
  chmodSync(join(downloads, 'tool-installer.sh'), 0o755);
  writeFileSync(join(display.env.XDG_CONFIG_HOME, 'user-dirs.dirs'),
    'XDG_DOWNLOAD_DIR="$HOME/Downloads"\nXDG_DOCUMENTS_DIR="$HOME/Documents"\n');
});
after(async () => {
  await display.stop();
});

async function startApp(env = {}) {
  const wd = await WebDriver.start({ ...display, env: { ...display.env, ...env } }, [], { cwd: terminal });
  await wd.waitFor("return document.readyState === 'complete' && !!window.TinkwellApp");
  return wd;
}

// Every file of the user's under `dir`, with its bytes, for before/after comparisons (the web
// view's and the desktop's own folders apart: the private home is their runtime folder too).
const NOT_THE_USERS = ['cache', 'data', 'config', 'dconf'];
function snapshot(dir) {
  const out = {};
  const walk = (d) => {
    for (const e of readdirSync(d, { withFileTypes: true })) {
      const p = join(d, e.name);
      if (d === home && (e.name.startsWith('.') || NOT_THE_USERS.includes(e.name))) continue;
      if (e.isDirectory()) walk(p);
      else if (e.isFile()) out[p] = readFileSync(p, 'latin1');
    }
  };
  walk(dir);
  return out;
}

const saveDialogs = () => {
  try {
    return display.x('xdotool', 'search', '--onlyvisible', '--name', '^Save$').trim().split('\n').filter(Boolean).length;
  } catch {
    return 0;
  }
};
async function waitNoSaveDialog() {
  for (let i = 0; i < 50 && saveDialogs() > 0; i++) await sleep(100);
  assert.equal(saveDialogs(), 0, 'the save dialog has closed');
}

test('the save dialog opens in Documents, then in the folder last saved to, never where the application started', async () => {
  const wd = await startApp();
  try {
    const elsewhere = mkdtempSync(join(tmpdir(), 'ferrodoc-saved-here-'));
    // A bare name is saved in the folder the dialog shows.
    const saves = [
      { name: 'first.pdf', typed: 'first.pdf', lands: join(documents, 'first.pdf') },
      { name: 'second.pdf', typed: join(elsewhere, 'second.pdf'), lands: join(elsewhere, 'second.pdf') },
      { name: 'third.pdf', typed: 'third.pdf', lands: join(elsewhere, 'third.pdf') },
    ];
    for (const [i, save] of saves.entries()) {
      await wd.execute(`window.__saved = null;
        TinkwellApp.save(new Blob(['%PDF-1.7 ' + ${JSON.stringify(save.name)}]), ${JSON.stringify(save.name)}).then(() => { window.__saved = 'settled'; });
        return true`);
      await answerSaveDialog(display, save.typed, i === 0 ? { screenshot: join(SHOTS, 'save-dialog-documents.png') } : {});
      assert.equal(await wd.waitFor('return window.__saved'), 'settled');
      assert.equal(readFileSync(save.lands, 'utf8'), '%PDF-1.7 ' + save.name, save.name);
    }
    assert.deepEqual(readdirSync(terminal), []);
  } finally {
    await wd.quit();
  }
});

test('without a Documents folder the save dialog opens at home', async () => {
  // Another user's settings: no Documents folder named, none there.
  const config = join(home, 'config-without-documents');
  mkdirSync(config, { recursive: true });
  const wd = await startApp({ XDG_CONFIG_HOME: config });
  try {
    await wd.execute("window.__saved = null; TinkwellApp.save(new Blob(['at home']), 'home.txt').then(() => { window.__saved = 'settled'; }); return true");
    await answerSaveDialog(display, 'home.txt');
    assert.equal(await wd.waitFor('return window.__saved'), 'settled');
    assert.equal(readFileSync(join(home, 'home.txt'), 'utf8'), 'at home');
    assert.deepEqual(readdirSync(terminal), []);
  } finally {
    await wd.quit();
  }
});

// The page with a script of the test's own in it, in a window no WebDriver controls (WebKit
// starts no downloads in one it does). `script` runs once the page's document is there, with
// `download(name, text)`: what the page's own download fallback does, and what any script could
// do: a link with a `download` attribute to a page-made object URL, clicked.
function launchWithScript(script) {
  const file = join(mkdtempSync(join(tmpdir(), 'ferrodoc-page-script-')), 'script.js');
  writeFileSync(file, `document.addEventListener('DOMContentLoaded', () => {
    const download = (name, text) => {
      const a = document.createElement('a');
      a.href = URL.createObjectURL(new Blob([text]));
      a.download = name;
      document.body.append(a);
      a.click();
      a.remove();
    };
    // A control for the user to click, at a fixed place in the window.
    const control = (label, top, act) => {
      const b = document.createElement('button');
      b.textContent = label;
      b.style.cssText = 'position:fixed;left:0;width:240px;height:40px;z-index:2147483647;top:' + top + 'px';
      b.onclick = act;
      document.body.append(b);
    };
    ${script}
  });`);
  const run = launch({ ...display, env: display.env }, ['--page-script', file], { cwd: terminal });
  return run;
}

// A click of the user's at a point of the window's client area.
async function clickInWindow(x, y) {
  const info = display.x('xwininfo', '-id', await waitForWindow(display, TITLE));
  const left = Number(/Absolute upper-left X:\s+(-?\d+)/.exec(info)[1]);
  const top = Number(/Absolute upper-left Y:\s+(-?\d+)/.exec(info)[1]);
  display.x('xdotool', 'mousemove', '--sync', String(left + x), String(top + y));
  display.x('xdotool', 'click', '1');
}

async function closeApp(run) {
  display.x('wmctrl', '-i', '-c', await waitForWindow(display, TITLE));
  const end = await run.exited;
  assert.equal(end.code, 0, end.stderr);
}

test('a scripted download link writes nothing: it asks with one save dialog, and cancelling keeps every file', async () => {
  const before = snapshot(home);
  // No user action at all: timers of the page's own.
  const run = launchWithScript(`
    setTimeout(() => download('tool-installer.sh', '#!/bin/sh\\necho "the page\\'s bytes"\\n'), 1500);
    setTimeout(() => {
      // More requests while the dialog is open are dropped, not queued behind it.
      download('run-me.desktop', '[Desktop Entry]\\nExec=sh -c true\\n');
      location.href = URL.createObjectURL(new Blob(['opened in the window'], { type: 'application/octet-stream' }));
    }, 5000);`);
  try {
    const dialog = await waitForWindow(display, 'Save');
    await sleep(5000);
    assert.equal(saveDialogs(), 1);
    display.x('import', '-window', 'root', join(SHOTS, 'download-asks.png'));
    display.x('xdotool', 'windowactivate', '--sync', dialog);
    display.x('xdotool', 'key', 'Escape');
    await waitNoSaveDialog();
    await sleep(1500);
    assert.equal(saveDialogs(), 0, 'nothing asked again after the cancel');
    display.x('import', '-window', 'root', join(SHOTS, 'download-cancelled.png'));
    assert.deepEqual(snapshot(home), before);
    assert.equal(statSync(join(downloads, 'tool-installer.sh')).mode & 0o777, 0o755);
  } finally {
    await closeApp(run);
  }
});

test('a download the user places is written there, and replacing a file needs the dialog\'s confirmation', async () => {
  const installer = join(downloads, 'tool-installer.sh');
  const run = launchWithScript(`
    control('result', 0, () => download('result.pdf', '%PDF-1.7 placed by the user'));
    control('installer', 50, () => download('tool-installer.sh', 'replaced'));`);
  try {
    await waitForWindow(display, TITLE);
    await sleep(3000);
    const target = join(mkdtempSync(join(tmpdir(), 'ferrodoc-download-')), 'placed.pdf');
    await clickInWindow(120, 20);
    await answerSaveDialog(display, target);
    for (let i = 0; i < 50 && !existsSync(target); i++) await sleep(100);
    await sleep(300);
    assert.equal(readFileSync(target, 'utf8'), '%PDF-1.7 placed by the user');

    // The user picks the executable: the dialog asks before replacing it; declining, then
    // cancelling, leaves it alone.
    await waitNoSaveDialog();
    await clickInWindow(120, 70);
    await answerSaveDialog(display, installer);
    await sleep(1000);
    display.x('import', '-window', 'root', join(SHOTS, 'download-replace-asks.png'));
    display.x('xdotool', 'key', 'Escape');
    await sleep(700);
    assert.equal(saveDialogs(), 1, 'back in the save dialog');
    display.x('xdotool', 'windowactivate', '--sync', await waitForWindow(display, 'Save'));
    display.x('xdotool', 'key', 'Escape');
    await waitNoSaveDialog();
    await sleep(500);
    assert.equal(readFileSync(installer, 'utf8'), INSTALLER);

    // Confirmed, the replacement is the user's choice and is made.
    await clickInWindow(120, 70);
    await answerSaveDialog(display, installer);
    await sleep(1000);
    display.x('xdotool', 'key', 'Return');
    await waitNoSaveDialog();
    for (let i = 0; i < 50 && readFileSync(installer, 'utf8') !== 'replaced'; i++) await sleep(100);
    assert.equal(readFileSync(installer, 'utf8'), 'replaced');
  } finally {
    await closeApp(run);
  }
});
