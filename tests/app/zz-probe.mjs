import { startDisplay, WebDriver } from './harness.mjs';
import { hugeImagePdf, rawPdf, textPage } from '../e2e/panel-fixtures.mjs';
const display = await startDisplay();
const wd = await WebDriver.start(display);
try {
  await wd.waitFor("return document.readyState === 'complete' && !!window.TinkwellConvert");
  const bytes = hugeImagePdf();
  await wd.execute(`window.__w = []; const w = console.warn; console.warn = (...a) => { window.__w.push(a.map(String).join(' ')); w(...a); };
    window.f = new File([Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0))], 'giant.pdf', { type: 'application/pdf' }); return 1;`, [bytes.toString('base64')]);
  await wd.execute(`window.__r = null; const t0 = performance.now(); TinkwellConvert.toImages(window.f, { format: 'png', dpi: 150, quality: 92, pages: '' }).then(r => { window.__r = [performance.now() - t0, r.map(x => x.note)]; }, e => { window.__r = ['err', e.message]; }); return 1;`);
  console.log(JSON.stringify(await wd.waitFor('return window.__r', 120000)));
  console.log(JSON.stringify(await wd.execute('return window.__w')));
} finally { await wd.quit(); await display.stop(); }
