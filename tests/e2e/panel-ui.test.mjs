// The tool panel through the UI in headless Chromium: a double click on Download or on the
// ZIP button saves once, a press while a save is pending does nothing, and the keyboard
// stays where the user was when the file list is rebuilt or the panel starts again.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { PDFDocument } from 'pdf-lib';
import { start, stop, openPage } from './harness.mjs';

before(start);
after(stop);

async function pdf(name, pages = 1) {
  const doc = await PDFDocument.create();
  for (let i = 0; i < pages; i++) doc.addPage([300, 400]);
  return { name, mimeType: 'application/pdf', buffer: Buffer.from(await doc.save()) };
}

async function rotated(page, files) {
  await page.setInputFiles('.ws-panel input[type=file]', files);
  await page.click('[data-act=run]');
  await page.waitForSelector('.zip:not([hidden]) button');
}

test('a double click on Download or on the ZIP button gives one download', async () => {
  const p = await openPage('/#rotate-pdf');
  try {
    const downloads = [];
    p.page.on('download', (d) => downloads.push(d.suggestedFilename()));
    await rotated(p.page, [await pdf('a.pdf'), await pdf('b.pdf')]);
    await p.page.dblclick('.results li:first-child a[download]');
    await p.page.dblclick('.zip button');
    await p.page.waitForTimeout(1500);
    assert.deepEqual(downloads.sort(), ['a-rotated.pdf', 'tinkwell-rotate-pdf.zip']);
    // Single presses later still save, each once.
    await p.page.click('.results li:first-child a[download]');
    await p.page.waitForTimeout(500);
    assert.equal(downloads.filter((n) => n === 'a-rotated.pdf').length, 2);
    assert.deepEqual(p.errors, []);
  } finally {
    await p.close();
  }
});

test('while the save dialog is open, more presses of that button ask for no second dialog', async () => {
  const p = await openPage('/#rotate-pdf', {
    init: () => {
      window.__dialogs = [];
      window.__answer = [];
      Object.defineProperty(window, 'nativeApi', {
        value: {
          dialog: { save: (o) => new Promise((resolve) => { window.__dialogs.push(o.defaultPath); window.__answer.push(resolve); }) },
          fs: { writeFile: async () => {} },
        },
      });
    },
  });
  try {
    await rotated(p.page, [await pdf('a.pdf'), await pdf('b.pdf')]);
    for (let i = 0; i < 3; i++) await p.page.click('.results li:first-child a[download]');
    for (let i = 0; i < 3; i++) await p.page.click('.zip button');
    assert.deepEqual(await p.page.evaluate(() => window.__dialogs), ['a-rotated.pdf', 'tinkwell-rotate-pdf.zip']);
    // Once answered (cancelled), the buttons save again.
    await p.page.evaluate(() => window.__answer.forEach((answer) => answer(null)));
    await p.page.click('.results li:first-child a[download]');
    await p.page.click('.zip button');
    assert.deepEqual((await p.page.evaluate(() => window.__dialogs)).slice(2), ['a-rotated.pdf', 'tinkwell-rotate-pdf.zip']);
  } finally {
    await p.close();
  }
});

test('the keyboard stays on the moved file, the next ✕, and the drop zone after a restart', async () => {
  const p = await openPage('/#rotate-pdf');
  const focused = () => p.page.evaluate(() => {
    const el = document.activeElement;
    return el.dataset.move ? `move ${el.dataset.move}` : el.dataset.remove ? `remove ${el.dataset.remove}` : el.className || el.tagName;
  });
  const names = () => p.page.locator('.files .fname').allInnerTexts();
  const press = async (selector) => {
    await p.page.focus(selector);
    await p.page.keyboard.press('Enter');
  };
  try {
    await p.page.setInputFiles('.ws-panel input[type=file]', [await pdf('a.pdf'), await pdf('b.pdf'), await pdf('c.pdf')]);
    const steps = [
      // [button pressed, files after, focus after]
      ['[data-move="0:1"]', ['b.pdf', 'a.pdf', 'c.pdf'], 'move 1:1'],
      ['[data-move="1:1"]', ['b.pdf', 'c.pdf', 'a.pdf'], 'move 2:-1'],
      ['[data-move="2:-1"]', ['b.pdf', 'a.pdf', 'c.pdf'], 'move 1:-1'],
      ['[data-move="1:-1"]', ['a.pdf', 'b.pdf', 'c.pdf'], 'move 0:1'],
      ['[data-remove="0"]', ['b.pdf', 'c.pdf'], 'remove 0'],
      ['[data-remove="1"]', ['b.pdf'], 'remove 0'],
      ['[data-remove="0"]', [], 'drop'],
    ];
    for (const [button, after, focus] of steps) {
      await press(button);
      assert.deepEqual(await names(), after, button);
      assert.equal(await focused(), focus, button);
    }
    // Tab from there goes on inside the panel, not from the header.
    await p.page.setInputFiles('.ws-panel input[type=file]', [await pdf('a.pdf', 2)]);
    await p.page.click('[data-act=run]');
    await p.page.waitForSelector('.results [data-chain]');
    await press('[data-act=clear]');
    assert.equal(await focused(), 'drop');
    await p.page.setInputFiles('.ws-panel input[type=file]', [await pdf('a.pdf', 2)]);
    await p.page.click('[data-act=run]');
    await press('.results [data-chain]');
    assert.equal(await focused(), 'drop');
    await p.page.keyboard.press('Tab');
    assert.equal(await focused(), 'remove 0');
    assert.deepEqual(p.errors, []);
  } finally {
    await p.close();
  }
});
