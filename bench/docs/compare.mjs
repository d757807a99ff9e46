// Two runs of the document score side by side: what changed, per document and overall.
//   node bench/doc-score.mjs --json > before.json   (or --root DIR for another checkout)
//   node bench/doc-score.mjs --json > after.json
//   node bench/docs/compare.mjs before.json after.json [-a]   (-a: unchanged documents too)
import { readFileSync } from 'node:fs';

const args = process.argv.slice(2);
const all = args.includes('-a');
const [a, b] = args.filter((x) => x !== '-a').map((f) => JSON.parse(readFileSync(f, 'utf8')));
if (!a || !b) {
  console.error('usage: node bench/docs/compare.mjs before.json after.json [-a]');
  process.exit(2);
}
const f3 = (x) => (Number.isFinite(x) ? x.toFixed(3) : '—');
const cells = (r) => r.cellsRight / (r.cellsAsked + r.cellsBesides);
const figures = (r) => [r.kept / r.words, r.order / r.words, cells(r), r.falseTables, r.tablesMatched];
const NAMES = ['kept', 'order', 'cells', 'false', 'tables'];
// the first three are fractions, the last two counts
const fmt = (v, k) => (k >= 3 ? String(v) : f3(v));
const show = (x, y, k) => (x === y || (Number.isNaN(x) && Number.isNaN(y)) ? fmt(y, k).padStart(13) : `${fmt(x, k)}→${fmt(y, k)}`.padStart(13));
console.log(`${'document'.padEnd(32)} ${NAMES.map((n) => n.padStart(13)).join(' ')}`);
const before = new Map(a.documents.map((r) => [r.name, r]));
let changed = 0;
for (const r of b.documents) {
  const o = before.get(r.name);
  if (!o) { console.log(`${r.name.padEnd(32)} (new)`); continue; }
  const x = figures(o), y = figures(r);
  const diff = x.some((v, k) => v !== y[k] && !(Number.isNaN(v) && Number.isNaN(y[k])));
  if (diff) changed++;
  if (diff || all) console.log(`${r.name.padEnd(32)} ${x.map((v, k) => show(v, y[k], k)).join(' ')}`);
}
const s = (x) => [x.keptFraction, x.orderFraction, x.cellsFraction, x.falseTables, x.tablesMatched];
const sa = s(a.summary.overall), sb = s(b.summary.overall);
console.log(`${'overall'.padEnd(32)} ${sa.map((v, k) => show(v, sb[k], k)).join(' ')}`);
for (const c of Object.keys(b.summary.categories)) {
  const ca = a.summary.categories[c];
  if (!ca) continue;
  const x = s(ca), y = s(b.summary.categories[c]);
  console.log(`${`  ${c}`.padEnd(32)} ${x.map((v, k) => show(v, y[k], k)).join(' ')}`);
}
console.log(`${changed} document(s) changed; lose words: ${a.summary.overall.lossy} → ${b.summary.overall.lossy}`);
