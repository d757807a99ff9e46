// PDF to Word through the UI in headless Chromium, served with the shell's policy: a real PDF
// (printed by LibreOffice from a document with headings, a list, a table and a photo) is
// converted on the "pdf-to-word" tab, its result row shows the note, the DOCX is saved
// through the Download link, checked as a package and opened in LibreOffice; its first page
// is rendered to build/test-artifacts/writer-docx-ui-page1.png.
// While the converter script does not publish toDocument yet, the same modules are bundled
// here and put in front of the page's converter object before any page script runs.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, rmSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { createRequire } from 'node:module';
import { ARTIFACTS, ROOT } from './harness.mjs';
import { start, stop, open } from '../fixtures/pagetools/serve.mjs';
import { docOf, page, para, heading, item, table, cells, picture, save, office, tempDir, checkPackage } from '../page/writer-helpers.mjs';
import { docx } from '../../web/src/convert/writer-docx.js';

const work = tempDir('writer-docx-ui');
const profile = join(work, 'profile');
let pdf;
let inject;

before(async () => {
  execFileSync('convert', ['-size', '360x240', 'plasma:fractal', '-quality', '85', join(work, 'photo.jpg')]);
  const photo = { ...picture('gradient.jpg', { x0: 72, w: 216, h: 144 }), blob: new Blob([readFileSync(join(work, 'photo.jpg'))]) };
  const source = docOf([
    page([
      heading(1, 'Harbour report', { run: { size: 24, b: true, family: 'Liberation Sans' } }),
      para('The harbour saw more ships this spring than in any spring before, and the quays were busy from dawn until late.'),
      item('\u2022 More ferries'), item('\u2022 A new crane'),
      table([cells('Quay', 'Ships'), cells('North', '120'), cells('South', '95')], { cols: [72, 222], x1: 372, align: ['left', 'right'] }),
      photo,
      para('The photo above shows the new crane at work.'),
    ]),
    page([heading(1, 'Outlook', { run: { size: 24, b: true, family: 'Liberation Sans' } }), para('Next year the south quay will be rebuilt.')], 2),
  ], { breaks: true });
  await save(await docx(source, 'harbour'), work, 'harbour.docx');
  office([join(work, 'harbour.docx')], 'pdf', work, profile);
  pdf = readFileSync(join(work, 'harbour.pdf'));

  const esbuild = createRequire(join(ROOT, 'package.json'))('esbuild');
  const built = await esbuild.build({
    stdin: {
      contents: `import { toDocument } from './web/src/convert/flow.js';
import { analyse } from './web/src/convert/analyse.js';
let real;
Object.defineProperty(window, 'TinkwellConvert', {
  configurable: true,
  get: () => real && (real.toDocument ? real : { ...real, toDocument, analyse }),
  set: (v) => { real = v; },
});`,
      resolveDir: ROOT,
    },
    bundle: true, format: 'iife', platform: 'browser', target: 'es2022', write: false, logLevel: 'silent',
  });
  inject = `"use strict";${built.outputFiles[0].text}`;
  await start();
});

after(async () => {
  await stop();
  rmSync(work, { recursive: true, force: true });
});

test('a PDF converted to DOCX on the PDF to Word tab, saved and opened in LibreOffice', async () => {
  const p = await open('/#pdf-to-word', inject);
  try {
    await p.page.setInputFiles('.ws-panel input[type=file]', [{ name: 'harbour.pdf', mimeType: 'application/pdf', buffer: pdf }]);
    assert.equal(await p.page.locator('#opt-format').inputValue(), 'docx');
    await p.page.click('[data-act=run]');
    await p.page.waitForFunction(() => !document.querySelector('[data-act=run]').disabled, null, { timeout: 60000 });
    const rows = await p.page.locator('.results li').allInnerTexts();
    assert.equal(rows.length, 1);
    assert.match(rows[0], /harbour\.docx/);
    assert.match(rows[0], /2 pages, \d+ paragraphs, 2 headings, 1 table, 1 picture/);
    assert.deepEqual(p.errors, []);

    const [dl] = await Promise.all([p.page.waitForEvent('download'), p.page.locator('.results li a[download]').first().click()]);
    assert.equal(dl.suggestedFilename(), 'harbour.docx');
    const file = join(work, 'saved.docx');
    await dl.saveAs(file);
    checkPackage(file);
    const names = execFileSync('unzip', ['-Z1', file], { encoding: 'utf8' }).trim().split('\n');
    assert.ok(names.some((n) => /^word\/media\/image1\.(png|jpg)$/.test(n)), names.join(' '));

    const out = join(work, 'out');
    office([file], 'fodt', out, profile);
    office([file], 'pdf', out, profile);
    const xml = readFileSync(join(out, 'saved.fodt'), 'utf8').replace(/\n\s*/g, '');
    const strip = (s) => s.replace(/<[^>]+>/g, '');
    assert.deepEqual([...xml.matchAll(/<text:h [^>]*>(.*?)<\/text:h>/g)].map((m) => strip(m[1])), ['Harbour report', 'Outlook']);
    assert.deepEqual([...xml.matchAll(/<table:table [^>]*>(.*?)<\/table:table>/g)].map((m) => strip(m[1])), ['QuayShipsNorth120South95']);
    assert.equal((xml.match(/<draw:image/g) || []).length, 1);
    for (const s of ['More ferries', 'A new crane', 'the new crane at work', 'south quay will be rebuilt']) assert.ok(strip(xml).includes(s), s);
    assert.match(execFileSync('pdfinfo', [join(out, 'saved.pdf')], { encoding: 'utf8' }), /Pages:\s+2\n/);
    mkdirSync(ARTIFACTS, { recursive: true });
    execFileSync('pdftoppm', ['-png', '-r', '60', '-f', '1', '-l', '1', '-singlefile', join(out, 'saved.pdf'), join(ARTIFACTS, 'writer-docx-ui-page1')]);
  } finally {
    await p.close();
  }
});
