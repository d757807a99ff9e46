// PDF to Word inside the application (WebKitGTK under Xvfb, driven through WebKitWebDriver):
// the report fixture is added to the "PDF to Word and other documents" tab, converted with
// Convert, saved through the native save dialog typed as a person would, and the saved DOCX
// is opened in LibreOffice; its first page goes to build/test-artifacts/writer-docx-app-page1.png.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { APP, ROOT, startDisplay, answerSaveDialog, WebDriver } from '../app/harness.mjs';
import { REPORT } from '../fixtures/documents/content.mjs';
import { checkPackage, office, tempDir } from '../page/writer-helpers.mjs';

const SOURCE = join(ROOT, 'tests/fixtures/documents/report.pdf');
const ARTIFACTS = join(ROOT, 'build/test-artifacts');
const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const present = existsSync(APP);
const work = tempDir('writer-docx-app');
let display, wd;

before(async () => {
  if (!present) return;
  display = await startDisplay();
  wd = await WebDriver.start(display);
  await wd.waitFor("return document.readyState === 'complete' && !!window.TinkwellApp && !!window.TinkwellConvert");
});
after(async () => {
  await wd?.quit();
  await display?.stop();
  rmSync(work, { recursive: true, force: true });
});

async function find(css) {
  const el = await wd.cmd('POST', wd.s('/element'), { using: 'css selector', value: css });
  return el[ELEMENT];
}
// This web view's WebDriver has no element click; the page gets the same click event.
const click = (css) => wd.execute('document.querySelector(arguments[0]).click(); return true', [css]);

test('a PDF converted to DOCX in the application, saved through the native dialog, opened in LibreOffice', async (t) => {
  if (!present) return t.skip(`${APP} is not built`);
  await click('.ws-tabs [data-id="pdf-to-word"]');
  await wd.waitFor(`return document.querySelector('.ws-tabs [data-id="pdf-to-word"]').getAttribute('aria-selected') === 'true'`);
  // The file chooser itself is the portal's; WebDriver hands the path to the panel's input.
  await wd.cmd('POST', wd.s(`/element/${await find('.ws-panel input[type=file]')}/value`), { text: SOURCE });
  await wd.waitFor("return !document.querySelector('[data-act=run]').disabled");
  assert.equal(await wd.execute("return document.getElementById('opt-format').value"), 'docx');
  await click('[data-act=run]');
  await wd.waitFor("return document.querySelector('.results li') && !document.querySelector('[data-act=run]').disabled", 120000);
  const rows = await wd.execute("return [...document.querySelectorAll('.results li')].map((li) => li.innerText)");
  assert.equal(rows.length, 1);
  assert.match(rows[0], /report\.docx/);
  assert.match(rows[0], /2 pages, \d+ paragraphs, 5 headings, 1 table, 1 picture/);

  const target = join(work, 'saved report.docx');
  await click('.results li a[download]');
  await answerSaveDialog(display, target);
  await wd.waitFor("const t = document.querySelector('.app-toast'); return !t.hidden && t.textContent === 'Saved report.docx'", 20000);
  checkPackage(target);

  const out = join(work, 'out');
  const profile = join(work, 'profile');
  office([target], 'txt:Text (encoded):UTF8', out, profile);
  office([target], 'fodt', out, profile);
  office([target], 'pdf', out, profile);
  const text = readFileSync(join(out, 'saved report.txt'), 'utf8').replace(/\s+/g, ' ');
  const said = [REPORT.title, REPORT.intro, ...REPORT.bullets, REPORT.salesText, ...REPORT.table.flat(), ...REPORT.steps,
    REPORT.caption, ...REPORT.appendixText];
  for (const s of said) assert.ok(text.includes(s), s);
  // In reading order, and without the footer the page numbers came from.
  const at = [REPORT.title, REPORT.highlights, REPORT.salesHeading, REPORT.stepsHeading, REPORT.appendix].map((s) => text.indexOf(s));
  assert.deepEqual(at, [...at].sort((a, b) => a - b));
  assert.doesNotMatch(text, /Page \d of 2/);

  const xml = readFileSync(join(out, 'saved report.fodt'), 'utf8').replace(/\n\s*/g, '');
  const strip = (s) => s.replace(/<[^>]+>/g, '');
  const headings = [...xml.matchAll(/<text:h [^>]*text:outline-level="(\d)"[^>]*>(.*?)<\/text:h>/g)].map((m) => [Number(m[1]), strip(m[2])]);
  assert.deepEqual(headings, [[1, REPORT.title], [2, REPORT.highlights], [2, REPORT.salesHeading], [2, REPORT.stepsHeading], [1, REPORT.appendix]]);
  assert.equal((xml.match(/<draw:image/g) || []).length, 1);

  assert.match(execFileSync('pdfinfo', [join(out, 'saved report.pdf')], { encoding: 'utf8' }), /Pages:\s+2\n/);
  mkdirSync(ARTIFACTS, { recursive: true });
  execFileSync('pdftoppm', ['-png', '-r', '60', '-f', '1', '-l', '1', '-singlefile', join(out, 'saved report.pdf'), join(ARTIFACTS, 'writer-docx-app-page1')]);
});
