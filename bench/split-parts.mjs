// Split's parts beside those of another commit, on the same files at a fixed clock: each part
// passes qpdf --check as cleanly as the other commit's, reads as the same text (pdftotext), and
// holds the same objects once qpdf has written both in one normal form; prints their sizes.
//   node bench/split-parts.mjs BASE_COMMIT FILE.pdf...
import { execFileSync, spawnSync } from 'node:child_process';
import { readFileSync, writeFileSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import * as PDFLib from 'pdf-lib';

globalThis.PDFLib = PDFLib;
const ROOT = resolve(import.meta.dirname, '..');
const [base, ...files] = process.argv.slice(2);
const dir = mkdtempSync(join(tmpdir(), 'split-parts-'));
execFileSync('sh', ['-c', `git -C "${ROOT}" archive "${base}" web/src/tools | tar -x -C "${dir}"`]);
const before = (await import(join(dir, 'web/src/tools/tool-split-pdf.js'))).default;
const now = (await import(join(ROOT, 'web/src/tools/tool-split-pdf.js'))).default;

const BIG = { maxBuffer: 1 << 28 };
const put = (bytes, name) => {
  const f = join(dir, name);
  writeFileSync(f, bytes);
  return f;
};
const normal = (f) => execFileSync('qpdf', ['--qdf', '--object-streams=disable', '--static-id', '--no-original-object-ids', f, '-'], BIG);
const text = (f) => execFileSync('pdftotext', ['-layout', f, '-'], BIG).toString();
const warnings = (f) => {
  const r = spawnSync('qpdf', ['--check', f], { encoding: 'utf8', ...BIG });
  return `${r.status} ${(r.stdout + r.stderr).match(/WARNING.*|ERROR.*/g) ?? ''}`;
};

const Real = Date;
const CLOCK = Real.UTC(2026, 0, 2);
globalThis.Date = class extends Real {
  constructor(...a) {
    super(...(a.length ? a : [CLOCK]));
  }
  static now() {
    return CLOCK;
  }
};
const bytesOf = async (r) => r.bytes ?? new Uint8Array(await r.blob.arrayBuffer());
let parts = 0;
let differ = 0;
let sizes = [0, 0];
try {
  for (const path of files) {
    const bytes = readFileSync(path);
    for (const options of [{ mode: 'every', ranges: '' }, { mode: 'ranges', ranges: '1-, 1' }]) {
      let a;
      try {
        a = await before.each(new File([bytes], 'a.pdf'), options);
      } catch {
        continue; // a file neither reads
      }
      const b = await now.each(new File([bytes], 'a.pdf'), options);
      if (a.length !== b.length) {
        console.log(`${path}: ${a.length} parts before, ${b.length} now`);
        differ++;
        continue;
      }
      for (let i = 0; i < a.length; i++) {
        const [x, y] = [await bytesOf(a[i]), await bytesOf(b[i])];
        sizes = [sizes[0] + x.length, sizes[1] + y.length];
        parts++;
        const [fx, fy] = [put(x, 'x.pdf'), put(y, 'y.pdf')];
        const same = [[a[i].name, b[i].name], [a[i].note, b[i].note], [warnings(fx), warnings(fy)], [text(fx), text(fy)]]
          .every(([p, q]) => p === q) && normal(fx).equals(normal(fy));
        if (!same) {
          differ++;
          console.log(`${path} ${JSON.stringify(options)} part ${i + 1} differs`);
        }
      }
    }
  }
} finally {
  globalThis.Date = Real;
  rmSync(dir, { recursive: true, force: true });
}
console.log(`split_parts ${parts} parts, ${differ} differ; bytes before ${sizes[0]} now ${sizes[1]} (${(sizes[1] / sizes[0]).toFixed(3)} x)`);
