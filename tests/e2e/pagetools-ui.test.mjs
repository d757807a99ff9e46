// The page tools through the UI in headless Chromium, served with the shell's
// policy: page numbers, watermark, metadata removal, images to PDF and the two
// conversion entries. Outputs are saved as a person would (the Download link)
// and checked with qpdf, pdfinfo and rendered pages.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { ARTIFACTS } from './harness.mjs';
import { start, stop, open } from '../fixtures/pagetools/serve.mjs';
import { makePdf, bytesOf, pngBytes, PDFLib } from '../fixtures/pagetools/util.mjs';

const work = mkdtempSync(join(tmpdir(), 'pagetools-out-'));
before(start);
after(async () => {
  await stop();
  rmSync(work, { recursive: true, force: true });
});

const asUpload = async (file) => ({ name: file.name, mimeType: file.type, buffer: Buffer.from(await bytesOf(file)) });

/** Adds files, sets options, runs; gives the result rows' texts. */
async function runTool(page, files, options = {}) {
  await page.setInputFiles('.ws-panel input[type=file]', files);
  for (const [id, v] of Object.entries(options)) {
    const el = page.locator(`#opt-${id}`);
    if (typeof v === 'boolean') await el.setChecked(v);
    else if ((await el.evaluate((e) => e.tagName)) === 'SELECT') await el.selectOption(String(v));
    else await el.fill(String(v));
  }
  await page.click('[data-act=run]');
  await page.waitForFunction(() => !document.querySelector('[data-act=run]').disabled);
  return page.locator('.results li').allInnerTexts();
}

/** Saves row `i` through its Download link; gives the saved file's path. */
async function download(page, i = 0) {
  const [dl] = await Promise.all([page.waitForEvent('download'), page.locator('.results li a[download]').nth(i).click()]);
  const file = join(work, `${Date.now()}-${dl.suggestedFilename()}`);
  await dl.saveAs(file);
  return { file, name: dl.suggestedFilename() };
}

const run = (cmd, ...args) => execFileSync(cmd, args, { encoding: 'utf8' });
const pdfinfo = (file) => Object.fromEntries(run('pdfinfo', file).split('\n').filter(Boolean).map((l) => l.split(/:\s+/, 2)));
/** Renders page 1 at 96 dpi (1 pt = 4/3 px) with a transparent background; gives the PNG's path. */
function render(file, name, transparent = false) {
  const out = join(ARTIFACTS, `pagetools-${name}`);
  mkdirSync(ARTIFACTS, { recursive: true });
  run('pdftocairo', '-png', '-r', '96', '-singlefile', ...(transparent ? ['-transp'] : []), file, out);
  return `${out}.png`;
}
/** [r, g, b, a] (0-255) of one pixel of a PNG. */
function pixel(png, x, y) {
  return run('convert', png, '-format', `%[fx:int(255*p{${x},${y}}.r+.5)],%[fx:int(255*p{${x},${y}}.g+.5)],%[fx:int(255*p{${x},${y}}.b+.5)],%[fx:int(255*p{${x},${y}}.a+.5)]`, 'info:').split(',').map(Number);
}
const close = (got, want, tol = 40) => got.every((v, i) => Math.abs(v - want[i]) <= tol);

test('page numbers and watermark through the UI', async () => {
  const p = await open('/#pdf-page-numbers');
  try {
    const src = await makePdf([[612, 792], [612, 792], [300, 400]], { name: 'report.pdf' });
    const rows = await runTool(p.page, [await asUpload(src)], { format: 'of', pos: 'tr', start: 5 });
    assert.equal(rows.length, 1);
    assert.match(rows[0], /report-numbered\.pdf/);
    assert.match(rows[0], /3 pages numbered/);
    const { file, name } = await download(p.page);
    assert.equal(name, 'report-numbered.pdf');
    run('qpdf', '--check', file);
    assert.equal(pdfinfo(file).Pages, '3');
    const bbox = run('pdftotext', '-bbox', file, '-');
    const words = [...bbox.matchAll(/<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)<\/word>/g)].map((m) => [m[5], +m[3]]);
    assert.deepEqual(words.map((w) => w[0]).join(' '), 'Page 5 of 7 Page 6 of 7 Page 7 of 7');
    assert.ok(Math.abs(words[3][1] - (612 - 28)) < 1, 'ends 28 pt from the right edge');
    render(file, 'numbers');

    // Watermark: a Greek text fails for that file only; the next run stamps it.
    await p.page.click('.ws-tabs [data-id="watermark-pdf"]');
    await p.page.waitForSelector('#opt-text');
    let wrows = await runTool(p.page, [], { text: 'Αθήνα' });
    assert.deepEqual(wrows, ['report.pdf: Use plain Latin letters, digits and punctuation in the watermark.']);
    wrows = await runTool(p.page, [], { text: '   ' });
    assert.deepEqual(wrows, ['report.pdf: Type the watermark text first.']);
    // A blank size takes the default 54 pt.
    wrows = await runTool(p.page, [], { text: 'CONFIDENTIAL', size: '', opacity: 100, color: 'red', angle: '0' });
    assert.match(wrows[0], /report-watermarked\.pdf/);
    const wm = await download(p.page);
    run('qpdf', '--check', wm.file);
    const png = render(wm.file, 'watermark');
    const wmBox = run('pdftotext', '-bbox', wm.file, '-');
    const [, y0, y1] = /<word xMin="[\d.]+" yMin="([\d.]+)" xMax="[\d.]+" yMax="([\d.]+)">CONFIDENTIAL/.exec(wmBox).map(Number);
    // pdftotext gives Helvetica-Bold a box 0.925 × the size high.
    assert.ok(Math.abs(y1 - y0 - 0.925 * 54) < 0.5, `54 pt text box: ${y1 - y0}`);
    // The middle of the page lies inside the red text (opaque at 100 %); a corner stays white.
    const mid = [...Array(9).keys()].map((k) => pixel(png, 408 - 40 + k * 10, 528 - 12)).filter((c) => close(c, [204, 26, 26, 255]));
    assert.ok(mid.length > 0, 'red letters across the centre');
    assert.deepEqual(pixel(png, 20, 20), [255, 255, 255, 255]);
    assert.deepEqual(p.errors, []);
  } finally {
    await p.close();
  }
});

test('metadata removal through the UI', async () => {
  const p = await open('/#remove-pdf-metadata');
  try {
    const src = await makePdf([[200, 200]], {
      name: 'plan.pdf',
      setup: (doc) => {
        doc.setTitle('Plan');
        doc.setAuthor('Kim');
        doc.setProducer('Kim');
        doc.setCreator('');
        const ctx = doc.context;
        doc.catalog.set(PDFLib.PDFName.of('Metadata'), ctx.register(ctx.stream('<x:xmpmeta>xmp-ui-marker</x:xmpmeta>', { Type: 'Metadata', Subtype: 'XML' })));
      },
    });
    const rows = await runTool(p.page, [await asUpload(src)], { title: '  Minutes  ' });
    assert.match(rows[0], /plan-clean\.pdf/);
    assert.match(rows[0], /Removed: "Plan", "Kim" and hidden XMP data/);
    const { file } = await download(p.page);
    run('qpdf', '--check', file);
    const info = pdfinfo(file);
    assert.equal(info.Title, 'Minutes');
    for (const k of ['Author', 'Producer', 'CreationDate', 'ModDate']) assert.ok(!info[k], `${k}: ${info[k]}`);
    assert.ok(!run('qpdf', '--qdf', '--object-streams=disable', file, '-').includes('xmp-ui-marker'));
    await p.page.click('[data-act=clear]');
    const again = await runTool(p.page, [{ name: 'plan-clean.pdf', mimeType: 'application/pdf', buffer: readFileSync(file) }], { title: '' });
    assert.match(again[0], /Removed: "Minutes"/);
  } finally {
    await p.close();
  }
});

/** A JPEG of the picture with an EXIF orientation written in. */
function jpegWithOrientation(w, h, draw, orientation) {
  const raw = execFileSync('convert', ['-size', `${w}x${h}`, 'xc:#0000ff', '-fill', '#ff0000', '-draw', draw, '-quality', '95', 'jpg:-']);
  const tiff = Buffer.from([0x4d, 0x4d, 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, orientation, 0, 0, 0, 0, 0, 0]);
  const payload = Buffer.concat([Buffer.from('Exif\0\0', 'latin1'), tiff]);
  const app1 = Buffer.concat([Buffer.from([0xff, 0xe1, (payload.length + 2) >> 8, (payload.length + 2) & 255]), payload]);
  return Buffer.concat([raw.subarray(0, 2), app1, raw.subarray(2)]);
}

test('images to PDF: transparency, EXIF rotation, page sizes, failures', async () => {
  const p = await open('/#images-to-pdf');
  try {
    const { page } = p;
    // 40 × 20: left half opaque red, right half fully transparent blue.
    const alpha = Buffer.from(await pngBytes(40, 20, (x) => (x < 20 ? [255, 0, 0, 255] : [0, 0, 255, 0])));
    // Stored 60 × 40 with a red square top left; orientation 6 shows it turned a quarter clockwise.
    const turned = jpegWithOrientation(60, 40, 'rectangle 0,0 19,19', 6);
    const rows = await runTool(page, [
      { name: 'clear.png', mimeType: 'image/png', buffer: alpha },
      { name: 'turned.jpg', mimeType: 'image/jpeg', buffer: turned },
      { name: 'flat.bmp', mimeType: 'image/bmp', buffer: alpha }, // same pixels, a type that is placed on white
    ], { page: 'fit' });
    assert.equal(rows.length, 1);
    assert.match(rows[0], /images\.pdf/);
    assert.match(rows[0], /3 pages/);
    const { file } = await download(page);
    run('qpdf', '--check', file);
    const sizes = run('pdfinfo', '-f', '1', '-l', '3', file).match(/Page\s+\d size:\s+[\d.]+ x [\d.]+/g).map((s) => s.replace(/\s+/g, ' '));
    assert.deepEqual(sizes, ['Page 1 size: 30 x 15', 'Page 2 size: 30 x 45', 'Page 3 size: 30 x 15']);
    const one = join(work, 'p');
    for (const n of [1, 2, 3]) run('qpdf', file, '--pages', '.', String(n), '--', `${one}${n}.pdf`);
    const clear = render(`${one}1.pdf`, 'images-alpha', true);
    assert.ok(close(pixel(clear, 10, 10), [255, 0, 0, 255]), 'opaque half red');
    assert.equal(pixel(clear, 30, 10)[3], 0, 'transparent half stays transparent');
    const flat = render(`${one}3.pdf`, 'images-on-white', true);
    assert.ok(close(pixel(flat, 30, 10), [255, 255, 255, 255], 8), 'placed on white');
    const up = render(`${one}2.pdf`, 'images-exif');
    assert.ok(close(pixel(up, 30, 10), [255, 0, 0, 255]), `red square top right: ${pixel(up, 30, 10)}`);
    assert.ok(close(pixel(up, 10, 10), [0, 0, 255, 255]), 'blue top left');
    assert.ok(close(pixel(up, 30, 50), [0, 0, 255, 255]), 'blue bottom right');

    // A picture only the image element decodes (the bitmap decoder refuses SVG here).
    await page.click('[data-act=clear]');
    const svg = Buffer.from('<svg xmlns="http://www.w3.org/2000/svg" width="80" height="40"><rect width="80" height="40" fill="#00ff00"/></svg>');
    const vector = await runTool(page, [{ name: 'logo.svg', mimeType: 'image/svg+xml', buffer: svg }], { page: 'fit' });
    assert.match(vector[0], /logo\.pdf/);
    const vfile = (await download(page)).file;
    assert.match(pdfinfo(vfile)['Page size'], /^60 x 30 pts/);
    assert.ok(close(pixel(render(vfile, 'images-svg'), 40, 20), [0, 255, 0, 255]));

    // A4, blank margin: edge to edge along one side.
    await page.click('[data-act=clear]');
    const a4 = await runTool(page, [{ name: 'holiday.jpg', mimeType: 'image/jpeg', buffer: turned }], { page: 'a4', margin: '' });
    assert.match(a4[0], /holiday\.pdf/);
    assert.match(a4[0], /1 page/);
    const a4file = (await download(page)).file;
    assert.match(pdfinfo(a4file)['Page size'], /595\.2\d x 841\.8\d/);
    render(a4file, 'images-a4');

    // Failures: one row for the batch, no PDF.
    await page.click('[data-act=clear]');
    const heic = await runTool(page, [{ name: 'IMG_0001.HEIC', mimeType: '', buffer: Buffer.from('ftypheic not really') }]);
    assert.deepEqual(heic, ['IMG_0001.HEIC: This browser cannot open HEIC photos. Try Safari, or set your camera to "Most compatible".']);
    await page.click('[data-act=clear]');
    const broken = await runTool(page, [
      { name: 'a.png', mimeType: 'image/png', buffer: alpha },
      { name: 'broken.jpg', mimeType: 'image/jpeg', buffer: Buffer.from('no picture here') },
      { name: 'c.png', mimeType: 'image/png', buffer: alpha },
    ]);
    // The row names the file that failed, and goes once that file leaves the list.
    assert.deepEqual(broken, ['broken.jpg: This file could not be opened as an image.']);
    await page.click('[aria-label="Remove a.png"]');
    assert.deepEqual(await page.locator('.results li').allInnerTexts(), ['broken.jpg: This file could not be opened as an image.']);
    await page.click('[aria-label="Remove broken.jpg"]');
    assert.deepEqual(await page.locator('.results li').allInnerTexts(), []);
    assert.deepEqual(p.errors, []);
  } finally {
    await p.close();
  }
});

test('a photo over the pixel cap is drawn at 7303 x 5477', async () => {
  const p = await open('/#images-to-pdf');
  try {
    const big = execFileSync('convert', ['-size', '8000x6000', 'gradient:#204080-#c0a040', '-quality', '80', 'jpg:-'], { maxBuffer: 1 << 28 });
    const rows = await runTool(p.page, [{ name: 'big.jpg', mimeType: 'image/jpeg', buffer: big }], { page: 'fit' });
    assert.match(rows[0], /big\.pdf/);
    const { file } = await download(p.page);
    run('qpdf', '--check', file);
    assert.match(pdfinfo(file)['Page size'], /^5477\.25 x 4107\.75 pts/);
    assert.match(run('pdfimages', '-list', file), /\s7303\s+5477\s+rgb/);
  } finally {
    await p.close();
  }
});

test('conversion entries: missing converter, and what the converter receives', async () => {
  const gone = () => Object.defineProperty(window, 'TinkwellConvert', { get: () => undefined, set() {}, configurable: false });
  const p = await open('/#pdf-to-word', gone);
  try {
    const pdfs = await Promise.all(['a.pdf', 'b.pdf', 'c.pdf'].map(async (n) => asUpload(await makePdf([[100, 100]], { name: n }))));
    const rows = await runTool(p.page, pdfs);
    assert.deepEqual(rows, ['a', 'b', 'c'].map((n) => `${n}.pdf: The converter did not load. Reload the page and try again.`));
  } finally {
    await p.close();
  }
  const stub = () => {
    const api = {
      calls: [],
      async toDocument(file, options) { api.calls.push(['doc', file.name, options]); return [{ name: 'x.md', blob: new Blob(['# x'], { type: 'text/markdown' }), note: 'ok' }]; },
      async toImages(file, options) { api.calls.push(['img', file.name, options]); return [{ name: 'x-1.png', blob: new Blob(['x'], { type: 'image/png' }), note: 'ok' }]; },
      analyse() {},
    };
    Object.defineProperty(window, 'TinkwellConvert', { get: () => api, set() {}, configurable: false });
  };
  const q = await open('/#pdf-to-word', stub);
  try {
    const one = [await asUpload(await makePdf([[100, 100]], { name: 'r.pdf' }))];
    await runTool(q.page, one, { format: 'md', pages: ' 2-3 ' });
    await q.page.click('.ws-tabs [data-id="pdf-to-image"]');
    await q.page.waitForSelector('#opt-dpi');
    await runTool(q.page, [], { format: 'png', dpi: '600' });
    const calls = await q.page.evaluate(() => window.TinkwellConvert.calls);
    assert.deepEqual(calls, [
      ['doc', 'r.pdf', { format: 'md', pages: ' 2-3 ', imgdpi: 200, images: true, breaks: true, clean: true }],
      ['img', 'r.pdf', { format: 'png', dpi: 600, quality: 92, pages: '' }],
    ]);
  } finally {
    await q.close();
  }
});
