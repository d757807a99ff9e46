// HTML writer: the documented markup, and the page opened in headless Chromium:
// its headings, lists, tables and pictures read from the DOM, a screenshot kept.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, mkdirSync, writeFileSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { build } from 'esbuild';
import { html } from '../../web/src/convert/writer-html.js';
import { PNG, JPG, R, P, T, IMG, docOf } from './writer-model.mjs';

const page = async (doc, title = 'doc') => (await html(doc, title)).text();
const body = async (doc) => { const s = await page(doc); return s.slice(s.indexOf('<body>\n') + 7, s.indexOf('</body>')); };
// Two columns of a group with little text: the flow makes one box of them.
const side = (k, fx0, fx1, o = {}) => ({ grp: 1, side: k, sides: 2, fx0, fx1, ...o });

test('documented markup: lists, runs, alignment, tables, pictures, boxes', async () => {
  const cases = [
    ['no blocks', docOf([]), '\n'],
    ['ordered then unordered, then a paragraph',
      docOf([P('li', '1. Apples', { ordered: true }), P('li', '• Apples', { ordered: false }), P('p', 'after')]),
      '<ol>\n<li>1. Apples</li>\n</ol>\n<ul>\n<li>Apples</li>\n</ul>\n<p>after</p>\n'],
    ['tab, line break, bold italic, alignment',
      docOf([P('h2', [R('a\tb', { b: true, i: true }), R('\nc', { i: true })], { align: 'center' }), P('p', 'r', { align: 'right' })]),
      '<h2 style="text-align:center"><strong><em>a &emsp; b</em></strong><em><br>c</em></h2>\n<p style="text-align:right">r</p>\n'],
    ['numeric column, header row',
      docOf([T([['Item', 'Qty'], ['Pear', '3']], { header: true, align: ['left', 'right'] })]),
      '<div class="table-wrap"><table><thead><tr><th>Item</th><th class="num">Qty</th></tr></thead><tbody><tr><td>Pear</td><td class="num">3</td></tr></tbody></table></div>\n'],
    ['no header row: all rows in the body',
      docOf([T([['a', ''], ['b', 'c']])]),
      '<div class="table-wrap"><table><tbody><tr><td>a</td><td></td></tr><tr><td>b</td><td>c</td></tr></tbody></table></div>\n'],
    ['page breaks only with breaks on', Object.assign(docOf([P('p', 'A')], [P('p', 'B')]), { breaks: true }), '<p>A</p>\n<hr class="page-break">\n<p>B</p>\n'],
    ['breaks off', docOf([P('p', 'A')], [P('p', 'B')]), '<p>A</p>\n<p>B</p>\n'],
    ['a list ending a box side closes in its cell',
      docOf([P('li', '• x', { ordered: false, ...side(0, 72, 372.4) }), P('p', 'y', side(1, 372.4, 540)), P('p', 'z')]),
      '<div class="row"><div class="cell" style="flex:300"><ul>\n<li>x</li>\n</ul></div><div class="cell" style="flex:168"><p>y</p></div></div>\n<p>z</p>\n'],
  ];
  for (const [name, doc, want] of cases) assert.equal(await body(doc), want, name);

  const pics = await body(docOf([IMG({ w: 200, h: 100, float: 'left' }), IMG({ w: 900, h: 90, blob: JPG, ext: 'jpg' })]));
  const b64 = (blob) => blob.arrayBuffer().then((a) => Buffer.from(a).toString('base64'));
  assert.equal(pics, `<img class="float-left" src="data:image/png;base64,${await b64(PNG)}" alt="" style="width:267px;max-width:45%">\n`
    + `<p class="figure"><img src="data:image/jpeg;base64,${await b64(JPG)}" alt="" style="width:624px;max-width:100%"></p>\n`);

  const whole = await page(docOf([]), 'A & B');
  assert.match(whole, /^<!doctype html>\n<html lang="en">\n<head>\n<meta charset="utf-8">\n/);
  assert.match(whole, /<title>A &amp; B<\/title>/);
  assert.match(whole, /\nbody\{max-width:624px;margin:2rem auto;padding:0 1rem;font:11pt\/1\.5 "Calibri",system-ui,sans-serif;color:#111\}\n/);
  // the documented rules and one for tables without rules, whose cells have no borders
  assert.equal(whole.match(/<style>\n([\s\S]*)\n<\/style>/)[1].split('\n').length, 24);
  assert.match(whole, /\n\.open th,\.open td\{border:0\}\n/);
  assert.ok(whole.endsWith('</body>\n</html>\n'));
  assert.equal((await html(docOf([]), 'x')).type, 'text/html');
});

test('an unreadable picture fails the conversion instead of leaving a hole', async () => {
  const broken = { arrayBuffer: () => Promise.reject(new Error('NotReadableError')), type: 'image/png' };
  await assert.rejects(html(docOf([IMG({ blob: broken })]), 'x'), /NotReadableError/);
});

let browser, dir;
before(async () => {
  browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--headless', '--no-sandbox', '--disable-gpu'] });
  dir = mkdtempSync(join(tmpdir(), 'writer-html-'));
});
after(async () => { await browser?.close(); rmSync(dir, { recursive: true, force: true }); });

async function open(doc, title, shot) {
  const path = join(dir, (shot || 'page') + '.html');
  writeFileSync(path, Buffer.from(await (await html(doc, title)).arrayBuffer()));
  const p = await browser.newPage({ viewport: { width: 900, height: 900 } });
  const errors = [];
  p.on('pageerror', (e) => errors.push(e.message));
  p.on('dialog', (d) => { errors.push('dialog ' + d.message()); d.dismiss(); });
  await p.goto('file://' + path);
  if (shot) {
    mkdirSync('build/test-artifacts', { recursive: true });
    await p.screenshot({ path: `build/test-artifacts/${shot}.png`, fullPage: true });
  }
  return { p, errors };
}

test('Chromium shows the structure: headings, lists, table, pictures, box and columns', async () => {
  const long = 'Column text flows on and on. '.repeat(20);
  const doc = docOf(
    [P('h1', [R('Quarterly report', { b: true, size: 22 })]),
      P('p', [R('This is '), R('bold', { b: true }), R(' and '), R('italic', { i: true }), R(' text.')]),
      IMG({ float: 'right', w: 120, h: 60 }),
      P('li', '• Milk', { ordered: false }), P('li', '• Eggs', { ordered: false }), P('li', '1. First', { ordered: true }),
      P('h2', 'Side by side'),
      P('p', 'Left cell', side(0, 72, 300)), P('p', 'Right cell', side(1, 310, 540))],
    [P('h3', 'Figures'), T([['Item', 'Qty'], ['Pear', '3'], ['Fig', '12']], { header: true, align: ['left', 'right'] }),
      IMG({ w: 300, h: 150, blob: JPG, ext: 'jpg' }),
      P('p', long, { grp: 2, side: 0, sides: 2, fx0: 72, fx1: 300 }), P('p', long, { grp: 2, side: 1, sides: 2, fx0: 310, fx1: 540 })],
  );
  doc.breaks = true;
  const { p, errors } = await open(doc, 'Quarterly', 'writer-html');
  const got = await p.evaluate(() => {
    const q = (s) => [...document.querySelectorAll(s)];
    return {
      title: document.title,
      headings: q('h1,h2,h3,h4').map((h) => [h.tagName, h.textContent]),
      strong: q('p strong').map((e) => e.textContent), em: q('p em').map((e) => e.textContent),
      lists: q('ul,ol').map((l) => [l.tagName, ...[...l.children].map((li) => li.textContent)]),
      cells: q('tr').map((tr) => [...tr.children].map((c) => c.tagName + ':' + c.textContent)),
      numAlign: getComputedStyle(document.querySelector('td.num')).textAlign,
      imgs: q('img').map((i) => [i.complete && i.naturalWidth, i.className]),
      hr: q('hr.page-break').length,
      row: q('.row > .cell').map((c) => c.textContent),
      rowFlex: getComputedStyle(document.querySelector('.row')).display,
      cols: getComputedStyle(document.querySelector('.cols')).columnCount,
    };
  });
  assert.deepEqual(errors, []);
  assert.deepEqual(got, {
    title: 'Quarterly',
    headings: [['H1', 'Quarterly report'], ['H2', 'Side by side'], ['H3', 'Figures']],
    strong: ['bold'], em: ['italic'],
    lists: [['UL', 'Milk', 'Eggs'], ['OL', '1. First']],
    cells: [['TH:Item', 'TH:Qty'], ['TD:Pear', 'TD:3'], ['TD:Fig', 'TD:12']],
    numAlign: 'right',
    imgs: [[120, 'float-right'], [80, '']],
    hr: 1,
    row: ['Left cell', 'Right cell'],
    rowFlex: 'flex',
    cols: '2',
  });
  // On a narrow screen the box stacks and the columns become one.
  await p.setViewportSize({ width: 500, height: 800 });
  assert.deepEqual(await p.evaluate(() => [getComputedStyle(document.querySelector('.row')).display, getComputedStyle(document.querySelector('.cols')).columnCount]), ['block', '1']);
  await p.close();
});

// Text that looks like markup, in every place text reaches the page.
const HOSTILE = [
  '<script>alert(1)</script>', '<img src=x onerror=alert(2)>', '"><b>x</b>', "' onclick='alert(3)",
  '&amp; &lt; &#65; &copy', '</p></div></body>', '<!-- comment -->', '<![CDATA[x]]>', 'emoji 😀 𝄞 é',
  'bell\u0007 form\u000c null\u0000 end', '\\ back \\slash',
];
const cleaned = (s) => s.replace(/[\u0000-\u0008\u000B\u000C\u000E-\u001F]/g, '');

test('hostile text reaches Chromium as text: title, headings, paragraphs, list items, cells, font', async () => {
  const blocks = HOSTILE.flatMap((s) => [P('h3', s), P('p', [R(s, { b: true })]), P('li', '• ' + s, { ordered: false }), T([[s, 'x']])]);
  const doc = docOf(blocks);
  doc.mainFont = 'Evil"}</style><script>alert(4)</script>\\';
  const { p, errors } = await open(doc, HOSTILE.join(' '));
  const got = await p.evaluate(() => ({
    title: document.title,
    scripts: document.scripts.length,
    withHandlers: [...document.querySelectorAll('*')].filter((e) => [...e.attributes].some((a) => a.name.startsWith('on'))).length,
    imgs: document.images.length,
    h3: [...document.querySelectorAll('h3')].map((e) => e.textContent),
    p: [...document.querySelectorAll('p')].map((e) => e.textContent),
    li: [...document.querySelectorAll('li')].map((e) => e.textContent),
    td: [...document.querySelectorAll('td:first-child')].map((e) => e.textContent),
    bodyWidth: getComputedStyle(document.body).maxWidth,
    font: getComputedStyle(document.body).fontFamily,
  }));
  await p.close();
  assert.deepEqual(errors, []);
  const want = HOSTILE.map(cleaned);
  assert.equal(got.title, cleaned(HOSTILE.join(' ')).replace(/\s+/g, ' '));
  assert.deepEqual([got.scripts, got.withHandlers, got.imgs], [0, 0, 0]);
  assert.deepEqual(got.h3, want);
  assert.deepEqual(got.p, want);
  assert.deepEqual(got.li, want);
  assert.deepEqual(got.td, want);
  // The odd font name leaves the style sheet whole.
  assert.equal(got.bodyWidth, '624px');
  assert.match(got.font, /system-ui, sans-serif$/);
});

test('inside Chromium itself the bundled writers make the page and the package from real Blobs', async () => {
  const entry = `import { html } from ${JSON.stringify(new URL('../../web/src/convert/writer-html.js', import.meta.url).pathname)};
import { odt } from ${JSON.stringify(new URL('../../web/src/convert/writer-odt.js', import.meta.url).pathname)};
import { makeZip } from ${JSON.stringify(new URL('../../web/src/tools/zip.js', import.meta.url).pathname)};
window.Tinkwell = { makeZip };
window.W = { html, odt };`;
  const out = await build({ stdin: { contents: entry, resolveDir: process.cwd() }, bundle: true, format: 'iife', write: false, target: 'es2022' });
  const p = await browser.newPage();
  const errors = [];
  p.on('pageerror', (e) => errors.push(e.message));
  await p.addScriptTag({ content: out.outputFiles[0].text });
  const png = [...new Uint8Array(await PNG.arrayBuffer())];
  const got = await p.evaluate(async (bytes) => {
    const blob = new Blob([new Uint8Array(bytes)], { type: 'image/png' });
    const run = { text: 'Hi <there>', b: true, i: false, family: 'Calibri', size: 11 };
    const doc = { pages: [{ blocks: [{ type: 'h1', runs: [run], align: 'left' }, { type: 'img', x0: 0, y0: 0, w: 120, h: 60, blob, ext: 'png' }] }],
      body: 11, margin: 72, marginTop: 72, marginBottom: 72, width: 612, height: 792, mainFont: 'Calibri', scanned: [], total: 1 };
    const page = await (await W.html(doc, 't')).text();
    const frame = document.createElement('iframe');
    document.body.append(frame);
    frame.srcdoc = page;
    await new Promise((r) => { frame.onload = r; });
    const img = frame.contentDocument.querySelector('img');
    await img.decode();
    const pkg = await W.odt(doc, 't');
    return { h1: frame.contentDocument.querySelector('h1').textContent, width: img.naturalWidth, odt: [pkg.type, pkg.size > 1000] };
  }, png);
  await p.close();
  assert.deepEqual(errors, []);
  assert.deepEqual(got, { h1: 'Hi <there>', width: 120, odt: ['application/vnd.oasis.opendocument.text', true] });
});
