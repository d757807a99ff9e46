// The whole-document score: every document of bench/docs (made by bench/docs/make.mjs
// from text held in bench/docs/content.mjs) is converted as PDF to Word converts it, and
// its plain text and tables are held against the source's. Per document and overall:
//   kept    source words found in the output (as a multiset), over the source's words
//   order   longest common subsequence of the source's words and the output's, over the source's
//   tables  tables found that match a source table / tables present; "false" tables are
//           tables found where the source has none (running text made into a table)
//   cells   cells in their row and column / (source cells + cells found besides)
//   node bench/doc-score.mjs [-v] [--json] [--root DIR] [--pdftotext] [--no-peer] [name...]
// -v: what is wrong, per document; --json: every figure, for comparing two runs; --root:
// the converter of another checkout (its web/src/convert), on this checkout's documents;
// --pdftotext: pdftotext's words instead of ours (a check of the ground truth). pdftotext's
// kept and order are shown beside ours (-v: per document) unless --no-peer. Two --json
// runs side by side: node bench/docs/compare.mjs before.json after.json
import { readFileSync, existsSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { DOCS, truth } from './docs/content.mjs';
import { loadConverter, foundTables, scoreTables, words, kept, lcs } from './docs/score-lib.mjs';

const args = process.argv.slice(2);
const flag = (f) => args.includes(f);
const rootAt = args.indexOf('--root');
const root = rootAt >= 0 ? args[rootAt + 1] : undefined;
const names = args.filter((a, k) => !a.startsWith('-') && !(rootAt >= 0 && k === rootAt + 1));
const verbose = flag('-v'), json = flag('--json'), reference = flag('--pdftotext');

const conv = reference ? null : await loadConverter(root);
const pdfOf = (d) => new URL(`docs/pdf/${d.name}.pdf`, import.meta.url);
const pdftotext = (d) => execFileSync('pdftotext', ['-enc', 'UTF-8', pdfOf(d).pathname, '-'], { encoding: 'utf8' });
// pdftotext's figures beside ours, where it is at hand
let withPeer = !reference && !flag('--no-peer');
try { execFileSync('pdftotext', ['-v'], { stdio: 'ignore' }); } catch { withPeer = false; }
const results = [];
const started = Date.now();
for (const d of DOCS) {
  if (names.length && !names.some((n) => d.name.includes(n))) continue;
  if (!existsSync(pdfOf(d))) {
    console.error(`${d.name}.pdf is not made (node bench/docs/make.mjs ${d.name})`);
    continue;
  }
  const t = truth(d);
  const src = words(t.text);
  let outText, tables = [], failed, ms = 0, pages = 0;
  if (reference) outText = pdftotext(d);
  else {
    // a conversion that fails keeps nothing, and the run goes on to the next document
    try {
      const bytes = readFileSync(pdfOf(d));
      const t0 = performance.now();
      const doc = await conv.convert(bytes, `${d.name}.pdf`);
      ms = performance.now() - t0;
      pages = doc.pages.length;
      outText = await conv.text(doc);
      tables = foundTables(doc);
    } catch (e) {
      outText = '';
      failed = String(e && e.stack || e).split('\n').slice(0, 3).join(' | ');
      console.error(`${d.name}: the conversion failed: ${failed}`);
    }
  }
  const out = words(outText);
  const k = kept(src, out);
  const tab = reference ? null : scoreTables(tables, t.tables);
  let peer;
  if (withPeer) {
    const ref = words(pdftotext(d));
    peer = { kept: kept(src, ref).n, order: lcs(src, ref) };
  }
  results.push({
    name: d.name, cat: d.cat, gen: d.gen, words: src.length, kept: k.n, order: lcs(src, out), extraWords: out.length - k.n,
    lost: k.lost, ms: Math.round(ms), pages, ...(failed ? { failed } : {}), ...(peer ? { peer } : {}), ...(tab ? { tablesPresent: tab.present, tablesFound: tab.found, tablesMatched: tab.matched, falseTables: tab.falseTables,
      cellsRight: tab.right, cellsAsked: tab.asked, cellsBesides: tab.besides, notes: tab.notes } : {}),
  });
}

const f3 = (x) => (Number.isFinite(x) ? x.toFixed(3) : '—');
function sum(list) {
  const s = { docs: list.length, pages: 0, ms: 0, words: 0, kept: 0, order: 0, tablesPresent: 0, tablesMatched: 0, falseTables: 0, cellsRight: 0, cellsAsked: 0, cellsBesides: 0, lossy: 0 };
  for (const r of list) {
    for (const k of Object.keys(s)) if (typeof r[k] === 'number' && k !== 'docs') s[k] += r[k];
    if (r.kept < r.words) s.lossy++;
  }
  const peer = withPeer ? { kept: list.reduce((n, r) => n + r.peer.kept, 0) / s.words, order: list.reduce((n, r) => n + r.peer.order, 0) / s.words } : undefined;
  return { ...s, keptFraction: s.kept / s.words, orderFraction: s.order / s.words, cellsFraction: s.cellsRight / (s.cellsAsked + s.cellsBesides), peer };
}
const cats = [...new Set(results.map((r) => r.cat))];
const summary = { overall: sum(results), categories: Object.fromEntries(cats.map((c) => [c, sum(results.filter((r) => r.cat === c))])) };

if (json) {
  console.log(JSON.stringify({ root: root || '.', reference, seconds: (Date.now() - started) / 1000, summary, documents: results }, null, 1));
} else {
  const cells = (r) => (r.cellsAsked + r.cellsBesides ? `${f3(r.cellsRight / (r.cellsAsked + r.cellsBesides))} ${r.cellsRight}/${r.cellsAsked + r.cellsBesides}` : '—');
  console.log(`${'document'.padEnd(32)} ${'cat'.padEnd(8)} ${'words'.padStart(5)}  kept   order  ${reference ? '' : 'tables  false  cells'}`);
  for (const r of results) {
    const tabs = reference ? '' : `${`${r.tablesMatched}/${r.tablesPresent}`.padStart(6)}  ${String(r.falseTables).padStart(5)}  ${cells(r)}`;
    console.log(`${r.name.padEnd(32)} ${r.cat.padEnd(8)} ${String(r.words).padStart(5)}  ${f3(r.kept / r.words)}  ${f3(r.order / r.words)}  ${tabs}`);
    if (verbose) {
      if (r.failed) console.log(`    the conversion failed: ${r.failed}`);
      if (r.lost.length) console.log(`    lost ${r.lost.length}: ${r.lost.slice(0, 30).join(' ')}${r.lost.length > 30 ? ' …' : ''}`);
      if (r.extraWords) console.log(`    words found besides: ${r.extraWords}`);
      if (r.peer) console.log(`    pdftotext: kept ${f3(r.peer.kept / r.words)} order ${f3(r.peer.order / r.words)}`);
      for (const n of r.notes || []) console.log(`    ${n}`);
    }
  }
  const line = (name, s) => console.log(`${name.padEnd(32)} ${`${s.docs}`.padEnd(8)} ${String(s.words).padStart(5)}  ${f3(s.keptFraction)}  ${f3(s.orderFraction)}  ${reference ? '' : `${`${s.tablesMatched}/${s.tablesPresent}`.padStart(6)}  ${String(s.falseTables).padStart(5)}  ${f3(s.cellsFraction)} ${s.cellsRight}/${s.cellsAsked + s.cellsBesides}`}  (${s.lossy} lose words)`);
  console.log('');
  for (const c of cats) line(`category ${c}`, summary.categories[c]);
  line('overall', summary.overall);
  if (withPeer) console.log(`${'pdftotext, the same documents'.padEnd(32)} ${' '.repeat(8)} ${' '.repeat(5)}  ${f3(summary.overall.peer.kept)}  ${f3(summary.overall.peer.order)}`);
  const o = summary.overall;
  if (!reference) console.log(`analysis ${(o.ms / Math.max(1, o.pages)).toFixed(1)} ms per page over ${o.pages} pages (one run; the machine's load counts)`);
  console.log(`${((Date.now() - started) / 1000).toFixed(1)} s`);
}
// a failed conversion is a fault of the converter, not a figure: the run says so
if (results.some((r) => r.failed)) process.exitCode = 1;
