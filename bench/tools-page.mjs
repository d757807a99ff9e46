// Split and rotate of a 1,000-page PDF inside the page, in headless Chromium (the served page
// behind the e2e front) and in the application itself (WebKitGTK under Xvfb): our tools beside a
// bare pdf-lib script in the same page, at the engine's defaults and at our pause settings, each
// also with every part made a Blob as every result must be.
//   node bench/tools-page.mjs   (needs the test build: scripts/build --test)
import { start, stop, openPage } from '../tests/e2e/harness.mjs';
import { benchDisplay, benchWebDriver } from './lib/bench-env.mjs';
import { makePdf } from '../tests/fixtures/tools/make.mjs';

const RUNS = Number(process.env.BENCH_RUNS || 5);
const CONTENDERS = ['pdf-lib', 'pdf-lib_with_blobs', 'pdf-lib_same_pauses', 'pdf-lib_same_pauses_with_blobs'];

// Runs in the page, so it closes over nothing: the best time of ours and of each bare contender.
async function race({ b64, runs }) {
  const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
  const file = new File([bytes], 'big.pdf', { type: 'application/pdf' });
  const { PDFDocument, degrees } = PDFLib;
  const { TOOLS } = window.Tinkwell;
  const DEFAULTS = [{ updateMetadata: false }, {}];
  const OURS = [{ updateMetadata: false, parseSpeed: 5000 }, { objectsPerTick: 5000 }];
  // In the browser a Blob is registered with another process, which costs about as much as a
  // small save.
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
    // The contenders take turns, each round starting with the next one.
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
}

function report(prefix, engine, figures) {
  for (const [job, [ours, ...peers]] of Object.entries(figures)) {
    peers.forEach((ms, i) => {
      const target = i === 0 ? ` (target <= 1.10; ${engine}, engine defaults)` : '';
      console.log(`${prefix}_${job} ferrodoc ${ours.toFixed(1)} ${CONTENDERS[i]} ${ms.toFixed(1)} ratio ${(ours / ms).toFixed(2)}${target}`);
    });
  }
}

const arg = { b64: Buffer.from(await makePdf(1000, { label: 'Big' })).toString('base64'), runs: RUNS };

await start();
const p = await openPage('/#rotate-pdf');
try {
  report('page', 'Chromium', await p.page.evaluate(race, arg));
} finally {
  await p.close();
  await stop();
}

const display = await benchDisplay();
const wd = await benchWebDriver(display);
try {
  await wd.waitFor("return document.readyState === 'complete' && !!window.Tinkwell && !!window.PDFLib");
  // WebDriver's wait is shorter than the race, so the page keeps the answer and is polled.
  await wd.execute(`window.benchOut = null;
    (${race.toString()})(arguments[0]).then((r) => { window.benchOut = r; }, (e) => { window.benchOut = 'error ' + e.message; });
    return 1;`, [arg]);
  let figures = null;
  while (!figures) {
    await new Promise((r) => setTimeout(r, 250));
    figures = await wd.execute('return window.benchOut');
  }
  if (typeof figures === 'string') throw new Error(figures);
  report('app', 'WebKitGTK', figures);
} finally {
  await wd.quit();
  await display.stop();
}
