// Stamps on pages as they are displayed (crop box, rotation), and the size of a stamped file
// whose pages share their resources.
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import * as pdfjs from 'pdfjs-dist/legacy/build/pdf.mjs';
import { PDFLib, makePdf, bytesOf, qpdfCheck } from '../fixtures/pagetools/util.mjs';
import { sharedResourcesPdf } from '../fixtures/pagetools/shared.mjs';
import { fromShown, shownBox, shownRotation, visibleBox } from '../../web/src/tools/pagetools-place.js';
import numbers from '../../web/src/tools/tool-pdf-page-numbers.js';
import watermark from '../../web/src/tools/tool-watermark-pdf.js';

const { PDFName, PDFDict, degrees } = PDFLib;
const NUM = { format: 'of', pos: 'bc', size: 11, start: 1, skip: false };
const MARK = { text: 'CONFIDENTIAL', size: 40, opacity: 100, angle: '45', color: 'black' };
const box = (x, y, width, height) => ({ x, y, width, height });

test('visible box, display rotation and the way back to user space', async (t) => {
  await t.test('visible box', () => {
    const media = box(0, 0, 612, 792);
    const cases = [
      ['no crop box', undefined, media],
      ['crop inside', box(100, 150, 300, 350), box(100, 150, 300, 350)],
      ['crop past the media box is clipped to it', box(-50, 700, 200, 200), box(0, 700, 150, 92)],
      ['corners given the other way round', box(400, 500, -300, -350), box(100, 150, 300, 350)],
      ['crop outside the media box', box(700, 900, 10, 10), media],
      ['inverted media box', undefined, box(0, 0, 612, 792), box(612, 792, -612, -792)],
    ];
    for (const [what, crop, want, m = media] of cases) assert.deepEqual(visibleBox(crop, m), want, what);
  });
  await t.test('rotation as displayed', () => {
    const cases = [[undefined, 0], [0, 0], [90, 90], [-90, 270], [450, 90], [-540, 180], [45, 0], [Number.NaN, 0]];
    for (const [value, want] of cases) assert.equal(shownRotation(value), want, String(value));
  });
  await t.test('the displayed corners land on the right corners of the box', () => {
    const b = box(10, 20, 400, 500);
    // Displayed lower-left and lower-right corner, in user space, for each rotation.
    const cases = [
      [0, [10, 20], [410, 20]],
      [90, [410, 20], [410, 520]],
      [180, [410, 520], [10, 520]],
      [270, [10, 520], [10, 20]],
    ];
    for (const [rotation, ll, lr] of cases) {
      const s = shownBox(b, rotation);
      assert.deepEqual([s.width, s.height], rotation % 180 ? [500, 400] : [400, 500]);
      assert.deepEqual(Object.values(fromShown(b, rotation, { x: 0, y: 0 })), ll, `${rotation}: lower left`);
      assert.deepEqual(Object.values(fromShown(b, rotation, { x: s.width, y: 0 })), lr, `${rotation}: lower right`);
    }
  });
});

/** Grey pixels of each page as poppler shows it (crop box, rotation applied), 72 dpi. */
function render(bytes) {
  const dir = mkdtempSync(join(tmpdir(), 'pagetools-place-'));
  try {
    writeFileSync(join(dir, 'in.pdf'), bytes);
    execFileSync('pdftoppm', ['-cropbox', '-r', '72', '-gray', join(dir, 'in.pdf'), join(dir, 'p')]);
    const out = [];
    for (let n = 1; ; n++) {
      let pgm;
      try {
        pgm = readFileSync(join(dir, `p-${n}.pgm`));
      } catch {
        return out;
      }
      const head = /^P5\s+(\d+)\s+(\d+)\s+255\s/.exec(pgm.toString('latin1', 0, 40));
      out.push({ width: Number(head[1]), height: Number(head[2]), px: pgm.subarray(head[0].length) });
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

/** Text runs as displayed by pdf.js: origin from the visible box's top left, y down, and angle. */
async function shownRuns(bytes) {
  const pdf = await pdfjs.getDocument({ data: bytes.slice(), isEvalSupported: false, verbosity: 0 }).promise;
  const out = [];
  for (let n = 1; n <= pdf.numPages; n++) {
    const page = await pdf.getPage(n);
    const vp = page.getViewport({ scale: 1 });
    const { items } = await page.getTextContent();
    out.push(items.filter((it) => it.str.trim()).map((it) => {
      const [a, b, , , e, f] = pdfjs.Util.transform(vp.transform, it.transform);
      return { str: it.str, x: e, y: f, angle: Math.round((Math.atan2(-b, a) * 180) / Math.PI) || 0, size: [vp.width, vp.height] };
    }));
  }
  await pdf.destroy();
  return out;
}

test('a cropped or turned page gets its number and watermark upright inside what is shown', async (t) => {
  // Each page: its setup on a 612 × 792 page, and the size it is displayed at. The page tree
  // holds /Rotate -90 and a crop box, which only the last page inherits.
  const pages = [
    ['crop box', (p) => { p.setRotation(degrees(0)); p.setCropBox(100, 150, 300, 350); }, [300, 350]],
    ['rotate 270', (p) => { p.setRotation(degrees(270)); p.setCropBox(0, 0, 612, 792); }, [792, 612]],
    ['rotate 90, crop box', (p) => { p.setRotation(degrees(90)); p.setCropBox(50, 50, 400, 300); }, [300, 400]],
    ['rotate 180, media box off the origin', (p) => {
      p.setMediaBox(10, 20, 400, 500);
      p.setCropBox(10, 20, 400, 500);
      p.setRotation(degrees(180));
    }, [400, 500]],
    ['rotate -90 and crop box from the page tree', (p, doc) => {
      doc.catalog.Pages().set(PDFName.of('Rotate'), doc.context.obj(-90));
      doc.catalog.Pages().set(PDFName.of('CropBox'), doc.context.obj([0, 100, 612, 700]));
    }, [600, 612]],
  ];
  const source = await makePdf(pages.map(() => [612, 792]), {
    setup: (doc) => pages.forEach(([, set], i) => set(doc.getPage(i), doc)),
  });
  // The same stamps on plain pages of the displayed sizes: what each displayed page must look like.
  const plain = await makePdf(pages.map(([, , size]) => size));
  const stamps = [
    ['page numbers, bottom centre', (f) => numbers.each(f, NUM)],
    ['page numbers, top right', (f) => numbers.each(f, { ...NUM, pos: 'tr', format: 'page' })],
    ['watermark, diagonal', (f) => watermark.each(f, MARK)],
    ['watermark, straight', (f) => watermark.each(f, { ...MARK, angle: '0', text: 'Draft copy' })],
  ];
  for (const [what, stamp] of stamps) {
    await t.test(what, async () => {
      const bytes = await bytesOf((await stamp(source))[0].blob);
      qpdfCheck(bytes);
      const got = render(bytes);
      const want = render(await bytesOf((await stamp(plain))[0].blob));
      pages.forEach(([name], i) => {
        assert.deepEqual([got[i].width, got[i].height], [want[i].width, want[i].height], `${name}: size shown`);
        let ink = 0;
        let off = 0;
        for (let k = 0; k < want[i].px.length; k++) {
          if (want[i].px[k] < 160) ink += 1;
          if (Math.abs(got[i].px[k] - want[i].px[k]) > 96) off += 1;
        }
        assert.ok(ink > 20, `${name}: the stamp shows`);
        assert.ok(off <= ink * 0.05, `${name}: ${off} of ${ink} stamp pixels differ from a plain page`);
      });
    });
  }
  await t.test('pdf.js reads the number upright, 28 pt above the shown bottom edge', async () => {
    const runs = await shownRuns(await bytesOf((await numbers.each(source, NUM))[0].blob));
    const helvetica = await (await PDFLib.PDFDocument.create()).embedFont(PDFLib.StandardFonts.Helvetica);
    pages.forEach(([name, , [w, h]], i) => {
      const [run] = runs[i];
      const text = `Page ${i + 1} of ${pages.length}`;
      assert.equal(run.str, text, name);
      assert.equal(run.angle, 0, `${name}: upright`);
      assert.deepEqual(run.size.map(Math.round), [w, h], `${name}: displayed size`);
      assert.ok(Math.abs(run.y - (h - 28)) < 0.01, `${name}: baseline ${run.y}`);
      assert.ok(Math.abs(run.x - (w - helvetica.widthOfTextAtSize(text, 11)) / 2) < 0.01, `${name}: centred, ${run.x}`);
    });
  });
});

test('pages that share their resources: each page gains only its own stamp resources', async (t) => {
  const n = 1000;
  const stamped = async (tool, opts, file) => (await tool.each(file, opts))[0].blob;
  for (const [what, tool, opts] of [['watermark', watermark, { ...MARK, opacity: 20, angle: '0' }], ['page numbers', numbers, NUM]]) {
    // What the stamps alone add: the output of pages without resources or content, less its input.
    const blank = await sharedResourcesPdf(n, 'blank');
    const stampBytes = (await stamped(tool, opts, blank)).size - blank.size;
    for (const how of ['ref', 'inherit']) {
      await t.test(`${what}, resources ${how === 'ref' ? 'named by every page' : 'inherited from the page tree'}`, async () => {
        const file = await sharedResourcesPdf(n, how);
        const out = await bytesOf(await stamped(tool, opts, file));
        assert.ok(out.length < 2 * file.size + stampBytes, `${out.length} bytes from ${file.size} (stamps ${stampBytes})`);
        qpdfCheck(out);
        const doc = await PDFLib.PDFDocument.load(out);
        for (const i of [0, n - 1]) {
          const fonts = doc.getPage(i).node.Resources().lookup(PDFName.of('Font'), PDFDict);
          assert.equal(fonts.entries().length, 2, `page ${i + 1}: its body font and the stamp font`);
        }
        const text = execFileSync('pdftotext', ['-f', String(n), '-l', String(n), '-', '-'], { input: out, encoding: 'utf8' });
        assert.match(text, new RegExp(`Body text of page ${n}`));
        assert.match(text, tool === numbers ? /Page 1000 of 1000/ : /CONFIDENTIAL/);
      });
    }
  }
});
