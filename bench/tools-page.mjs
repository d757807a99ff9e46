// The same PDF jobs inside the served page in headless Chromium, where zero-delay timers are
// clamped: our tools beside a bare pdf-lib script in the same page at the engine's defaults.
//   node bench/tools-page.mjs   (needs the e2e front: scripts/build --test)
import { start, stop, openPage } from '../tests/e2e/harness.mjs';
import { makePdf } from '../tests/fixtures/tools/make.mjs';

const RUNS = Number(process.env.BENCH_RUNS || 5);
await start();
const p = await openPage('/#rotate-pdf');
try {
  const big = Buffer.from(await makePdf(1000, { label: 'Big' })).toString('base64');
  const figures = await p.page.evaluate(async ({ b64, runs }) => {
    const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    const file = new File([bytes], 'big.pdf', { type: 'application/pdf' });
    const { PDFDocument, degrees } = PDFLib;
    const { TOOLS } = window.Tinkwell;
    // One part per page, as a bare script would; `keep` turns each saved part into the result.
    const bareSplit = async (keep) => {
      const src = await PDFDocument.load(bytes, { updateMetadata: false });
      const out = [];
      for (const i of src.getPageIndices()) {
        const doc = await PDFDocument.create();
        const [pg] = await doc.copyPages(src, [i]);
        doc.addPage(pg);
        out.push(keep(await doc.save()));
      }
      return out;
    };
    const jobs = {
      rotate_1000_ms: [
        () => TOOLS['rotate-pdf'].each(file, { angle: '90', pages: '' }),
        async () => {
          const doc = await PDFDocument.load(bytes, { updateMetadata: false });
          for (const pg of doc.getPages()) pg.setRotation(degrees((pg.getRotation().angle + 90) % 360));
          return doc.save();
        },
      ],
      split_1000_ms: [
        () => TOOLS['split-pdf'].each(file, { mode: 'every', ranges: '' }),
        () => bareSplit((saved) => saved),
        // The same, with each part made a Blob as every result must be: in the browser a Blob
        // is registered with the browser process, which costs about as much as a small save.
        () => bareSplit((saved) => new Blob([saved], { type: 'application/pdf' })),
      ],
    };
    const result = {};
    for (const [job, fns] of Object.entries(jobs)) {
      const min = fns.map(() => Infinity);
      for (let r = 0; r < runs; r++) {
        for (let k = 0; k < fns.length; k++) {
          const i = (r + k) % fns.length;
          const t0 = performance.now();
          await fns[i]();
          min[i] = Math.min(min[i], performance.now() - t0);
        }
      }
      result[job] = min;
    }
    return result;
  }, { b64: big, runs: RUNS });
  for (const [job, [ours, bare, withBlobs]] of Object.entries(figures)) {
    console.log(`page_${job} ferrodoc ${ours.toFixed(1)} pdf-lib ${bare.toFixed(1)} ratio ${(ours / bare).toFixed(2)} (target <= 1.10; Chromium, engine defaults)`);
    if (withBlobs !== undefined) {
      console.log(`page_${job} ferrodoc ${ours.toFixed(1)} pdf-lib_with_blobs ${withBlobs.toFixed(1)} ratio ${(ours / withBlobs).toFixed(2)}`);
    }
  }
} finally {
  await p.close();
  await stop();
}
