// The tools workspace in Chromium, driven as a person would: tabs and the address fragment,
// adding files by the chooser and by a drop, the file list's buttons, runs with a failing file,
// the ZIP of all results, "Keep working on this", and a tab switch during a run.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { start, stop, openPage, screenshot } from './harness.mjs';
import { makePdf, readPdf, tmpDir } from '../fixtures/tools/make.mjs';

before(start);
after(stop);

const pdfs = {};
let dir;
before(async () => {
  dir = tmpDir('tools-e2e-');
  pdfs.a = await makePdf(3, { label: 'A' });
  pdfs.b = await makePdf(2, { label: 'B' });
  pdfs.c = await makePdf(1, { label: 'C' });
  pdfs.big = await makePdf(300, { label: 'Big' });
});
after(() => fs.rmSync(dir, { recursive: true, force: true }));

const file = (name, bytes, mimeType = 'application/pdf') => ({ name, mimeType, buffer: Buffer.from(bytes) });
const text = (name, content = 'not a pdf') => file(name, Buffer.from(content), 'text/plain');

const choose = (page, files) => page.setInputFiles('.ws-panel input[type=file]', files);

/** Drops files on the drop zone the way the browser delivers a drop from the desktop. */
async function drop(page, files) {
  const payload = files.map((f) => ({ name: f.name, type: f.mimeType, b64: f.buffer.toString('base64') }));
  const dt = await page.evaluateHandle((list) => {
    const data = new DataTransfer();
    for (const f of list) {
      const bytes = Uint8Array.from(atob(f.b64), (c) => c.charCodeAt(0));
      data.items.add(new File([bytes], f.name, { type: f.type }));
    }
    return data;
  }, payload);
  for (const type of ['dragenter', 'dragover']) await page.dispatchEvent('.ws-panel .drop', type, { dataTransfer: dt });
  const over = await page.evaluate(() => document.querySelector('.ws-panel .drop').classList.contains('over'));
  await page.dispatchEvent('.ws-panel .drop', 'drop', { dataTransfer: dt });
  return over;
}

/** What the panel shows. */
const panel = (page) =>
  page.evaluate(() => {
    const p = document.querySelector('.ws-panel');
    const shown = (el) => el && !el.hidden;
    return {
      tool: p.dataset.tool,
      files: [...p.querySelectorAll('.files li .fname')].map((e) => e.textContent),
      status: p.querySelector('.run-status').textContent,
      run: p.querySelector('[data-act=run]').disabled ? 'disabled' : 'enabled',
      clear: shown(p.querySelector('[data-act=clear]')),
      rows: [...p.querySelectorAll('.results li')].map((li) => li.querySelector('.err')?.textContent ?? `${li.querySelector('strong').textContent} | ${li.querySelector('small').textContent.replace(/^[\d.]+ [KM]?B/, 'SIZE')}`),
      zip: shown(p.querySelector('.zip')) ? p.querySelector('.zip').textContent : null,
      note: document.querySelector('.ws-note').textContent,
      hash: location.hash,
      title: document.querySelector('.ws-head h2').textContent,
      selected: [...document.querySelectorAll('.ws-tabs [aria-selected=true]')].map((b) => b.dataset.id),
    };
  });

const tab = (page, id) => page.click(`.ws-tabs [data-id="${id}"]`);
// A run ends when it ends: no limit shorter than the run.
const runAndWait = async (page) => {
  await page.click('.ws-panel [data-act=run]');
  await page.waitForFunction(() => {
    const s = document.querySelector('.ws-panel .run-status').textContent;
    return !document.querySelector('.ws-panel [data-act=run]').disabled || /^Done in /.test(s) || s === '';
  }, null, { timeout: 0 });
  await page.waitForFunction(() => !/^Working/.test(document.querySelector('.ws-panel .run-status').textContent), null, { timeout: 0 });
};

/** Clicks something that starts a download and keeps the file; returns its name and path. */
async function download(page, selector) {
  const [dl] = await Promise.all([page.waitForEvent('download'), page.click(selector)]);
  const target = path.join(dir, `${Date.now()}-${dl.suggestedFilename()}`);
  await dl.saveAs(target);
  return { name: dl.suggestedFilename(), file: target };
}

test('the address fragment picks the tool, and follows the tabs in place', async () => {
  const cases = [
    ['/', 'pdf-to-word', 'PDF to Word and other documents', '#pdf-to-word'],
    ['/#merge-pdf', 'merge-pdf', 'Merge PDF', '#merge-pdf'],
    ['/#nothing', 'pdf-to-word', 'PDF to Word and other documents', '#nothing'],
  ];
  for (const [address, tool, title, hash] of cases) {
    const p = await openPage(address);
    try {
      const s = await panel(p.page);
      assert.deepEqual([s.tool, s.title, s.selected, s.hash], [tool, title, [tool], hash], address);
      assert.deepEqual(p.errors, []);
    } finally {
      await p.close();
    }
  }
  const p = await openPage('/#split-pdf');
  try {
    const { page } = p;
    const before = await page.evaluate(() => history.length);
    await tab(page, 'rotate-pdf');
    assert.equal((await panel(page)).hash, '#rotate-pdf');
    assert.equal(await page.evaluate(() => history.length), before, 'no new history entry');
    await page.evaluate(() => {
      location.hash = '#merge-pdf';
    });
    await page.waitForFunction(() => document.querySelector('.ws-panel').dataset.tool === 'merge-pdf');
    await page.reload();
    assert.equal((await panel(page)).tool, 'merge-pdf', 'a reload comes back to the tool');
  } finally {
    await p.close();
  }
});

test('the tabs by keyboard alone: each a Tab stop in row order, Enter or Space choose, arrows do nothing', async () => {
  const p = await openPage('/#split-pdf');
  try {
    const { page } = p;
    const ids = JSON.parse(await page.getAttribute('#tool', 'data-actions')).map((a) => a.id);
    const at = () =>
      page.evaluate(() => {
        const el = document.activeElement;
        const style = getComputedStyle(el);
        return {
          focus: el.closest('[role=tab]')?.dataset.id ?? el.tagName,
          tool: document.querySelector('.ws-panel').dataset.tool,
          ring: el.matches(':focus-visible') ? `${style.outlineStyle} ${style.outlineWidth}` : 'none',
        };
      });
    // From the top of the page, Tab meets every tab in the row's order, one press each.
    const walk = [];
    for (let i = 0; i < 40 && !(walk.includes(ids.at(-1)) && !ids.includes(walk.at(-1))); i++) {
      await page.keyboard.press('Tab');
      walk.push((await at()).focus);
    }
    const first = walk.indexOf(ids[0]);
    assert.ok(first >= 0, walk.join(' '));
    assert.deepEqual(walk.slice(first, first + ids.length), ids, walk.join(' '));
    assert.ok(!ids.includes(walk[first + ids.length]), 'the next Tab leaves the row');
    assert.equal(walk.filter((f) => ids.includes(f)).length, ids.length, 'each tab once');
    assert.equal(await page.locator('.ws-tabs [tabindex]').count(), 0, 'no tab is taken out of the Tab order');

    // Back to the fifth tab with Shift+Tab: it shows the focus ring, and arrows move nothing.
    for (let i = ids.length; i > 4; i--) await page.keyboard.press('Shift+Tab');
    assert.deepEqual(await at(), { focus: ids[4], tool: 'split-pdf', ring: 'solid 2px' });
    for (const key of ['ArrowRight', 'ArrowLeft', 'ArrowDown', 'Home', 'End']) {
      await page.keyboard.press(key);
      assert.deepEqual(await at(), { focus: ids[4], tool: 'split-pdf', ring: 'solid 2px' }, key);
    }
    await page.keyboard.press('Enter');
    assert.deepEqual(await at(), { focus: ids[4], tool: ids[4], ring: 'solid 2px' });
    assert.deepEqual((await panel(page)).selected, [ids[4]]);
    assert.equal((await panel(page)).hash, `#${ids[4]}`);

    // Tab and Shift+Tab move one tab at a time; Space chooses like a click.
    await page.keyboard.press('Tab');
    await page.keyboard.press('Space');
    assert.deepEqual(await at(), { focus: ids[5], tool: ids[5], ring: 'solid 2px' });
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('Space');
    assert.deepEqual(await at(), { focus: ids[3], tool: ids[3], ring: 'solid 2px' });
    assert.deepEqual((await panel(page)).selected, [ids[3]]);
    await screenshot(page, 'workspace-tabs-keyboard');
    assert.deepEqual(p.errors, []);
  } finally {
    await p.close();
  }
});

test('merge: chooser and drop, skipped files, move and remove, the run, and the next step', async () => {
  const p = await openPage('/#merge-pdf');
  try {
    const { page } = p;
    assert.equal((await panel(page)).status, '');
    await choose(page, [file('a.pdf', pdfs.a)]);
    let s = await panel(page);
    assert.deepEqual([s.files, s.status, s.run, s.clear], [['a.pdf'], 'Add at least 2 files.', 'disabled', true]);
    assert.equal(await page.locator('.files li button').count(), 1, 'one file: only the remove button');

    assert.equal(await drop(page, [file('b.pdf', pdfs.b), text('notes.txt'), file('c.PDF', pdfs.c, '')]), true, 'the zone marks a drag over it');
    s = await panel(page);
    assert.deepEqual([s.files, s.status, s.run], [['a.pdf', 'b.pdf', 'c.PDF'], '1 file was skipped (wrong type).', 'enabled']);
    assert.equal(await page.evaluate(() => document.querySelector('.drop').classList.contains('over')), false);
    await drop(page, [text('1.txt'), text('2.txt'), text('3.doc')]);
    assert.deepEqual((await panel(page)).status, '3 files were skipped (wrong type).');

    const buttons = await page.evaluate(() => [...document.querySelectorAll('.files li')].map((li) => [...li.querySelectorAll('button')].map((b) => `${b.getAttribute('aria-label')}${b.disabled ? ' (off)' : ''}`)));
    assert.deepEqual(buttons, [
      ['Move a.pdf up (off)', 'Move a.pdf down', 'Remove a.pdf'],
      ['Move b.pdf up', 'Move b.pdf down', 'Remove b.pdf'],
      ['Move c.PDF up', 'Move c.PDF down (off)', 'Remove c.PDF'],
    ]);
    await page.click('[aria-label="Move a.pdf down"]');
    assert.deepEqual((await panel(page)).files, ['b.pdf', 'a.pdf', 'c.PDF']);
    await page.click('[aria-label="Remove c.PDF"]');
    assert.deepEqual((await panel(page)).files, ['b.pdf', 'a.pdf']);

    await runAndWait(page);
    s = await panel(page);
    assert.match(s.status, /^Done in \d+\.\d s, without uploading anything\.$/);
    assert.deepEqual([s.rows, s.zip], [['merged.pdf | SIZE · 5 pages from 2 files'], null]);
    const saved = await download(page, '.results li a');
    assert.equal(saved.name, 'merged.pdf');
    const read = await readPdf(new Blob([fs.readFileSync(saved.file)]));
    assert.deepEqual(read.text, ['B page 1', 'B page 2', 'A page 1', 'A page 2', 'A page 3']);

    await page.click('.results [data-chain]');
    s = await panel(page);
    assert.deepEqual([s.tool, s.hash, s.files, s.rows, s.note], [
      'organize-pdf', '#organize-pdf', ['merged.pdf'], [],
      'Now working on merged.pdf. Pick the next step, or change the settings and run this one again.',
    ]);
    await tab(page, 'rotate-pdf');
    s = await panel(page);
    assert.deepEqual([s.files, s.note], [['merged.pdf'], ''], 'the chained file is the shared list; a switch clears the note');
    await screenshot(page, 'tools-rotate-after-chain');
    assert.deepEqual(p.errors, []);
  } finally {
    await p.close();
  }
});

test('a three-file run where the second fails, and the ZIP of all results', async () => {
  const p = await openPage('/#rotate-pdf');
  try {
    const { page } = p;
    await choose(page, [file('a.pdf', pdfs.a), file('broken.pdf', Buffer.from('%PDF-1.7 nothing here')), file('a.pdf', pdfs.a)]);
    await page.selectOption('#opt-angle', '180');
    await page.fill('#opt-pages', '1, 3');
    await runAndWait(page);
    const s = await panel(page);
    assert.deepEqual(s.rows, [
      'a-rotated.pdf | SIZE · 2 pages rotated',
      'broken.pdf: This file could not be read as a PDF.',
      'a-rotated.pdf | SIZE · 2 pages rotated',
    ]);
    assert.match(s.status, /^Done in /);
    assert.equal(s.zip, 'Download all 2 as one ZIP');
    await screenshot(page, 'tools-rotate-results');

    const zip = await download(page, '.zip button');
    assert.equal(zip.name, 'tinkwell-rotate-pdf.zip');
    assert.match(execFileSync('unzip', ['-t', zip.file], { encoding: 'utf8' }), /No errors detected/);
    const out = path.join(dir, 'unzipped');
    execFileSync('unzip', ['-o', '-q', zip.file, '-d', out]);
    assert.deepEqual(fs.readdirSync(out).sort(), ['a-rotated (2).pdf', 'a-rotated.pdf']);
    for (const name of fs.readdirSync(out)) {
      assert.deepEqual((await readPdf(new Blob([fs.readFileSync(path.join(out, name))]))).rots, [180, 0, 180]);
    }
    assert.equal(await page.isEnabled('.zip button'), true, 'the ZIP button can be pressed again');

    // A second run clears the rows of the first and releases their object URLs; Start over
    // empties the list as well.
    const rowUrls = () => page.evaluate(() => [...document.querySelectorAll('.results a')].map((a) => a.href));
    await page.evaluate(() => {
      window.__revoked = [];
      const revoke = URL.revokeObjectURL;
      URL.revokeObjectURL = (u) => {
        window.__revoked.push(u);
        return revoke.call(URL, u);
      };
    });
    const first = await rowUrls();
    await runAndWait(page);
    assert.equal((await panel(page)).rows.length, 3);
    const revoked = await page.evaluate(() => window.__revoked);
    for (const u of first) assert.ok(revoked.includes(u), `${u} released by the second run`);
    const second = await rowUrls();
    await tab(page, 'split-pdf');
    await tab(page, 'rotate-pdf');
    const afterSwitch = await page.evaluate(() => window.__revoked);
    for (const u of second) assert.ok(afterSwitch.includes(u), `${u} released when the panel was replaced`);
    await page.selectOption('#opt-angle', '180');
    await page.fill('#opt-pages', '1, 3');
    await runAndWait(page);
    await page.click('[data-act=clear]');
    const cleared = await panel(page);
    assert.deepEqual([cleared.files, cleared.rows, cleared.zip, cleared.run, cleared.clear], [[], [], null, 'disabled', false]);
    assert.equal(await page.inputValue('#opt-pages'), '1, 3', 'the form keeps its values');
    assert.deepEqual(p.errors, []);
  } finally {
    await p.close();
  }
});

test('PDF lists are shared across the PDF tabs; images keep their own list', async () => {
  const p = await openPage('/#split-pdf');
  try {
    const { page } = p;
    await choose(page, [file('a.pdf', pdfs.a), file('b.pdf', pdfs.b)]);
    await tab(page, 'merge-pdf');
    assert.deepEqual((await panel(page)).files, ['a.pdf', 'b.pdf']);
    await tab(page, 'images-to-pdf');
    const images = await panel(page);
    assert.deepEqual(images.files, []);
    assert.equal(await page.textContent('.drop strong'), 'Drop images here');
    await tab(page, 'merge-pdf');
    await page.click('[aria-label="Remove a.pdf"]');
    await tab(page, 'split-pdf');
    const s = await panel(page);
    assert.deepEqual([s.files, s.status], [['b.pdf'], '']);
    // A click on the current tab keeps the panel, results included.
    await page.selectOption('#opt-mode', 'every');
    await runAndWait(page);
    await tab(page, 'split-pdf');
    const again = await panel(page);
    assert.deepEqual(again.rows, ['b-p1.pdf | SIZE · 1 page', 'b-p2.pdf | SIZE · 1 page']);
    assert.equal(again.zip, 'Download all 2 as one ZIP');
    assert.equal(await page.inputValue('#opt-mode'), 'every');
    assert.deepEqual(p.errors, []);
  } finally {
    await p.close();
  }
});

test('split options: the ranges field follows the mode; bad ranges give their sentence', async () => {
  const p = await openPage('/#split-pdf');
  try {
    const { page } = p;
    const rangesShown = () => page.isVisible('#opt-ranges');
    assert.equal(await rangesShown(), true);
    await page.selectOption('#opt-mode', 'every');
    assert.equal(await rangesShown(), false);
    await page.selectOption('#opt-mode', 'ranges');
    await choose(page, [file('b.pdf', pdfs.b)]);
    await runAndWait(page);
    assert.deepEqual((await panel(page)).rows, ['b.pdf: "3-" is outside this file (it has 2 pages).']);
    assert.equal((await panel(page)).status, '', 'no result: the status line is empty');
    await page.fill('#opt-ranges', '1-2, 5 7');
    await runAndWait(page);
    assert.deepEqual((await panel(page)).rows, ['b.pdf: "5 7" is not a page or a range like 2-5.']);
  } finally {
    await p.close();
  }
});

test('names with markup show as text; the drop zone opens the chooser from the keyboard', async () => {
  const p = await openPage('/#organize-pdf');
  try {
    const { page } = p;
    const evil = '<img src=x onerror="window.__hit=1">&amp;.pdf';
    await choose(page, [file(evil, pdfs.c)]);
    assert.deepEqual((await panel(page)).files, [evil]);
    await runAndWait(page);
    const row = await page.evaluate(() => ({ img: document.querySelectorAll('.ws-panel img').length, name: document.querySelector('.results strong').textContent, hit: window.__hit }));
    assert.deepEqual(row, { img: 0, name: '<img src=x onerror="window.__hit=1">&amp;-organized.pdf', hit: undefined });

    // Enter and Space on the focused zone open the chooser: the file input is clicked. (The
    // browser's own chooser opens only when it sees fit, so the click itself is what we watch.)
    await page.evaluate(() => {
      window.__opened = [];
      const click = HTMLInputElement.prototype.click;
      HTMLInputElement.prototype.click = function () {
        window.__opened.push([this.type, this.multiple, this.accept]);
        return click.call(this);
      };
    });
    for (const key of ['Enter', ' ']) {
      await page.focus('.ws-panel .drop');
      await page.keyboard.press(key === ' ' ? 'Space' : key);
    }
    assert.deepEqual(await page.evaluate(() => window.__opened), [['file', true, '.pdf,application/pdf'], ['file', true, '.pdf,application/pdf']]);
    await choose(page, [file('a.pdf', pdfs.a)]);
    assert.deepEqual((await panel(page)).files, [evil, 'a.pdf']);
    assert.deepEqual(p.errors, []);
  } finally {
    await p.close();
  }
});

test('a tab switch during a run replaces the panel; the old run ends unseen', async () => {
  const p = await openPage('/#split-pdf');
  try {
    const { page } = p;
    // The engine's saves hold at a gate until the test opens it, so the switch comes during the
    // run however fast or slow the machine is; counting them tells when the old run has ended.
    await page.evaluate(() => {
      const run = (window.__run = { saving: 0, saved: 0 });
      const gate = new Promise((open) => (run.open = open));
      const save = PDFLib.PDFDocument.prototype.save;
      PDFLib.PDFDocument.prototype.save = async function (...args) {
        run.saving++;
        await gate;
        return save.apply(this, args).finally(() => run.saved++);
      };
    });
    await choose(page, [file('big.pdf', pdfs.big)]);
    await page.selectOption('#opt-mode', 'every');
    await page.click('.ws-panel [data-act=run]');
    // No limit: the run has started when it saves its first part, however long loading takes.
    await page.waitForFunction(() => window.__run.saving >= 1, null, { timeout: 0 });
    assert.equal((await panel(page)).status, 'Working…');
    await page.evaluate(() => (window.__oldStatus = document.querySelector('.ws-panel .run-status')));
    await tab(page, 'rotate-pdf');
    let s = await panel(page);
    assert.deepEqual([s.tool, s.files, s.rows, s.status, s.run], ['rotate-pdf', ['big.pdf'], [], '', 'enabled']);
    // Let the old run go on to its end, which its own (now detached) status line tells: nothing
    // of it may reach the new panel.
    await page.evaluate(() => window.__run.open());
    await page.waitForFunction(() => /^Done in /.test(window.__oldStatus.textContent), null, { timeout: 0 });
    assert.equal(await page.evaluate(() => window.__run.saved), 300, 'one save per page');
    s = await panel(page);
    assert.deepEqual([s.rows, s.status, s.zip], [[], '', null]);
    await runAndWait(page);
    s = await panel(page);
    assert.deepEqual(s.rows, ['big-rotated.pdf | SIZE · 300 pages rotated']);
    assert.deepEqual(p.errors, []);
  } finally {
    await p.close();
  }
});

test('a catalogue tool without a built-in definition says so when run', async () => {
  const p = await openPage('/#pdf-to-word');
  try {
    const { page } = p;
    if (await page.evaluate(() => 'pdf-to-word' in window.Tinkwell.TOOLS)) return;
    await choose(page, [file('a.pdf', pdfs.a)]);
    await runAndWait(page);
    assert.deepEqual((await panel(page)).rows, ['a.pdf: This tool is not available in this version of Ferrodoc.']);
  } finally {
    await p.close();
  }
});
