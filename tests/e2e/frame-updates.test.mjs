// Update checks in Chromium with a paused clock and a stand-in nativeApi.updater: when the
// automatic check runs, what it stores, and what the card, toast and banner say.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { start, stop, openPage, fakeNativeApi, screenshot } from './harness.mjs';

before(start);
after(stop);

const T = Date.UTC(2026, 10, 20, 9, 0, 0);
const FIRE = T + 8000; // the clock is paused at T when the app script starts
const HOUR = 3600 * 1000;
const DAY = 24 * HOUR;
const KEY = 'ferrodoc.updatecheck';

const NEWEST = 'Ferrodoc 1.0.0 is the newest version.';
const NOT_DUE = 'Ferrodoc 1.0.0. Updates are checked once a day.';
const OFFLINE = 'Could not check for updates (offline?). Ferrodoc checks again later.';
const WAITING = 'Checking for updates…';

// The stand-in updater plus the stored time of the last automatic check, as one init script.
const setup = ({ native, stored }) => `
  ${native ? `(${fakeNativeApi})(${JSON.stringify(native)});` : ''}
  ${stored !== undefined ? `localStorage.setItem(${JSON.stringify(KEY)}, ${JSON.stringify(String(stored))});` : ''}`;

const card = (page) => page.evaluate(() => {
  const toast = document.querySelector('.app-toast');
  const banner = document.querySelector('.app-banner');
  return {
    state: document.getElementById('update-state').textContent,
    stored: localStorage.getItem('ferrodoc.updatecheck'),
    calls: window.__native ? window.__native.calls.map((c) => c[0]) : [],
    toast: toast.hidden ? null : toast.textContent,
    banner: banner.hidden ? null : banner.textContent,
  };
});

/** Opens the page with the setup, then lets the 8000 ms timer fire (or not, just before it). */
async function startAt(setupArg, ms = 8000) {
  const p = await openPage('/', { clock: T, init: setup(setupArg) });
  await p.page.clock.runFor(ms);
  return p;
}

test('the automatic check: when it runs, what it stores and says', async (t) => {
  const none = { check: null };
  const cases = [
    // name, native, stored, expected card after the timer
    ['first start ever', none, undefined, { state: NEWEST, stored: String(FIRE), calls: ['updater.check'] }],
    ['23 hours after the last check', none, FIRE - 23 * HOUR, { state: NOT_DUE, stored: String(FIRE - 23 * HOUR), calls: [] }],
    ['25 hours after the last check', none, FIRE - 25 * HOUR, { state: NEWEST, stored: String(FIRE), calls: ['updater.check'] }],
    ['exactly a day: strictly more is needed', none, FIRE - DAY, { state: NOT_DUE, stored: String(FIRE - DAY), calls: [] }],
    ['a day and a millisecond', none, FIRE - DAY - 1, { state: NEWEST, stored: String(FIRE), calls: ['updater.check'] }],
    ['the clock set back before the stored time', none, FIRE + 5 * HOUR, { state: NOT_DUE, stored: String(FIRE + 5 * HOUR), calls: [] }],
    ['a damaged stored time counts as never', none, 'soon', { state: NEWEST, stored: String(FIRE), calls: ['updater.check'] }],
    ['offline: the failure text, no toast, the time stored all the same', { check: 'fail' }, undefined,
      { state: OFFLINE, stored: String(FIRE), calls: ['updater.check'] }],
    ['outside the shell: no check, the card keeps its text', undefined, undefined, { state: WAITING, stored: String(FIRE), calls: [] }],
  ];
  for (const [name, native, stored, want] of cases) {
    await t.test(name, async () => {
      const p = await startAt({ native, stored }, 7999);
      try {
        assert.deepEqual((await card(p.page)).calls, [], 'nothing before 8000 ms');
        await p.page.clock.runFor(1);
        assert.deepEqual(await card(p.page), { toast: null, banner: null, ...want });
        assert.deepEqual(p.errors, []);
      } finally {
        await p.close();
      }
    });
  }
});

test('the button checks at once, stores nothing and answers with a toast', async (t) => {
  const cases = [
    ['newest', { check: null }, NEWEST, 'You have the newest version.'],
    ['offline', { check: 'fail' }, OFFLINE, 'Could not check for updates. Check your connection.'],
  ];
  for (const [name, native, state, toast] of cases) {
    await t.test(name, async () => {
      const stored = FIRE - 23 * HOUR;
      const p = await openPage('/', { clock: T, init: setup({ native, stored }) });
      try {
        const { page } = p;
        await page.click('.app-nav [data-view="about"]');
        await page.click('#check-updates');
        await page.click('#check-updates'); // never disabled: a second check runs too
        await page.waitForFunction((s) => document.getElementById('update-state').textContent === s, state);
        assert.deepEqual(await card(page), { state, stored: String(stored), calls: ['updater.check', 'updater.check'], toast, banner: null });
        // The automatic timer still counts from the stored automatic check: not due.
        await page.clock.runFor(8000);
        assert.deepEqual((await card(page)).state, NOT_DUE);
        assert.equal((await card(page)).stored, String(stored));
        assert.deepEqual(p.errors, []);
      } finally {
        await p.close();
      }
    });
  }
});

test('a newer version: download text, an escaped banner over every view, then the install', async () => {
  const version = '1.0.1<img src=x onerror="window.__hit=1">&amp;';
  const p = await startAt({ native: { check: version, install: 'hang' } });
  try {
    const { page } = p;
    await page.waitForFunction(() => !document.querySelector('.app-banner').hidden);
    const got = await card(page);
    assert.equal(got.state, `Downloading Ferrodoc ${version}…`);
    assert.equal(got.banner, `Updating to Ferrodoc ${version}…`);
    assert.deepEqual(got.calls, ['updater.check', 'downloadAndInstall']);
    assert.deepEqual(await page.evaluate(() => [
      document.querySelectorAll('.app-banner *').length,
      document.querySelector('.app-banner > span') !== null,
      window.__hit === undefined,
    ]), [1, true, true]);
    // The banner lies outside the views: shown on tools and on about alike.
    assert.equal(await page.isVisible('.app-banner'), true);
    await page.click('.app-nav [data-view="about"]');
    assert.equal(await page.isVisible('.app-banner'), true);
    await screenshot(page, 'frame-update-banner');
    assert.deepEqual(p.errors, []);
  } finally {
    await p.close();
  }
});

test('a download or install that fails: the offline text, and the banner goes', async () => {
  const p = await startAt({ native: { check: '1.0.1', install: 'fail' } });
  try {
    await p.page.waitForFunction((s) => document.getElementById('update-state').textContent === s, OFFLINE);
    const got = await card(p.page);
    assert.deepEqual([got.banner, got.toast, got.calls], [null, null, ['updater.check', 'downloadAndInstall']]);
    assert.deepEqual(p.errors, []);
  } finally {
    await p.close();
  }
});
