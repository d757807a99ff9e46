// Merge, split and rotate as the tools run them, beside a bare pdf-lib script making the same
// calls (at the engine's default pause settings, and at ours) and beside qpdf doing the same work.
//   node bench/tools-pdf.mjs      (BENCH_RUNS=10 by default; the best run of each counts, and the
//   contenders take turns within each run so that they share the machine's load alike)
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import v8 from 'node:v8';
import vm from 'node:vm';
import { makePdf, PDFLib, tmpDir } from '../tests/fixtures/tools/make.mjs';
import { LOAD_OPTIONS, SAVE_OPTIONS } from '../web/src/tools/pdf.js';
import merge from '../web/src/tools/tool-merge-pdf.js';
import split from '../web/src/tools/tool-split-pdf.js';
import rotate from '../web/src/tools/tool-rotate-pdf.js';

globalThis.PDFLib = PDFLib;
const { PDFDocument, degrees } = PDFLib;
const RUNS = Number(process.env.BENCH_RUNS || 10);
const dir = tmpDir('tools-bench-');

// A full collection before each timed job, so no job pays for the garbage of the one before.
v8.setFlagsFromString('--expose-gc');
const gc = vm.runInNewContext('gc');

/**
 * Best time of each contender over RUNS rounds. The contenders take turns, each round starting
 * with the next one, so that none always runs first (right after a collection or a child
 * process) and all share the machine's load alike.
 */
async function race(fns) {
  const min = fns.map(() => Infinity);
  for (let r = 0; r < RUNS; r++) {
    for (let k = 0; k < fns.length; k++) {
      const i = (r + k) % fns.length;
      gc();
      const t0 = performance.now();
      await fns[i]();
      min[i] = Math.min(min[i], performance.now() - t0);
    }
  }
  return min;
}
function qpdf(args) {
  let min = Infinity;
  for (let r = 0; r < RUNS; r++) {
    const t0 = performance.now();
    execFileSync('qpdf', args, { stdio: 'ignore' });
    min = Math.min(min, performance.now() - t0);
  }
  return min;
}
const line = (job, ours, peer, ms, target) =>
  console.log(`${job} ferrodoc ${ours.toFixed(1)} ${peer} ${ms.toFixed(1)} ratio ${(ours / ms).toFixed(2)}${target ? ` (target <= ${target})` : ''}`);

// Bare scripts: the calls the tools make, with nothing around them.
const bare = {
  async merge(bytesList, load, save) {
    const doc = await PDFDocument.create();
    for (const bytes of bytesList) {
      const src = await PDFDocument.load(bytes, load);
      for (const p of await doc.copyPages(src, src.getPageIndices())) doc.addPage(p);
    }
    return doc.save(save);
  },
  async split(bytes, load, save) {
    const src = await PDFDocument.load(bytes, load);
    const out = [];
    for (const i of src.getPageIndices()) {
      const doc = await PDFDocument.create();
      const [p] = await doc.copyPages(src, [i]);
      doc.addPage(p);
      out.push(await doc.save(save));
    }
    return out;
  },
  async rotate(bytes, load, save) {
    const doc = await PDFDocument.load(bytes, load);
    for (const p of doc.getPages()) p.setRotation(degrees((p.getRotation().angle + 90) % 360));
    return doc.save(save);
  },
};
const DEFAULTS = [{ updateMetadata: false }, {}];
const OURS = [LOAD_OPTIONS, SAVE_OPTIONS];

try {
  const parts = [];
  for (let i = 0; i < 50; i++) parts.push(await makePdf(20, { label: `Part ${i + 1}` }));
  const big = await makePdf(1000, { label: 'Big' });
  const partFiles = parts.map((b, i) => {
    const f = path.join(dir, `part${i}.pdf`);
    fs.writeFileSync(f, b);
    return f;
  });
  const bigFile = path.join(dir, 'big.pdf');
  fs.writeFileSync(bigFile, big);
  const asFiles = parts.map((b, i) => new File([b], `part${i}.pdf`, { type: 'application/pdf' }));
  const bigAsFile = new File([big], 'big.pdf', { type: 'application/pdf' });

  // Warm the engine up once so the first job does not pay for compiling it.
  await bare.rotate(big, ...DEFAULTS);

  const jobs = [
    ['merge_50x20_ms', () => merge.run(asFiles, {}, () => {}), (o) => bare.merge(parts, ...o),
      ['--empty', '--pages', ...partFiles, '--', path.join(dir, 'merged.pdf')]],
    ['split_1000_ms', () => split.each(bigAsFile, { mode: 'every', ranges: '' }), (o) => bare.split(big, ...o),
      ['--split-pages', bigFile, path.join(dir, 'page-%d.pdf')]],
    ['rotate_1000_ms', () => rotate.each(bigAsFile, { angle: '90', pages: '' }), (o) => bare.rotate(big, ...o),
      ['--rotate=+90', bigFile, path.join(dir, 'rotated.pdf')]],
  ];
  for (const [job, ours, script, qpdfArgs] of jobs) {
    const q = qpdf(qpdfArgs);
    const [t, plain, same] = await race([ours, () => script(DEFAULTS), () => script(OURS)]);
    line(job, t, 'pdf-lib', plain, '1.10');
    line(job, t, 'pdf-lib_same_pauses', same);
    line(job, t, 'qpdf', q);
  }
} finally {
  fs.rmSync(dir, { recursive: true, force: true });
}
