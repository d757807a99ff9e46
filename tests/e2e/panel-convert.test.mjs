// The two converters through the UI in headless Chromium, on files that used to hurt: 25
// unreadable PDFs leave no pdf.js worker behind; a small file holding a 30000 × 30000 image
// converts with a note that says the picture was left out; damaged files give only our
// sentences, and a PDF without pages gets its row.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { start, stop, openPage } from './harness.mjs';
import { damaged, hugeImagePdf, UNREADABLE } from './panel-fixtures.mjs';

before(start);
after(stop);

const pdf = (name, buffer) => ({ name, mimeType: 'application/pdf', buffer });

/** Chooses the files on the tab, runs the tool and waits for the run to end. */
async function runTool(page, tool, files, options = {}) {
  await page.goto(new URL(`/#${tool}`, page.url()).href);
  await page.waitForSelector(`.ws-panel[data-tool=${tool}]`);
  for (const [id, value] of Object.entries(options)) await page.selectOption(`#opt-${id}`, value);
  // The PDF tools share their file list: start from an empty one.
  if (await page.isVisible('[data-act=clear]')) await page.click('[data-act=clear]');
  await page.setInputFiles('.ws-panel input[type=file]', files);
  await page.click('[data-act=run]');
  await page.waitForFunction(
    () => !document.querySelector('[data-act=run]').disabled && !/^Working|^File |^Reading|^Rendering/.test(document.querySelector('.run-status').textContent),
    null,
    { timeout: 100000 },
  );
  return page.locator('.results li').allInnerTexts();
}

// The page's workers still alive: a terminated worker leaves the list at once, or a moment later.
async function workersLeft(page) {
  for (let i = 0; i < 50 && page.workers().length > 0; i++) await new Promise((r) => setTimeout(r, 100));
  return page.workers().length;
}

test('25 unreadable files through PDF to Word: 25 rows, and no pdf.js worker stays alive', { timeout: 120000 }, async () => {
  const p = await openPage('/#pdf-to-word');
  try {
    const files = Array.from({ length: 25 }, (_, i) => pdf(`bad-${i + 1}.pdf`, Buffer.from(`%PDF-1.7\nbroken ${i}`)));
    const rows = await runTool(p.page, 'pdf-to-word', files);
    assert.deepEqual(rows, files.map((f) => `${f.name}: ${UNREADABLE}`));
    assert.equal(await workersLeft(p.page), 0);
    assert.deepEqual(p.errors, []);
  } finally {
    await p.close();
  }
});

test('a 2.6 MB file with a 30000 × 30000 image converts in both tools, the note saying so', { timeout: 120000 }, async () => {
  const bytes = hugeImagePdf();
  assert.ok(bytes.length > 2e6 && bytes.length < 3e6);
  const p = await openPage('/#pdf-to-word');
  try {
    const word = await runTool(p.page, 'pdf-to-word', [pdf('giant.pdf', bytes)]);
    assert.equal(word.length, 1);
    assert.match(word[0], /^DOCX\ngiant\.docx\n/);
    assert.match(word[0], /1 page, 1 paragraph, .*\. A picture on page 1 was too large to convert and left out\n/);

    const image = await runTool(p.page, 'pdf-to-image', [pdf('giant.pdf', bytes)], { format: 'png' });
    assert.equal(image.length, 1);
    assert.match(image[0], /^giant-p1\.png\n.*1275×1650 px, 150 dpi\. A picture on this page was too large to draw and was left out\n/);
    // A finished conversion lets go of its worker too.
    assert.equal(await workersLeft(p.page), 0);
    assert.deepEqual(p.errors, []);
  } finally {
    await p.close();
  }
});

test('damaged files give only our sentences in both converters', { timeout: 120000 }, async () => {
  const cases = damaged();
  const files = cases.map(([, bytes], i) => pdf(`case-${i + 1}.pdf`, bytes));
  const want = cases.map(([, , sentence], i) => `case-${i + 1}.pdf: ${sentence}`);
  const p = await openPage('/#pdf-to-word');
  try {
    assert.deepEqual(await runTool(p.page, 'pdf-to-word', files), want);
    assert.deepEqual(await runTool(p.page, 'pdf-to-image', files), want);
    assert.equal(await p.page.locator('.run-status').textContent(), '');
    // The engine's words reached the console instead.
    assert.ok(p.messages('warning').some((m) => /could not read page 1/.test(m)));
    assert.deepEqual(p.errors, []);
  } finally {
    await p.close();
  }
});
