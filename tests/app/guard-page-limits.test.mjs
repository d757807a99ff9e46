// What a page script cannot hold or take beyond its share, in a plain window of the test build:
// the window closes whatever dialogs it keeps open, a dropped file is read only as it was
// dropped, a burst of relaunch calls starts one application, and its storage is bounded.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readdirSync, readlinkSync, realpathSync, rmSync, statSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { APP, ROOT, descendants, dragOnto, running, startDisplay, waitForWindow, closeMainWindow, launchWithScript as launchWithScript_, makeDocuments } from './harness.mjs';

const TITLE = 'Ferrodoc · A Halvenor product';
const SHOTS = join(ROOT, 'build/test-artifacts');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const launchWithScript = (script) => launchWithScript_(display, script, { cwd: home });
const closeWindow = (run) => closeMainWindow(display, run);
let display, home, documents;

before(async () => {
  mkdirSync(SHOTS, { recursive: true });
  display = await startDisplay();
  home = display.env.HOME;
  documents = makeDocuments(display);
});
after(async () => {
  await display.stop();
});

async function waitForOutput(run, text, timeoutMs = 20000) {
  for (const end = Date.now() + timeoutMs; Date.now() < end; await sleep(100)) if (run.stderr.includes(text)) return;
  throw new Error(`no "${text}" in the output: ${run.stderr}`);
}

const dialogPages = [
  {
    what: 'a save dialog of the page\'s',
    script: `nativeApi.dialog.save({ defaultPath: 'kept.pdf', filters: [] }).then((p) => console.log('answered ' + p), (e) => console.log('answered ' + e));`,
  },
  {
    what: 'a download\'s save dialog',
    script: `const a = document.createElement('a'); a.href = URL.createObjectURL(new Blob(['bytes'])); a.download = 'kept.pdf';
      document.body.append(a); a.click(); a.remove();`,
  },
  {
    // Each answer opens the next dialog at once.
    what: 'a page that opens a new dialog whenever one is answered',
    reopens: true,
    script: `const ask = () => nativeApi.dialog.save({ defaultPath: 'kept.pdf', filters: [] }).then(async (p) => {
        console.log('answered ' + p);
        if (p) await nativeApi.fs.writeFile(p, new TextEncoder().encode('late'));
        ask();
      }, (e) => console.log('answered ' + e));
      ask();`,
  },
];

for (const page of dialogPages) {
  test(`closing the window with ${page.what} open ends the process with 0 and writes nothing`, { timeout: 90000 }, async () => {
    const run = launchWithScript(`setTimeout(() => { ${page.script} }, 1500);`);
    let ended;
    try {
      let dialog = await waitForWindow(display, 'Save');
      await sleep(700);
      if (page.reopens) {
        // Cancelled: the next one is there at once.
        display.x('xdotool', 'windowactivate', '--sync', dialog);
        display.x('xdotool', 'key', 'Escape');
        await waitForOutput(run, 'answered null');
        dialog = await waitForWindow(display, 'Save');
        await sleep(700);
      }
      // The user has typed a place but not confirmed it when the window is closed.
      display.x('xdotool', 'windowactivate', '--sync', dialog);
      display.x('xdotool', 'key', 'ctrl+a');
      display.x('xdotool', 'type', '--delay', '5', join(documents, 'late.pdf'));
      display.x('import', '-window', 'root', join(SHOTS, 'close-with-dialog.png'));
    } finally {
      ended = await closeWindow(run);
    }
    assert.ok(ended.end, 'the process has ended');
    assert.equal(ended.end.code, 0, run.stderr);
    assert.deepEqual(ended.left, [], 'no helper process is left');
    assert.deepEqual(readdirSync(documents), [], 'nothing was written');
  });
}

test('a dropped file replaced by a link before the page reads it is refused', { timeout: 90000 }, async () => {
  const folder = mkdtempSync(join(tmpdir(), 'ferrodoc-drop-'));
  const dropped = join(folder, 'dropped.pdf');
  const secret = join(folder, 'secret.txt');
  writeFileSync(dropped, '%PDF-1.7 dropped');
  writeFileSync(secret, 'not dropped');
  // The page holds each read of a dropped file back for a while, as any script can, and says
  // what the drop brought.
  const run = launchWithScript(`
    const fetchOf = window.fetch;
    window.fetch = async (url, init) => {
      if (String(url).includes('/__drop/')) {
        console.log('drop read held');
        await new Promise((r) => setTimeout(r, 4000));
      }
      return fetchOf(url, init);
    };
    document.addEventListener('drop', async (e) => {
      const texts = await Promise.all([...e.dataTransfer.files].map((f) => f.text()));
      const skipped = e.dataTransfer.getData('application/x-ferrodoc-unreadable') || '0';
      console.log('dropped [' + texts.join('|') + '] skipped ' + skipped);
    }, true);`);
  let ended;
  try {
    const win = await waitForWindow(display, TITLE);
    await sleep(2500);
    const info = display.x('xwininfo', '-id', win);
    const x = Number(/Absolute upper-left X:\s+(-?\d+)/.exec(info)[1]) + 400;
    const y = Number(/Absolute upper-left Y:\s+(-?\d+)/.exec(info)[1]) + 300;
    await dragOnto(display, [x, y], [dropped]);
    await waitForOutput(run, 'drop read held');
    rmSync(dropped);
    symlinkSync(secret, dropped);
    await waitForOutput(run, 'dropped [');
    assert.match(run.stderr, /dropped \[\] skipped 1/);
    assert.doesNotMatch(run.stderr, /not dropped/);
  } finally {
    ended = await closeWindow(run);
  }
  assert.equal(ended.end?.code, 0, run.stderr);
});

// The processes running the application's executable, by pid.
function applications() {
  const exe = realpathSync(APP);
  return readdirSync('/proc').filter((d) => /^\d+$/.test(d)).map(Number).filter((pid) => {
    try {
      return readlinkSync(`/proc/${pid}/exe`) === exe && running(pid);
    } catch {
      return false;
    }
  });
}

test('twenty relaunch calls in one tick start one new application', { timeout: 90000 }, async () => {
  const before = new Set(applications());
  const run = launchWithScript(`setTimeout(() => {
    for (let i = 0; i < 20; i++) nativeApi.process.relaunch().then(() => console.log('relaunch ' + i), (e) => console.log('relaunch failed ' + e));
  }, 1500);`);
  const end = await Promise.race([run.exited, sleep(30000).then(() => null)]);
  await sleep(3000);
  const started = applications().filter((pid) => !before.has(pid) && pid !== run.child.pid);
  try {
    assert.ok(end, 'the application has ended');
    assert.equal(end.code, 0, end.stderr);
    assert.equal(started.length, 1, `new applications: ${started}`);
    await waitForWindow(display, TITLE);
  } finally {
    for (const pid of started) {
      const family = descendants(pid);
      process.kill(pid, 'SIGKILL');
      for (const p of family) if (running(p)) process.kill(p, 'SIGKILL');
    }
  }
});

// Every byte under `dir`.
function bytesUnder(dir) {
  let total = 0;
  for (const e of readdirSync(dir, { withFileTypes: true })) {
    const p = join(dir, e.name);
    total += e.isDirectory() ? bytesUnder(p) : e.isFile() ? statSync(p).size : 0;
  }
  return total;
}

test('the page\'s storage is bounded: a few small settings are kept, 20 MiB is refused', { timeout: 90000 }, async () => {
  const MiB = 1024 * 1024;
  const run = launchWithScript(`setTimeout(async () => {
    const tries = {
      setting: () => localStorage.setItem('setting', 'x'.repeat(1024)),
      localStorage: () => localStorage.setItem('big', 'x'.repeat(10 * ${MiB})),
      indexedDB: () => new Promise((resolve, reject) => {
        const open = indexedDB.open('big', 1);
        open.onupgradeneeded = () => open.result.createObjectStore('s');
        open.onerror = () => reject(open.error);
        open.onsuccess = () => {
          const tx = open.result.transaction('s', 'readwrite');
          for (let i = 0; i < 20; i++) tx.objectStore('s').put(new Uint8Array(${MiB}).fill(i + 1), i);
          tx.oncomplete = resolve;
          tx.onabort = tx.onerror = () => reject(tx.error);
        };
      }),
      caches: () => caches.open('big').then((c) => c.put('/big', new Response(new Uint8Array(20 * ${MiB})))),
    };
    for (const [name, store] of Object.entries(tries)) {
      try {
        await store();
        console.log('stored ' + name);
      } catch (e) {
        console.log('refused ' + name + ': ' + (e && e.name));
      }
    }
    console.log('storage done');
  }, 1500);`);
  let ended;
  try {
    await waitForOutput(run, 'storage done', 40000);
  } finally {
    ended = await closeWindow(run);
  }
  assert.equal(ended.end?.code, 0, run.stderr);
  assert.match(run.stderr, /stored setting/);
  for (const name of ['localStorage', 'indexedDB', 'caches']) assert.match(run.stderr, new RegExp(`refused ${name}`));
  const used = bytesUnder(join(display.env.XDG_DATA_HOME, 'com.halvenor.ferrodoc'));
  assert.ok(used < 8 * MiB, `the page's storage holds ${used} bytes`);
});
