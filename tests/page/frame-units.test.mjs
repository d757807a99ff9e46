// The frame's rules that need no page: save names and filters, escaping, which links the
// rule takes, the update-check clock, and storage that never throws.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { extensionOf, filtersFor } from '../../web/src/frame/save.js';
import { esc } from '../../web/src/frame/escape.js';
import { takesLink, resolveLink } from '../../web/src/frame/links.js';
import { DAY, lastCheckFrom, checkDue } from '../../web/src/frame/updates.js';
import { readStore, writeStore } from '../../web/src/frame/storage.js';
import { WEB_BASE } from '../../web/src/frame/settings.js';

test('the extension and the save filters of a suggested name', () => {
  const cases = [
    ['report.pdf', 'pdf', [{ name: 'PDF', extensions: ['pdf'] }]],
    ['scan.JPG', 'JPG', [{ name: 'JPG', extensions: ['JPG'] }]],
    ['archive.tar.gz', 'gz', [{ name: 'GZ', extensions: ['gz'] }]],
    ['tinkwell-merge-pdf.zip', 'zip', [{ name: 'ZIP', extensions: ['zip'] }]],
    ['page-2.tiff', 'tiff', [{ name: 'TIFF', extensions: ['tiff'] }]],
    ['notes', '', []],
    ['notes.', '', []],
    ['letter.v_2', '', []],
    ['.bashrc', 'bashrc', [{ name: 'BASHRC', extensions: ['bashrc'] }]],
    ['résumé.péf', '', []],
  ];
  for (const [name, ext, filters] of cases) {
    assert.equal(extensionOf(name), ext, name);
    assert.deepEqual(filtersFor(name), filters, name);
  }
});

test('esc writes every markup character as an entity', () => {
  assert.equal(esc('1.0.1<img src=x onerror="a()">&\'b\''), '1.0.1&lt;img src=x onerror=&quot;a()&quot;&gt;&amp;&#39;b&#39;');
  assert.equal(esc('&amp;'), '&amp;amp;', 'already escaped text shows as written');
  assert.equal(esc(101), '101');
});

test('which links the rule takes, and where they resolve', () => {
  const plain = { external: false, blank: false };
  const cases = [
    // href, marks, taken, resolved against the web base
    ['https://example.com/x', plain, true, 'https://example.com/x'],
    ['HTTP://example.com/', plain, true, 'http://example.com/'],
    ['Https:relative-looking', plain, true, 'https://tinkwell.halvenor.com/relative-looking'],
    ['assets/vendor/THIRD_PARTY_LICENSES.txt', { external: true, blank: false }, true, `${WEB_BASE}assets/vendor/THIRD_PARTY_LICENSES.txt`],
    ['guide/start.html?x=1#y', { external: false, blank: true }, true, `${WEB_BASE}guide/start.html?x=1#y`],
    ['/root', { external: true, blank: false }, true, 'https://tinkwell.halvenor.com/root'],
    ['mailto:help@example.com', { external: true, blank: true }, false],
    ['MAILTO:help@example.com', { external: true, blank: false }, true, 'mailto:help@example.com'],
    ['blob:http://127.0.0.1/abc', plain, false],
    ['#view-about', plain, false],
    ['relative.html', plain, false],
    ['ftp://example.com/', plain, false],
  ];
  for (const [href, marks, taken, resolved] of cases) {
    assert.equal(takesLink(href, marks), taken, href);
    if (taken) assert.equal(resolveLink(href, WEB_BASE), resolved, href);
  }
  assert.equal(resolveLink('http://[bad', WEB_BASE), null, 'no URL: nothing to open');
});

test('the last automatic check and when the next one is due', () => {
  const read = [
    [null, 0], ['', 0], ['1795165200000', 1795165200000], ['soon', 0], ['Infinity', 0], ['12e3', 12000],
  ];
  for (const [text, n] of read) assert.equal(lastCheckFrom(text), n, String(text));
  assert.equal(DAY, 86400000);
  const now = 1795165200000;
  const due = [[0, true], [now - DAY - 1, true], [now - DAY, false], [now - 1, false], [now + 3600000, false]];
  for (const [last, want] of due) assert.equal(checkDue(now, last), want, String(now - last));
});

test('storage access that throws is read as nothing and written as nothing', () => {
  const map = new Map();
  const working = { getItem: (k) => (map.has(k) ? map.get(k) : null), setItem: (k, v) => map.set(k, v) };
  const win = {
    get sessionStorage() { throw new Error('SecurityError: access denied'); },
    localStorage: working,
  };
  assert.equal(readStore(win, 'sessionStorage', 'ferrodoc.view'), null);
  assert.doesNotThrow(() => writeStore(win, 'sessionStorage', 'ferrodoc.view', 'about'));
  writeStore(win, 'localStorage', 'k', 'v');
  assert.equal(readStore(win, 'localStorage', 'k'), 'v');
  const full = { localStorage: { setItem() { throw new Error('QuotaExceededError'); }, getItem() { throw new Error('x'); } } };
  assert.doesNotThrow(() => writeStore(full, 'localStorage', 'k', 'v'));
  assert.equal(readStore(full, 'localStorage', 'k'), null);
});
