// The application never outlives its window: however the window or its web view goes (the user,
// automation, a driver that vanishes, a content process that dies), the shell ends and takes the
// web view's processes with it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { descendants, launch, running, startDisplay, startRecordedApp, waitForWindow } from './harness.mjs';

const TITLE = 'Ferrodoc · A Halvenor product';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const comm = (pid) => {
  try {
    return readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  } catch {
    return '';
  }
};

let display, dir;
before(async () => {
  display = await startDisplay();
  dir = mkdtempSync(join(tmpdir(), 'ferrodoc-process-end-'));
});
after(async () => {
  await display.stop();
  rmSync(dir, { recursive: true, force: true });
});

const ways = [
  {
    what: 'the user closes the window',
    code: 0,
    async end(app) {
      display.x('wmctrl', '-i', '-c', await waitForWindow(display, TITLE));
    },
  },
  {
    what: 'WebDriver closes the window',
    code: 0,
    async end(app) {
      await app.wd.cmd('DELETE', app.wd.s('/window')).catch(() => {});
    },
  },
  {
    what: 'the WebDriver session ends',
    code: 0,
    async end(app) {
      await app.wd.cmd('DELETE', `/session/${app.wd.session}`).catch(() => {});
    },
  },
  {
    what: 'the driver goes away without ending its session',
    code: 0,
    async end(app) {
      app.wd.proc.kill('SIGKILL');
    },
  },
  {
    // Started as from the desktop: under automation the driver's session ends with the
    // content process and closes the window first.
    what: 'the page\'s content process dies',
    plain: true,
    code: 101,
    stderr: /error while running Ferrodoc: the web view's content process ended: it crashed/,
    async end(app, family) {
      const web = family.filter((p) => comm(p).startsWith('WebKitWebProces'));
      assert.ok(web.length > 0, 'the content process is there to end');
      for (const p of web) process.kill(p, 'SIGKILL');
    },
  },
];

// Started as from the desktop, with the same wait for its page as under WebDriver.
async function startPlain() {
  const run = launch(display);
  await waitForWindow(display, TITLE);
  for (let i = 0; i < 100 && !descendants(run.child.pid).some((p) => comm(p).startsWith('WebKitWebProces')); i++) await sleep(100);
  await sleep(2000);
  return {
    pid: run.child.pid,
    async ended(waitMs = 20000) {
      return Promise.race([run.exited, sleep(waitMs).then(() => null)]);
    },
  };
}

for (const [i, way] of ways.entries()) {
  test(`${way.what}: the shell and the web view's processes end`, { timeout: 90000 }, async () => {
    const app = way.plain ? await startPlain() : await startRecordedApp(display, dir, `app${i}`);
    const family = descendants(app.pid);
    assert.ok(family.some((p) => comm(p).startsWith('WebKitNetworkP')), 'the network process is running');
    try {
      await way.end(app, family);
      const end = await app.ended();
      assert.ok(end, 'the shell has ended');
      assert.equal(end.code, way.code, end.stderr);
      if (way.stderr) assert.match(end.stderr, way.stderr);
      for (let j = 0; j < 100 && family.some(running); j++) await sleep(100);
      assert.deepEqual(family.filter(running).map((p) => `${p} ${comm(p)}`), []);
    } finally {
      if (running(app.pid)) process.kill(app.pid, 'SIGKILL');
      app.wd?.proc.kill();
    }
  });
}
