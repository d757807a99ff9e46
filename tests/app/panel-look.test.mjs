// The option form's look in the application (WebKitGTK under Xvfb): a select is painted like
// the text field beside it, not as the engine's grey native control, and carries our arrow.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { ROOT, startDisplay, WebDriver } from './harness.mjs';

const SHOTS = join(ROOT, 'build/test-artifacts');
let display, wd;

before(async () => {
  mkdirSync(SHOTS, { recursive: true });
  display = await startDisplay();
  wd = await WebDriver.start(display);
  await wd.waitFor("return document.readyState === 'complete' && !!window.Tinkwell");
});
after(async () => {
  await wd.quit();
  await display.stop();
});

/** The [r, g, b] of screenshot pixels, read back by ImageMagick. */
function pixels(png, points) {
  return points.map(([x, y]) => [...execFileSync('convert', ['png:-', '-crop', `1x1+${x}+${y}`, '-depth', '8', 'rgb:-'], { input: png })]);
}

test('a select is painted like the text field beside it, with an arrow of its own', async () => {
  await wd.execute("location.hash = '#pdf-to-word'; return true;");
  await wd.waitFor("return !!document.querySelector('.ws-panel[data-tool=pdf-to-word] #opt-format')");
  // The page scrolls smoothly: measure only after an instant scroll, or the boxes are those of
  // a scroll still under way.
  const { select, field, dpr } = await wd.execute(`window.scrollTo({ top: 0, behavior: 'instant' });
    const box = (el) => { el.scrollIntoView({ block: 'center', behavior: 'instant' }); const r = el.getBoundingClientRect(); return { x: r.x, y: r.y, w: r.width, h: r.height }; };
    const field = box(document.getElementById('opt-pages'));
    return { select: box(document.getElementById('opt-format')), field, dpr: window.devicePixelRatio };`);
  const png = Buffer.from(await wd.cmd('GET', wd.s('/screenshot')), 'base64');
  writeFileSync(join(SHOTS, 'panel-look-select.png'), png);
  const at = (b, fx, dy = 0) => [Math.round((b.x + fx) * dpr), Math.round((b.y + b.h / 2 + dy) * dpr)];
  // Inside the left padding (before any text), and down the right end where an arrow sits.
  const [s, f] = pixels(png, [at(select, 4), at(field, 4)]);
  assert.ok(s.every((v, i) => Math.abs(v - f[i]) <= 3), `select ${s} against field ${f}`);
  assert.ok(Math.max(...f) < 60, `the field is not dark: ${f}`);
  // The arrow: something much lighter than the fill in a small box at the select's right end.
  const [x0, y0] = at(select, select.w - 30, -6);
  const [x1, y1] = at(select, select.w - 6, 6);
  const box = execFileSync('convert', ['png:-', '-crop', `${x1 - x0}x${y1 - y0}+${x0}+${y0}`, '-depth', '8', 'rgb:-'], { input: png });
  assert.ok(Math.max(...box) > Math.max(...f) + 60, "no arrow at the select's end");
});
