// The page and the work in it stay put in the real application: only a user's click hands a web
// or mail address to the desktop, scripts, frames, refreshes and forms hand nothing on, no
// navigation replaces the page, and a drop with items that cannot be read still delivers its
// files and says how many it skipped.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { once } from 'node:events';
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { ROOT, dragOntoDropZone, recordHandedAddresses, startDisplay, userClick, waitForWindow, WebDriver } from './harness.mjs';

const TITLE = 'Ferrodoc · A Halvenor product';
const SHOTS = join(ROOT, 'build/test-artifacts');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
let display, wd, handedAddresses;

before(async () => {
  mkdirSync(SHOTS, { recursive: true });
  display = await startDisplay();
  // Stand-ins for the desktop's handlers, the mail program and the browser among them.
  handedAddresses = recordHandedAddresses(display, ['mailto', 'http', 'https', 'ssh', 'sftp', 'help', 'tel', 'x-ferrodoc-test']);
  wd = await WebDriver.start(display);
  await wd.waitFor("return document.readyState === 'complete' && !!window.TinkwellApp && !!document.querySelector('#tool .drop')");
  // A mark on this very document: gone if the window loads anything else, even the page again.
  await wd.execute('window.__samePage = true; return true');
});
after(async () => {
  await wd.quit();
  await display.stop();
});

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

const click = (css) => userClick(display, wd, css);

test('a drop of a PDF and a folder adds the PDF and reports the folder as skipped', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'ferrodoc-mixed-drop-'));
  const pdf = join(dir, 'quarterly report.pdf');
  writeFileSync(pdf, readFileSync(join(ROOT, 'tests/fixtures/layouts/two-column.pdf')));
  mkdirSync(join(dir, 'Scans'));
  writeFileSync(join(dir, 'Scans', 'inside.pdf'), '%PDF-1.4 not dropped itself');
  await dragOntoDropZone(display, wd, [pdf, join(dir, 'Scans')]);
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

// Buttons (id → handler, as script text of an object literal; the policy allows no code from
// strings in the page) and links put into the page for a test, for the user to click.
async function addControls(buttons, links) {
  await wd.execute(`const buttons = ${buttons}, links = arguments[0];
    for (const [id, act] of Object.entries(buttons)) {
      const b = document.createElement('button');
      b.id = id;
      b.textContent = id;
      b.onclick = act;
      document.body.prepend(b);
    }
    for (const [id, href, target] of links) {
      const a = document.createElement('a');
      a.id = id;
      a.href = href;
      if (target) a.target = target;
      a.textContent = id;
      document.body.prepend(a);
    }
    return true`, [links]);
}
const removeControls = () => wd.execute("for (const e of document.querySelectorAll('.test-control, [id^=c-]')) e.remove(); return true");

test('a click hands one web or mail address on; other schemes and more navigations of the click get nothing', async () => {
  const before = await pageState();
  const already = handedAddresses().length;
  // The new-window route with the page's own opener fallback out of the way: window.open itself.
  await addControls(`{
    'c-open-web': () => window.open('https://example.org/opened-by-click'),
    'c-open-custom': () => window.open('x-ferrodoc-test:window-open'),
    'c-open-own': () => window.open('index.html'),
    'c-many': () => {
      location.href = 'mailto:first@example.org';
      window.open('https://example.org/second');
      setTimeout(() => { location.href = 'mailto:third@example.org'; }, 50);
    },
    'c-later': () => setTimeout(() => { location.href = 'mailto:late@example.org'; }, 1800),
  }`, [
    ['c-ssh', 'ssh://clicked@example.org/'],
    ['c-help', 'help:///etc/passwd'],
    ['c-blank-custom', 'x-ferrodoc-test:blank-link', '_blank'],
    ['c-blank-tel', 'tel:+4930123', '_blank'],
  ]);
  for (const id of ['c-ssh', 'c-help', 'c-blank-custom', 'c-blank-tel', 'c-open-custom', 'c-open-own', 'c-open-web']) {
    await click(`#${id}`);
    await sleep(300);
  }
  assert.ok((await waitHanded('https://example.org/opened-by-click')).includes('https://example.org/opened-by-click'));
  await click('#c-later');
  await sleep(2500);
  // Last, so that this test leaves no click unused behind it.
  await click('#c-many');
  const fromTheClick = () => handedAddresses().slice(already).filter((a) => /first|second|third/.test(a));
  for (let i = 0; i < 50 && fromTheClick().length === 0; i++) await sleep(100);
  // Time for any further address of the same click to arrive as well.
  await sleep(1500);
  const handed = handedAddresses().slice(already);
  // One click, one address: whichever of the click's navigations came first.
  const fromMany = handed.filter((a) => /first|second|third/.test(a));
  assert.equal(fromMany.length, 1, handed.join(' '));
  assert.deepEqual(handed.filter((a) => !/first|second|third/.test(a)), ['https://example.org/opened-by-click']);
  assert.deepEqual(await pageState(), before);
  // Still one window: nothing opened beside it.
  assert.equal(display.x('xdotool', 'search', '--onlyvisible', '--name', `^${TITLE}$`).trim().split('\n').length, 1);
  await removeControls();
});

// The page API's opener takes the same rule: the page's own link rule calls it for a web link
// the user clicked; a script calling it by itself gets an error and hands nothing on.
test('the opener hands a web address on for a real click on a link, once; scripted calls are refused', async () => {
  const before = await pageState();
  const already = handedAddresses().length;
  // No click of an earlier test still fresh.
  await sleep(3500);
  const scriptedOpens = () => wd.cmd('POST', wd.s('/execute/async'), {
    script: `const done = arguments[0];
      const tries = [
        () => nativeApi.opener.openUrl('https://example.org/scripted-opener'),
        () => nativeApi.opener.openUrl(new URL('http://example.org/scripted-opener-url')),
        () => new Promise((resolve, reject) => setTimeout(() => nativeApi.opener.openUrl('https://example.org/scripted-opener-timer').then(resolve, reject), 100)),
      ];
      Promise.all(tries.map((t) => t().then(() => 'opened', (e) => String(e && e.message || e)))).then(done);`,
    args: [],
  });
  for (const answer of await scriptedOpens()) assert.match(answer, /only a click of the user's opens an address/);
  // A script's click on a web link runs the page's link rule, which finds the opener refused
  // and the view's own window opening ignored.
  await addControls('{}', [['c-web-link', 'https://example.org/clicked-link'], ['c-web-scripted', 'https://example.org/script-clicked-link']]);
  await wd.execute("document.querySelector('#c-web-scripted').click(); return true");
  await sleep(1000);
  assert.deepEqual(handedAddresses().slice(already), []);

  await click('#c-web-link');
  const once = () => handedAddresses().slice(already).filter((a) => a === 'https://example.org/clicked-link').length;
  for (let i = 0; i < 50 && once() === 0; i++) await sleep(100);
  // The click is used up: a script straight after it gets nothing out either.
  for (const answer of await scriptedOpens()) assert.match(answer, /only a click of the user's opens an address/);
  await sleep(1500);
  assert.deepEqual(handedAddresses().slice(already), ['https://example.org/clicked-link']);
  await removeControls();
  assert.deepEqual(await pageState(), before);
});

test('scripts, frames, refreshes, forms and timers hand nothing to the desktop', async () => {
  const before = await pageState();
  const already = handedAddresses().length;
  const scripted = ['ssh://attacker@example.org/', 'help:///etc/passwd', 'sftp://example.org/home', 'x-ferrodoc-test:scripted',
    'tel:+4930123', 'mailto:scripted@example.org', 'https://example.org/scripted'];
  for (const address of scripted) {
    await wd.execute(`location.href = ${JSON.stringify(address)}; return true`);
    await sleep(200);
  }
  await wd.execute(`window.open('https://example.org/scripted-window'); window.open('mailto:window@example.org');
    // A refresh, a frame of the page navigating itself, forms sent to the browser, and a timer.
    const m = document.createElement('meta');
    m.httpEquiv = 'refresh';
    m.content = '0;url=sftp://refresh.example.org/';
    m.className = 'test-control';
    document.head.append(m);
    const f = document.createElement('iframe');
    f.className = 'test-control';
    f.src = 'index.html';
    f.onload = () => {
      f.onload = null;
      // The frame's own document navigates itself: a link, a refresh; then its parent sends it on.
      const d = f.contentDocument;
      const a = d.createElement('a');
      a.href = 'ssh://frame-link@example.org/';
      d.body.append(a);
      a.click();
      const r = d.createElement('meta');
      r.httpEquiv = 'refresh';
      r.content = '0;url=help:///frame-refresh';
      d.head.append(r);
      setTimeout(() => { f.contentWindow.location.href = 'sftp://frame@example.org/'; }, 300);
    };
    document.body.append(f);
    for (const method of ['get', 'post']) {
      const form = document.createElement('form');
      form.method = method;
      form.action = 'https://example.org/form-' + method;
      form.className = 'test-control';
      const field = document.createElement('input');
      field.name = 'secret';
      field.value = 'from the page';
      form.append(field);
      document.body.append(form);
      form.submit();
    }
    let n = 0;
    window.__flood = setInterval(() => { location.href = 'mailto:timer' + (n++) + '@example.org'; }, 50);
    setTimeout(() => clearInterval(window.__flood), 1000);
    return true`);
  await sleep(3000);
  assert.deepEqual(handedAddresses().slice(already), []);
  await removeControls();
  assert.deepEqual(await pageState(), before);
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
  const already = handedAddresses().length;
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
    // Nor does a script's address reach the system browser.
    assert.deepEqual(handedAddresses().slice(already), []);
  } finally {
    server.close();
  }
});

test('the window keeps its page and its native calls after navigations to its own other addresses', async () => {
  const before = await pageState();
  const navigations = {
    'a link to the call route': `const a = document.createElement('a'); a.href = '/__invoke'; document.body.append(a); a.click(); a.remove();`,
    'location to the call route': `location.href = '/__invoke';`,
    'a form posted to the call route': `const f = document.createElement('form'); f.method = 'post'; f.action = '/__invoke';
      const i = document.createElement('input'); i.name = 'x'; i.value = '1'; f.append(i); document.body.append(f); f.submit(); f.remove();`,
    'pushState to the call route, then reload': `history.pushState(null, '', '/__invoke'); location.reload();`,
    'a revoked object URL': `const u = URL.createObjectURL(new Blob(['x'], { type: 'text/html' })); URL.revokeObjectURL(u); location.href = u;`,
    'an object URL that never was': `location.href = 'blob:' + location.origin + '/00000000-0000-4000-8000-000000000000';`,
    'a page-made document opened in the window': `location.href = URL.createObjectURL(new Blob(['<p>elsewhere</p>'], { type: 'text/html' }));`,
    'an own asset': `location.href = '/assets/vendor/THIRD_PARTY_LICENSES.txt';`,
    'a name the server answers with the page': `location.href = '/index';`,
  };
  for (const [what, code] of Object.entries(navigations)) {
    const hash = await wd.execute('return location.hash');
    await wd.execute(`${code} return true`);
    await sleep(800);
    // pushState has moved the address itself; the page put it back as it would.
    await wd.execute(`if (location.pathname !== '/index.html') history.replaceState(null, '', '/index.html' + ${JSON.stringify(hash)}); return true`);
    assert.deepEqual(await pageState(), before, what);
    // The native side still answers this document.
    assert.match(await wd.cmd('POST', wd.s('/execute/async'), {
      script: `const done = arguments[0];
        nativeApi.fs.writeFile('/nonexistent/ferrodoc-probe', new Uint8Array(1)).then(() => done('written'), (e) => done(String(e && e.message || e)));`,
      args: [],
    }), /forbidden path/, what);
  }
  display.x('import', '-window', 'root', join(SHOTS, 'page-stays-own-addresses.png'));
});
