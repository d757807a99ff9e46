// The real-world words score: PDFs of many makers from Debian packages (bench/realworld),
// converted as PDF to Word converts them, their plain text held against pdftotext's.
//   node bench/realworld/fetch.mjs                  (once: fetches the set into bench/realworld/cache)
//   node bench/words-score.mjs [-v] [--json] [--root DIR] [name...]
//   node bench/words-score.mjs --compare before.json after.json [-a]
// Per document and overall:
//   kept     pdftotext's words found in ours (as a multiset), over pdftotext's
//   damaged  our words that pdftotext has not (invented or damaged), over ours
//   order    longest common subsequence of pdftotext's words and ours, over pdftotext's
// Words as bench/doc-score.mjs compares them (NFKC, so NFC on both sides, case ignored);
// in scripts written without spaces, each letter.
// Running headers and footers are set aside: lines that stand at the top or bottom of most
// of pdftotext's pages; their words count on neither side. -v: the words lost and the
// damaged words most often met, per document; --json: every figure, for --compare;
// --root: the converter of another checkout (its web/src/convert) on this checkout's set.
import { readFileSync, writeFileSync, existsSync, statSync, mkdirSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { loadConverter, words, kept, lcs } from './docs/score-lib.mjs';
import { SET } from './realworld/set.mjs';
import { CACHE } from './realworld/fetch.mjs';

const args = process.argv.slice(2);
const flag = (f) => args.includes(f);
const valued = new Set(['--root']);
const rootAt = args.indexOf('--root');
const root = rootAt >= 0 ? args[rootAt + 1] : undefined;
const names = args.filter((a, k) => !a.startsWith('-') && !valued.has(args[k - 1]));
const f3 = (x) => (Number.isFinite(x) ? x.toFixed(3) : '—');

if (flag('--compare')) {
  compare(names[0], names[1], flag('-a'));
  process.exit(0);
}

// Scripts written without spaces between words: pdftotext ends a word at each line's end and
// we join the lines of a paragraph, so there each letter counts as a word (marks kept on it).
const UNSPACED = /([\p{sc=Han}\p{sc=Hiragana}\p{sc=Katakana}\p{sc=Thai}\p{sc=Lao}\p{sc=Khmer}\p{sc=Myanmar}\p{sc=Yi}]\p{M}*)/u;
const piecesOf = (w) => (UNSPACED.test(w) ? w.split(UNSPACED).filter((p) => /[\p{L}\p{N}]/u.test(p)) : [w]);
const wordsOf = (text) => words(text).flatMap(piecesOf);

/** A line as it repeats from page to page: page numbers and dates aside. */
const lineKey = (s) => s.normalize('NFKC').toLowerCase().replace(/\d+/g, '#').replace(/\s+/g, ' ').trim();
const pageNumber = /^(#|[ivxlcdm]+|page #( of #)?|# \/ #|- # -|—?#—?)$/;

/**
 * pdftotext's text with its running headers and footers set aside: a line among the first
 * or last two of a page that stands so on at least two pages and on 40 % of them, or a
 * page number alone there. Returns the text kept and the words set aside.
 */
export function withoutRunning(text) {
  const pages = text.split('\f').map((p) => p.split('\n').map((l) => l.trim()).filter(Boolean));
  if (pages.length && !pages[pages.length - 1].length) pages.pop();
  const edge = (lines) => new Set([0, 1, lines.length - 2, lines.length - 1].filter((k) => k >= 0 && k < lines.length));
  const seen = new Map();
  for (const lines of pages) {
    const keys = new Set([...edge(lines)].map((k) => lineKey(lines[k])));
    for (const key of keys) seen.set(key, (seen.get(key) || 0) + 1);
  }
  const need = Math.max(2, Math.ceil(pages.length * 0.4));
  const running = (key) => pageNumber.test(key) || (seen.get(key) || 0) >= need;
  const keptLines = [], aside = [];
  for (const lines of pages) {
    const at = edge(lines);
    lines.forEach((l, k) => (at.has(k) && running(lineKey(l)) ? aside : keptLines).push(l));
  }
  return { text: keptLines.join('\n'), aside: wordsOf(aside.join('\n')) };
}

/** The words of `out` that `ref` has not, less those of `aside` (as multisets). */
function beyond(ref, out, aside) {
  const have = new Map();
  for (const w of ref) have.set(w, (have.get(w) || 0) + 1);
  const skip = new Map();
  for (const w of aside) skip.set(w, (skip.get(w) || 0) + 1);
  const extra = [];
  for (const w of out) {
    const c = have.get(w) || 0;
    if (c > 0) { have.set(w, c - 1); continue; }
    const s = skip.get(w) || 0;
    if (s > 0) { skip.set(w, s - 1); continue; }
    extra.push(w);
  }
  return extra;
}

function mostOften(list, n) {
  const count = new Map();
  for (const w of list) count.set(w, (count.get(w) || 0) + 1);
  return [...count].sort((a, b) => b[1] - a[1]).slice(0, n).map(([w, c]) => (c > 1 ? `${w}×${c}` : w));
}

/** pdftotext's text of a file, kept beside it until the file changes. */
function pdftotext(pdf, name) {
  const dir = join(CACHE, 'pdftotext');
  mkdirSync(dir, { recursive: true });
  const file = join(dir, `${name}.txt`);
  if (existsSync(file) && statSync(file).mtimeMs >= statSync(pdf).mtimeMs) return readFileSync(file, 'utf8');
  const text = execFileSync('pdftotext', ['-enc', 'UTF-8', pdf, '-'], { encoding: 'utf8', maxBuffer: 1 << 28, stdio: ['ignore', 'pipe', 'ignore'] });
  writeFileSync(file, text);
  return text;
}

/** The maker as a reader names it: the program that wrote the file, and what drove it. */
const makerOf = (i) => [i.producer, i.creator].filter(Boolean).join(' / ') || '(not said)';

const infoFile = join(CACHE, 'info.json');
if (!existsSync(infoFile)) {
  console.error('the set is not fetched: node bench/realworld/fetch.mjs');
  process.exit(2);
}
const info = JSON.parse(readFileSync(infoFile, 'utf8'));
const conv = await loadConverter(root);
const verbose = flag('-v'), json = flag('--json');
const results = [];
const started = Date.now();
for (const [name] of SET) {
  if (names.length && !names.some((n) => name.includes(n))) continue;
  const pdf = join(CACHE, 'pdf', `${name}.pdf`);
  if (!existsSync(pdf) || !info[name]) {
    console.error(`${name} is not fetched (node bench/realworld/fetch.mjs ${name})`);
    continue;
  }
  const { text: refText, aside } = withoutRunning(pdftotext(pdf, name));
  const ref = wordsOf(refText);
  let outText, failed, ms = 0, pages = 0;
  try {
    const bytes = readFileSync(pdf);
    const t0 = performance.now();
    const doc = await conv.convert(bytes, `${name}.pdf`);
    ms = performance.now() - t0;
    pages = doc.pages.length;
    outText = await conv.text(doc);
  } catch (e) {
    outText = '';
    failed = String(e && e.stack || e).split('\n').slice(0, 3).join(' | ');
    console.error(`${name}: the conversion failed: ${failed}`);
  }
  const out = wordsOf(outText);
  const k = kept(ref, out);
  const extra = beyond(ref, out, aside);
  results.push({
    name, maker: makerOf(info[name]), pkg: info[name].pkg, words: ref.length, ours: k.n + extra.length,
    kept: k.n, damaged: extra.length, order: lcs(ref, out), ms: Math.round(ms), pages,
    lost: mostOften(k.lost, 25), damagedWords: mostOften(extra, 25), ...(failed ? { failed } : {}),
  });
}

function sum(list) {
  const s = { docs: list.length, pages: 0, ms: 0, words: 0, ours: 0, kept: 0, damaged: 0, order: 0 };
  for (const r of list) for (const key of Object.keys(s)) if (key !== 'docs') s[key] += r[key];
  return { ...s, keptFraction: s.kept / s.words, damagedFraction: s.damaged / s.ours, orderFraction: s.order / s.words,
    makers: new Set(list.map((r) => familyOf(r.maker))).size };
}

/** The making program without its version or build, to count how many makers the set has. */
function familyOf(maker) {
  const p = maker.split(' / ')[0].toLowerCase();
  if (/quartz/.test(p)) return 'quartz';
  const words = p.replace(/\(.*?\)|\[.*?\]| - .*|,.*/g, ' ').replace(/-?v?\d[\w.]*/g, ' ')
    .replace(/^\s*(gpl|afpl|aladdin|gnu|esp|miktex)\b-?/, ' ').trim().split(/[\s-]+/);
  return (words[0] === 'acrobat' ? words.slice(0, 2) : words.slice(0, 1)).join(' ');
}

const summary = { overall: sum(results) };
if (json) {
  console.log(JSON.stringify({ root: root || '.', seconds: (Date.now() - started) / 1000, summary, documents: results }, null, 1));
} else {
  const row = (name, r, tail) => console.log(`${name.padEnd(24)} ${String(r.pages).padStart(3)} ${String(r.words).padStart(6)}  ${f3(r.kept / r.words)}  ${f3(r.damaged / r.ours)}  ${f3(r.order / r.words)} ${String(Math.round(r.ms / Math.max(1, r.pages))).padStart(5)}  ${tail}`);
  console.log(`${'document'.padEnd(24)} ${'pp'.padStart(3)} ${'words'.padStart(6)}  kept   damaged order  ms/pp  maker`);
  for (const r of results) {
    row(r.name, r, r.maker.slice(0, 60));
    if (verbose) {
      if (r.failed) console.log(`    the conversion failed: ${r.failed}`);
      if (r.lost.length) console.log(`    lost ${r.words - r.kept}: ${r.lost.join(' ')}`);
      if (r.damagedWords.length) console.log(`    damaged ${r.damaged}: ${r.damagedWords.join(' ')}`);
    }
  }
  const o = summary.overall;
  console.log('');
  row('overall', o, `${o.docs} documents, ${o.makers} makers`);
  console.log(`analysis ${(o.ms / Math.max(1, o.pages)).toFixed(1)} ms per page over ${o.pages} pages (one run; the machine's load counts)`);
  console.log(`${((Date.now() - started) / 1000).toFixed(1)} s`);
}
if (results.some((r) => r.failed)) process.exitCode = 1;

/** Two --json runs side by side: what changed, per document and overall. */
function compare(fileA, fileB, all) {
  if (!fileA || !fileB) {
    console.error('usage: node bench/words-score.mjs --compare before.json after.json [-a]');
    process.exit(2);
  }
  const [a, b] = [fileA, fileB].map((f) => JSON.parse(readFileSync(f, 'utf8')));
  const figures = (r) => [r.kept / r.words, r.damaged / r.ours, r.order / r.words];
  const show = (x, y) => (x === y ? f3(y) : `${f3(x)}→${f3(y)}`).padStart(13);
  console.log(`${'document'.padEnd(24)} ${['kept', 'damaged', 'order'].map((n) => n.padStart(13)).join(' ')}`);
  const before = new Map(a.documents.map((r) => [r.name, r]));
  let changed = 0;
  for (const r of b.documents) {
    const o = before.get(r.name);
    if (!o) { console.log(`${r.name.padEnd(24)} (new)`); continue; }
    const x = figures(o), y = figures(r);
    const diff = x.some((v, k) => v !== y[k]);
    if (diff) changed++;
    if (diff || all) console.log(`${r.name.padEnd(24)} ${x.map((v, k) => show(v, y[k])).join(' ')}`);
  }
  const s = (x) => [x.keptFraction, x.damagedFraction, x.orderFraction];
  const sa = s(a.summary.overall), sb = s(b.summary.overall);
  console.log(`${'overall'.padEnd(24)} ${sa.map((v, k) => show(v, sb[k])).join(' ')}`);
  const perPage = (x) => (x.summary.overall.ms / Math.max(1, x.summary.overall.pages)).toFixed(1);
  console.log(`${changed} document(s) changed; analysis ${perPage(a)} → ${perPage(b)} ms per page`);
}
