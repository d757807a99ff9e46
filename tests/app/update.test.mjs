// Updates in the real application: the test build's endpoint is a loopback HTTPS server started
// here, trusted through the build's own test certificate and signing key.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync, readFileSync, existsSync, chmodSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { APP, ROOT, startDisplay, WebDriver } from './harness.mjs';

const KEYS = join(ROOT, 'build/test/update-test');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
let display, server, site, marker;

function sign(file) {
  execFileSync('minisign', ['-S', '-s', join(KEYS, 'minisign.key'), '-m', file, '-x', file + '.minisig'], { stdio: 'ignore' });
  return readFileSync(file + '.minisig').toString('base64');
}

function publish(manifest) {
  writeFileSync(join(site, 'ferrodoc/updater.json'), JSON.stringify(manifest));
}

before(async () => {
  site = mkdtempSync(join(tmpdir(), 'ferrodoc-updates-'));
  mkdirSync(join(site, 'ferrodoc'));
  mkdirSync(join(site, 'dl'));
  marker = join(site, 'installer-ran');
  const installer = join(site, 'dl/ferrodoc-1.0.1-installer');
  writeFileSync(installer, `#!/bin/sh\necho "$@" > '${marker}'\n`);
  chmodSync(installer, 0o755);
  writeFileSync(join(site, 'dl/altered-installer'), readFileSync(installer));
  server = spawn('openssl', ['s_server', '-quiet', '-WWW', '-accept', '127.0.0.1:48443',
    '-cert', join(KEYS, 'cert.pem'), '-key', join(KEYS, 'key.pem')], { cwd: site, stdio: 'ignore' });
  await sleep(500);
  display = await startDisplay();
});
after(async () => {
  server.kill();
  await display.stop();
});

const settle = (wd, expr) =>
  wd.cmd('POST', wd.s('/execute/async'), {
    script: `const done = arguments[arguments.length - 1];
      Promise.resolve().then(() => ${expr}).then((v) => done('resolved ' + JSON.stringify(v)), (e) => done('rejected ' + (e && e.message || e)));`,
    args: [],
  });

const entry = (url, signature) => ({ platforms: { 'linux-x86_64': { url, signature } } });

test('check: the same version gives null, a newer one an Update; a bad signature installs nothing', async () => {
  const installer = join(site, 'dl/ferrodoc-1.0.1-installer');
  const good = sign(installer);
  const wd = await WebDriver.start(display);
  try {
    await wd.waitFor("return document.readyState === 'complete'");
    publish({ version: '1.0.0', ...entry('https://127.0.0.1:48443/dl/ferrodoc-1.0.1-installer', good) });
    assert.equal(await settle(wd, 'nativeApi.updater.check()'), 'resolved null');

    // Signed for other bytes: the download does not verify and nothing starts.
    writeFileSync(join(site, 'dl/altered-installer'), readFileSync(installer, 'utf8') + '# altered\n');
    publish({ version: '1.0.1', notes: 'Fixes', ...entry('https://127.0.0.1:48443/dl/altered-installer', good) });
    assert.equal(await settle(wd, 'nativeApi.updater.check().then((u) => u.version)'), 'resolved "1.0.1"');
    assert.match(await settle(wd, 'nativeApi.updater.check().then((u) => u.downloadAndInstall())'), /^rejected .*signature/i);
    assert.equal(existsSync(marker), false);
    assert.equal(await wd.execute('return document.readyState'), 'complete'); // still running
  } finally {
    await wd.quit();
  }
});

test('a verified update starts its installer passively and ends the application', async () => {
  const installer = join(site, 'dl/ferrodoc-1.0.1-installer');
  publish({ version: '1.0.1', pub_date: '2026-12-01T10:00:00Z', ...entry('https://127.0.0.1:48443/dl/ferrodoc-1.0.1-installer', sign(installer)) });
  // WebDriver keeps the exit code to itself: a wrapper writes it down.
  const exitFile = join(site, 'exit-code');
  const wrapper = join(site, 'ferrodoc-wrapper');
  writeFileSync(wrapper, `#!/bin/sh\n'${APP}' "$@"\necho $? > '${exitFile}'\n`);
  chmodSync(wrapper, 0o755);
  const wd = await WebDriver.start(display, [], { binary: wrapper });
  try {
    await wd.waitFor("return document.readyState === 'complete'");
    // The call never settles: the application ends once the installer has started.
    wd.execute('nativeApi.updater.check().then((u) => u.downloadAndInstall()); return true').catch(() => {});
    for (let i = 0; i < 100 && !existsSync(marker); i++) await sleep(100);
    assert.equal(readFileSync(marker, 'utf8').trim(), '--passive');
    let gone = false;
    for (let i = 0; i < 50 && !gone; i++) {
      await sleep(100);
      gone = await wd.execute('return 1').then(() => false, () => true);
    }
    assert.ok(gone, 'the application has ended');
    for (let i = 0; i < 50 && !existsSync(exitFile); i++) await sleep(100);
    assert.equal(readFileSync(exitFile, 'utf8').trim(), '0');
  } finally {
    await wd.quit();
  }
});
