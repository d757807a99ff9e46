// The page frame in Chromium, served with the shell's policy: start, views, storage, toasts,
// the policy itself and the look.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { start, stop, openPage, screenshot, fakeNativeApi, url } from './harness.mjs';

before(start);
after(stop);

const T = Date.UTC(2026, 10, 20, 9, 0, 0);

/** What the frame shows: views, current button, banner, toast, update state. */
const frameState = (page) =>
  page.evaluate(() => ({
    views: [...document.querySelectorAll('.app-view')].filter((v) => !v.hidden && getComputedStyle(v).display !== 'none').map((v) => v.id),
    current: [...document.querySelectorAll('.app-nav [aria-current="page"]')].map((b) => b.textContent),
    banner: getComputedStyle(document.querySelector('.app-banner')).display,
    toast: getComputedStyle(document.querySelector('.app-toast')).display,
    state: document.getElementById('update-state').textContent,
  }));

// Both storages throw on access, as with storage switched off in the browser.
function storageOff() {
  for (const kind of ['sessionStorage', 'localStorage']) {
    Object.defineProperty(window, kind, {
      get() {
        throw new DOMException('Access is denied for this document.', 'SecurityError');
      },
    });
  }
}

test('a fresh start shows the tools view; a view is remembered across a reload', async () => {
  const p = await openPage('/');
  try {
    const { page } = p;
    assert.deepEqual(await frameState(page), {
      views: ['view-tools'], current: ['Tools'], banner: 'none', toast: 'none', state: 'Checking for updates…',
    });
    await page.click('.app-nav [data-view="about"]');
    assert.deepEqual((await frameState(page)).views, ['view-about']);
    assert.deepEqual((await frameState(page)).current, ['Updates and help']);
    assert.equal(await page.evaluate(() => sessionStorage.getItem('ferrodoc.view')), 'about');

    await page.reload();
    const after = await frameState(page);
    assert.deepEqual([after.views, after.current], [['view-about'], ['Updates and help']]);

    // The button of the view already shown still stores its name and goes to the top.
    await page.evaluate(() => {
      document.body.style.minHeight = '4000px';
      window.scrollTo({ top: 1500, behavior: 'instant' });
      sessionStorage.setItem('ferrodoc.view', 'tools');
    });
    await page.click('.app-nav [data-view="about"]');
    await page.waitForFunction(() => window.scrollY === 0);
    assert.equal(await page.evaluate(() => sessionStorage.getItem('ferrodoc.view')), 'about');

    await page.click('.app-nav [data-view="tools"]');
    assert.deepEqual((await frameState(page)).views, ['view-tools']);
    assert.deepEqual(p.errors, []);
  } finally {
    await p.close();
  }
});

test('with storage switched off views still switch, a reload starts on tools, nothing is thrown', async () => {
  const p = await openPage('/', { init: storageOff });
  try {
    await p.page.click('.app-nav [data-view="about"]');
    assert.deepEqual((await frameState(p.page)).views, ['view-about']);
    await p.page.reload();
    assert.deepEqual((await frameState(p.page)).views, ['view-tools']);
    assert.equal(await p.page.evaluate(() => typeof window.TinkwellApp.save), 'function');
    assert.deepEqual(p.errors, []);
  } finally {
    await p.close();
  }
});

test('with reduced motion a view switch jumps to the top at once', async () => {
  const p = await openPage('/', { reducedMotion: 'reduce', viewport: { width: 360, height: 560 } });
  try {
    const y = await p.page.evaluate(() => {
      document.body.style.minHeight = '4000px';
      window.scrollTo(0, 2000);
      const before = window.scrollY;
      document.querySelector('.app-nav [data-view="about"]').click();
      return [before, window.scrollY];
    });
    assert.deepEqual(y, [2000, 0]);
  } finally {
    await p.close();
  }
});

test('a stored name that is no view leaves the tools view in place', async () => {
  const p = await openPage('/', { init: () => sessionStorage.setItem('ferrodoc.view', 'nothing') });
  try {
    assert.deepEqual((await frameState(p.page)).views, ['view-tools']);
  } finally {
    await p.close();
  }
});

test('TinkwellApp = { save } exists before the first deferred script runs', async () => {
  // Each deferred script publishes its global; a setter sees what exists at that moment.
  const p = await openPage('/', {
    init: () => {
      window.__seen = {};
      for (const name of ['PDFLib', 'TinkwellConvert', 'Tinkwell']) {
        Object.defineProperty(window, name, {
          configurable: true,
          set(value) {
            window.__seen[name] = typeof window.TinkwellApp?.save;
            Object.defineProperty(window, name, { value, writable: true, configurable: true });
          },
        });
      }
    },
  });
  try {
    assert.deepEqual(await p.page.evaluate(() => window.__seen), { PDFLib: 'function', TinkwellConvert: 'function', Tinkwell: 'function' });
    assert.deepEqual(await p.page.evaluate(() => [Object.keys(TinkwellApp), Object.isFrozen(TinkwellApp)]), [['save'], true]);
  } finally {
    await p.close();
  }
});

test('two toasts 3 s apart: the second replaces the first and stays 4000 ms', async () => {
  const p = await openPage('/', { clock: T, init: fakeNativeApi, initArg: { dialog: '/home/u/chosen.pdf', write: 'ok' } });
  try {
    const { page } = p;
    const toast = () => page.evaluate(() => {
      const el = document.querySelector('.app-toast');
      return getComputedStyle(el).display === 'none' ? null : el.textContent;
    });
    await page.evaluate(() => TinkwellApp.save(new Blob(['a']), 'first.pdf'));
    assert.equal(await toast(), 'Saved first.pdf');
    await page.clock.runFor(3000);
    await page.evaluate(() => TinkwellApp.save(new Blob(['b']), 'second.pdf'));
    assert.equal(await toast(), 'Saved second.pdf');
    await page.clock.runFor(3999);
    assert.equal(await toast(), 'Saved second.pdf');
    await page.clock.runFor(1);
    assert.equal(await toast(), null);
  } finally {
    await p.close();
  }
});

test('the policy header: script hashes after self, style-src as configured; inline code does not run', async () => {
  const res = await fetch(await url('/'));
  const policy = res.headers.get('content-security-policy');
  const directives = Object.fromEntries(policy.split('; ').map((d) => [d.split(' ')[0], d.split(' ').slice(1)]));
  assert.deepEqual(Object.keys(directives).sort(), ['connect-src', 'default-src', 'font-src', 'img-src', 'script-src', 'style-src', 'worker-src']);
  assert.equal(directives['script-src'][0], "'self'");
  assert.equal(directives['script-src'].length, 8); // 'self' and the seven scripts' hashes
  assert.ok(directives['script-src'].slice(1).every((s) => /^'sha256-[A-Za-z0-9+/]{43}='$/.test(s)));
  assert.deepEqual(directives['style-src'], ["'self'", "'unsafe-inline'"]);

  const p = await openPage('/');
  try {
    const ran = await p.page.evaluate(async () => {
      window.__ran = [];
      const s = document.createElement('script');
      s.textContent = "window.__ran.push('inline script')";
      document.head.append(s);
      const host = document.createElement('div');
      host.innerHTML = `<img src="data:image/gif;base64,R0lGODlhAQABAAAAACw=" onload="window.__ran.push('onload')" onerror="window.__ran.push('onerror')">
        <button onclick="window.__ran.push('onclick')">x</button><a href="javascript:window.__ran.push('javascript:')">y</a>`;
      document.body.append(host);
      host.querySelector('button').click();
      host.querySelector('a').click();
      await new Promise((r) => setTimeout(r, 300));
      return window.__ran;
    });
    assert.deepEqual(ran, []);
    assert.ok(p.messages('error').some((m) => /Content Security Policy/.test(m)), 'the refusals are reported');
    // The inline accent style is admitted: the accent is the page's, not the kit's default.
    assert.equal(await p.page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--accent').trim()), '#2BD9D0');
    assert.deepEqual(p.errors, []);
    assert.deepEqual(p.outside, [], 'nothing fetched from outside the page');
  } finally {
    await p.close();
  }
});

test('the look: accent on the current view, hidden stays hidden, disabled buttons, narrow and reduced motion', async () => {
  const p = await openPage('/');
  try {
    const { page } = p;
    const styles = await page.evaluate(() => {
      const css = (el, prop) => getComputedStyle(el).getPropertyValue(prop);
      const nav = document.querySelectorAll('.app-nav button');
      const flex = document.createElement('div');
      flex.className = 'actions';
      flex.hidden = true;
      const btn = document.createElement('button');
      btn.className = 'btn';
      btn.disabled = true;
      document.body.append(flex, btn);
      return {
        body: [css(document.body, 'background-color'), css(document.body, 'color'), css(document.body, 'font-size')],
        font: css(document.body, 'font-family'),
        current: [css(nav[0], 'background-color'), css(nav[0], 'color'), css(nav[0], 'font-weight')],
        other: [css(nav[1], 'background-color'), css(nav[1], 'border-top-color')],
        hiddenFlex: css(flex, 'display'),
        disabled: [css(btn, 'opacity'), css(btn, 'cursor')],
        headPad: css(document.querySelector('.app-head'), 'padding-left'),
        scroll: css(document.documentElement, 'scroll-behavior'),
        colorScheme: css(document.documentElement, 'color-scheme'),
      };
    });
    assert.deepEqual(styles.body, ['rgb(7, 10, 16)', 'rgb(244, 246, 250)', '16px']);
    assert.match(styles.font, /^Inter, system-ui, .*sans-serif$/);
    assert.deepEqual(styles.current, ['rgb(43, 217, 208)', 'rgb(3, 33, 31)', '600']);
    // Alpha is kept in 8 bits: .045 reads back as .043.
    assert.match(styles.other[0], /^rgba\(255, 255, 255, 0\.04\d\)$/);
    assert.equal(styles.other[1], 'rgba(255, 255, 255, 0.2)');
    assert.equal(styles.hiddenFlex, 'none');
    assert.deepEqual(styles.disabled, ['0.5', 'not-allowed']);
    assert.equal(styles.headPad, '20px');
    assert.equal(styles.scroll, 'smooth');
    assert.equal(styles.colorScheme, 'dark');

    // A disabled button does not lift on hover.
    await page.hover('button.btn[disabled]', { force: true });
    assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector('button.btn[disabled]')).transform), 'none');

    const narrow = async (width) => {
      await page.setViewportSize({ width, height: 700 });
      return page.evaluate(() => [
        getComputedStyle(document.querySelector('.app-head')).paddingLeft,
        getComputedStyle(document.querySelector('.app-main')).paddingLeft,
      ]);
    };
    assert.deepEqual(await narrow(561), ['20px', '20px']);
    assert.deepEqual(await narrow(560), ['16px', '16px']);

    await page.emulateMedia({ reducedMotion: 'reduce' });
    assert.deepEqual(await page.evaluate(() => [
      getComputedStyle(document.documentElement).scrollBehavior,
      getComputedStyle(document.querySelector('#check-updates'), '::before').transitionDuration,
    ]), ['auto', '0s']);
  } finally {
    await p.close();
  }
});

test('screenshots of both views at the window size and at its minimum', async () => {
  for (const [w, h] of [[1180, 860], [360, 560]]) {
    // The banner and toast are up in the about shots, so their look is seen too.
    const p = await openPage('/', { viewport: { width: w, height: h }, clock: T, init: fakeNativeApi, initArg: { check: '1.0.1', install: 'hang', dialog: '/tmp/x.pdf', write: 'ok' } });
    try {
      const { page } = p;
      await page.evaluate(() => document.fonts.ready);
      await screenshot(page, `frame-tools-${w}x${h}`);
      await page.click('.app-nav [data-view="about"]');
      await page.click('#check-updates');
      await page.waitForFunction(() => !document.querySelector('.app-banner').hidden);
      await page.evaluate(() => TinkwellApp.save(new Blob(['x']), 'report.pdf'));
      await screenshot(page, `frame-about-${w}x${h}`);
      // The page never scrolls sideways at the minimum width.
      assert.equal(await page.evaluate(() => document.documentElement.scrollWidth <= innerWidth), true);
      assert.deepEqual(p.errors, []);
    } finally {
      await p.close();
    }
  }
});
