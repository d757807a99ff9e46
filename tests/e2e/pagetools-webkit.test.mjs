// Images to PDF leans on the web view to apply a photo's EXIF orientation when
// decoding. Checked here in the application's own web view (WebKitGTK, the
// built application under Xvfb): with the tool when the built page has it,
// otherwise the decoder calls the tool makes.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { APP, startDisplay, WebDriver } from '../app/harness.mjs';

const skip = existsSync(APP) ? false : `the application is not built at ${APP}`;

/** Stored 60 × 40 with a red square top left; EXIF orientation 6 shows it 40 × 60, square top right. */
function turnedJpeg() {
  const raw = execFileSync('convert', ['-size', '60x40', 'xc:#0000ff', '-fill', '#ff0000', '-draw', 'rectangle 0,0 19,19', '-quality', '95', 'jpg:-']);
  const tiff = Buffer.from([0x4d, 0x4d, 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0, 0, 0, 0, 0]);
  const payload = Buffer.concat([Buffer.from('Exif\0\0', 'latin1'), tiff]);
  const app1 = Buffer.concat([Buffer.from([0xff, 0xe1, (payload.length + 2) >> 8, (payload.length + 2) & 255]), payload]);
  return Buffer.concat([raw.subarray(0, 2), app1, raw.subarray(2)]);
}

let display;
let wd;
before(async () => {
  if (skip) return;
  display = await startDisplay();
  wd = await WebDriver.start(display);
  await wd.waitFor("return document.readyState === 'complete' && !!window.Tinkwell");
});
after(async () => {
  await wd?.quit();
  await display?.stop();
});

test('a JPEG with an EXIF rotation comes out upright in the web view', { skip }, async () => {
  const script = `const done = arguments[arguments.length - 1];
  (async () => {
    const bin = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
    const file = new File([bin], 'turned.jpg', { type: 'image/jpeg' });
    const tool = window.Tinkwell.TOOLS['images-to-pdf'];
    if (tool) {
      const [res] = await tool.run([file], { page: 'fit', margin: 10 }, () => {});
      const bytes = new Uint8Array(await res.blob.arrayBuffer());
      let s = '';
      for (const b of bytes) s += String.fromCharCode(b);
      return done({ pdf: btoa(s) });
    }
    const bmp = await createImageBitmap(file, { imageOrientation: 'from-image' });
    const c = document.createElement('canvas');
    c.width = bmp.width;
    c.height = bmp.height;
    const ctx = c.getContext('2d');
    ctx.drawImage(bmp, 0, 0);
    const px = (x, y) => Array.from(ctx.getImageData(x, y, 1, 1).data.slice(0, 3));
    done({ w: c.width, h: c.height, tl: px(10, 10), tr: px(30, 10), br: px(30, 50) });
  })().catch((e) => done({ error: String(e) }));`;
  const res = await wd.cmd('POST', wd.s('/execute/async'), { script, args: [turnedJpeg().toString('base64')] });
  assert.equal(res.error, undefined);
  const near = (got, want) => got.every((v, i) => Math.abs(v - want[i]) <= 40);
  if (res.pdf) {
    const dir = mkdtempSync(join(tmpdir(), 'pagetools-webkit-'));
    try {
      const file = join(dir, 'turned.pdf');
      writeFileSync(file, Buffer.from(res.pdf, 'base64'));
      execFileSync('qpdf', ['--check', file]);
      assert.match(execFileSync('pdfinfo', [file], { encoding: 'utf8' }), /Page size:\s+30 x 45 pts/);
      execFileSync('pdftoppm', ['-r', '96', '-png', '-singlefile', file, join(dir, 'p')]);
      const px = (x, y) => execFileSync('convert', [join(dir, 'p.png'), '-format', `%[fx:int(255*p{${x},${y}}.r)],%[fx:int(255*p{${x},${y}}.g)],%[fx:int(255*p{${x},${y}}.b)]`, 'info:'], { encoding: 'utf8' }).split(',').map(Number);
      Object.assign(res, { w: 40, h: 60, tl: px(10, 10), tr: px(30, 10), br: px(30, 50) });
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  }
  assert.deepEqual([res.w, res.h], [40, 60], 'turned to portrait');
  assert.ok(near(res.tr, [255, 0, 0]), `red square top right: ${res.tr}`);
  assert.ok(near(res.tl, [0, 0, 255]), `blue top left: ${res.tl}`);
  assert.ok(near(res.br, [0, 0, 255]), `blue bottom right: ${res.br}`);
});
