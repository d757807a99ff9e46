// The page document as staged: its parts in order, the catalogue, the settings fixed into it,
// and the app bundle that carries them.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import * as settings from '../../web/src/frame/settings.js';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const STAGE = path.join(ROOT, 'tools/stage-web.mjs');
let tmp;

const stage = (out, env = {}) =>
  spawnSync(process.execPath, [STAGE, out], { encoding: 'utf8', env: { ...process.env, ...env } });
const unescapeAttr = (t) => t.replace(/&quot;/g, '"').replace(/&#39;/g, "'").replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&amp;/g, '&');

before(() => {
  tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'frame-doc-'));
});
after(() => fs.rmSync(tmp, { recursive: true, force: true }));

test('the document: head, header, banner, views, toast and scripts in their order', () => {
  const out = path.join(tmp, 'default');
  assert.equal(stage(out).status, 0);
  const html = fs.readFileSync(path.join(out, 'index.html'), 'utf8');
  // The landmarks in document order.
  const order = [
    '<html lang="en">', '<meta charset="utf-8">',
    '<meta name="viewport" content="width=device-width, initial-scale=1, viewport-fit=cover">',
    '<title>Ferrodoc</title>', '<meta name="hn-version" content="1.0.0">',
    '<link rel="icon" type="image/svg+xml" href="assets/brand/ferrodoc-icon.svg">',
    'href="assets/hn.css"', 'href="assets/tinkwell.css"', 'href="assets/app.css"',
    '<style>:root { --accent: #2BD9D0; --accent-ink: #03211F; }</style>',
    '<header class="app-head">', '<div class="app-brand">',
    '<img src="assets/brand/ferrodoc-icon.svg" width="36" height="36" alt="">',
    '<span>Ferrodoc<small>A Halvenor product</small></span>',
    '<nav class="app-nav" aria-label="Ferrodoc">',
    '<button type="button" data-view="tools" aria-current="page">Tools</button>',
    '<button type="button" data-view="about">Updates and help</button>',
    '<div class="app-banner" hidden role="status" aria-live="polite"></div>',
    '<main class="app-main">', '<section class="app-view" id="view-tools">', '<div class="tool-card">', '<div id="tool" data-actions=',
    '<section class="app-view" id="view-about" hidden>', '<h2>Ferrodoc 1.0.0</h2>',
    '<p class="muted">Released November 2, 2026. Every Ferrodoc tool runs on this device; your files are never uploaded.</p>',
    '<p class="muted" id="update-state">Checking for updates…</p>',
    '<button class="btn secondary" id="check-updates" type="button">Check for updates now</button>',
    '<h2>Help</h2>',
    `<p class="muted">Questions or a problem? Write to <a href="mailto:${settings.SUPPORT_ADDRESS}">${settings.SUPPORT_ADDRESS}</a>.</p>`,
    '<p class="muted">Ferrodoc uses pdf-lib (MIT) and Mozilla pdf.js (Apache-2.0): <a href="assets/vendor/THIRD_PARTY_LICENSES.txt" data-external>third-party notices</a>.</p>',
    '<div class="app-toast" hidden role="status" aria-live="polite"></div>',
    '<script type="module" src="assets/app.js"></script>',
    '<script defer src="assets/vendor/pdf-lib.min.js"></script>',
    '<script defer src="assets/tinkwell-convert.js"></script>',
    '<script defer src="assets/tinkwell-tools.js"></script>',
  ];
  let at = 0;
  for (const piece of order) {
    const found = html.indexOf(piece, at);
    assert.ok(found >= 0, `${piece} after position ${at}`);
    at = found + piece.length;
  }
  assert.equal(html.match(/<section /g).length, 2);
  assert.equal(html.match(/class="app-card"/g).length, 2);
  assert.doesNotMatch(html, /\{\{|\son[a-z]+=/i, 'no placeholder left, no event handler attribute');
});

test('the catalogue in #tool carries the ten tools in order, keys id, name, line, verb', () => {
  const html = fs.readFileSync(path.join(tmp, 'default', 'index.html'), 'utf8');
  const actions = JSON.parse(unescapeAttr(/<div id="tool" data-actions="([^"]*)"><\/div>/.exec(html)[1]));
  assert.deepEqual(actions.map((a) => Object.keys(a).join()), Array(10).fill('id,name,line,verb'));
  assert.deepEqual(actions.map((a) => [a.id, a.verb]), [
    ['pdf-to-word', 'Convert'], ['pdf-to-image', 'Convert'], ['merge-pdf', 'Merge PDFs'], ['split-pdf', 'Split PDF'],
    ['organize-pdf', 'Make the new PDF'], ['rotate-pdf', 'Rotate'], ['pdf-page-numbers', 'Add numbers'],
    ['watermark-pdf', 'Add watermark'], ['remove-pdf-metadata', 'Clean the PDF'], ['images-to-pdf', 'Make PDF'],
  ]);
  assert.deepEqual(actions[0], { id: 'pdf-to-word', name: 'PDF to Word and other documents', line: 'Editable Word, OpenDocument, RTF, HTML, Markdown or text.', verb: 'Convert' });
  assert.equal(actions[6].line, 'Number every page: 1, Page 1, or Page 1 of 9.');
  assert.equal(actions[9].line, 'Turn photos or scans into one PDF, A4, Letter or original size.');
});

test('the build settings become fixed text of the page; bad values stop the staging', () => {
  const out = path.join(tmp, 'custom');
  const r = stage(out, { FERRODOC_SUPPORT_ADDRESS: 'help+pdf@example.org', FERRODOC_WEB_BASE: 'https://example.org/tinkwell/' });
  assert.equal(r.status, 0, r.stderr);
  const html = fs.readFileSync(path.join(out, 'index.html'), 'utf8');
  assert.match(html, /<a href="mailto:help\+pdf@example\.org">help\+pdf@example\.org<\/a>/);
  const app = fs.readFileSync(path.join(out, 'assets/app.js'), 'utf8');
  assert.match(app, /"https:\/\/example\.org\/tinkwell\/"/);
  assert.doesNotMatch(app, /tinkwell\.halvenor\.com/);

  const bad = [
    [{ FERRODOC_WEB_BASE: 'http://example.org/' }, /FERRODOC_WEB_BASE must be an https: address/],
    [{ FERRODOC_WEB_BASE: 'https://example.org/no-slash' }, /FERRODOC_WEB_BASE/],
    [{ FERRODOC_SUPPORT_ADDRESS: 'not an address' }, /FERRODOC_SUPPORT_ADDRESS must be an e-mail address/],
    [{ FERRODOC_SUPPORT_ADDRESS: 'a"><script>@x.org' }, /FERRODOC_SUPPORT_ADDRESS/],
  ];
  for (const [env, message] of bad) {
    const target = path.join(tmp, 'bad');
    const b = stage(target, env);
    assert.equal(b.status, 1, JSON.stringify(env));
    assert.match(b.stderr, message);
    assert.equal(fs.existsSync(target), false, 'nothing staged');
  }
});

test('the CMake settings read the same defaults as the page', () => {
  // CMakeLists.txt reads the lines of this form from the settings module.
  const text = fs.readFileSync(path.join(ROOT, 'web/src/frame/settings.js'), 'utf8');
  const read = Object.fromEntries([...text.matchAll(/^export const ([A-Z_]+) = '([^']*)'/gm)].map((m) => [m[1], m[2]]));
  assert.deepEqual(read, { SUPPORT_ADDRESS: settings.SUPPORT_ADDRESS, WEB_BASE: settings.WEB_BASE });
  const cmake = fs.readFileSync(path.join(ROOT, 'CMakeLists.txt'), 'utf8');
  assert.match(cmake, /set\(FERRODOC_SUPPORT_ADDRESS "\$\{_page_default_SUPPORT_ADDRESS\}"/);
  assert.match(cmake, /set\(FERRODOC_WEB_BASE "\$\{_page_default_WEB_BASE\}"/);
});
