// Images to PDF in headless Chromium with a picture the browser will not decode: a
// 625-megapixel PNG becomes a page like any other, drawn under the pixel cap.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { start, stop, openPage } from './harness.mjs';
import { hugePng } from './panel-fixtures.mjs';

const work = mkdtempSync(join(tmpdir(), 'panel-images-'));
before(start);
after(async () => {
  await stop();
  rmSync(work, { recursive: true, force: true });
});

test('a 625-megapixel PNG becomes one page, its picture under the pixel cap', { timeout: 180000 }, async () => {
  const p = await openPage('/#images-to-pdf');
  try {
    await p.page.setInputFiles('.ws-panel input[type=file]', [{ name: 'survey.png', mimeType: 'image/png', buffer: hugePng(25000, 25000) }]);
    await p.page.click('[data-act=run]');
    await p.page.waitForFunction(() => !document.querySelector('[data-act=run]').disabled, null, { timeout: 150000 });
    const rows = await p.page.locator('.results li').allInnerTexts();
    assert.equal(rows.length, 1);
    assert.match(rows[0], /survey\.pdf\n.* · 1 page\n/);
    const [dl] = await Promise.all([p.page.waitForEvent('download'), p.page.click('.results li a[download]')]);
    const file = join(work, 'survey.pdf');
    await dl.saveAs(file);
    execFileSync('qpdf', ['--check', file]);
    // One image of 6325 × 6325 pixels (the cap's rounding) on a page of that size × 0.75 pt.
    const list = execFileSync('pdfimages', ['-list', file], { encoding: 'utf8' }).trim().split('\n').slice(2);
    assert.equal(list.length, 1);
    assert.deepEqual(list[0].trim().split(/\s+/).slice(3, 5), ['6325', '6325']);
    assert.match(execFileSync('pdfinfo', [file], { encoding: 'utf8' }), /Page size:\s+4743\.75 x 4743\.75 pts/);
    assert.deepEqual(p.errors, []);
  } finally {
    await p.close();
  }
});
