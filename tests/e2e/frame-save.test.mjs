// Saving results and web links, in Chromium: the browser download, the native dialog and
// write through a stand-in nativeApi, and the link rule.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { start, stop, openPage, fakeNativeApi } from './harness.mjs';

before(start);
after(stop);

const T = Date.UTC(2026, 10, 20, 9, 0, 0);
const BASE = 'https://tinkwell.halvenor.com/';

// Object URLs made and revoked, with the fake clock's time of each.
function watchObjectUrls() {
  window.__urls = [];
  const make = URL.createObjectURL.bind(URL);
  const revoke = URL.revokeObjectURL.bind(URL);
  URL.createObjectURL = (blob) => {
    const u = make(blob);
    window.__urls.push(['made', u, Date.now()]);
    return u;
  };
  URL.revokeObjectURL = (u) => {
    window.__urls.push(['revoked', u, Date.now()]);
    revoke(u);
  };
}

// The harness's stand-in nativeApi, with the write taking what the frame hands it: the
// result's Blob itself (a copy of its bytes as one array would double a large result in
// memory). The call records the Blob's text, and `kinds` what was handed.
function fakeWithBlobWrite(cfg) {
  const define = Object.defineProperty;
  Object.defineProperty = function (target, name, desc) {
    if (target === window && name === 'nativeApi') {
      Object.defineProperty = define;
      const api = desc.value;
      const kinds = (window.__native.kinds = []);
      if (api.fs) {
        const write = api.fs.writeFile;
        const calls = window.__native.calls;
        const fs = {
          async writeFile(path, data) {
            kinds.push(data instanceof Blob ? 'Blob' : Object.prototype.toString.call(data));
            const text = data instanceof Blob ? await data.text() : data;
            const done = write(path, data);
            calls[calls.length - 1][2] = typeof text === 'string' ? text : calls[calls.length - 1][2];
            return done;
          },
        };
        desc = { value: Object.freeze({ ...api, fs: Object.freeze(fs) }) };
      }
    }
    return define(target, name, desc);
  };
}

const toastText = (page) => page.evaluate(() => {
  const el = document.querySelector('.app-toast');
  return el.hidden ? null : el.textContent;
});

/** Saves through TinkwellApp once it has settled: { toast, download } (download null if none came). */
async function saveExpectingDownload(page, name, text) {
  const download = page.waitForEvent('download', { timeout: 3000 }).catch(() => null);
  const settled = await page.evaluate(([n, t]) => TinkwellApp.save(new Blob([t]), n).then((v) => ['resolved', v ?? null]), [name, text]);
  assert.deepEqual(settled, ['resolved', null]);
  const toast = await toastText(page);
  return { toast, download: await download };
}

test('without nativeApi a save is a download under the suggested name, its URL revoked after 60 s', async () => {
  const p = await openPage('/', { clock: T, init: watchObjectUrls });
  try {
    const { toast, download: dl } = await saveExpectingDownload(p.page, 'report (1).pdf', '%PDF-1.7 bytes');
    assert.equal(dl.suggestedFilename(), 'report (1).pdf');
    assert.equal(await readFile(await dl.path(), 'utf8'), '%PDF-1.7 bytes');
    assert.equal(toast, null, 'no toast on the download path');
    assert.equal(await p.page.evaluate(() => document.querySelectorAll('a[download]').length), 0, 'the link is gone');

    await p.page.clock.runFor(59999);
    assert.deepEqual((await p.page.evaluate(() => window.__urls)).map((u) => u[0]), ['made']);
    await p.page.clock.runFor(1);
    const urls = await p.page.evaluate(() => window.__urls);
    assert.deepEqual(urls.map((u) => u[0]), ['made', 'revoked']);
    assert.equal(urls[1][1], urls[0][1]);
    assert.equal(urls[1][2] - urls[0][2], 60000);
    assert.deepEqual(p.messages('warning'), [], 'no warning outside the shell');
    assert.deepEqual(p.errors, []);
  } finally {
    await p.close();
  }
});

test('through the native dialog: filters, write, toast; cancel; and each failure falls back to a download', async (t) => {
  const cases = [
    // name, fake, suggested name, expected calls, toast, download?
    ['written', { dialog: '/home/u/typed other.pdf', write: 'ok' }, 'report.pdf',
      [['dialog.save', { defaultPath: 'report.pdf', filters: [{ name: 'PDF', extensions: ['pdf'] }] }],
        ['fs.writeFile', '/home/u/typed other.pdf', 'the bytes']],
      'Saved report.pdf', false],
    ['a name without an extension has no filter', { dialog: '/home/u/notes', write: 'ok' }, 'notes.',
      [['dialog.save', { defaultPath: 'notes.', filters: [] }], ['fs.writeFile', '/home/u/notes', 'the bytes']],
      'Saved notes.', false],
    ['the extension keeps its case', { dialog: 'cancel', write: 'ok' }, 'scan.JPG',
      [['dialog.save', { defaultPath: 'scan.JPG', filters: [{ name: 'JPG', extensions: ['JPG'] }] }]], null, false],
    ['a refused write', { dialog: '/etc/x.pdf', write: 'refuse' }, 'x.pdf',
      [['dialog.save', { defaultPath: 'x.pdf', filters: [{ name: 'PDF', extensions: ['pdf'] }] }],
        ['fs.writeFile', '/etc/x.pdf', 'the bytes']], null, true],
    ['a dialog that fails', { dialog: 'fail', write: 'ok' }, 'y.tar.gz',
      [['dialog.save', { defaultPath: 'y.tar.gz', filters: [{ name: 'GZ', extensions: ['gz'] }] }]], null, true],
    ['only the dialog, no write: a download at once', { dialog: '/home/u/z.pdf' }, 'z.pdf', [], null, true],
  ];
  for (const [name, fake, suggested, calls, toast, download] of cases) {
    await t.test(name, async () => {
      const p = await openPage('/', { init: `(${fakeWithBlobWrite})(); (${fakeNativeApi})(${JSON.stringify(fake)});` });
      try {
        const got = await saveExpectingDownload(p.page, suggested, 'the bytes');
        const dl = got.download;
        assert.deepEqual(await p.page.evaluate(() => window.__native.calls), calls);
        const writes = calls.filter((c) => c[0] === 'fs.writeFile').length;
        assert.deepEqual(await p.page.evaluate(() => window.__native.kinds), Array(writes).fill('Blob'));
        assert.equal(got.toast, toast);
        assert.equal(dl !== null, download, 'download started');
        if (dl) {
          assert.equal(dl.suggestedFilename(), suggested);
          assert.equal(await readFile(await dl.path(), 'utf8'), 'the bytes');
        }
        const warnings = p.messages('warning');
        const failed = download && calls.length > 0;
        assert.equal(warnings.length, failed ? 1 : 0, warnings.join('\n'));
        if (failed) assert.match(warnings[0], /^Ferrodoc save dialog failed, falling back to a download /);
        assert.deepEqual(p.errors, []);
      } finally {
        await p.close();
      }
    });
  }
});

test('the link rule: web links to the system browser, resolved against the web base', async (t) => {
  const LINKS = `
    <a id="abs" href="https://example.com/a?b=1#c">abs</a>
    <a id="blank" href="guide/start.html" target="_blank"><span>blank</span></a>
    <a id="http" href="HTTP://example.org/x">http</a>
    <a id="mail" href="mailto:help@example.com">mail</a>
    <a id="mail-ext" href="mailto:help@example.com" data-external>mail-ext</a>
    <a id="local" href="#view-about">local</a>`;
  const add = (page) => page.evaluate((html) => {
    const box = document.createElement('p');
    box.innerHTML = html;
    document.querySelector('#view-tools').append(box);
    // What the default handling would get: recorded, then stopped so nothing navigates.
    window.__defaults = [];
    window.addEventListener('click', (e) => {
      const a = e.target.closest('a');
      if (!a) return;
      window.__defaults.push([a.id || a.textContent, e.defaultPrevented]);
      e.preventDefault();
    });
  }, LINKS);

  await t.test('through nativeApi.opener', async () => {
    const p = await openPage('/', { init: fakeNativeApi, initArg: { opener: 'ok' } });
    try {
      const { page } = p;
      await add(page);
      const start = page.url();
      await page.click('.app-nav [data-view="about"]');
      await page.click('text=third-party notices');
      // The rest sit in the hidden tools view: clicked from the script, the span inside one.
      await page.evaluate(() => document.querySelector('#blank span').click());
      for (const id of ['abs', 'http', 'mail', 'mail-ext', 'local']) await page.evaluate((i) => document.getElementById(i).click(), id);
      assert.deepEqual(await page.evaluate(() => window.__native.calls), [
        ['opener.openUrl', `${BASE}assets/vendor/THIRD_PARTY_LICENSES.txt`],
        ['opener.openUrl', `${BASE}guide/start.html`],
        ['opener.openUrl', 'https://example.com/a?b=1#c'],
        ['opener.openUrl', 'http://example.org/x'],
      ]);
      // Taken links arrive at the window already cancelled; the others untouched.
      assert.deepEqual(await page.evaluate(() => window.__defaults), [
        ['third-party notices', true], ['blank', true], ['abs', true], ['http', true],
        ['mail', false], ['mail-ext', false], ['local', false],
      ]);
      assert.equal(page.url(), start, 'the window stays on its page');
      assert.deepEqual(p.errors, []);
    } finally {
      await p.close();
    }
  });

  for (const [name, init, initArg] of [
    ['without nativeApi: a new window of the web view', undefined, undefined],
    ['an opener that fails: a new window of the web view', fakeNativeApi, { opener: 'fail' }],
  ]) {
    await t.test(name, async () => {
      const p = await openPage('/', { init, initArg });
      try {
        const { page } = p;
        await page.click('.app-nav [data-view="about"]');
        const popup = p.context.waitForEvent('page');
        await page.click('text=third-party notices');
        const win = await popup;
        await win.waitForLoadState();
        assert.equal(win.url(), `${BASE}assets/vendor/THIRD_PARTY_LICENSES.txt`);
        assert.equal(await win.evaluate(() => window.opener), null, 'opened with noopener');
        assert.equal(page.url().startsWith(p.origin), true);
        assert.deepEqual(p.errors, []);
      } finally {
        await p.close();
      }
    });
  }
});
