// The page and the work in it stay put in the real application: links the web view cannot show
// go to the desktop's handlers, navigations elsewhere load nothing, and a drop with items that
// cannot be read still delivers its files and says how many it skipped.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createServer } from 'node:http';
import { once } from 'node:events';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { ROOT, startDisplay, waitForWindow, WebDriver } from './harness.mjs';

const TITLE = 'Ferrodoc · A Halvenor product';
const SHOTS = join(ROOT, 'build/test-artifacts');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
let display, wd, handed;

before(async () => {
  mkdirSync(SHOTS, { recursive: true });
  display = await startDisplay();
  // Stand-ins for the desktop's handlers: each records the address it was given.
  const apps = join(display.env.XDG_DATA_HOME, 'applications');
  mkdirSync(apps, { recursive: true });
  mkdirSync(display.env.XDG_CONFIG_HOME, { recursive: true });
  handed = join(display.env.HOME, 'handed.log');
  const recorder = join(display.env.HOME, 'recorder.sh');
  writeFileSync(recorder, `#!/bin/sh\necho "$1" >> '${handed}'\n`);
  chmodSync(recorder, 0o755);
  const schemes = ['mailto', 'http', 'https', 'x-ferrodoc-test'];
  writeFileSync(join(apps, 'test-recorder.desktop'),
    `[Desktop Entry]\nType=Application\nName=Test recorder\nExec=${recorder} %u\n` +
    `MimeType=${schemes.map((s) => `x-scheme-handler/${s};`).join('')}\n`);
  writeFileSync(join(display.env.XDG_CONFIG_HOME, 'mimeapps.list'),
    `[Default Applications]\n${schemes.map((s) => `x-scheme-handler/${s}=test-recorder.desktop\n`).join('')}`);
  wd = await WebDriver.start(display);
  await wd.waitFor("return document.readyState === 'complete' && !!window.TinkwellApp && !!document.querySelector('#tool .drop')");
  // A mark on this very document: gone if the window loads anything else, even the page again.
  await wd.execute('window.__samePage = true; return true');
});
after(async () => {
  await wd.quit();
  await display.stop();
});

const handedAddresses = () => (existsSync(handed) ? readFileSync(handed, 'utf8').trim().split('\n') : []);

async function waitHanded(address) {
  for (let i = 0; i < 50 && !handedAddresses().includes(address); i++) await sleep(100);
  return handedAddresses();
}

// The page as it stands: still this document, its view and its panel's files and status line.
const pageState = () => wd.execute(`return {
  samePage: window.__samePage === true,
  href: location.href.split('#')[0],
  nativeApi: typeof nativeApi === 'object',
  files: [...document.querySelectorAll('#tool .files li .fname')].map((e) => e.textContent),
  status: document.querySelector('#tool .run-status').textContent,
}`);

// A click as the user makes it: the pointer moved onto the element, the button pressed.
async function click(css) {
  const [x, y] = await screenPoint(css);
  display.x('xdotool', 'mousemove', '--sync', String(x), String(y));
  display.x('xdotool', 'click', '1');
}

// Where a page element sits on the screen, for the pointer.
async function screenPoint(css) {
  const win = await waitForWindow(display, TITLE);
  // The client area's own corner (xdotool's geometry counts the window manager's frame in).
  const info = display.x('xwininfo', '-id', win);
  const geo = { X: Number(/Absolute upper-left X:\s+(-?\d+)/.exec(info)[1]), Y: Number(/Absolute upper-left Y:\s+(-?\d+)/.exec(info)[1]) };
  const r = await wd.execute(`const r = document.querySelector(${JSON.stringify(css)}).getBoundingClientRect();
    return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]`);
  return [geo.X + r[0], geo.Y + r[1]];
}

// A real XDND drag from another application onto the page's drop zone.
async function dragOntoDropZone(paths) {
  const source = spawn(join(ROOT, 'build/test/tests/app/ferrodoc-drag-source'), paths, { env: display.env, stdio: 'ignore' });
  try {
    const sid = await waitForWindow(display, 'drag source');
    display.x('xdotool', 'windowmove', '--sync', sid, '1300', '100');
    await sleep(300);
    const { x, y } = Object.fromEntries(
      [...display.x('xdotool', 'getwindowgeometry', '--shell', sid).matchAll(/^(X|Y)=(\d+)$/gm)].map((m) => [m[1].toLowerCase(), Number(m[2])]));
    const [tx, ty] = await screenPoint('#tool .drop');
    display.x('xdotool', 'mousemove', '--sync', String(x + 100), String(y + 60));
    display.x('xdotool', 'mousedown', '1');
    for (const [px, py] of [[x + 90, y + 70], [x + 50, y + 100], [1200, 300], [tx + 40, ty + 10], [tx, ty]]) {
      display.x('xdotool', 'mousemove', '--sync', String(px), String(py));
      await sleep(100);
    }
    await sleep(300);
    display.x('xdotool', 'mouseup', '1');
  } finally {
    await sleep(500);
    source.kill();
  }
}

test('a drop of a PDF and a folder adds the PDF and reports the folder as skipped', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'ferrodoc-mixed-drop-'));
  const pdf = join(dir, 'quarterly report.pdf');
  writeFileSync(pdf, readFileSync(join(ROOT, 'tests/fixtures/analysis/two-column.pdf')));
  mkdirSync(join(dir, 'Scans'));
  writeFileSync(join(dir, 'Scans', 'inside.pdf'), '%PDF-1.4 not dropped itself');
  await dragOntoDropZone([pdf, join(dir, 'Scans')]);
  await wd.waitFor("return document.querySelectorAll('#tool .files li').length === 1", 10000);
  const state = await pageState();
  assert.deepEqual(state.files, ['quarterly report.pdf']);
  assert.equal(state.status, '1 file was skipped (wrong type).');
  display.x('import', '-window', 'root', join(SHOTS, 'mixed-drop.png'));
});

test('a plain click on the support link asks the mail program; the page and its panel stay', async () => {
  // Work in the panel to keep: a file in its list.
  await wd.execute(`if (!document.querySelector('#tool .files li')) {
      const t = new DataTransfer();
      t.items.add(new File(['%PDF-1.4'], 'kept.pdf', { type: 'application/pdf' }));
      document.querySelector('#tool .drop').dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: t }));
    }
    return true`);
  const before = await pageState();
  assert.ok(before.files.length > 0);
  await click('.app-nav [data-view="about"]');
  const address = await wd.execute("return document.querySelector('#view-about a[href^=\"mailto:\"]').getAttribute('href')");
  await click('#view-about a[href^="mailto:"]');
  assert.ok((await waitHanded(address)).includes(address), `${address} handed to the mail program`);
  await sleep(500);
  display.x('import', '-window', 'root', join(SHOTS, 'support-link.png'));
  await click('.app-nav [data-view="tools"]');
  assert.deepEqual(await pageState(), before);
});

test('window.open and a _blank link to a non-web scheme leave the page in place', async () => {
  const before = await pageState();
  await wd.execute(`for (const [id, act] of [
      ['open-handled', () => window.open('x-ferrodoc-test:window-open')],
      ['open-unhandled', () => window.open('x-nobody-handles:1', '_blank', 'noopener')],
      ['open-own', () => window.open('index.html')]]) {
      const b = document.createElement('button');
      b.id = id;
      b.textContent = id;
      b.onclick = act;
      document.body.prepend(b);
    }
    for (const [id, href] of [['blank-handled', 'x-ferrodoc-test:blank-link'], ['blank-unhandled', 'x-nobody-handles:2'], ['blank-tel', 'tel:+4930123']]) {
      const a = document.createElement('a');
      a.id = id;
      a.href = href;
      a.target = '_blank';
      a.textContent = id;
      document.body.prepend(a);
    }
    return true`);
  for (const id of ['open-handled', 'open-unhandled', 'open-own', 'blank-handled', 'blank-unhandled', 'blank-tel']) {
    await click(`#${id}`);
    await sleep(300);
  }
  assert.ok((await waitHanded('x-ferrodoc-test:window-open')).includes('x-ferrodoc-test:window-open'));
  await sleep(1000);
  assert.ok(!handedAddresses().some((a) => a.startsWith('x-nobody-handles') || a.includes('index.html')), handedAddresses().join());
  assert.deepEqual(await pageState(), before);
  // Still one window: nothing opened beside it.
  assert.equal(display.x('xdotool', 'search', '--onlyvisible', '--name', `^${TITLE}$`).trim().split('\n').length, 1);
  await wd.execute("for (const e of document.querySelectorAll('[id^=open-], [id^=blank-]')) e.remove(); return true");
});

test('the window cannot be navigated away: a loopback web server gets no request', async () => {
  const requests = [];
  const server = createServer((req, res) => {
    requests.push(req.url);
    res.end('<title>elsewhere</title><p>elsewhere</p>');
  });
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  const web = `http://127.0.0.1:${server.address().port}/page?x=1`;
  try {
    const before = await pageState();
    for (const address of [web, 'file:///etc/hostname', 'about:blank', 'data:text/html,<p>x</p>', 'ferrodoc://other/index.html']) {
      await wd.execute(`location.href = ${JSON.stringify(address)}; return true`);
      await sleep(700);
      assert.deepEqual(await pageState(), before, address);
    }
    // A form sent to the server.
    await wd.execute(`const f = document.createElement('form');
      f.method = 'post'; f.action = ${JSON.stringify(web)};
      document.body.append(f); f.submit(); f.remove(); return true`);
    await sleep(700);
    assert.deepEqual(await pageState(), before, 'form');
    assert.deepEqual(requests, []);
    // A web address that a script would load goes to the system browser instead, as the opener would.
    assert.ok((await waitHanded(web)).includes(web));
  } finally {
    server.close();
  }
});
