import fs from 'node:fs';
import * as PDFLib from 'pdf-lib';
globalThis.PDFLib = PDFLib;
const { loadPdf, pickPages } = await import('../web/src/tools/pdf.js');
const bytes = fs.readFileSync(process.argv[2]);
const file = new File([bytes], 'a.pdf');
const variants = {
  today: (d) => d.save({ objectsPerTick: 5000 }),
  noObjStreams: (d) => d.save({ objectsPerTick: 5000, useObjectStreams: false }),
};
for (let r = 0; r < 3; r++) for (const [name, save] of Object.entries(variants)) {
  const t0 = performance.now();
  const src = await loadPdf(file);
  const t1 = performance.now();
  let total = 0, pick = 0, sv = 0;
  for (let i = 0; i < src.getPageCount(); i++) {
    const a = performance.now();
    const doc = await pickPages(src, [i]);
    const b = performance.now();
    total += (await save(doc)).length;
    sv += performance.now() - b; pick += b - a;
  }
  console.log(name, 'load', (t1 - t0).toFixed(0), 'pick', pick.toFixed(0), 'save', sv.toFixed(0), 'total', (performance.now() - t0).toFixed(0), total);
}
