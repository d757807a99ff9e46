// Pages that share one resource dictionary: split, reorder and merge give each kept page, and
// each appearance of its annotations, only the pictures, forms and fonts it draws, read back
// with mutool, qpdf and pdftoppm.
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { PDFLib, bytesOf, qpdfCheck } from '../fixtures/pagetools/util.mjs';
import { pictureWidth, sharedResourcesPdf } from '../fixtures/pagetools/shared-resources.mjs';
import { TOOLS, pdfFile, runTool } from '../fixtures/pagetools/every-tool.mjs';
import { SALARY, appearances, appearancesPdf } from '../fixtures/pagetools/appearances.mjs';
import { qdf } from '../fixtures/pagetools/damaged.mjs';

const { PDFName, PDFNumber, PDFStream, PDFDict } = PDFLib;

function inDir(fn) {
  const dir = mkdtempSync(join(tmpdir(), 'pagetools-resources-'));
  try {
    return fn(dir);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

/** How many pictures `mutool extract` finds among the file's objects. */
const extracted = (bytes) => inDir((dir) => {
  writeFileSync(join(dir, 'in.pdf'), bytes);
  execFileSync('mutool', ['extract', join(dir, 'in.pdf')], { cwd: dir, stdio: 'ignore' });
  return readdirSync(dir).filter((f) => f.startsWith('image-')).length;
});

/** Each page as pdftoppm draws it, as PPM bytes. */
const rendered = (bytes) => inDir((dir) => {
  writeFileSync(join(dir, 'in.pdf'), bytes);
  execFileSync('pdftoppm', ['-r', '24', join(dir, 'in.pdf'), join(dir, 'p')]);
  return readdirSync(dir).filter((f) => f.endsWith('.ppm')).sort().map((f) => readFileSync(join(dir, f)));
});

/** The widths of the image objects the file holds, which name the pages they belong to. */
async function pictures(bytes) {
  const doc = await PDFLib.PDFDocument.load(bytes, { updateMetadata: false });
  const widths = [];
  for (const [, obj] of doc.context.enumerateIndirectObjects()) {
    if (obj instanceof PDFStream && obj.dict.get(PDFName.of('Subtype')) === PDFName.of('Image')) widths.push(obj.dict.lookup(PDFName.of('Width'), PDFNumber).asNumber());
  }
  return widths.sort((a, b) => a - b);
}

/** The names in each page's /XObject (or other category) dictionary. */
async function named(bytes, category = 'XObject') {
  const doc = await PDFLib.PDFDocument.load(bytes, { updateMetadata: false });
  return doc.getPages().map((page) => {
    const res = page.node.Resources();
    const sub = res && res.lookup(PDFName.of(category));
    return sub instanceof PDFDict ? sub.keys().map((k) => k.decodeText()).sort() : [];
  });
}

function samePages(got, source, pages, what) {
  const want = rendered(source);
  const have = rendered(got);
  assert.equal(have.length, pages.length, `${what}: page count`);
  pages.forEach((p, k) => assert.ok(have[k].equals(want[p]), `${what}: page ${k + 1} looks as source page ${p + 1} did`));
}

test('reorder keeps only the kept pages\' pictures, however they are drawn and wherever the dictionary sits', async (t) => {
  for (const draw of ['image', 'form', 'form-own', 'pattern', 'type3']) {
    for (const where of ['every', 'pages']) {
      await t.test(`${draw}, dictionary on ${where === 'every' ? 'every page' : 'the Pages node'}`, async () => {
        const source = sharedResourcesPdf({ draw, where });
        assert.equal(extracted(source), 3);
        const [res] = await runTool('organize', source, { order: '1, 3' });
        const bytes = await bytesOf(res.blob);
        qpdfCheck(bytes);
        assert.equal(extracted(bytes), 2, 'mutool finds the two kept pictures only');
        assert.deepEqual(await pictures(bytes), [pictureWidth(0), pictureWidth(2)]);
        samePages(bytes, source, [0, 2], draw);
      });
    }
  }
});

test('split of an 8-page scan with one inherited dictionary: each part holds its own page\'s picture', async () => {
  const source = sharedResourcesPdf({ pages: 8, where: 'pages', height: 300 });
  const parts = await runTool('split', source, { mode: 'every' });
  assert.equal(parts.length, 8);
  const all = rendered(source);
  for (const [i, part] of parts.entries()) {
    const bytes = await bytesOf(part.blob);
    qpdfCheck(bytes);
    assert.deepEqual(await pictures(bytes), [pictureWidth(i)], part.name);
    assert.ok(bytes.length < (source.length / 8) * 1.5, `${part.name}: ${bytes.length} bytes of ${source.length}`);
    assert.ok(rendered(bytes)[0].equals(all[i]), `${part.name} looks as page ${i + 1} did`);
  }
  // Merge keeps every page, each naming only what it draws.
  const [merged] = await TOOLS.merge.run([pdfFile(source, 'scan.pdf'), pdfFile(sharedResourcesPdf({ draw: 'form' }), 'forms.pdf')]);
  const bytes = await bytesOf(merged.blob);
  qpdfCheck(bytes);
  assert.deepEqual((await named(bytes)).slice(0, 3), [['Im0'], ['Im1'], ['Im2']]);
  assert.deepEqual((await named(bytes)).slice(8), [['Fm0', 'Im0'], ['Fm1', 'Im1'], ['Fm2', 'Im2']]);
  assert.deepEqual(await named(bytes, 'Font'), Array(11).fill(['F1']));
});

test('a page whose content does not parse keeps the dictionary whole; the others are cut down', async () => {
  const source = sharedResourcesPdf({ broken: 1, annot: true });
  const cases = [
    // [order, pictures in the file, names on the page]
    ['2', [0, 1, 2], [['Im0', 'Im1', 'Im2']]],
    // Page 1 names its own picture only; its stamp's appearance draws the last page's picture,
    // and keeps that one alone of the dictionary it names.
    ['1', [0, 2], [['Im0']]],
    ['3, 1, 1', [0, 2], [['Im2'], ['Im0'], ['Im0']]],
  ];
  for (const [order, widths, names] of cases) {
    const [res] = await runTool('organize', source, { order });
    const bytes = await bytesOf(res.blob);
    // qpdf warns about page 2's content, as it does for the source.
    if (!order.includes('2')) qpdfCheck(bytes);
    assert.deepEqual(await pictures(bytes), widths.map(pictureWidth), order);
    assert.deepEqual(await named(bytes), names, order);
    samePages(bytes, source, order.split(',').map((s) => Number(s) - 1), order);
  }
  const [plain] = await runTool('organize', sharedResourcesPdf({ broken: 1 }), { order: '3' });
  assert.deepEqual(await pictures(await bytesOf(plain.blob)), [pictureWidth(2)], 'without the stamp, page 3 alone');
});

/** Page 1's stamp: the /XObject names of each appearance stream, by "N", "D/On"… */
async function appearanceNames(bytes) {
  const doc = await PDFLib.PDFDocument.load(bytes, { updateMetadata: false });
  const ctx = doc.context;
  const annot = ctx.lookup(doc.getPages()[0].node.Annots().get(0));
  const out = {};
  for (const [key, value] of ctx.lookup(annot.get(PDFName.of('AP'))).entries()) {
    const v = ctx.lookup(value);
    const streams = v instanceof PDFStream ? [['', v]] : v.entries().map(([k, s]) => [`/${k.decodeText()}`, ctx.lookup(s)]);
    for (const [state, s] of streams) {
      const xobjects = s.dict.lookup(PDFName.of('Resources')).lookup(PDFName.of('XObject'));
      out[`${key.decodeText()}${state}`] = xobjects.keys().map((k) => k.decodeText());
    }
  }
  return out;
}

test('a kept stamp\'s appearances keep what each draws of the shared dictionary, nothing of a dropped page', async (t) => {
  for (const states of [false, true]) {
    const source = appearancesPdf({ states });
    const aps = appearances(states);
    assert.ok(qdf(source).includes(SALARY), 'the source holds page 2\'s text');
    assert.equal(extracted(source), 7);
    const jobs = [
      // [tool, options, source pages of each result]
      ['organize', { order: '1, 3' }, [[0, 2]]],
      ['split', { mode: 'ranges', ranges: '1, 3' }, [[0], [2]]],
    ];
    for (const [tool, options, results] of jobs) {
      await t.test(`${tool}, ${states ? 'normal appearance in two states' : 'one normal appearance'}`, async () => {
        const got = await runTool(tool, source, options);
        assert.equal(got.length, results.length);
        for (const [k, pages] of results.entries()) {
          const bytes = await bytesOf(got[k].blob);
          qpdfCheck(bytes);
          const text = qdf(bytes);
          assert.ok(!text.includes('Salary'), `${got[k].name}: neither page 2's text nor its form`);
          const drawn = pages.flatMap((p) => (p === 0 ? [0, ...aps.values()] : [p]));
          assert.deepEqual(await pictures(bytes), drawn.sort((a, b) => a - b).map(pictureWidth), `${got[k].name}: pictures`);
          assert.equal((text.match(/\/Subtype \/Form/g) || []).length, pages.includes(0) ? aps.size : 0, `${got[k].name}: the appearances are its only forms`);
          if (pages[0] === 0) {
            const want = Object.fromEntries([...aps.keys()].map((path) => [path, [`Ap${path.replace('/', '')}`]]));
            assert.deepEqual(await appearanceNames(bytes), want, `${got[k].name}: each appearance names its own picture`);
          }
          samePages(bytes, source, pages, got[k].name);
        }
      });
    }
  }
});
