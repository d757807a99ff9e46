#!/usr/bin/env node
// Stages the served page: web/ sources (without web/src/), the four bundles
// and the vendor files from node_modules, into build/web/ or the folder given
// as the first argument. Files whose bytes did not change are left alone, and
// build/web/.stamp is rewritten only when something changed, so the native
// build re-embeds the page only then.
//
//   node tools/stage-web.mjs [target-folder]

import fs from 'node:fs';
import path from 'node:path';
import crypto from 'node:crypto';
import { createRequire } from 'node:module';
import { fileURLToPath, pathToFileURL } from 'node:url';

const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const STAMP = '.stamp';

/** Served name -> entry module and output format of each page script. */
const BUNDLES = [
  { key: 'assets/app.js', entry: 'web/src/frame/main.js', format: 'esm' },
  { key: 'assets/tinkwell-tools.js', entry: 'web/src/tools/main.js', format: 'iife' },
  { key: 'assets/tinkwell-convert.js', entry: 'web/src/convert/main.js', format: 'iife' },
  // Started by the converter as a module worker, never by the page document.
  { key: 'assets/tinkwell-render-worker.js', entry: 'web/src/convert/render-worker.js', format: 'esm' },
];

/** Served name -> file under node_modules, or folder copied whole. */
const VENDOR_FILES = [
  ['assets/vendor/pdf-lib.min.js', 'pdf-lib/dist/pdf-lib.min.js'],
  ['assets/vendor/pdfjs/pdf.min.js', 'pdfjs-dist/build/pdf.min.mjs'],
  ['assets/vendor/pdfjs/pdf.worker.min.js', 'pdfjs-dist/build/pdf.worker.min.mjs'],
  ['assets/vendor/pdfjs/LICENSE.txt', 'pdfjs-dist/LICENSE'],
];
const VENDOR_DIRS = [
  ['assets/vendor/pdfjs/cmaps', 'pdfjs-dist/cmaps'],
  ['assets/vendor/pdfjs/standard_fonts', 'pdfjs-dist/standard_fonts'],
];
const NEEDED_PACKAGES = ['esbuild', 'pdf-lib', 'pdfjs-dist'];

// The page's build settings: defaults in web/src/frame/settings.js, overridden by the
// environment variables of the same names as the CMake settings. They become fixed text of
// the staged page: the placeholders of index.html and the settings module of the app script.
const SETTINGS_MODULE = 'web/src/frame/settings.js';
const PAGE_SETTINGS = [
  {
    env: 'FERRODOC_SUPPORT_ADDRESS',
    name: 'SUPPORT_ADDRESS',
    valid: (v) => /^[^\s@<>"'&]+@[^\s@<>"'&]+\.[^\s@<>"'&]+$/.test(v),
    needs: 'an e-mail address',
  },
  {
    env: 'FERRODOC_WEB_BASE',
    name: 'WEB_BASE',
    valid: (v) => {
      try {
        const u = new URL(v);
        return u.protocol === 'https:' && u.href === v && v.endsWith('/') && !u.search && !u.hash;
      } catch {
        return false;
      }
    },
    needs: 'an https: address that ends in a slash',
  },
];

/** The settings' values: the environment's where set, else the module's defaults. */
export async function pageSettings(root = REPO, env = process.env) {
  const defaults = await import(pathToFileURL(path.join(root, SETTINGS_MODULE)).href);
  const values = {};
  for (const s of PAGE_SETTINGS) {
    const value = env[s.env] !== undefined && env[s.env] !== '' ? env[s.env] : defaults[s.name];
    if (typeof value !== 'string' || !s.valid(value)) {
      throw new StageError(`${s.env} must be ${s.needs}, not ${JSON.stringify(value)}`);
    }
    values[s.name] = value;
  }
  return values;
}

const escapeHtml = (t) =>
  t.replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]);

/** index.html with its {{NAME}} placeholders filled; an unknown placeholder is an error. */
function fillPage(html, values) {
  return html.replace(/\{\{([A-Z_]+)\}\}/g, (all, name) => {
    if (!(name in values)) throw new StageError(`index.html names an unknown setting ${all}`);
    return escapeHtml(values[name]);
  });
}

/** esbuild plugin: the settings module as the build's values. */
function settingsPlugin(root, values) {
  const file = path.join(root, SETTINGS_MODULE);
  return {
    name: 'page-settings',
    setup(build) {
      build.onLoad({ filter: /settings\.js$/ }, (args) => {
        if (path.resolve(args.path) !== file) return undefined;
        const lines = PAGE_SETTINGS.map((s) => `export const ${s.name} = ${JSON.stringify(values[s.name])};`);
        return { contents: `${lines.join('\n')}\n`, loader: 'js' };
      });
    },
  };
}

export class StageError extends Error {}

/** Relative paths ("a/b.txt", "/" separated) of every file below dir, sorted. */
function listFiles(dir, skip = () => false) {
  const out = [];
  const walk = (abs, rel) => {
    for (const ent of fs.readdirSync(abs, { withFileTypes: true })) {
      const r = rel ? `${rel}/${ent.name}` : ent.name;
      if (skip(r, ent)) continue;
      if (ent.isDirectory()) walk(path.join(abs, ent.name), r);
      else out.push(r);
    }
  };
  walk(dir, '');
  return out.sort();
}

function checkNodeModules(root) {
  const nm = path.join(root, 'node_modules');
  const missing = NEEDED_PACKAGES.filter((p) => !fs.existsSync(path.join(nm, p, 'package.json')));
  if (missing.length) {
    throw new StageError(
      `node_modules is missing or incomplete (${missing.join(', ')} not found in ${nm}); ` +
        'run scripts/deps (or npm ci) first',
    );
  }
}

function notices(nm) {
  const pdfLib = JSON.parse(fs.readFileSync(path.join(nm, 'pdf-lib/package.json'), 'utf8'));
  const pdfjs = JSON.parse(fs.readFileSync(path.join(nm, 'pdfjs-dist/package.json'), 'utf8'));
  const mit = fs.readFileSync(path.join(nm, 'pdf-lib/LICENSE.md'), 'utf8').replace(/\s+$/, '');
  const rule = '='.repeat(72);
  return `Ferrodoc: third-party notices

The Ferrodoc page uses these libraries, unchanged, under their own licences.

${rule}
pdf-lib ${pdfLib.version}
  ${pdfLib.homepage}
  File:    assets/vendor/pdf-lib.min.js
  Licence: MIT License, full text below.
  The script also contains the packages pdf-lib is built from: pako
  (MIT and Zlib), @pdf-lib/standard-fonts and @pdf-lib/upng (MIT) and
  tslib, whose notice is kept inside the script.

${mit}

${rule}
pdf.js (pdfjs-dist ${pdfjs.version}), Mozilla Foundation
  ${pdfjs.homepage}
  Files:   assets/vendor/pdfjs/pdf.min.js, assets/vendor/pdfjs/pdf.worker.min.js,
           assets/vendor/pdfjs/cmaps/, assets/vendor/pdfjs/standard_fonts/
  Licence: Apache License 2.0, full text in assets/vendor/pdfjs/LICENSE.txt.
  The packed CMaps are Adobe's, under the licence in
  assets/vendor/pdfjs/cmaps/LICENSE. The standard font data carries its
  own licences: assets/vendor/pdfjs/standard_fonts/LICENSE_FOXIT and
  assets/vendor/pdfjs/standard_fonts/LICENSE_LIBERATION.
`;
}

/** Every staged file as served name -> bytes, all read before anything is written. */
async function plan(root) {
  checkNodeModules(root);
  const nm = path.join(root, 'node_modules');
  const web = path.join(root, 'web');
  const files = new Map();
  const settings = await pageSettings(root);

  // web/src/ holds the script modules, which are served only as bundles; dot
  // files are editor and OS leftovers, never part of the page.
  for (const rel of listFiles(web, (r, ent) => ent.name.startsWith('.') || r === 'src')) {
    files.set(rel, fs.readFileSync(path.join(web, rel)));
  }
  files.set('index.html', Buffer.from(fillPage(files.get('index.html').toString('utf8'), settings)));

  const esbuild = createRequire(path.join(root, 'package.json'))('esbuild');
  const results = await Promise.all(
    BUNDLES.map((b) =>
      esbuild
        .build({
          absWorkingDir: root,
          entryPoints: [b.entry],
          bundle: true,
          write: false,
          format: b.format,
          platform: 'browser',
          target: 'es2022',
          minify: false,
          keepNames: true,
          sourcemap: false,
          // Modules are strict by themselves; the classic scripts say so.
          banner: b.format === 'iife' ? { js: '"use strict";' } : undefined,
          logLevel: 'silent',
          plugins: [settingsPlugin(root, settings)],
        })
        .catch((err) => {
          const why = (err.errors || []).map((e) =>
            e.location ? `${e.location.file}:${e.location.line}: ${e.text}` : e.text,
          );
          throw new StageError(`bundling ${b.entry} failed:\n  ${why.join('\n  ') || err.message}`);
        }),
    ),
  );
  BUNDLES.forEach((b, i) => files.set(b.key, Buffer.from(results[i].outputFiles[0].contents)));

  for (const [key, src] of VENDOR_FILES) files.set(key, fs.readFileSync(path.join(nm, src)));
  for (const [key, src] of VENDOR_DIRS) {
    for (const rel of listFiles(path.join(nm, src))) {
      files.set(`${key}/${rel}`, fs.readFileSync(path.join(nm, src, rel)));
    }
  }
  files.set('assets/vendor/THIRD_PARTY_LICENSES.txt', Buffer.from(notices(nm)));
  return files;
}

function sameBytes(file, bytes) {
  try {
    const st = fs.lstatSync(file);
    return st.isFile() && st.size === bytes.length && fs.readFileSync(file).equals(bytes);
  } catch {
    return false;
  }
}

/** Removes empty folders below dir, deepest first. */
function pruneEmptyDirs(dir) {
  for (const ent of fs.readdirSync(dir, { withFileTypes: true })) {
    if (!ent.isDirectory()) continue;
    const sub = path.join(dir, ent.name);
    pruneEmptyDirs(sub);
    if (fs.readdirSync(sub).length === 0) fs.rmdirSync(sub);
  }
}

/** Refuses targets where cleaning stale files would hit the sources. */
function checkTarget(root, out) {
  const within = (a, b) => a === b || a.startsWith(b + path.sep);
  const sources = [path.join(root, 'web'), path.join(root, 'node_modules')];
  if (within(root, out) || sources.some((s) => within(out, s))) {
    throw new StageError(`refusing to stage into ${out}: it overlaps the sources in ${root}`);
  }
}

/**
 * Stages the page into `out`.
 * @param {{root?: string, out?: string}} [opts]
 * @returns {Promise<{out: string, files: string[], written: string[], removed: string[], stamped: boolean}>}
 */
export async function stageWeb({ root = REPO, out = path.join(REPO, 'build', 'web') } = {}) {
  root = path.resolve(root);
  out = path.resolve(out);
  checkTarget(root, out);
  const files = await plan(root);

  fs.mkdirSync(out, { recursive: true });
  const stampFile = path.join(out, STAMP);
  const stale = listFiles(out).filter((rel) => rel !== STAMP && !files.has(rel));
  // Only clean a folder this script staged before: a wrong target argument
  // must not cost anyone their files.
  if (stale.length && !fs.existsSync(stampFile)) {
    throw new StageError(
      `refusing to clean ${out}: it holds files this script did not stage (${stale.slice(0, 3).join(', ')}` +
        `${stale.length > 3 ? ', ...' : ''}) and has no ${STAMP}; remove it or choose another folder`,
    );
  }
  for (const rel of stale) fs.rmSync(path.join(out, rel), { force: true });
  pruneEmptyDirs(out);

  const written = [];
  for (const [rel, bytes] of files) {
    const file = path.join(out, rel);
    if (sameBytes(file, bytes)) continue;
    fs.rmSync(file, { recursive: true, force: true });
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, bytes);
    written.push(rel);
  }

  const stamped = written.length > 0 || stale.length > 0 || !fs.existsSync(stampFile);
  if (stamped) {
    // The digest of the staged set, so the stamp's bytes name what was staged.
    const h = crypto.createHash('sha256');
    for (const [rel, bytes] of [...files].sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0))) {
      h.update(`${rel}\0${crypto.createHash('sha256').update(bytes).digest('hex')}\n`);
    }
    fs.writeFileSync(stampFile, `${h.digest('hex')}\n`);
  }
  return { out, files: [...files.keys()].sort(), written, removed: stale, stamped };
}

async function main() {
  const args = process.argv.slice(2);
  if (args.length > 1 || args[0]?.startsWith('-')) {
    console.error('usage: node tools/stage-web.mjs [target-folder]');
    process.exit(2);
  }
  const started = performance.now();
  try {
    const r = await stageWeb(args[0] ? { out: args[0] } : {});
    const ms = Math.round(performance.now() - started);
    console.log(
      `stage-web: ${r.files.length} files in ${path.relative(process.cwd(), r.out) || '.'}, ` +
        `${r.written.length} written, ${r.removed.length} removed` +
        `${r.stamped ? ', stamp updated' : ', unchanged'} (${ms} ms)`,
    );
  } catch (err) {
    console.error(`stage-web: ${err instanceof StageError ? err.message : err.stack}`);
    process.exit(1);
  }
}

if (process.argv[1] && import.meta.url === pathToFileURL(path.resolve(process.argv[1])).href) {
  await main();
}
