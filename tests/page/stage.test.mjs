// The staged page: exactly the served files, bundles that load as the page
// loads them, and a stamp that moves only when the staged bytes do.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { stageWeb } from '../../tools/stage-web.mjs';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const NM = path.join(ROOT, 'node_modules');
const OLD = new Date('2001-01-01T00:00:00Z');

let tmp;
let out;

function stagedFiles(dir) {
  const files = [];
  const walk = (d, rel) => {
    for (const e of fs.readdirSync(d, { withFileTypes: true })) {
      const r = rel ? `${rel}/${e.name}` : e.name;
      if (e.isDirectory()) walk(path.join(d, e.name), r);
      else files.push(r);
    }
  };
  walk(dir, '');
  return files.filter((f) => f !== '.stamp').sort();
}

const read = (rel) => fs.readFileSync(path.join(out, rel));
const mtimes = () => Object.fromEntries([...stagedFiles(out), '.stamp'].map((f) => [f, fs.statSync(path.join(out, f)).mtimeMs]));
const ageAll = () => {
  for (const f of [...stagedFiles(out), '.stamp']) fs.utimesSync(path.join(out, f), OLD, OLD);
};

before(() => {
  tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'stage-web-'));
  out = path.join(tmp, 'web');
  // The command line, as the build runs it, with the target as argument.
  const said = execFileSync(process.execPath, [path.join(ROOT, 'tools/stage-web.mjs'), out], { encoding: 'utf8' });
  assert.match(said, /199 files/);
});

after(() => fs.rmSync(tmp, { recursive: true, force: true }));

test('stages exactly the 199 served files, grouped by kind', () => {
  const files = stagedFiles(out);
  assert.equal(files.length, 199);

  const PDFJS = 'assets/vendor/pdfjs/';
  const kinds = [
    ['page document', (f) => f === 'index.html', 1],
    ['page scripts', (f) => ['assets/app.js', 'assets/tinkwell-tools.js', 'assets/tinkwell-convert.js'].includes(f), 3],
    ['page worker script', (f) => f === 'assets/tinkwell-render-worker.js', 1],
    ['style sheets', (f) => ['assets/hn.css', 'assets/tinkwell.css', 'assets/app.css'].includes(f), 3],
    ['brand icon', (f) => f === 'assets/brand/ferrodoc-icon.svg', 1],
    ['pdf-lib', (f) => f === 'assets/vendor/pdf-lib.min.js', 1],
    ['pdf.js', (f) => [`${PDFJS}pdf.min.js`, `${PDFJS}pdf.worker.min.js`, `${PDFJS}LICENSE.txt`].includes(f), 3],
    ['packed CMaps', (f) => f.startsWith(`${PDFJS}cmaps/`), 169],
    ['standard fonts', (f) => f.startsWith(`${PDFJS}standard_fonts/`), 16],
    ['notices', (f) => f === 'assets/vendor/THIRD_PARTY_LICENSES.txt', 1],
  ];
  for (const [kind, is, count] of kinds) {
    assert.equal(files.filter(is).length, count, kind);
  }
  const unclaimed = files.filter((f) => kinds.filter(([, is]) => is(f)).length !== 1);
  assert.deepEqual(unclaimed, [], 'every file belongs to exactly one kind');

  // The folders are pdf.js's own, file for file (the CMaps folder carries its licence).
  for (const dir of ['cmaps', 'standard_fonts']) {
    const src = fs.readdirSync(path.join(NM, 'pdfjs-dist', dir)).sort();
    const got = files.filter((f) => f.startsWith(`${PDFJS}${dir}/`)).map((f) => f.slice(PDFJS.length + dir.length + 1));
    assert.deepEqual(got, src, dir);
  }
  const fonts = files.filter((f) => f.startsWith(`${PDFJS}standard_fonts/`));
  assert.equal(fonts.filter((f) => f.endsWith('.pfb')).length, 10);
  assert.equal(fonts.filter((f) => f.endsWith('.ttf')).length, 4);
});

test('vendor files are the installed libraries, byte for byte', () => {
  const copies = [
    ['assets/vendor/pdf-lib.min.js', 'pdf-lib/dist/pdf-lib.min.js'],
    ['assets/vendor/pdfjs/pdf.min.js', 'pdfjs-dist/build/pdf.min.mjs'],
    ['assets/vendor/pdfjs/pdf.worker.min.js', 'pdfjs-dist/build/pdf.worker.min.mjs'],
    ['assets/vendor/pdfjs/LICENSE.txt', 'pdfjs-dist/LICENSE'],
    ['assets/vendor/pdfjs/cmaps/UniJIS-UTF16-H.bcmap', 'pdfjs-dist/cmaps/UniJIS-UTF16-H.bcmap'],
    ['assets/vendor/pdfjs/standard_fonts/FoxitSerif.pfb', 'pdfjs-dist/standard_fonts/FoxitSerif.pfb'],
  ];
  for (const [staged, src] of copies) {
    assert.ok(read(staged).equals(fs.readFileSync(path.join(NM, src))), staged);
  }

  const notices = read('assets/vendor/THIRD_PARTY_LICENSES.txt').toString('utf8');
  assert.ok(notices.includes(fs.readFileSync(path.join(NM, 'pdf-lib/LICENSE.md'), 'utf8').trim()), 'full MIT text of pdf-lib');
  assert.match(notices, /pdf-lib 1\.17\.1/);
  assert.match(notices, /pdfjs-dist 4\.10\.38/);
  assert.match(notices, /Apache License 2\.0, full text in assets\/vendor\/pdfjs\/LICENSE\.txt/);
});

test('each page script is one script without static imports that publishes its global', () => {
  // Running them needs the page document; the end-to-end tests do that.
  const scripts = [
    ['assets/tinkwell-tools.js', 'Tinkwell'],
    ['assets/tinkwell-convert.js', 'TinkwellConvert'],
    ['assets/app.js', 'TinkwellApp'],
  ];
  for (const [file, global] of scripts) {
    const code = read(file).toString('utf8');
    assert.doesNotMatch(code, /^\s*(import|export)\b(?!\s*\()/m, `${file} has no static import or export`);
    assert.doesNotMatch(code, /sourceMappingURL/, file);
    assert.match(code, new RegExp(`\\b(window|win)\\.${global}\\s*=`), `${file} publishes window.${global}`);
    if (file !== 'assets/app.js') {
      assert.match(code, /^"use strict";\n\(\(\) => \{/, `${file} is strict and wrapped in one function`);
    }
  }
  // Only the converter loads code later, and only pdf.js, from the page's own folder.
  const imports = (file) => [...read(file).toString('utf8').matchAll(/\bimport\s*\(/g)].length;
  assert.equal(imports('assets/tinkwell-tools.js'), 0);
  assert.equal(imports('assets/app.js'), 0);
  // The page workers' module: no static import or export either; it loads pdf.js itself.
  const worker = read('assets/tinkwell-render-worker.js').toString('utf8');
  assert.doesNotMatch(worker, /^\s*(import|export)\b(?!\s*\()/m);
  assert.doesNotMatch(worker, /sourceMappingURL/);
  assert.equal(imports('assets/tinkwell-render-worker.js'), 2);
});

test('index.html loads the scripts in order, none inline, and names only staged files', () => {
  const html = read('index.html').toString('utf8');
  const scripts = [...html.matchAll(/<script\b([^>]*)>([\s\S]*?)<\/script>/gi)];
  assert.deepEqual(scripts.map((m) => m[2].trim()), ['', '', '', ''], 'no inline script');
  assert.deepEqual(
    scripts.map((m) => m[1].trim()),
    [
      'type="module" src="assets/app.js"',
      'defer src="assets/vendor/pdf-lib.min.js"',
      'defer src="assets/tinkwell-convert.js"',
      'defer src="assets/tinkwell-tools.js"',
    ],
  );
  assert.doesNotMatch(html, /\son[a-z]+\s*=/i, 'no inline event handlers');
  assert.doesNotMatch(html, /javascript:/i);

  const sheets = [...html.matchAll(/<link rel="stylesheet" href="([^"]+)">/g)].map((m) => m[1]);
  assert.deepEqual(sheets, ['assets/hn.css', 'assets/tinkwell.css', 'assets/app.css']);
  assert.match(html, /<link rel="icon" type="image\/svg\+xml" href="assets\/brand\/ferrodoc-icon\.svg">/);

  const staged = new Set(stagedFiles(out));
  for (const [, ref] of html.matchAll(/\b(?:src|href)="([^"]+)"/g)) {
    if (ref.startsWith('mailto:')) continue; // the support address
    assert.ok(staged.has(ref), `${ref} is staged`);
  }
});

test('a second run rewrites nothing; a changed or stale file moves the stamp', async () => {
  const stamp = read('.stamp').toString();
  ageAll();
  const before = mtimes();
  await stageWeb({ out });
  assert.deepEqual(mtimes(), before, 'no file and no stamp rewritten');

  // A staged file changed behind the script's back is put right.
  fs.writeFileSync(path.join(out, 'assets/hn.css'), 'body{}');
  ageAll();
  await stageWeb({ out });
  assert.ok(read('assets/hn.css').equals(fs.readFileSync(path.join(ROOT, 'web/assets/hn.css'))));
  assert.notEqual(fs.statSync(path.join(out, '.stamp')).mtimeMs, OLD.getTime(), 'stamp rewritten');
  assert.equal(read('.stamp').toString(), stamp, 'same staged bytes, same digest');
  assert.equal(fs.statSync(path.join(out, 'index.html')).mtimeMs, OLD.getTime(), 'untouched files keep their time');

  // Stale files and their folders go, and the stamp moves with them.
  fs.writeFileSync(path.join(out, 'assets/old.js'), 'x');
  fs.writeFileSync(path.join(out, 'assets/app.js.map'), '{}');
  fs.mkdirSync(path.join(out, 'gone/deep'), { recursive: true });
  fs.writeFileSync(path.join(out, 'gone/deep/x.txt'), 'x');
  ageAll();
  await stageWeb({ out });
  assert.equal(stagedFiles(out).length, 199);
  assert.ok(!fs.existsSync(path.join(out, 'gone')), 'emptied folder removed');
  assert.notEqual(fs.statSync(path.join(out, '.stamp')).mtimeMs, OLD.getTime(), 'stamp rewritten');
});

test('refuses bad setups with a clear error and touches nothing', async () => {
  const foreign = path.join(tmp, 'foreign');
  fs.mkdirSync(foreign);
  fs.writeFileSync(path.join(foreign, 'notes.txt'), 'keep me');
  const bare = path.join(tmp, 'bare');
  fs.mkdirSync(path.join(bare, 'web'), { recursive: true });

  const cases = [
    ['a folder it did not stage', { out: foreign }, /refusing to clean .*notes\.txt/],
    ['a target holding the sources', { root: bare, out: bare }, /refusing to stage into/],
    ['missing node_modules', { root: bare, out: path.join(bare, 'build/web') }, /node_modules is missing/],
  ];
  for (const [name, opts, message] of cases) {
    await assert.rejects(stageWeb(opts), message, name);
  }
  assert.equal(fs.readFileSync(path.join(foreign, 'notes.txt'), 'utf8'), 'keep me');
  assert.ok(!fs.existsSync(path.join(bare, 'build')), 'nothing written without node_modules');
});
