// Saving over a file keeps it until the new one is whole, a save that cannot be written says so,
// and a suggested name too long for the file system is cut to one it takes. A plain window of
// the test build (no WebDriver, whose automation session would handle downloads itself) with a
// page script of the test's own, answered as a person would.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { randomBytes } from 'node:crypto';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { ROOT, answerSaveDialog, startDisplay, waitForWindow, closeMainWindow, launchWithScript as launchWithScript_, makeDocuments } from './harness.mjs';

const TITLE = 'Ferrodoc · A Halvenor product';
const SHOTS = join(ROOT, 'build/test-artifacts');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const launchWithScript = (script) => launchWithScript_(display, script, { cwd: home });
const closeWindow = async (run) => (await closeMainWindow(display, run)).end;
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

const output = (run) => run.stderr;
async function waitForOutput(run, text, timeoutMs = 20000) {
  for (const end = Date.now() + timeoutMs; Date.now() < end; await sleep(100)) if (output(run).includes(text)) return;
  throw new Error(`no "${text}" in the output: ${output(run)}`);
}

test('a save over a file on a full file system keeps that file, and the second failure is told', { timeout: 120000 }, async () => {
  // A 256 KiB file system holding the user's 100 KiB report; the result is 400 KiB.
  const full = mkdtempSync(join(tmpdir(), 'ferrodoc-full-'));
  execFileSync('mount', ['-t', 'tmpfs', '-o', 'size=256k,mode=0755', 'tmpfs', full]);
  let end;
  try {
    const report = join(full, 'report.pdf');
    const old = randomBytes(100 * 1024);
    writeFileSync(report, old);
    const run = launchWithScript(`setTimeout(() => {
      TinkwellApp.save(new Blob([new Uint8Array(400 * 1024).fill(37)]), 'report.pdf').then(() => console.log('save settled'));
    }, 1500);`);
    try {
      // The native save: the user takes the report's place and confirms replacing it.
      await answerSaveDialog(display, report);
      await sleep(800);
      display.x('xdotool', 'key', 'Return');
      await waitForOutput(run, 'falling back to a download');
      await sleep(1500);
      assert.deepEqual(readdirSync(full), ['report.pdf'], 'the failed write left nothing of its own');
      assert.ok(readFileSync(report).equals(old), 'the report keeps its bytes after the failed write');
      // The page's download fallback has asked again; the same answer fails again.
      await answerSaveDialog(display, report);
      await sleep(800);
      display.x('xdotool', 'key', 'Return');
      await waitForWindow(display, 'Error');
      await sleep(500);
      display.x('import', '-window', 'root', join(SHOTS, 'save-not-saved.png'));
      assert.match(output(run), /“report\.pdf” was not saved: No space left on device\./);
      assert.deepEqual(readdirSync(full), ['report.pdf'], 'no file left behind');
      assert.ok(readFileSync(report).equals(old), 'the report keeps its bytes');
    } finally {
      end = await closeWindow(run);
    }
    assert.equal(end?.code, 0, output(run));
  } finally {
    execFileSync('umount', [full]);
    rmSync(full, { recursive: true, force: true });
  }
});

test('a save over a file replaces it whole, with the old file\'s permissions', { timeout: 90000 }, async () => {
  const folder = mkdtempSync(join(tmpdir(), 'ferrodoc-replace-'));
  const target = join(folder, 'notes.txt');
  writeFileSync(target, 'old notes', { mode: 0o640 });
  const run = launchWithScript(`setTimeout(async () => {
    const path = await nativeApi.dialog.save({ defaultPath: 'notes.txt', filters: [] });
    await nativeApi.fs.writeFile(path, new TextEncoder().encode('new notes'));
    console.log('written');
  }, 1500);`);
  let end;
  try {
    await answerSaveDialog(display, target);
    await sleep(800);
    display.x('xdotool', 'key', 'Return');
    await waitForOutput(run, 'written');
    assert.equal(readFileSync(target, 'utf8'), 'new notes');
    assert.equal(statSync(target).mode & 0o777, 0o640);
    assert.deepEqual(readdirSync(folder), ['notes.txt']);
  } finally {
    end = await closeWindow(run);
  }
  assert.equal(end?.code, 0, output(run));
});

test('a suggested name past 255 bytes is cut at a character, keeping its extension, and saves as it is', { timeout: 90000 }, async () => {
  // 249 bytes of Cyrillic and Chinese, then the tool's ending: 262 bytes in all.
  let stem = '';
  while (Buffer.byteLength(stem + 'Жи中') <= 248) stem += 'Жи中';
  while (Buffer.byteLength(stem) < 249) stem += 'a';
  assert.equal(Buffer.byteLength(stem), 249);
  const name = stem + '-numbered.pdf';
  const run = launchWithScript(`setTimeout(() => {
    TinkwellApp.save(new Blob(['%PDF-1.7 numbered']), ${JSON.stringify(name)}).then(() => console.log('save settled'));
  }, 1500);`);
  let end;
  try {
    // The user takes the suggestion as it is: Return, nothing typed.
    const dialog = await waitForWindow(display, 'Save');
    await sleep(700);
    display.x('xdotool', 'windowactivate', '--sync', dialog);
    display.x('xdotool', 'key', 'Return');
    await waitForOutput(run, 'save settled');
    const saved = readdirSync(documents).filter((n) => n.endsWith('.pdf') && n.startsWith('Жи'));
    assert.equal(saved.length, 1, `one file saved: ${readdirSync(documents)}`);
    assert.ok(Buffer.byteLength(saved[0]) <= 255 && Buffer.byteLength(saved[0]) >= 250, saved[0]);
    assert.ok(saved[0].endsWith('-n.pdf'), saved[0]);
    assert.ok(!saved[0].includes('\uFFFD'), 'cut between characters');
    assert.equal(readFileSync(join(documents, saved[0]), 'utf8'), '%PDF-1.7 numbered');
    assert.ok(!output(run).includes('falling back to a download'), 'saved by the native save');
  } finally {
    end = await closeWindow(run);
  }
  assert.equal(end?.code, 0, output(run));
});
