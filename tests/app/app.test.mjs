// The built application as a person meets it: its window, its page, and how it ends.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { ROOT, startDisplay, launch, waitForWindow, WebDriver } from './harness.mjs';

const TITLE = 'Ferrodoc · A Halvenor product';
const SHOTS = join(ROOT, 'build/test-artifacts');
mkdirSync(SHOTS, { recursive: true });

let display;
before(async () => {
  display = await startDisplay();
});
after(async () => {
  await display.stop();
});

function geometry(id) {
  const out = display.x('xwininfo', '-id', id);
  return {
    width: Number(/Width: (\d+)/.exec(out)[1]),
    height: Number(/Height: (\d+)/.exec(out)[1]),
  };
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

test('the window opens at its size, keeps its minimum, and closing it exits with 0', async () => {
  const app = launch(display);
  const id = await waitForWindow(display, TITLE);
  await sleep(500);
  assert.deepEqual(geometry(id), { width: 1180, height: 860 });
  assert.match(display.x('xprop', '-id', id, 'WM_NORMAL_HINTS'), /minimum size: 360 by 560/);

  display.x('xdotool', 'windowsize', id, '200', '200');
  await sleep(500);
  const small = geometry(id);
  assert.ok(small.width >= 360 && small.height >= 560, JSON.stringify(small));

  assert.match(display.x('xprop', '-id', id, '_NET_WM_ICON').slice(0, 200), /Icon \(128 x 128\)/);
  display.x('import', '-window', 'root', join(SHOTS, 'window.png'));

  display.x('wmctrl', '-i', '-c', id);
  const end = await app.exited;
  assert.equal(end.code, 0, end.stderr);
});

test('the page is served from the shell and its scripts run under the policy', async () => {
  const wd = await WebDriver.start(display);
  try {
    await wd.waitFor("return document.readyState === 'complete' && !!window.TinkwellApp");
    // The workspace mirrors its tool in the fragment; the document is the shell's own.
    assert.equal(await wd.execute("return location.href.split('#')[0]"), 'ferrodoc://app/index.html');
    assert.deepEqual(
      await wd.execute('return [typeof window.Tinkwell, typeof window.TinkwellConvert, typeof window.PDFLib]'),
      ['object', 'object', 'object'],
    );
    // The policy travels with the document; an inline script does not run under it.
    const policyBlocksInline = await wd.execute(`
      window.__inline = false;
      const s = document.createElement('script');
      s.textContent = 'window.__inline = true';
      document.head.append(s);
      return window.__inline === false;`);
    assert.equal(policyBlocksInline, true);
    // The page has painted: the brand line is laid out in the window.
    const brand = await wd.execute("const r = document.querySelector('.app-brand').getBoundingClientRect(); return [r.width > 0, r.height > 0]");
    assert.deepEqual(brand, [true, true]);
    await sleep(500);
    display.x('import', '-window', 'root', join(SHOTS, 'page.png'));
  } finally {
    await wd.quit();
  }
});

test('start-up failures end with 101 and their messages, in order', async (t) => {
  await t.test('the context fails', async () => {
    const end = await launch(display, ['--fail-context']).exited;
    assert.equal(end.code, 101);
    const lines = end.stderr.trim().split('\n');
    assert.match(lines[0], /^thread 'app-context' failed at /);
    assert.match(lines[1], /not a valid semantic version/);
    assert.equal(lines[2], 'the generated application context failed during its creation');
  });
  await t.test('the context thread cannot start', async () => {
    const end = await launch(display, ['--fail-thread']).exited;
    assert.equal(end.code, 101);
    assert.match(end.stderr, /^thread 'main' failed at .*\nunable to create thread with 8MiB stack: /);
  });
  await t.test('the web view runtime is missing: the message, then 101', async () => {
    const app = launch(display, ['--no-webview-runtime']);
    const id = await waitForWindow(display, 'Error');
    await sleep(300);
    display.x('import', '-window', 'root', join(SHOTS, 'runtime-missing.png'));
    assert.throws(() => display.x('xdotool', 'search', '--onlyvisible', '--name', `^${TITLE}$`));
    display.x('xdotool', 'windowactivate', '--sync', id);
    display.x('xdotool', 'key', 'Escape');
    const end = await app.exited;
    assert.equal(end.code, 101);
    assert.match(end.stderr, /thread 'main' failed at .*\nerror while running Ferrodoc: /);
  });
});
