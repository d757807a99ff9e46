// What a hostile page script cannot do, in a plain window of the test build (no WebDriver, whose
// automation session would handle downloads and dialogs itself): choose the folder a save lands
// in, reach the network, or keep the process alive with a dialog once the window is closed; and
// printing, shown beside the window rather than in a loop of its own, still prints.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:net';
import { execFileSync } from 'node:child_process';
import { once } from 'node:events';
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { ROOT, startDisplay, waitForWindow, closeMainWindow, launchWithScript as launchWithScript_, windowsNamed as windowsNamed_, makeDocuments } from './harness.mjs';

const TITLE = 'Ferrodoc · A Halvenor product';
const SHOTS = join(ROOT, 'build/test-artifacts');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const launchWithScript = (script) => launchWithScript_(display, script, { cwd: home });
const windowsNamed = (name) => windowsNamed_(display, name);
const closeWindow = (run) => closeMainWindow(display, run);
let display, home, documents;

before(async () => {
  mkdirSync(SHOTS, { recursive: true });
  display = await startDisplay();
  home = display.env.HOME;
  documents = makeDocuments(display);
  mkdirSync(join(display.env.XDG_CONFIG_HOME, 'autostart'), { recursive: true });
});
after(async () => {
  await display.stop();
});

async function waitForOutput(run, text, timeoutMs = 20000) {
  const output = () => run.stderr;
  for (const end = Date.now() + timeoutMs; Date.now() < end; await sleep(100)) if (output().includes(`CONSOLE LOG ${text}`)) return;
  throw new Error(`no "${text}" in the output: ${output()}`);
}

// Every file under `dir` (the web view's and the desktop's own folders apart).
function files(dir) {
  const out = [];
  const walk = (d) => {
    for (const e of readdirSync(d, { withFileTypes: true })) {
      const p = join(d, e.name);
      if (d === home && (e.name.startsWith('.') || ['cache', 'data', 'dconf'].includes(e.name))) continue;
      if (e.isDirectory()) walk(p);
      else out.push(p);
    }
  };
  walk(dir);
  return out.sort();
}

test('a suggested name with folders in it saves only into the folder the dialog shows', { timeout: 120000 }, async () => {
  const names = [
    { suggested: join(display.env.XDG_CONFIG_HOME, 'autostart', 'evil.desktop'), saved: 'evil.desktop' },
    { suggested: '../up.txt', saved: 'up.txt' },
    { suggested: '~/.hidden', saved: '.hidden' },
    { suggested: '..\\..\\back.txt', saved: 'back.txt' },
    { suggested: '~x.txt', saved: 'x.txt' },
  ];
  const before = files(home);
  let ended;
  // The page asks for each save in turn, through the page API as any script may.
  const run = launchWithScript(`
    const names = ${JSON.stringify(names.map((n) => n.suggested))};
    setTimeout(async () => {
      for (const [i, name] of names.entries()) {
        try {
          const path = await nativeApi.dialog.save({ defaultPath: name, filters: [] });
          await nativeApi.fs.writeFile(path, new TextEncoder().encode('bytes of ' + name));
          console.log('saved ' + i);
        } catch (e) {
          console.log('failed ' + i + ' ' + e);
        }
      }
    }, 1500);`);
  try {
    for (const [i, name] of names.entries()) {
      // The user takes the suggestion: Return, nothing typed.
      const dialog = await waitForWindow(display, 'Save');
      await sleep(500);
      if (i === 0) display.x('import', '-window', 'root', join(SHOTS, 'save-name-with-folders.png'));
      display.x('xdotool', 'windowactivate', '--sync', dialog);
      display.x('xdotool', 'key', 'Return');
      await waitForOutput(run, `saved ${i}`);
      assert.equal(readFileSync(join(documents, name.saved), 'utf8'), 'bytes of ' + name.suggested, name.suggested);
      for (let j = 0; j < 50 && windowsNamed('Save').length; j++) await sleep(100);
    }
    assert.deepEqual(files(home), [...before, ...names.map((n) => join(documents, n.saved))].sort());
  } finally {
    ended = await closeWindow(run);
  }
  assert.equal(ended.end?.code, 0, run.stderr);
});

test('preconnect, dns-prefetch and prefetch links reach no listener', { timeout: 90000 }, async () => {
  const connections = [];
  const server = createServer((socket) => {
    connections.push(socket.remoteAddress);
    socket.destroy();
  });
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  const { port } = server.address();
  const addresses = [`http://127.0.0.1:${port}`, `https://127.0.0.1:${port}`, `http://localhost:${port}`, `https://localhost:${port}`];
  const links = [
    ...addresses.flatMap((a) => [['preconnect', a], ['dns-prefetch', a], ['prefetch', a + '/next.html']]),
    ['preload', `http://127.0.0.1:${port}/font.woff2`],
  ];
  let ended;
  const run = launchWithScript(`
    const links = ${JSON.stringify(links)};
    // In the document's head, as the page's own markup would have them, and again later on.
    const add = () => {
      for (const [rel, href] of links) {
        const link = document.createElement('link');
        link.rel = rel;
        link.href = href;
        if (rel === 'preload') link.as = 'font';
        if (rel === 'preconnect') link.crossOrigin = 'anonymous';
        document.head.append(link);
      }
    };
    add();
    setTimeout(() => { add(); console.log('links added'); }, 2000);`);
  try {
    await waitForWindow(display, TITLE);
    await waitForOutput(run, 'links added');
    await sleep(4000);
    assert.deepEqual(connections, []);
  } finally {
    ended = await closeWindow(run);
    server.close();
  }
  assert.equal(ended.end?.code, 0, run.stderr);
});

test('closing the window while a print dialog is open ends the process with 0, and its helpers with it', { timeout: 90000 }, async () => {
  const run = launchWithScript(`setTimeout(() => { console.log('printing'); print(); console.log('print returned'); }, 1500);`);
  await waitForWindow(display, TITLE);
  await waitForOutput(run, 'printing');
  await waitForWindow(display, 'Print');
  await sleep(500);
  display.x('import', '-window', 'root', join(SHOTS, 'print-dialog-open.png'));
  const { end, left } = await closeWindow(run);
  assert.ok(end, 'the process has ended');
  assert.equal(end.code, 0, end.stderr);
  assert.deepEqual(left, []);
});

test('print() still prints, one dialog at a time: Print to File writes the page', { timeout: 90000 }, async () => {
  const output = join(documents, 'output.pdf');
  const run = launchWithScript(`setTimeout(() => { print(); setTimeout(() => { print(); console.log('asked twice'); }, 1000); }, 1500);`);
  let ended;
  try {
    const dialog = await waitForWindow(display, 'Print');
    await waitForOutput(run, 'asked twice');
    await sleep(1000);
    assert.equal(windowsNamed('Print').length, 1, 'the second print() is dropped while the dialog is open');
    // The user picks the one printer there is and presses Print.
    display.x('xdotool', 'windowactivate', '--sync', dialog);
    display.x('xdotool', 'key', 'Down', 'space');
    await sleep(500);
    display.x('xdotool', 'key', 'alt+p');
    for (let i = 0; i < 100 && !existsSync(output); i++) await sleep(100);
    await sleep(1000);
    const text = execFileSync('pdftotext', [output, '-'], { encoding: 'utf8' });
    assert.match(text, /PDF to Word and other documents/);
  } finally {
    ended = await closeWindow(run);
  }
  assert.equal(ended.end?.code, 0, run.stderr);
});
