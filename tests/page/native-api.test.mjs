// The page API scripts as the shell injects them: nativeApi and its calls, alert and confirm,
// the os facts and the opener's click listener, in a fake window whose message handler records
// every message and answers like the shell.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';
import { fileURLToPath } from 'node:url';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const JS = path.join(ROOT, 'src/bridge/js');
const ORDER = ['core', 'dialog', 'fs', 'opener', 'os', 'process', 'updater', 'init-dialog', 'init-os', 'init-opener'];
const NAMESPACES = ['dialog', 'fs', 'opener', 'os', 'process', 'updater'];

// Z85 characters that mean something to JSON, regexes or replacement patterns.
const KEY = '$&{}@%#^!/*?<>()[].:';
const FACTS = { eol: '\n', os_type: 'linux', platform: 'linux', family: 'unix', version: '12', arch: 'x86_64', exe_extension: '', extra: 'not exposed' };
const REFUSED = 'command plugin:dialog|message not allowed';

const source = (name) => readFileSync(path.join(JS, `${name}.js`), 'utf8');

// The shell's substitution: each placeholder, once, by a JSON literal, taken verbatim.
function shellText(name) {
  return source(name)
    .replace('__FERRODOC_INVOKE_KEY__', () => JSON.stringify(KEY))
    .replace('__FERRODOC_OS_FACTS__', () => JSON.stringify(FACTS));
}

// The members of fetch's init dictionary, in the order the web view reads them.
const REQUEST_INIT = ['body', 'cache', 'credentials', 'duplex', 'headers', 'integrity', 'keepalive', 'method', 'mode', 'priority', 'redirect', 'referrer', 'referrerPolicy', 'signal', 'window'];

const defaultAnswer = (m) => {
  if (m.cmd === 'plugin:dialog|message') throw REFUSED;
  return null;
};

function makePage({ answer = defaultAnswer, handler = true, baseURI = 'ferrodoc://app/index.html' } = {}) {
  const context = vm.createContext({});
  const window = vm.runInContext('globalThis', context);
  const sent = [];
  const listeners = [];
  const document = { baseURI, nodeName: '#document' };
  window.window = window;
  window.document = document;
  window.URL = URL;
  window.addEventListener = (type, listener, options) => listeners.push({ type, listener, options });
  window.alert = function nativeAlert() {};
  window.confirm = function nativeConfirm() {};
  if (handler) {
    const ferrodoc = {
      postMessage(message) {
        structuredClone(message); // what the web view must be able to serialize
        sent.push(message);
        return new Promise((resolve, reject) => {
          try {
            resolve(answer(message));
          } catch (error) {
            reject(error);
          }
        });
      },
    };
    window.webkit = { messageHandlers: { ferrodoc } };
    // Calls with bytes come as a POST to the shell's own scheme, the call itself in a header.
    // The init and its headers are read as the web view's fetch reads them: every member of
    // the dictionary, and the headers' iterator before their own keys.
    window.fetch = async (url, init) => {
      const members = Object.fromEntries(REQUEST_INIT.map((m) => [m, init[m]]));
      const h = members.headers;
      const headers = typeof h[Symbol.iterator] === 'function' ? Object.fromEntries([...h]) : Object.fromEntries(Object.keys(h).map((k) => [k, h[k]]));
      assert.equal(url, '/__invoke');
      assert.equal(members.method, 'POST');
      const message = JSON.parse(decodeURIComponent(headers['Ferrodoc-Invoke']));
      message.data = members.body;
      sent.push(message);
      let body;
      try {
        body = { ok: (await answer(message)) ?? null };
      } catch (error) {
        body = { error: String(error) };
      }
      return new window.Response(JSON.stringify(body));
    };
    window.Response = class Response {
      #text;
      constructor(text) {
        this.#text = text;
      }
      async json() {
        return JSON.parse(this.#text);
      }
    };
  }
  const run = (code) => vm.runInContext(code, context);
  const load = (names = ORDER) => {
    for (const name of names) vm.runInContext(shellText(name), context, { filename: `${name}.js` });
  };
  return { window, document, sent, listeners, run, load };
}

function shellPage(options) {
  const page = makePage(options);
  page.load();
  return page;
}

// Cross-realm values compared as plain data.
const plain = (value) => structuredClone(value);

async function rejection(promise) {
  try {
    await promise;
  } catch (error) {
    // The web view rejects with an Error carrying the shell's text; the fake with the text.
    return error && error.constructor && error.constructor.name === 'Error' ? error.message : error;
  }
  assert.fail('expected a rejection');
}

test('nativeApi and its namespaces are read-only, and the bridge hook is gone before the page runs', () => {
  const page = shellPage();
  const { window, run } = page;
  const api = window.nativeApi;

  const own = Object.getOwnPropertyDescriptor(window, 'nativeApi');
  assert.equal(own.writable, false);
  assert.equal(own.configurable, false);
  assert.ok(Object.isFrozen(api));
  assert.deepEqual(Reflect.ownKeys(api), NAMESPACES);
  for (const name of NAMESPACES) {
    const d = Object.getOwnPropertyDescriptor(api, name);
    assert.equal(d.writable || d.configurable, false, name);
    assert.ok(Object.isFrozen(api[name]), name);
  }
  assert.ok(Object.isFrozen(api.updater.Update) && Object.isFrozen(api.updater.Update.prototype));
  assert.equal(run(`Symbol.for('ferrodoc.bridge') in nativeApi`), false);

  const attempts = [
    'nativeApi = {}',
    'window.nativeApi = {}',
    'nativeApi.fs = {}',
    'nativeApi.shell = {}',
    'delete nativeApi.fs',
    'nativeApi.fs.writeFile = () => {}',
    'nativeApi.dialog.open = () => {}',
    'nativeApi.updater.Update.prototype.downloadAndInstall = () => {}',
    `Object.defineProperty(nativeApi, 'fs', { value: {} })`,
    `Object.defineProperty(nativeApi, 'shell', { value: {} })`,
    `Object.defineProperty(window, 'nativeApi', { value: {} })`,
    `Object.setPrototypeOf(nativeApi, { fs: {} })`,
    `nativeApi[Symbol.for('ferrodoc.bridge')] = () => {}`,
    '__FERRODOC_OS__.platform = "windows"',
    '__FERRODOC_OS__ = {}',
    `Object.defineProperty(window, '__FERRODOC_OS__', { value: {} })`,
  ];
  for (const code of attempts) {
    assert.throws(() => run(`'use strict'; ${code}`), (e) => e.name === 'TypeError', code);
  }
  assert.equal(api.fs.writeFile.name, 'writeFile');

  // Injected again (a second document-start pass), nothing is added or replaced.
  const fs = api.fs;
  page.load(ORDER.slice(1));
  assert.equal(window.nativeApi.fs, fs);
});

test('a namespace cannot be claimed twice or under a name the bridge does not know', () => {
  const page = makePage();
  page.load(['core', 'dialog']);
  const register = page.run(`nativeApi[Symbol.for('ferrodoc.bridge')]`);
  const dialog = page.window.nativeApi.dialog;
  for (const name of ['dialog', 'shell', 'toString', '__proto__']) {
    assert.throws(() => register(name, () => ({})), (e) => e.name === 'TypeError', name);
  }
  assert.equal(page.window.nativeApi.dialog, dialog);
  assert.equal(Object.keys(page.window.nativeApi).join(), 'dialog');
});

test('the invoke key travels only inside messages, even when the page hooks the channel', async () => {
  const page = shellPage();
  const { window, run, sent } = page;

  // Everything reachable from nativeApi and the globals the scripts add, functions' source text included.
  const seen = new Set();
  const texts = [];
  const walk = (value) => {
    if (value === null || (typeof value !== 'object' && typeof value !== 'function')) {
      texts.push(String(value));
      return;
    }
    if (seen.has(value)) return;
    seen.add(value);
    if (typeof value === 'function') texts.push(Function.prototype.toString.call(value));
    for (const k of Reflect.ownKeys(value)) {
      texts.push(String(k));
      const d = Object.getOwnPropertyDescriptor(value, k);
      if ('value' in d) walk(d.value);
      else {
        walk(d.get);
        walk(d.set);
      }
    }
    const proto = Object.getPrototypeOf(value);
    if (proto && proto !== run('Object.prototype') && proto !== run('Function.prototype')) walk(proto);
  };
  walk(window.nativeApi);
  walk(window.__FERRODOC_OS__);
  walk(window.alert);
  walk(window.confirm);
  for (const { listener } of page.listeners) walk(listener);
  const update = await (async () => {
    const p = makePage({ answer: () => ({ rid: 1, version: '2.0.0' }) });
    p.load();
    return p.window.nativeApi.updater.check();
  })();
  walk(update);
  assert.ok(texts.length > 20);
  for (const text of texts) assert.ok(!text.includes(KEY), text);
  assert.ok(!JSON.stringify(window.nativeApi).includes(KEY));
  assert.equal(Object.keys(window).filter((k) => String(window[k]).includes(KEY)).length, 0);

  // Hooks a page script could set after start-up.
  const hooked = [];
  window.webkit.messageHandlers.ferrodoc.postMessage = (m) => hooked.push(m);
  run(`
    const spy = (original) => function (...args) { globalThis.hookedCalls = (globalThis.hookedCalls || 0) + 1; return original.apply ? Reflect.apply(original, this, args) : undefined; };
    Reflect.apply = spy(Reflect.apply);
    Function.prototype.apply = spy(Function.prototype.apply);
    Function.prototype.call = spy(Function.prototype.call);
  `);
  await window.nativeApi.opener.openUrl('https://example.org/');
  assert.equal(hooked.length, 0);
  assert.equal(window.hookedCalls, undefined);
  assert.equal(sent.length, 1);
  assert.equal(sent[0].key, KEY);
});

test('on the byte route no hook a page script can set sees the key', async () => {
  const page = shellPage({ answer: (m) => { if (m.payload.path.includes('refused')) throw 'forbidden path: /refused'; return null; } });
  const { run, sent } = page;
  // Set after start-up, as a page script could: each hook records what it is shown.
  run(`
    globalThis.shown = [];
    const show = (...values) => { for (const v of values) globalThis.shown.push(v); };
    const original = { stringify: JSON.stringify, encode: encodeURIComponent, String, assign: Object.assign, create: Object.create, apply: Reflect.apply };
    Object.prototype.toJSON = function (key) { show(this, key); return this; };
    JSON.stringify = function (...args) { show(...args); return original.stringify(...args); };
    encodeURIComponent = function (text) { show(text); return original.encode(text); };
    String = function (value) { show(value); return original.String(value); };
    Object.assign = function (...args) { show(...args); return original.assign(...args); };
    Object.create = function (...args) { show(...args); return original.create(...args); };
    Reflect.apply = function (...args) { show(...args); return original.apply(...args); };
    fetch = function (...args) { show(...args); };
    Response.prototype.json = function () { show(this); };
    Object.prototype.hasOwnProperty = function (key) { show(this, key); return false; };
    for (const name of ${JSON.stringify(REQUEST_INIT)}) {
      Object.defineProperty(Object.prototype, name, { get() { show(this, name); return undefined; }, configurable: true });
    }
    Object.defineProperty(Object.prototype, Symbol.iterator, { get() { show(this); return undefined; }, configurable: true });
    Object.defineProperty(Object.prototype, 'error', { get() { show(this); return undefined; }, configurable: true });
  `);
  const api = page.window.nativeApi;
  assert.equal(await api.fs.writeFile('/home/ana/report.pdf', new Uint8Array([1, 2, 3])), undefined);
  assert.equal(await rejection(api.fs.writeFile('/refused', new Uint8Array(1))), 'forbidden path: /refused');
  assert.equal(sent.length, 2);
  assert.deepEqual([sent[0].key, sent[0].cmd, [...sent[0].data]], [KEY, 'plugin:fs|write_file', [1, 2, 3]]);

  // Everything the hooks were shown, walked to its strings.
  const seen = new Set();
  const found = [];
  const walk = (value, depth = 0) => {
    if (typeof value === 'string') {
      if (value.includes(KEY) || decodeURIComponent(value).includes(KEY)) found.push(value);
      return;
    }
    if (value === null || (typeof value !== 'object' && typeof value !== 'function') || seen.has(value) || depth > 6) return;
    seen.add(value);
    for (const k of Reflect.ownKeys(value)) {
      const d = Object.getOwnPropertyDescriptor(value, k);
      if (d && 'value' in d) walk(d.value, depth + 1);
    }
  };
  const shown = run('shown');
  assert.ok(shown.length > 0, 'the hooks ran');
  for (const value of shown) walk(value);
  assert.deepEqual(found, []);
});

test('each call sends its command and payload with the key, and settles with the answer', async () => {
  const answers = {
    'plugin:dialog|save': '/home/ana/Report 1.pdf',
    'plugin:opener|open_url': null,
    'plugin:process|restart': null,
    'plugin:updater|check': null,
  };
  const page = shellPage({ answer: (m) => answers[m.cmd] });
  const api = page.window.nativeApi;
  const options = { defaultPath: 'Report 1.pdf', filters: [{ name: 'PDF', extensions: ['pdf'] }], title: 'not sent' };
  const cases = [
    {
      call: () => api.dialog.save(options),
      cmd: 'plugin:dialog|save',
      payload: { options: { defaultPath: 'Report 1.pdf', filters: [{ name: 'PDF', extensions: ['pdf'] }] } },
      result: '/home/ana/Report 1.pdf',
    },
    {
      call: () => api.dialog.save({ defaultPath: 'pages.zip', filters: [] }),
      cmd: 'plugin:dialog|save',
      payload: { options: { defaultPath: 'pages.zip', filters: [] } },
      result: '/home/ana/Report 1.pdf',
    },
    {
      call: () => api.opener.openUrl('https://example.org/a b?q=1#top'),
      cmd: 'plugin:opener|open_url',
      payload: { url: 'https://example.org/a b?q=1#top' },
      result: undefined,
    },
    {
      call: () => api.opener.openUrl(new page.window.URL('https://example.org/x')),
      cmd: 'plugin:opener|open_url',
      payload: { url: 'https://example.org/x' },
      result: undefined,
    },
    { call: () => api.process.relaunch(), cmd: 'plugin:process|restart', payload: {}, result: undefined },
    { call: () => api.updater.check(), cmd: 'plugin:updater|check', payload: {}, result: null },
  ];
  for (const c of cases) {
    page.sent.length = 0;
    assert.equal(await c.call(), c.result, c.cmd);
    assert.equal(page.sent.length, 1, c.cmd);
    const [m] = page.sent;
    assert.deepEqual(plain(m), { cmd: c.cmd, key: KEY, payload: c.payload }, c.cmd);
  }

  // The options go as a frozen copy; the caller's own object is left as it was.
  page.sent.length = 0;
  await api.dialog.save(options);
  const sentOptions = page.sent[0].payload.options;
  assert.notEqual(sentOptions, options);
  for (const part of [sentOptions, sentOptions.filters, sentOptions.filters[0], sentOptions.filters[0].extensions]) {
    assert.ok(Object.isFrozen(part));
  }
  assert.ok(!Object.isFrozen(options) && !Object.isFrozen(options.filters));

  // No native call for the platform.
  page.sent.length = 0;
  assert.equal(api.os.platform(), 'linux');
  assert.equal(page.sent.length, 0);

  // A refusal reaches the caller as the shell's text.
  const refusing = shellPage({ answer: () => { throw 'Not allowed to open url mailto:a@b.c'; } });
  assert.equal(await rejection(refusing.window.nativeApi.opener.openUrl('mailto:a@b.c')), 'Not allowed to open url mailto:a@b.c');
});

test('fs.writeFile sends the caller\'s own bytes beside the URI-encoded path', async () => {
  const page = shellPage();
  const api = page.window.nativeApi;
  const backing = new ArrayBuffer(64);
  new Uint8Array(backing).forEach((_, i, a) => (a[i] = i));
  const inputs = [
    { data: new Uint8Array(backing), offset: 0, length: 64 },
    { data: new Uint8Array(backing, 8, 16), offset: 8, length: 16 },
    { data: backing, offset: 0, length: 64 },
    { data: new DataView(backing, 4, 12), offset: 4, length: 12 },
    { data: new Float64Array(backing, 16, 2), offset: 16, length: 16 },
    { data: new Uint8Array(0), offset: 0, length: 0 },
  ];
  const paths = ['/home/ana/My Files/report #2 (100%).pdf', '/home/ana/Zürich/東京 📄.pdf', '/tmp/a&b=c?.pdf'];
  for (const [i, { data, offset, length }] of inputs.entries()) {
    const path = paths[i % paths.length];
    page.sent.length = 0;
    assert.equal(await api.fs.writeFile(path, data), undefined);
    const [m] = page.sent;
    assert.equal(m.cmd, 'plugin:fs|write_file');
    assert.equal(m.key, KEY);
    assert.deepEqual(plain(m.payload), { path: encodeURIComponent(path), options: null });
    assert.equal(decodeURIComponent(m.payload.path), path);
    assert.doesNotMatch(m.payload.path, /[ #%/?&=](?![0-9A-F]{2})/);
    assert.equal(Object.prototype.toString.call(m.data), '[object Uint8Array]');
    const expectedBuffer = data instanceof ArrayBuffer ? data : data.buffer;
    assert.equal(m.data.buffer, expectedBuffer, 'same memory, no copy');
    assert.deepEqual([m.data.byteOffset, m.data.byteLength], [offset, length]);
  }

  const refusing = shellPage({ answer: (m) => { throw `forbidden path: ${decodeURIComponent(m.payload.path)}`; } });
  assert.equal(await rejection(refusing.window.nativeApi.fs.writeFile('/etc/x', new Uint8Array(1))), 'forbidden path: /etc/x');
});

// The content-process module as the page sees it: a staged source is started when the shell
// sends the descriptor (here: when the message is posted), and the pieces it is handed are kept.
function withStaging(window, { failAt = -1 } = {}) {
  const staging = { sources: new Map(), pieces: [], given: [], ends: [], released: [] };
  let next = 1;
  window.__ferrodocStaging = {
    stage: () => 0,
    release: (token) => staging.released.push(token),
    stageSource(start) {
      const token = next++;
      staging.sources.set(token, start);
      return token;
    },
    writePiece(token, bytes) {
      staging.given.push(bytes);
      staging.pieces.push([token, Uint8Array.from(bytes)]);
      return staging.pieces.length - 1 === failAt ? 28 : 0;
    },
    finishPieces(token, code) {
      staging.ends.push([token, code]);
      staging.finish(code);
    },
  };
  return staging;
}

// A loaded page whose content-process module takes every piece and fails at `failAt`.
function stagingPage(failAt) {
  let staging;
  const page = makePage({
    answer: (m) => new Promise((resolve, reject) => {
      staging.finish = (c) => (c ? reject(`failed to write bytes: errno ${c}`) : resolve(null));
      staging.sources.get(m.payload.staged)();
    }),
  });
  page.window.Blob = Blob;
  staging = withStaging(page.window, { failAt });
  page.load();
  return { page, staging };
}

test('a Blob goes to the file in bounded pieces, in order, and never as one array', async (t) => {
  const MiB = 1048576;
  const whole = new Uint8Array(20 * MiB + 5);
  for (let i = 0; i < whole.length; i += 997) whole[i] = (i / 997) & 255;
  const cases = [
    // name, blob, fail at piece, expected answer
    ['three pieces', new Blob([whole]), -1, 0],
    ['an empty Blob: no piece', new Blob([]), -1, 0],
    ['a File', new File([whole.subarray(0, 3)], 'a.pdf'), -1, 0],
    ['the disk fills up at the second piece', new Blob([whole]), 1, 28],
  ];
  for (const [name, blob, failAt, code] of cases) {
    await t.test(name, async () => {
      const { page, staging } = stagingPage(failAt);
      const done = page.window.nativeApi.fs.writeFile('/home/ana/big.pdf', blob);
      if (code) assert.match(await rejection(done), /errno 28/);
      else assert.equal(await done, undefined);
      const [m] = page.sent;
      assert.equal(m.cmd, 'plugin:fs|write_file');
      assert.equal(m.data, undefined, 'no bytes in the message');
      assert.deepEqual(staging.ends, [[m.payload.staged, code]]);
      assert.deepEqual(staging.released, [m.payload.staged]);
      const pieces = staging.pieces.map(([token, bytes]) => (assert.equal(token, m.payload.staged), bytes));
      for (const piece of pieces) assert.ok(piece.length > 0 && piece.length <= 8 * MiB, `piece of ${piece.length}`);
      if (!code) {
        const written = Buffer.concat(pieces);
        assert.ok(written.equals(Buffer.from(await blob.arrayBuffer())), 'the Blob\'s bytes, in order');
      } else {
        assert.equal(pieces.length, failAt + 1, 'nothing is handed over after the failure');
      }
    });
  }
});

test('a list goes to the file part by part: bytes as the caller\'s own memory, a Blob in pieces', async (t) => {
  const MiB = 1048576;
  const pattern = (n, k) => Uint8Array.from({ length: n }, (_, i) => (i * 13 + k) & 255);
  const large = pattern(12 * MiB + 1, 1);
  const backing = pattern(40, 2).buffer;
  const cases = [
    // name, list, fail at piece, expected answer
    ['bytes, a Blob of three pieces, a view and a buffer', [large, new Blob([pattern(17 * MiB, 3)]), new Uint8Array(backing, 4, 9), backing], -1, 0],
    ['empty parts and an empty list', [new Uint8Array(0), new Blob([])], -1, 0],
    ['nothing', [], -1, 0],
    ['the disk fills up inside the Blob', [pattern(3, 4), new Blob([pattern(9 * MiB, 5)]), pattern(3, 6)], 2, 28],
  ];
  for (const [name, list, failAt, code] of cases) {
    await t.test(name, async () => {
      const { page, staging } = stagingPage(failAt);
      const want = Buffer.concat(await Promise.all(list.map(async (p) => Buffer.from(p instanceof Blob ? await p.arrayBuffer() : p))));
      const given = [...list];
      const done = page.window.nativeApi.fs.writeFile('/home/ana/all.zip', list);
      // The caller's list, changed after the call, is not what is written.
      list.length = 0;
      if (code) assert.match(await rejection(done), /errno 28/);
      else assert.equal(await done, undefined);
      const [m] = page.sent;
      assert.equal(m.data, undefined, 'no bytes in the message');
      assert.deepEqual(staging.ends, [[m.payload.staged, code]]);
      assert.deepEqual(staging.released, [m.payload.staged]);
      if (code) {
        assert.equal(staging.pieces.length, failAt + 1, 'nothing is handed over after the failure');
        return;
      }
      assert.ok(Buffer.concat(staging.pieces.map(([, b]) => b)).equals(want), 'every part, in order');
      for (const part of given.filter((p) => !(p instanceof Blob))) {
        const buffer = ArrayBuffer.isView(part) ? part.buffer : part;
        if (part.byteLength) assert.ok(staging.given.some((g) => g.buffer === buffer && g.byteLength === part.byteLength), 'bytes go as they are, never copied');
      }
      for (const piece of staging.given) assert.ok(piece.length <= 8 * MiB || piece.buffer === large.buffer, 'a Blob in bounded pieces');
    });
  }
  const page = makePage();
  page.window.Blob = Blob;
  withStaging(page.window);
  page.load();
  for (const bad of [[new Uint8Array(1), 'text'], [[new Uint8Array(1)]], [new Uint8Array(1), null]]) {
    assert.equal((await rejection(page.window.nativeApi.fs.writeFile('/a', bad))).name, 'TypeError');
  }
  assert.equal(page.sent.length, 0);
});

test('without the module a list goes as its bytes joined', async () => {
  const page = makePage();
  page.window.Blob = Blob;
  page.load();
  const enc = new TextEncoder();
  assert.equal(await page.window.nativeApi.fs.writeFile('/home/ana/a.zip', [enc.encode('%PDF'), new Blob([' body']), enc.encode('!')]), undefined);
  const { data } = page.sent[0];
  assert.equal(Object.prototype.toString.call(data), '[object Uint8Array]');
  assert.equal(new TextDecoder().decode(data), '%PDF body!');
});

test('without the module a Blob goes as its bytes in the request body', async () => {
  const page = makePage();
  page.window.Blob = Blob;
  page.load();
  const text = '%PDF-1.7 body';
  assert.equal(await page.window.nativeApi.fs.writeFile('/home/ana/a.pdf', new Blob([text])), undefined);
  const { data } = page.sent[0];
  assert.equal(Object.prototype.toString.call(data), '[object Uint8Array]');
  assert.equal(new TextDecoder().decode(data), text);
});

test('bad arguments are refused in the page with a clear error and send nothing', async () => {
  const page = shellPage();
  const api = page.window.nativeApi;
  const bytes = new Uint8Array(4);
  const transferred = new Uint8Array(8);
  structuredClone(transferred.buffer, { transfer: [transferred.buffer] });
  const gone = new ArrayBuffer(8);
  structuredClone(gone, { transfer: [gone] });
  const cases = [
    ['writeFile data undefined', () => api.fs.writeFile('/a', undefined), 'TypeError'],
    ['writeFile data null', () => api.fs.writeFile('/a', null), 'TypeError'],
    ['writeFile data string', () => api.fs.writeFile('/a', 'text'), 'TypeError'],
    ['writeFile data array', () => api.fs.writeFile('/a', [1, 2, 3]), 'TypeError'],
    ['writeFile data array-like', () => api.fs.writeFile('/a', { length: 2, 0: 1, 1: 2, buffer: new ArrayBuffer(2) }), 'TypeError'],
    ['writeFile data Blob', () => api.fs.writeFile('/a', new Blob(['x'])), 'TypeError'],
    ['writeFile data SharedArrayBuffer', () => api.fs.writeFile('/a', new SharedArrayBuffer(4)), 'TypeError'],
    ['writeFile transferred view', () => api.fs.writeFile('/a', transferred), 'TypeError'],
    ['writeFile transferred buffer', () => api.fs.writeFile('/a', gone), 'TypeError'],
    ['writeFile path missing', () => api.fs.writeFile(undefined, bytes), 'TypeError'],
    ['writeFile path number', () => api.fs.writeFile(42, bytes), 'TypeError'],
    ['writeFile path lone surrogate', () => api.fs.writeFile('/a\uD800.pdf', bytes), 'URIError'],
    ['writeFile with append', () => api.fs.writeFile('/a', bytes, { append: true }), 'TypeError'],
    ['save options string', () => api.dialog.save('a.pdf'), 'TypeError'],
    ['save defaultPath number', () => api.dialog.save({ defaultPath: 1, filters: [] }), 'TypeError'],
    ['save filters object', () => api.dialog.save({ defaultPath: 'a', filters: {} }), 'TypeError'],
    ['save filter without extensions', () => api.dialog.save({ defaultPath: 'a', filters: [{ name: 'PDF' }] }), 'TypeError'],
    ['save extension number', () => api.dialog.save({ defaultPath: 'a', filters: [{ name: 'PDF', extensions: [1] }] }), 'TypeError'],
    ['openUrl number', () => api.opener.openUrl(1), 'TypeError'],
  ];
  for (const [what, call, name] of cases) {
    const promise = call();
    assert.equal(typeof promise.then, 'function', `${what}: a rejection, not a throw`);
    const error = await rejection(promise);
    assert.equal(error.name, name, what);
    assert.ok(error.message.length > 10, what);
  }
  assert.equal(page.sent.length, 0);
  assert.match((await rejection(api.fs.writeFile('/a', transferred))).message, /transferred/);
});

test('updater.check gives an Update whose downloadAndInstall sends its resource and a channel', async () => {
  const metadata = { rid: 7, currentVersion: '1.0.0', version: '1.2.0', date: '2025-01-02T03:04:05Z', body: 'Fixes', rawJson: { version: '1.2.0' } };
  const page = shellPage({ answer: (m) => (m.cmd === 'plugin:updater|check' ? metadata : null) });
  const { Update } = page.window.nativeApi.updater;
  const update = await page.window.nativeApi.updater.check();
  assert.ok(update instanceof Update);
  assert.deepEqual(plain({ ...update }), { available: true, ...metadata });

  page.sent.length = 0;
  assert.equal(await update.downloadAndInstall(), undefined);
  await update.downloadAndInstall();
  const [first, second] = page.sent;
  assert.equal(first.cmd, 'plugin:updater|download_and_install');
  assert.equal(first.key, KEY);
  assert.deepEqual(Object.keys(first.payload).sort(), ['onEvent', 'rid']);
  assert.equal(first.payload.rid, 7);
  assert.ok(Number.isInteger(first.payload.onEvent) && Number.isInteger(second.payload.onEvent));
  assert.notEqual(first.payload.onEvent, second.payload.onEvent);

  const failing = shellPage({ answer: () => { throw 'the release manifest could not be read'; } });
  assert.equal(await rejection(failing.window.nativeApi.updater.check()), 'the release manifest could not be read');
  const failedInstall = await rejection(new failing.window.nativeApi.updater.Update(metadata).downloadAndInstall());
  assert.equal(failedInstall, 'the release manifest could not be read');
});

test('alert returns at once and shows nothing; confirm rejects while the shell refuses it', async () => {
  const unhandled = [];
  const onUnhandled = (reason) => unhandled.push(reason);
  process.on('unhandledRejection', onUnhandled);
  try {
    const page = shellPage();
    const { window, sent } = page;
    assert.equal(window.alert('Saved'), undefined);
    assert.equal(window.alert(42), undefined);
    assert.equal(window.alert(), undefined);
    assert.deepEqual(plain(sent), [
      { cmd: 'plugin:dialog|message', key: KEY, payload: { message: 'Saved' } },
      { cmd: 'plugin:dialog|message', key: KEY, payload: { message: '42' } },
      { cmd: 'plugin:dialog|message', key: KEY, payload: { message: '' } },
    ]);

    sent.length = 0;
    assert.equal(await rejection(window.confirm('Delete all pages?')), REFUSED);
    assert.deepEqual(plain(sent[0].payload), { message: 'Delete all pages?', buttons: 'OkCancel' });

    // Were it granted: true exactly for "Ok".
    for (const [answer, expected] of [['Ok', true], ['Cancel', false], [true, false], ['ok', false]]) {
      const granting = shellPage({ answer: () => answer });
      assert.equal(await granting.window.confirm('?'), expected, String(answer));
    }
    await new Promise((r) => setImmediate(r));
    assert.deepEqual(unhandled, []);
  } finally {
    process.off('unhandledRejection', onUnhandled);
  }
});

test('the os facts are one read-only global with exactly the seven facts', () => {
  const page = shellPage();
  const d = Object.getOwnPropertyDescriptor(page.window, '__FERRODOC_OS__');
  assert.equal(d.writable || d.configurable || d.enumerable, false);
  assert.ok(Object.isFrozen(d.value));
  const { extra, ...seven } = FACTS;
  assert.deepEqual(plain(d.value), seven);
});

// Elements as the browser gives them: an A element's href is resolved against the document's base.
function anchor(page, { href, target = '', nodeName = 'A' }) {
  return {
    nodeName,
    target,
    get href() {
      if (href === undefined) return '';
      try {
        return new URL(href, page.document.baseURI).href;
      } catch {
        return href;
      }
    },
  };
}

function click(page, path, init = {}) {
  const event = {
    type: 'click',
    button: 0,
    ctrlKey: false,
    shiftKey: false,
    metaKey: false,
    altKey: false,
    defaultPrevented: false,
    ...init,
    composedPath: () => [...path, { nodeName: 'BODY' }, page.document, page.window],
    preventDefault() {
      this.defaultPrevented = true;
    },
  };
  for (const { type, listener } of page.listeners) if (type === 'click') listener.call(page.window, event);
  return event;
}

test('the opener listener sends only new-window links with an allowed scheme', async () => {
  const cases = [
    // [what, path of elements (innermost first), event fields, expected URL sent or null]
    ['plain click on mailto', [{ href: 'mailto:help@example.org' }], {}, null],
    ['Ctrl-click on mailto', [{ href: 'mailto:help@example.org' }], { ctrlKey: true }, 'mailto:help@example.org'],
    ['Shift-click on tel', [{ href: 'tel:+4930123' }], { shiftKey: true }, 'tel:+4930123'],
    ['target _blank https', [{ href: 'https://example.org/docs?a=1#b', target: '_blank' }], {}, 'https://example.org/docs?a=1#b'],
    ['target _blank http', [{ href: 'http://example.org', target: '_blank' }], {}, 'http://example.org/'],
    ['plain click on https', [{ href: 'https://example.org/' }], {}, null],
    ['target _self https', [{ href: 'https://example.org/', target: '_self' }], {}, null],
    ['already prevented', [{ href: 'https://example.org/', target: '_blank' }], { defaultPrevented: true }, null],
    ['middle button', [{ href: 'https://example.org/', target: '_blank' }], { button: 1 }, null],
    ['secondary button', [{ href: 'https://example.org/', target: '_blank' }], { button: 2 }, null],
    ['Alt held', [{ href: 'https://example.org/', target: '_blank' }], { altKey: true }, null],
    ['Meta held', [{ href: 'https://example.org/', target: '_blank' }], { metaKey: true }, null],
    ['own scheme', [{ href: 'ferrodoc://app/help.html', target: '_blank' }], {}, null],
    ['relative href on the own page', [{ href: 'help.html', target: '_blank' }], {}, null],
    ['javascript:', [{ href: 'javascript:alert(1)', target: '_blank' }], { ctrlKey: true }, null],
    ['file:', [{ href: 'file:///etc/passwd', target: '_blank' }], {}, null],
    ['unparsable href', [{ href: 'http://[bad', target: '_blank' }], {}, null],
    ['A without href', [{ target: '_blank' }], {}, null],
    ['no A element', [{ nodeName: 'SPAN' }, { nodeName: 'DIV' }], { ctrlKey: true }, null],
    ['span inside a link', [{ nodeName: 'SPAN' }, { href: 'https://example.org/in', target: '_blank' }], {}, 'https://example.org/in'],
    ['first A wins', [{ href: 'https://example.org/inner', target: '_blank' }, { href: 'https://example.org/outer', target: '_blank' }], {}, 'https://example.org/inner'],
    ['first A has no href', [{ target: '_blank' }, { href: 'https://example.org/outer', target: '_blank' }], {}, null],
    ['lower-case a (SVG)', [{ nodeName: 'a', href: 'https://example.org/svg', target: '_blank' }], {}, 'https://example.org/svg'],
  ];
  const page = shellPage();
  assert.equal(page.listeners.length, 1);
  const [{ type, options }] = page.listeners;
  assert.equal(type, 'click');
  assert.ok(!options || (typeof options === 'object' && !options.capture), 'bubbling phase');

  for (const [what, path, init, expected] of cases) {
    page.sent.length = 0;
    const elements = path.map((e) => ('href' in e || 'target' in e || e.nodeName === 'a' ? anchor(page, e) : e));
    const event = click(page, elements, init);
    const before = init.defaultPrevented === true;
    if (expected === null) {
      assert.equal(page.sent.length, 0, what);
      assert.equal(event.defaultPrevented, before, what);
    } else {
      assert.equal(event.defaultPrevented, true, what);
      assert.deepEqual(plain(page.sent), [{ cmd: 'plugin:opener|open_url', key: KEY, payload: { url: expected } }], what);
    }
  }

  // A relative link resolves against the document's address.
  const remote = shellPage({ baseURI: 'https://help.example.org/guide/index.html' });
  click(remote, [anchor(remote, { href: '../faq.html#top', target: '_blank' })]);
  assert.equal(remote.sent[0].payload.url, 'https://help.example.org/faq.html#top');

  // The shell refusing the address leaves nothing unhandled and the click prevented.
  const unhandled = [];
  const onUnhandled = (reason) => unhandled.push(reason);
  process.on('unhandledRejection', onUnhandled);
  try {
    const refusing = shellPage({ answer: () => { throw 'Not allowed to open url mailto:a@b.c'; } });
    const event = click(refusing, [anchor(refusing, { href: 'mailto:a@b.c' })], { ctrlKey: true });
    assert.equal(event.defaultPrevented, true);
    await new Promise((r) => setImmediate(r));
    assert.deepEqual(unhandled, []);
  } finally {
    process.off('unhandledRejection', onUnhandled);
  }
});

// The drop hand-over as the shell starts it, in a fake page: each address read once, a drop
// dispatched at the point with the files that could be read and the count of those that could not.
function dropPage(responses) {
  const context = vm.createContext({});
  const window = vm.runInContext('globalThis', context);
  const events = [];
  const warnings = [];
  window.window = window;
  window.console = { warn: (text) => warnings.push(text) };
  window.fetch = async (url) => {
    const r = responses[url];
    if (r === 'network') throw new TypeError('Load failed');
    return { ok: r !== undefined, blob: async () => new Blob([r ?? 'no such dropped file']) };
  };
  window.File = File;
  window.DataTransfer = class DataTransfer {
    files = [];
    strings = {};
    items = {
      add: (data, type) => {
        if (typeof data === 'string') this.strings[type] = data;
        else this.files.push(data);
      },
    };
    getData(type) {
      return this.strings[type] ?? '';
    }
  };
  window.DragEvent = class DragEvent {
    constructor(type, init) {
      Object.assign(this, init, { type });
    }
  };
  const zone = { dispatchEvent: (event) => events.push(event) };
  window.document = { elementFromPoint: (x, y) => (x === 40 && y === 50 ? zone : null), body: {} };
  vm.runInContext(source('init-drop'), context, { filename: 'init-drop.js' });
  return { window, events, warnings };
}

test('a drop delivers the files that could be read and counts the rest', async () => {
  const cases = [
    // [what, files the shell offers, its own count, answers by address, names delivered, count carried]
    ['all readable', ['a.pdf', 'b.PNG'], 0, { a: '%PDF a', b: 'png' }, ['a.pdf', 'b.PNG'], ''],
    ['a folder left out by the shell', ['a.pdf'], 1, { a: '%PDF a' }, ['a.pdf'], '1'],
    ['gone before it was read', ['a.pdf', 'b.pdf'], 0, { a: '%PDF a' }, ['a.pdf'], '1'],
    ['a read that fails', ['a.pdf', 'b.pdf'], 2, { a: '%PDF a', b: 'network' }, ['a.pdf'], '3'],
    ['nothing readable', [], 3, {}, [], '3'],
  ];
  for (const [what, names, unreadable, answers, delivered, count] of cases) {
    const responses = Object.fromEntries(Object.entries(answers).map(([k, v]) => [`ferrodoc://app/__drop/${k}`, v]));
    const page = dropPage(responses);
    const files = names.map((name) => ({ url: `ferrodoc://app/__drop/${name[0]}`, name }));
    page.window.__ferrodocDrop(40, 50, files, unreadable);
    for (let i = 0; i < 20 && page.events.length < 3; i++) await new Promise((r) => setImmediate(r));
    assert.deepEqual(page.events.map((e) => e.type), ['dragenter', 'dragover', 'drop'], what);
    const { dataTransfer, clientX, clientY } = page.events[2];
    assert.deepEqual([clientX, clientY], [40, 50], what);
    assert.deepEqual(dataTransfer.files.map((f) => f.name), delivered, what);
    assert.equal(dataTransfer.getData('application/x-ferrodoc-unreadable'), count, what);
    assert.deepEqual(page.warnings, [], what);
  }
  const page = dropPage({ 'ferrodoc://app/__drop/a': '%PDF-1.7 bytes' });
  page.window.__ferrodocDrop(40, 50, [{ url: 'ferrodoc://app/__drop/a', name: 'Scan.PDF' }], 0);
  for (let i = 0; i < 20 && page.events.length < 3; i++) await new Promise((r) => setImmediate(r));
  const [file] = page.events[2].dataTransfer.files;
  assert.deepEqual([file.name, file.type, await file.text()], ['Scan.PDF', 'application/pdf', '%PDF-1.7 bytes']);
});

test('outside the shell there is no nativeApi, and alert, confirm and links stay the browser\'s', () => {
  const page = makePage({ handler: false });
  page.load();
  assert.equal('nativeApi' in page.window, false);
  assert.equal(page.window.alert.name, 'nativeAlert');
  assert.equal(page.window.confirm.name, 'nativeConfirm');
  assert.equal(page.listeners.length, 0);
});

test('each placeholder sits once in its own script; unfilled, no nativeApi appears', () => {
  const all = readdirSync(JS).filter((f) => f.endsWith('.js'));
  const count = (text, token) => text.split(token).length - 1;
  for (const file of all) {
    const text = readFileSync(path.join(JS, file), 'utf8');
    assert.equal(count(text, '__FERRODOC_INVOKE_KEY__'), file === 'core.js' ? 1 : 0, file);
    assert.equal(count(text, '__FERRODOC_OS_FACTS__'), file === 'init-os.js' ? 1 : 0, file);
    assert.equal(count(text, ')FERRODOC_JS"'), 0, file);
  }
  const page = makePage();
  assert.throws(() => page.run(source('core')), (e) => e.name === 'ReferenceError');
  assert.equal('nativeApi' in page.window, false);
});
