// Page numbers and watermark: placement read back from the saved PDFs.
import test from 'node:test';
import assert from 'node:assert/strict';
import { PDFLib, makePdf, bytesOf, textRuns, qpdfCheck, pdfinfo, encryptedPdf, junkFile } from '../fixtures/pagetools/util.mjs';
import numbers from '../../web/src/tools/tool-pdf-page-numbers.js';
import watermark from '../../web/src/tools/tool-watermark-pdf.js';

const NUM = { format: 'n', pos: 'bc', size: 11, start: 1, skip: false };
const MARK = { text: 'CONFIDENTIAL', size: 54, opacity: 20, angle: '45', color: 'gray' };
const letter = (n) => Array.from({ length: n }, () => [612, 792]);
const helvetica = await (await PDFLib.PDFDocument.create()).embedFont(PDFLib.StandardFonts.Helvetica);
const bold = await (await PDFLib.PDFDocument.create()).embedFont(PDFLib.StandardFonts.HelveticaBold);
const near = (a, b, msg, eps = 0.01) => assert.ok(Math.abs(a - b) <= eps, `${msg}: ${a} vs ${b}`);

async function numbered(pages, opts, setup) {
  const [res] = await numbers.each(await makePdf(pages, { name: 'report.pdf', setup }), { ...NUM, ...opts });
  const bytes = await bytesOf(res.blob);
  return { res, bytes, runs: await textRuns(bytes) };
}

/** Decoded content streams of page `i`, joined. */
async function contentOf(bytes, i = 0) {
  const doc = await PDFLib.PDFDocument.load(bytes);
  const page = doc.getPages()[i];
  const contents = page.node.Contents();
  const refs = contents instanceof PDFLib.PDFArray ? contents.asArray() : [page.node.get(PDFLib.PDFName.of('Contents'))];
  return refs.map((r) => new TextDecoder('latin1').decode(PDFLib.decodePDFRawStream(doc.context.lookup(r)).decode())).join('\n');
}

test('page number texts, counts and notes', async (t) => {
  const cases = [
    { what: 'defaults, 9 pages', n: 9, opts: {}, texts: ['1', '2', '3', '4', '5', '6', '7', '8', '9'], note: '9 pages numbered' },
    { what: '"of" from 5', n: 10, opts: { format: 'of', start: 5 }, texts: Array.from({ length: 10 }, (_, i) => `Page ${i + 5} of 14`), note: '10 pages numbered' },
    { what: 'slash with cover skipped', n: 5, opts: { format: 'slash', skip: true }, texts: [null, '1 / 4', '2 / 4', '3 / 4', '4 / 4'], note: '4 pages numbered' },
    { what: 'skip on one page', n: 1, opts: { skip: true }, texts: [null], note: '0 pages numbered' },
    { what: 'one page', n: 1, opts: { format: 'page' }, texts: ['Page 1'], note: '1 page numbered' },
    { what: 'start 0', n: 2, opts: { start: 0 }, texts: ['0', '1'], note: '2 pages numbered' },
    { what: 'blank start counts as the default, 1', n: 2, opts: { start: '', format: 'of' }, texts: ['Page 1 of 2', 'Page 2 of 2'], note: '2 pages numbered' },
  ];
  for (const c of cases) {
    await t.test(c.what, async () => {
      const { res, bytes, runs } = await numbered(letter(c.n), c.opts);
      assert.equal(res.name, 'report-numbered.pdf');
      assert.equal(res.note, c.note);
      assert.equal(res.blob.type, 'application/pdf');
      assert.deepEqual(runs.map((r) => (r.length ? r.map((x) => x.str).join('') : null)), c.texts);
      qpdfCheck(bytes);
    });
  }
});

test('page number positions follow each page\'s own media box', async (t) => {
  // [pos, expected x (left edge) or null for centred, expected right edge or null, expected baseline] on box {x,y,w,h}
  const box = (x, y, w, h) => ({ x, y, w, h });
  const cases = [
    ['bc', box(0, 0, 612, 792), { centre: 306, y: 28 }],
    ['br', box(0, 0, 612, 792), { right: 612 - 28, y: 28 }],
    ['bl', box(0, 0, 612, 792), { left: 28, y: 28 }],
    ['tr', box(0, 0, 612, 792), { right: 612 - 28, y: 753 }],
    ['tc', box(0, 0, 612, 792), { centre: 306, y: 753 }],
    ['bl', box(10, 20, 400, 500), { left: 38, y: 48 }],
    ['tr', box(10, 20, 400, 500), { right: 410 - 28, y: 20 + 500 - 28 - 11 }],
    ['bc', box(10, 20, 400, 500), { centre: 210, y: 48 }],
  ];
  for (const [pos, b, want] of cases) {
    await t.test(`${pos} on ${b.x},${b.y} ${b.w}x${b.h}`, async () => {
      const { runs, bytes } = await numbered([{ box: [b.x, b.y, b.w, b.h] }], { pos, format: 'of', start: 12 });
      const [run] = runs[0];
      assert.equal(run.str, 'Page 12 of 12');
      near(run.y, want.y, 'baseline');
      if ('left' in want) near(run.x, want.left, 'left edge');
      // Widths by the engine's own measure, which the placement uses.
      const w = helvetica.widthOfTextAtSize(run.str, 11);
      if ('right' in want) near(run.x + w, want.right, 'right edge');
      if ('centre' in want) near(run.x + w / 2, want.centre, 'centre');
      assert.equal(run.angle, 0);
      qpdfCheck(bytes);
    });
  }
  await t.test('a transformation the page content leaves in force does not move the number', async () => {
    const setup = (doc) => doc.getPage(0).pushOperators(PDFLib.concatTransformationMatrix(0.5, 0, 0, 0.5, 100, 100));
    const { runs } = await numbered([[612, 792]], { pos: 'bl' }, setup);
    near(runs[0][0].x, 28, 'left edge');
    near(runs[0][0].y, 28, 'baseline');
  });
  await t.test('a media box inherited from the page tree', async () => {
    const setup = (doc) => {
      const node = doc.getPage(0).node;
      node.delete(PDFLib.PDFName.of('MediaBox'));
      doc.catalog.Pages().set(PDFLib.PDFName.of('MediaBox'), doc.context.obj([10, 20, 410, 520]));
    };
    const { runs } = await numbered([[612, 792]], { pos: 'tr' }, setup);
    near(runs[0][0].y, 520 - 28 - 11, 'baseline');
    near(runs[0][0].x + helvetica.widthOfTextAtSize('1', 11), 410 - 28, 'right edge');
  });
  await t.test('pages of different sizes each get their own place', async () => {
    const { runs } = await numbered([[612, 792], [300, 400]], { pos: 'tr' });
    near(runs[0][0].y, 753, 'page 1 baseline');
    near(runs[1][0].y, 400 - 28 - 11, 'page 2 baseline');
    near(runs[1][0].x + helvetica.widthOfTextAtSize('2', 11), 300 - 28, 'page 2 right edge');
  });
});

test('page numbers: size, font, colour and what the source keeps', async () => {
  const setup = (doc) => { doc.setTitle('Quarterly'); doc.setProducer('Maker 1'); };
  const { bytes, runs } = await numbered(letter(3), { size: '' }, setup);
  // A blank size takes the default 11 pt: baseline 28, text 11 pt high.
  const doc = await PDFLib.PDFDocument.load(bytes, { updateMetadata: false });
  const fonts = [...doc.context.enumerateIndirectObjects()].filter(([, o]) => o instanceof PDFLib.PDFDict && o.get(PDFLib.PDFName.of('Type')) === PDFLib.PDFName.of('Font'));
  assert.equal(fonts.length, 1, 'Helvetica embedded once for all pages');
  assert.equal(doc.getTitle(), 'Quarterly');
  assert.equal(doc.getProducer(), 'Maker 1');
  const content = await contentOf(bytes, 2);
  assert.match(content, /0\.2 0\.2 0\.2 rg/);
  assert.match(content, /\/Helvetica\S* 11 Tf/);
  assert.doesNotMatch(content, /\/GS\S* gs/, 'page numbers are opaque');
  near(runs[2][0].y, 28, 'baseline');
  assert.equal(pdfinfo(bytes).Pages, '3');
});

test('stamps are as many points high on a page with /UserUnit', async (t) => {
  // In units of 2 pt: an 11 pt number is 5.5 units high and 14 units (28 pt) above the edge.
  const cases = [
    ['page number', numbers, NUM, /\/Helvetica\S* (\S+) Tf/, 5.5, (run) => near(run.y, 14, 'baseline')],
    ['watermark', watermark, { ...MARK, angle: '0' }, /\/Helvetica-Bold\S* (\S+) Tf/, 27, (run) => near(run.x + bold.widthOfTextAtSize('CONFIDENTIAL', 27) / 2, 153, 'centre')],
  ];
  for (const [what, tool, opts, tf, size, where] of cases) {
    await t.test(what, async () => {
      const file = await makePdf([[306, 396]], { setup: (doc) => doc.getPage(0).node.set(PDFLib.PDFName.of('UserUnit'), PDFLib.PDFNumber.of(2)) });
      const [res] = await tool.each(file, opts);
      const bytes = await bytesOf(res.blob);
      qpdfCheck(bytes);
      assert.equal(Number(tf.exec(await contentOf(bytes))[1]), size);
      where((await textRuns(bytes))[0][0]);
    });
  }
});

test('watermark placement', async (t) => {
  const cases = [
    { what: 'straight on Letter', box: [0, 0, 612, 792], opts: { angle: '0' } },
    { what: 'diagonal on Letter', box: [0, 0, 612, 792], opts: {} },
    { what: 'diagonal on a shifted box', box: [10, 20, 400, 500], opts: { text: 'Draft', size: 30 } },
    { what: 'straight on a shifted box', box: [10, 20, 400, 500], opts: { angle: '0', size: 8 } },
  ];
  for (const c of cases) {
    await t.test(c.what, async () => {
      const opts = { ...MARK, ...c.opts };
      const [res] = await watermark.each(await makePdf([{ box: c.box }], { name: 'a.b.pdf' }), opts);
      assert.equal(res.name, 'a.b-watermarked.pdf');
      assert.equal(res.note, undefined);
      const bytes = await bytesOf(res.blob);
      qpdfCheck(bytes);
      const [run] = (await textRuns(bytes))[0];
      assert.equal(run.str, opts.text);
      const a = (Number(opts.angle) * Math.PI) / 180;
      assert.equal(run.angle, Number(opts.angle));
      // The centre of the text box (width along the baseline, 0.7 × size above it) is the box centre.
      const h = opts.size * 0.7;
      const w = bold.widthOfTextAtSize(opts.text, opts.size);
      const cx = run.x + (w / 2) * Math.cos(a) - (h / 2) * Math.sin(a);
      const cy = run.y + (w / 2) * Math.sin(a) + (h / 2) * Math.cos(a);
      near(cx, c.box[0] + c.box[2] / 2, 'centre x', 0.05);
      near(cy, c.box[1] + c.box[3] / 2, 'centre y', 0.05);
    });
  }
  await t.test('CONFIDENTIAL at 54 pt, straight: baseline 377.1, centred on 306', async () => {
    const [res] = await watermark.each(await makePdf(letter(2)), { ...MARK, angle: '0' });
    for (const [run] of await textRuns(await bytesOf(res.blob))) {
      near(run.y, 377.1, 'baseline');
      near(run.x + bold.widthOfTextAtSize('CONFIDENTIAL', 54) / 2, 306, 'centre');
    }
  });
  await t.test('spaces around the text count in its width', async () => {
    const padded = '  AB  ';
    const [res] = await watermark.each(await makePdf(letter(1)), { ...MARK, text: padded, angle: '0' });
    const [run] = (await textRuns(await bytesOf(res.blob)))[0];
    // The reader starts the run at the first letter, after the two leading spaces.
    assert.equal(run.str.trim(), 'AB');
    near(run.x, 306 - bold.widthOfTextAtSize(padded, 54) / 2 + bold.widthOfTextAtSize('  ', 54), 'first letter');
  });
});

test('watermark colour, opacity, font once, blank size', async (t) => {
  const cases = [
    { color: 'gray', rgb: '0.45 0.45 0.45', opacity: 20, ca: '0.2' },
    { color: 'red', rgb: '0.8 0.1 0.1', opacity: 100, ca: '1' },
    { color: 'blue', rgb: '0.1 0.3 0.8', opacity: 5, ca: '0.05' },
    { color: 'black', rgb: '0 0 0', opacity: 50, ca: '0.5' },
  ];
  for (const c of cases) {
    await t.test(`${c.color} at ${c.opacity}%`, async () => {
      const [res] = await watermark.each(await makePdf(letter(2)), { ...MARK, color: c.color, opacity: c.opacity });
      const bytes = await bytesOf(res.blob);
      const content = await contentOf(bytes, 1);
      assert.ok(content.includes(`${c.rgb} rg`), content);
      const doc = await PDFLib.PDFDocument.load(bytes);
      const gs = doc.getPages()[1].node.Resources().lookup(PDFLib.PDFName.of('ExtGState'), PDFLib.PDFDict);
      const states = gs.entries().map(([, v]) => doc.context.lookup(v, PDFLib.PDFDict));
      assert.deepEqual(states.map((s) => String(s.get(PDFLib.PDFName.of('ca')))), [c.ca]);
    });
  }
  await t.test('Helvetica-Bold once; a blank size takes 54 pt', async () => {
    const [res] = await watermark.each(await makePdf(letter(4)), { ...MARK, size: '', angle: '0' });
    const bytes = await bytesOf(res.blob);
    const doc = await PDFLib.PDFDocument.load(bytes);
    const fonts = [...doc.context.enumerateIndirectObjects()].filter(([, o]) => o instanceof PDFLib.PDFDict && String(o.get(PDFLib.PDFName.of('BaseFont'))) === '/Helvetica-Bold');
    assert.equal(fonts.length, 1);
    near((await textRuns(bytes))[3][0].y, 377.1, 'baseline at 54 pt');
  });
});

test('watermark text: accepted and refused', async (t) => {
  const cases = [
    ['', 'Type the watermark text first.'],
    ['   \t ', 'Type the watermark text first.'],
    ['Αθήνα', 'Use plain Latin letters, digits and punctuation in the watermark.'],
    ['Москва', 'Use plain Latin letters, digits and punctuation in the watermark.'],
    ['机密', 'Use plain Latin letters, digits and punctuation in the watermark.'],
    ['Café Ñoño – €5 «Entwurf»', null],
  ];
  for (const [text, message] of cases) {
    await t.test(JSON.stringify(text), async () => {
      // Empty text is refused before the file is read, so even junk gives the text message.
      const file = message === 'Type the watermark text first.' ? junkFile() : await makePdf(letter(1));
      if (message) await assert.rejects(watermark.each(file, { ...MARK, text }), { message });
      else {
        const [res] = await watermark.each(file, { ...MARK, text, angle: '0' });
        assert.equal((await textRuns(await bytesOf(res.blob)))[0].map((r) => r.str).join(''), text);
      }
    });
  }
});

test('unreadable input and a missing engine give their sentences', async (t) => {
  const locked = await encryptedPdf();
  const cases = [
    [locked, 'This PDF is password-protected. Open it, save a copy without a password, and try again.'],
    [junkFile(), 'This file could not be read as a PDF.'],
  ];
  for (const [tool, opts] of [[numbers, NUM], [watermark, MARK]]) {
    for (const [file, message] of cases) {
      await t.test(`${file.name} with ${opts === NUM ? 'page numbers' : 'watermark'}`, async () => {
        await assert.rejects(tool.each(file, opts), { message });
      });
    }
  }
  await t.test('no engine', async () => {
    const saved = globalThis.PDFLib;
    delete globalThis.PDFLib;
    try {
      for (const [tool, opts] of [[numbers, NUM], [watermark, MARK]]) {
        await assert.rejects(tool.each(await makePdfWith(saved), opts), { message: 'The PDF engine did not load. Reload the page and try again.' });
      }
    } finally {
      globalThis.PDFLib = saved;
    }
  });
});

async function makePdfWith(engine) {
  const doc = await engine.PDFDocument.create();
  doc.addPage([100, 100]);
  return new File([await doc.save()], 'x.pdf', { type: 'application/pdf' });
}
