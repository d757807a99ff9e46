// The page's road to the shell in the real application: nativeApi, its refusals, and a save
// through the native dialog driven as a person would.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { ROOT, startDisplay, waitForWindow, WebDriver } from './harness.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
let display, wd;
before(async () => {
  display = await startDisplay();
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
  assert.equal(await wd.execute("return window.alert('x') === undefined"), true);
  assert.match(await settle("confirm('x')"), /^rejected .*not allowed/);
  assert.equal(await settle("nativeApi.opener.openUrl('mailto:someone@example.com')"),
    'rejected Not allowed to open url mailto:someone@example.com');
  assert.equal(await settle("nativeApi.fs.writeFile('/tmp/ferrodoc-not-chosen.bin', new Uint8Array([1]))"),
    'rejected forbidden path: /tmp/ferrodoc-not-chosen.bin');
  assert.equal(existsSync('/tmp/ferrodoc-not-chosen.bin'), false);
});

test('a save through the native dialog writes exactly the bytes; its sibling stays refused', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'ferrodoc-save-'));
  const target = join(dir, 'chosen result.pdf');
  const pending = settle(`nativeApi.dialog.save({ defaultPath: 'result.pdf', filters: [{ name: 'PDF', extensions: ['pdf'] }] })
    .then((path) => { window.__saved = path; return nativeApi.fs.writeFile(path, new TextEncoder().encode('%PDF-1.7 saved ' + '\\u00e9')).then(() => path); })`);
  const id = await waitForWindow(display, 'Save');
  await sleep(500);
  display.x('import', '-window', 'root', join(ROOT, 'build/test-artifacts/save-dialog.png'));
  display.x('xdotool', 'windowactivate', '--sync', id);
  display.x('xdotool', 'key', 'ctrl+a');
  display.x('xdotool', 'type', '--delay', '5', target);
  display.x('xdotool', 'key', 'Return');
  assert.equal(await pending, 'resolved ' + JSON.stringify(target));
  assert.equal(readFileSync(target, 'utf8'), '%PDF-1.7 saved é');
  const sibling = join(dir, 'other.pdf');
  assert.equal(await settle(`nativeApi.fs.writeFile(${JSON.stringify(sibling)}, new Uint8Array([1]))`),
    `rejected forbidden path: ${sibling}`);
});
