// The Doc JSON of PDFs as PDF to Word makes them, one file per PDF, for checking that a
// change moves code without changing any output: dump before and after, then diff -r.
//   node bench/doc-json.mjs OUTDIR [--root DIR] [--rules] [PDF...]
// Without PDFs: every fixture under tests/fixtures and every bench/docs/pdf document.
// --rules: how often each table-lookalike rule refused a candidate, per document and in all.
import { readFileSync, writeFileSync, mkdirSync, readdirSync, statSync } from 'node:fs';
import { join, relative, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { loadConverter } from './docs/score-lib.mjs';

const args = process.argv.slice(2);
const rootAt = args.indexOf('--root');
const root = rootAt >= 0 ? resolve(args[rootAt + 1]) : undefined;
const rules = args.includes('--rules');
const rest = args.filter((a, k) => a !== '--rules' && !(rootAt >= 0 && (k === rootAt || k === rootAt + 1)));
const [out, ...given] = rest;
if (!out) {
  console.error('usage: node bench/doc-json.mjs OUTDIR [--root DIR] [PDF...]');
  process.exit(2);
}
const here = new URL('..', import.meta.url).pathname;

function pdfsUnder(dir) {
  const found = [];
  for (const name of readdirSync(dir)) {
    const p = join(dir, name);
    if (statSync(p).isDirectory()) found.push(...pdfsUnder(p));
    else if (/\.pdf$/i.test(name)) found.push(p);
  }
  return found;
}

const files = given.length ? given.map((f) => resolve(f)) : [...pdfsUnder(join(here, 'tests/fixtures')), ...pdfsUnder(join(here, 'bench/docs/pdf'))].sort();
const conv = await loadConverter(root);
// Blobs of pictures say only their size; column groups are numbered afresh in each
// document (their ids run on across documents); everything else as the Doc holds it.
let groups = new Map();
const plain = (k, v) => {
  if (v instanceof Blob) return `blob ${v.type} ${v.size}`;
  if (k === 'grp' && typeof v === 'number') {
    if (!groups.has(v)) groups.set(v, groups.size + 1);
    return groups.get(v);
  }
  return v;
};
const lookalike = rules ? await import(pathToFileURL(resolve(root || here, 'web/src/convert/tables-lookalike.js')).href) : null;
const total = new Map();
mkdirSync(out, { recursive: true });
let failed = 0;
for (const f of files) {
  const name = relative(here, f).replace(/[/\\]/g, '__') + '.json';
  let text;
  if (lookalike) lookalike.resetFired();
  groups = new Map();
  try {
    const doc = await conv.convert(readFileSync(f), f);
    text = JSON.stringify(doc, plain, 1);
  } catch (e) {
    text = JSON.stringify({ error: String(e && e.message) });
    failed++;
  }
  writeFileSync(join(out, name), text);
  if (lookalike) {
    const fired = [...lookalike.FIRED].filter(([, n]) => n > 0);
    for (const [rule, n] of fired) total.set(rule, (total.get(rule) || 0) + n);
    if (fired.length) console.log(`${relative(here, f)}: ${fired.map(([rule, n]) => `${rule} ${n}`).join(', ')}`);
  }
}
if (lookalike) console.log(`all: ${[...lookalike.FIRED.keys()].map((rule) => `${rule} ${total.get(rule) || 0}`).join(', ')}`);
console.log(`${files.length} documents to ${out}${failed ? `, ${failed} not read` : ''}`);
