// Split and rotate of a 1,000-page PDF in the application itself (WebKitGTK under Xvfb): our
// tools beside a bare pdf-lib script in the same page, at the engine's defaults and at our
// pause settings, each also with every part made a Blob as every result must be.
//   node bench/tools-app.mjs   (needs the test build: scripts/build --test)
import { startDisplay, WebDriver } from '../tests/app/harness.mjs';
import { makePdf } from '../tests/fixtures/tools/make.mjs';

const RUNS = Number(process.env.BENCH_RUNS || 4);
const big = Buffer.from(await makePdf(1000, { label: 'Big' })).toString('base64');
const display = await startDisplay();
const wd = await WebDriver.start(display);
try {
  await wd.waitFor("return document.readyState === 'complete' && !!window.Tinkwell && !!window.PDFLib");
  // The whole race runs in the page; WebDriver's wait is too short for it, so it is polled.
  await wd.execute(`const [b64, runs] = arguments; window.benchOut = null;
    (async () => {
      const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      const file = new File([bytes], 'big.pdf', { type: 'application/pdf' });
      const { PDFDocument, degrees } = PDFLib;
      const { TOOLS } = window.Tinkwell;
      const DEFAULTS = [{ updateMetadata: false }, {}];
      const OURS = [{ updateMetadata: false, parseSpeed: 5000 }, { objectsPerTick: 5000 }];
      const asBlob = (saved) => new Blob([saved], { type: 'application/pdf' });
      const bareSplit = async ([load, save], keep) => {
        const src = await PDFDocument.load(bytes, load);
        const out = [];
        for (const i of src.getPageIndices()) {
          const doc = await PDFDocument.create();
          const [pg] = await doc.copyPages(src, [i]);
          doc.addPage(pg);
          out.push(keep(await doc.save(save)));
        }
        return out;
      };
      const bareRotate = async ([load, save], keep) => {
        const doc = await PDFDocument.load(bytes, load);
        for (const pg of doc.getPages()) pg.setRotation(degrees((pg.getRotation().angle + 90) % 360));
        return keep(await doc.save(save));
      };
      const jobs = {
        split_1000_ms: [() => TOOLS['split-pdf'].each(file, { mode: 'every', ranges: '' }), bareSplit],
        rotate_1000_ms: [() => TOOLS['rotate-pdf'].each(file, { angle: '90', pages: '' }), bareRotate],
      };
      const result = {};
      for (const [job, [ours, bare]] of Object.entries(jobs)) {
        const fns = [ours, () => bare(DEFAULTS, (s) => s), () => bare(DEFAULTS, asBlob), () => bare(OURS, (s) => s), () => bare(OURS, asBlob)];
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
    })().then((r) => { window.benchOut = r; }, (e) => { window.benchOut = 'error ' + e.message; });
    return 1;`, [big, RUNS]);
  let figures = null;
  while (!figures) {
    await new Promise((r) => setTimeout(r, 250));
    figures = await wd.execute('return window.benchOut');
  }
  if (typeof figures === 'string') throw new Error(figures);
  const names = ['pdf-lib', 'pdf-lib_with_blobs', 'pdf-lib_same_pauses', 'pdf-lib_same_pauses_with_blobs'];
  for (const [job, [ours, ...peers]] of Object.entries(figures)) {
    peers.forEach((ms, i) => {
      const target = i === 0 ? ' (target <= 1.10; WebKitGTK, engine defaults)' : '';
      console.log(`app_${job} ferrodoc ${ours.toFixed(1)} ${names[i]} ${ms.toFixed(1)} ratio ${(ours / ms).toFixed(2)}${target}`);
    });
  }
} finally {
  await wd.quit();
  await display.stop();
}
