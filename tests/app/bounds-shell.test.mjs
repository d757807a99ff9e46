// The shell under awkward files and hostile servers in the real application: a named pipe put
// where the user chose to save, a file far too large for the page dropped on the window, and an
// update server that never stops sending.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { createHash, randomBytes } from 'node:crypto';
import { chmodSync, closeSync, existsSync, mkdirSync, mkdtempSync, openSync, readdirSync, readFileSync, readSync, rmSync, truncateSync, writeFileSync } from 'node:fs';
import { constants } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { APP, ROOT, answerSaveDialog, dragOntoDropZone, startDisplay, waitForWindow, WebDriver } from './harness.mjs';

const TITLE = 'Ferrodoc · A Halvenor product';
const GiB = 1024 ** 3;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
let display, wd, dir, pid;

before(async () => {
  display = await startDisplay();
  dir = mkdtempSync(join(tmpdir(), 'ferrodoc-bounds-'));
  // The updater's private download folders go here, where the test can look for leftovers.
  display.env.TMPDIR = join(dir, 'tmp');
  mkdirSync(display.env.TMPDIR);
  // WebDriver keeps the application's pid to itself: a wrapper writes it down.
  const pidFile = join(dir, 'pid');
  const wrapper = join(dir, 'app.sh');
  writeFileSync(wrapper, `#!/bin/sh\n'${APP}' "$@" &\necho $! > '${pidFile}'\nwait $!\n`);
  chmodSync(wrapper, 0o755);
  wd = await WebDriver.start(display, [], { binary: wrapper });
  await wd.waitFor("return document.readyState === 'complete' && !!window.nativeApi && !!document.querySelector('#tool .drop')");
  pid = Number(readFileSync(pidFile, 'utf8'));
});
after(async () => {
  await wd.quit();
  await display.stop();
  rmSync(dir, { recursive: true, force: true });
});

const settle = (expr) =>
  wd.cmd('POST', wd.s('/execute/async'), {
    script: `const done = arguments[arguments.length - 1];
      Promise.resolve().then(() => ${expr}).then((v) => done('resolved ' + JSON.stringify(v)), (e) => done('rejected ' + (e && e.message || e)));`,
    args: [],
  });

// The shell's own memory, in MiB: now and at its peak so far.
function shellMemory() {
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  const mb = (name) => Math.round(Number(new RegExp(`^${name}:\\s+(\\d+)`, 'm').exec(status)[1]) / 1024);
  return { rss: mb('VmRSS'), peak: mb('VmHWM') };
}

// The application answers a native call, and its page is the one it loaded.
async function stillAnswers() {
  assert.equal(await settle("nativeApi.opener.openUrl('mailto:someone@example.com')"),
    'rejected Not allowed to open url mailto:someone@example.com');
  assert.equal(await wd.execute('return document.readyState'), 'complete');
}

async function chooseInDialog(path) {
  await wd.execute(`window.__path = null; nativeApi.dialog.save({ defaultPath: ${JSON.stringify(path.split('/').pop())}, filters: [] })
    .then((p) => { window.__path = p; }); return true`);
  await answerSaveDialog(display, path);
  assert.equal(await wd.waitFor('return window.__path'), path);
}

test('a named pipe put at the picked path is refused at once, and the calls keep being answered', async (t) => {
  const path = join(dir, 'result.pdf');
  await chooseInDialog(path);
  execFileSync('mkfifo', [path]);
  const refusal = `rejected failed to open file at path: ${path}: it is a named pipe, not a regular file; nothing was written`;
  const t0 = Date.now();
  assert.equal(await settle(`nativeApi.fs.writeFile(${JSON.stringify(path)}, new Uint8Array([37, 80, 68, 70]))`), refusal);
  t.diagnostic(`refused after ${Date.now() - t0} ms`);

  // More writes at once than there are call threads, one of them large: all refused.
  const answers = await settle(`Promise.allSettled(Array.from({ length: 48 }, (_, i) =>
      nativeApi.fs.writeFile(${JSON.stringify(path)}, new Uint8Array(i === 0 ? 8 << 20 : 16))))
    .then((all) => all.map((a) => a.status + ' ' + (a.reason && a.reason.message)))`);
  const list = JSON.parse(answers.replace(/^resolved /, ''));
  assert.deepEqual(new Set(list), new Set([refusal.replace(/^rejected /, 'rejected ')]));

  // A reader waiting on the pipe gets none of the page's bytes.
  const reader = openSync(path, constants.O_RDONLY | constants.O_NONBLOCK);
  try {
    assert.equal(await settle(`nativeApi.fs.writeFile(${JSON.stringify(path)}, new Uint8Array([1, 2, 3]))`), refusal);
    let got = 0;
    try {
      got = readSync(reader, Buffer.alloc(16));
    } catch (e) {
      assert.equal(e.code, 'EAGAIN');
    }
    assert.equal(got, 0);
  } finally {
    closeSync(reader);
  }
  await stillAnswers();

  // The same path made a plain file again is written as usual.
  rmSync(path);
  assert.equal(await settle(`nativeApi.fs.writeFile(${JSON.stringify(path)}, new Uint8Array([37, 80, 68, 70]))`), 'resolved undefined');
  assert.equal(readFileSync(path, 'utf8'), '%PDF');
});

test('a 64 GiB file dropped beside two PDFs is skipped with a message; the PDFs arrive whole', async (t) => {
  const drop = join(dir, 'drop');
  mkdirSync(drop);
  const huge = join(drop, 'disk image.pdf');
  writeFileSync(huge, '%PDF-1.4\n');
  truncateSync(huge, 64 * GiB);  // sparse: no disk is used
  const small = join(drop, 'quarterly report.pdf');
  writeFileSync(small, readFileSync(join(ROOT, 'tests/fixtures/layouts/two-column.pdf')));
  // Larger than any one piece the shell reads, so the pieces must add up exactly.
  const large = join(drop, 'scan bundle.pdf');
  const bytes = Buffer.concat([Buffer.from('%PDF-1.4\n'), randomBytes(24 * 1024 * 1024 + 13)]);
  writeFileSync(large, bytes);
  const sha = (b) => createHash('sha256').update(b).digest('hex');

  await wd.execute(`window.__dropped = null;
    document.querySelector('#tool .drop').addEventListener('drop', async (e) => {
      const hex = (buf) => [...new Uint8Array(buf)].map((b) => b.toString(16).padStart(2, '0')).join('');
      window.__dropped = await Promise.all([...e.dataTransfer.files].map(async (f) =>
        [f.name, f.size, hex(await crypto.subtle.digest('SHA-256', await f.arrayBuffer()))]));
    }, { once: true });
    return true`);
  const before = shellMemory();
  await dragOntoDropZone(display, wd, [small, huge, large]);
  const dropped = await wd.waitFor('return window.__dropped', 30000);
  assert.deepEqual(dropped.sort(), [
    ['quarterly report.pdf', readFileSync(small).length, sha(readFileSync(small))],
    ['scan bundle.pdf', bytes.length, sha(bytes)],
  ].sort());
  await wd.waitFor("return document.querySelectorAll('#tool .files li').length === 2", 10000);
  assert.equal(await wd.execute("return document.querySelector('#tool .run-status').textContent"),
    '1 file was skipped (too large to open here).');
  mkdirSync(join(ROOT, 'build/test-artifacts'), { recursive: true });
  display.x('import', '-window', 'root', join(ROOT, 'build/test-artifacts', 'huge-drop.png'));
  const memory = shellMemory();
  t.diagnostic(`shell memory: ${before.rss} MiB before the drop, ${memory.rss} MiB after, peak ${memory.peak} MiB`);
  await stillAnswers();
  assert.equal(existsSync(`/proc/${pid}`), true);
});

// More answers at once than the shell starts together, and more bytes than it lets be under
// way to the page: each waits its turn and comes whole, also beside requests the page calls off.
test('a flood of requests for the page\'s files is answered whole, every one, beside requests called off', async (t) => {
  const before = shellMemory();
  await wd.execute(`window.__flood = null;
    (async () => {
      const hex = (buf) => [...new Uint8Array(buf)].map((b) => b.toString(16).padStart(2, '0')).join('');
      const read = async (r) => { const b = await r.arrayBuffer(); return [r.status, b.byteLength, hex(await crypto.subtle.digest('SHA-256', b))]; };
      const files = ['/assets/vendor/pdfjs/pdf.worker.min.js', '/assets/vendor/pdf-lib.min.js', '/index.html', '/no/such/file.js'];
      const alone = await Promise.all(files.map((f) => fetch(f, { cache: 'no-store' }).then(read)));
      const answers = await Promise.all(Array.from({ length: 64 }, (_, i) => {
        const file = files[i % files.length];
        if (i % 8 !== 7) return fetch(file, { cache: 'no-store' }).then(read).then((a) => [file, a]);
        const stop = new AbortController();
        setTimeout(() => stop.abort(), i % 16 === 7 ? 0 : 40);
        return fetch(file, { cache: 'no-store', signal: stop.signal }).then(read).then((a) => [file, a], (e) => [file, e.name]);
      }));
      const wrong = answers.filter(([file, a]) => a !== 'AbortError' && JSON.stringify(a) !== JSON.stringify(alone[files.indexOf(file)]));
      window.__flood = { alone, wrong, called: answers.filter(([, a]) => a === 'AbortError').length };
    })().catch((e) => { window.__flood = { error: String(e) }; });
    return true`);
  const flood = await wd.waitFor('return window.__flood', 180000);
  assert.equal(flood.error, undefined);
  assert.deepEqual(flood.alone.map(([status]) => status), [200, 200, 200, 200]);
  assert.ok(flood.alone[0][1] > 1024 * 1024, 'the worker is the large file');
  assert.deepEqual(flood.wrong, []);
  const memory = shellMemory();
  t.diagnostic(`${flood.called} of 8 requests called off in time; shell memory: ${before.rss} MiB before, ${memory.rss} MiB after, peak ${memory.peak} MiB`);
  await stillAnswers();
});

// The test build's update endpoint (https://127.0.0.1:48443): openssl's own file server, which
// sends a file to its end without saying how long it is. Other test files use the port too.
async function startUpdateServer(site) {
  const keys = join(ROOT, 'build/test/update-test');
  for (let i = 0; ; i++) {
    const server = spawn('openssl', ['s_server', '-quiet', '-WWW', '-accept', '127.0.0.1:48443',
      '-cert', join(keys, 'cert.pem'), '-key', join(keys, 'key.pem')], { cwd: site, stdio: 'ignore' });
    const exited = new Promise((r) => server.once('exit', () => r(true)));
    if (!(await Promise.race([exited, sleep(700).then(() => false)]))) return server;
    if (i > 60) throw new Error('port 48443 stayed busy');
    await sleep(500);
  }
}

test('an update download larger than the build allows stops there and fails; nothing is left or run', { timeout: 180000 }, async (t) => {
  const site = join(dir, 'site');
  mkdirSync(join(site, 'ferrodoc'), { recursive: true });
  mkdirSync(join(site, 'dl'));
  const marker = join(site, 'installer-ran');
  // A real installer at its start, then far more than the build's cap (256 MiB); sparse.
  const installer = join(site, 'dl/ferrodoc-1.0.1-installer');
  writeFileSync(installer, `#!/bin/sh\necho ran > '${marker}'\nexit 0\n`);
  truncateSync(installer, 272 * 1024 * 1024);
  execFileSync('minisign', ['-S', '-s', join(ROOT, 'build/test/update-test/minisign.key'), '-m', installer, '-x', installer + '.minisig'], { stdio: 'ignore' });
  const signature = readFileSync(installer + '.minisig').toString('base64');
  writeFileSync(join(site, 'ferrodoc/updater.json'), JSON.stringify({
    version: '1.0.1', platforms: { 'linux-x86_64': { url: 'https://127.0.0.1:48443/dl/ferrodoc-1.0.1-installer', signature } },
  }));
  // The page's own automatic check (once, some seconds after start) would find this update too
  // and install it first: let it run against no server. It notes its time before it asks, and
  // with nothing listening it is answered at once.
  await wd.waitFor("return localStorage.getItem('ferrodoc.updatecheck') !== null", 120000);
  await sleep(2000);
  const server = await startUpdateServer(site);
  try {
    const answer = await settle('nativeApi.updater.check().then((u) => u.downloadAndInstall())');
    assert.match(answer, /^rejected the answer from https:\/\/127\.0\.0\.1:48443\/dl\/ferrodoc-1\.0\.1-installer is larger than 268435456 bytes$/);
    t.diagnostic(answer);
    assert.equal(existsSync(marker), false);
    assert.deepEqual(readdirSync(display.env.TMPDIR), [], 'the private download folder is gone');
    await stillAnswers();
  } finally {
    server.kill();
  }
});
