// The slower byte route in the real web view: without the content-process module (the shell
// started from a folder that has none), fs.writeFile sends its bytes as a POST body. The file
// arrives whole, and hooks a page script sets on prototypes and globals are never shown the
// message with its key.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, existsSync, mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { APP, startDisplay, answerSaveDialog, WebDriver } from './harness.mjs';

let display, wd;
before(async () => {
  display = await startDisplay();
  const alone = mkdtempSync(join(tmpdir(), 'ferrodoc-no-module-'));
  copyFileSync(APP, join(alone, 'ferrodoc'));
  assert.equal(existsSync(join(alone, 'webext')), false);
  wd = await WebDriver.start(display, [], { binary: join(alone, 'ferrodoc') });
  await wd.waitFor("return document.readyState === 'complete' && !!window.TinkwellApp");
});
after(async () => {
  await wd.quit();
  await display.stop();
});

test('a write by the byte route arrives whole and no page hook sees the key', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'ferrodoc-byte-route-'));
  const target = join(dir, 'result.pdf');
  // The hooks go in after the dialog (the dialog's own message is not on this route) and come
  // out before the answer, so that WebDriver's own scripts run unhooked.
  const pending = wd.cmd('POST', wd.s('/execute/async'), {
    script: `const done = arguments[arguments.length - 1];
      const shown = [];
      const show = (...values) => { for (const v of values) shown.push(v); };
      const members = ['body', 'cache', 'credentials', 'duplex', 'headers', 'integrity', 'keepalive', 'method',
        'mode', 'priority', 'redirect', 'referrer', 'referrerPolicy', 'signal', 'window'];
      const original = { stringify: JSON.stringify, encode: encodeURIComponent, json: Response.prototype.json };
      const hook = () => {
        Object.prototype.toJSON = function () { show(this); return this; };
        JSON.stringify = function (...args) { show(...args); return original.stringify(...args); };
        encodeURIComponent = function (text) { show(text); return original.encode(text); };
        Response.prototype.json = function () { show(this); return Reflect.apply(original.json, this, []); };
        for (const name of members) {
          Object.defineProperty(Object.prototype, name, { get() { show(this, name); return undefined; }, configurable: true });
        }
        Object.defineProperty(Object.prototype, Symbol.iterator, { get() { show(this); return undefined; }, configurable: true });
      };
      const unhook = () => {
        delete Object.prototype.toJSON;
        JSON.stringify = original.stringify;
        encodeURIComponent = original.encode;
        Response.prototype.json = original.json;
        for (const name of members) delete Object.prototype[name];
        delete Object.prototype[Symbol.iterator];
      };
      const bytesOut = (k, x) => (ArrayBuffer.isView(x) ? '[bytes]' : x);
      const texts = () => shown.map((v) => { try { return typeof v === 'string' ? v : original.stringify(v, bytesOut); } catch { return String(v); } });
      const bytes = new Uint8Array(2 * 1048576 + 3);
      for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 13) & 255;
      nativeApi.dialog.save({ defaultPath: 'result.pdf', filters: [] })
        .then((path) => { hook(); return nativeApi.fs.writeFile(path, bytes).then(() => path); })
        .then((path) => { unhook(); done({ ok: path, shown: texts() }); },
              (error) => { unhook(); done({ error: String(error && error.message || error), shown: texts() }); });`,
    args: [],
  });
  await answerSaveDialog(display, target);
  const answer = await pending;
  assert.equal(answer.ok, target, answer.error);
  const written = readFileSync(target);
  assert.equal(written.length, 2 * 1048576 + 3);
  assert.ok(written.every((b, i) => b === ((i * 13) & 255)));
  assert.ok(answer.shown.length > 0, 'the hooks ran');
  for (const text of answer.shown) {
    let plain = text;
    try {
      plain = decodeURIComponent(text);
    } catch {}
    assert.ok(!plain.includes('"key"') && !plain.includes('Ferrodoc-Invoke') && !plain.includes('plugin:fs'), text.slice(0, 200));
  }
});

test('a Blob by the byte route arrives whole (and the web process lives)', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'ferrodoc-byte-route-'));
  const target = join(dir, 'blob.pdf');
  const size = 3 * 1048576 + 11;
  const pending = wd.cmd('POST', wd.s('/execute/async'), {
    script: `const done = arguments[arguments.length - 1];
      const parts = [];
      for (let at = 0; at < ${size}; at += 1048576) {
        const p = new Uint8Array(Math.min(1048576, ${size} - at));
        for (let i = 0; i < p.length; i++) p[i] = ((at + i) * 7) & 255;
        parts.push(p);
      }
      nativeApi.dialog.save({ defaultPath: 'blob.pdf', filters: [] })
        .then((path) => nativeApi.fs.writeFile(path, new Blob(parts)).then(() => path))
        .then((path) => done({ ok: path }), (error) => done({ error: String(error && error.message || error) }));`,
    args: [],
  });
  await answerSaveDialog(display, target);
  const answer = await pending;
  assert.equal(answer.ok, target, answer.error);
  const written = readFileSync(target);
  assert.equal(written.length, size);
  assert.ok(written.every((b, i) => b === ((i * 7) & 255)));
});
