// Split, reorder and delete, and merge of linked documents: the output holds the chosen pages
// and no other, links that stay go to pages of the output, and the rest of the links go.
import test from 'node:test';
import assert from 'node:assert/strict';
import { PDFLib, bytesOf, qpdfCheck, makePdf } from '../fixtures/pagetools/util.mjs';
import { linkedPdf, readLinked, pdftotextPages, pdfjsLinks } from '../fixtures/pagetools/links.mjs';
import split from '../../web/src/tools/tool-split-pdf.js';
import organize from '../../web/src/tools/tool-organize-pdf.js';
import merge from '../../web/src/tools/tool-merge-pdf.js';

const six = await linkedPdf(6, { label: 'L', field: true });
const two = await linkedPdf(2, { label: 'M' });
const tree = await linkedPdf(5, { label: 'N', named: 'tree' });
const dict = await linkedPdf(5, { label: 'N', named: 'dict' });
const web = { uri: 'https://example.org/' };

/**
 * The links each kept page of a linked document should carry: to the next source page and to
 * source page 1, each only when that page is in the output, and the web link always.
 */
function expectedLinks(label, n, kept) {
  return kept.map((p) => {
    const links = [];
    const next = (p % n) + 1;
    if (kept.includes(next)) links.push({ to: `${label} page ${next}` });
    if (kept.includes(1)) links.push({ to: `${label} page 1` });
    links.push(web);
    return { text: `${label} page ${p}`, links };
  });
}

async function check(result, pages, targets) {
  const bytes = await bytesOf(result.blob);
  qpdfCheck(bytes);
  const read = await readLinked(bytes);
  assert.equal(read.npages, pages.length, 'qpdf --show-npages');
  assert.equal(read.qdfPages, pages.length, '/Type /Page objects in the QDF form');
  assert.equal(read.pageDicts, pages.length, 'page dictionaries among all written objects');
  assert.deepEqual(read.pages.map(({ text, links }) => ({ text, links })), pages);
  assert.deepEqual(pdftotextPages(bytes), pages.map((p) => `${p.text} secret`));
  // pdf.js finds the same targets: a link to a repeated page goes to its first copy.
  const number = (text) => pages.findIndex((p) => p.text === text) + 1;
  assert.deepEqual(await pdfjsLinks(bytes), targets ?? pages.map((p) => p.links.map((l) => l.uri ?? number(l.to))));
  // No content of a page left out is anywhere in the bytes.
  const inside = new Set(pages.map((p) => p.text));
  for (const [, label] of read.raw.matchAll(/\(([^)]*) secret\)/g)) assert.ok(inside.has(label), `${label} is carried`);
  return { bytes, read };
}

test('split and reorder keep the chosen pages only, and their links among them', async (t) => {
  const cases = [
    ['split every page', () => split.each(six, { mode: 'every', ranges: '' }), [[1], [2], [3], [4], [5], [6]]],
    ['split by ranges', () => split.each(six, { mode: 'ranges', ranges: '1-2, 3-5, 6-4' }), [[1, 2], [3, 4, 5], [6, 5, 4]]],
    ['keep 1-3 of 6', () => organize.each(six, { order: '1-3', remove: '', reverse: false }), [[1, 2, 3]]],
    ['delete 2-6', () => organize.each(six, { order: '', remove: '2-6', reverse: false }), [[1]]],
    ['reorder with a repeat', () => organize.each(six, { order: '5, 6, 6', remove: '', reverse: true }), [[6, 6, 5]]],
    // Named destinations are not carried: links through them go straight to the page.
    ['named in a name tree, split', () => split.each(tree, { mode: 'ranges', ranges: '1-2, 3-5' }), [[1, 2], [3, 4, 5]], 'N', 5],
    ['named in the catalog, keep 4 and 5', () => organize.each(dict, { order: '4-5', remove: '', reverse: false }), [[4, 5]], 'N', 5],
  ];
  for (const [what, run, want, label = 'L', n = 6] of cases) {
    await t.test(what, async () => {
      const results = await run();
      assert.equal(results.length, want.length);
      for (let i = 0; i < want.length; i++) {
        const kept = want[i];
        // A repeated page links to the first copy of its target; both copies read alike.
        await check(results[i], expectedLinks(label, n, kept));
      }
    });
  }
});

test('the named fixtures link as their pages say', async () => {
  const want = [[2, 1, web.uri], [3, 1, web.uri], [4, 1, web.uri], [5, 1, web.uri], [1, 1, web.uri]];
  for (const file of [tree, dict]) assert.deepEqual(await pdfjsLinks(await bytesOf(file)), want);
});

test('merge: every link goes to a page of the merged file, within its own document', async () => {
  const [res] = await merge.run([six, two, six], {});
  assert.equal(res.note, '14 pages from 3 files');
  const all = [1, 2, 3, 4, 5, 6];
  const want = [...expectedLinks('L', 6, all), ...expectedLinks('M', 2, [1, 2]), ...expectedLinks('L', 6, all)];
  // Output page numbers each link goes to: the next page of its own document, and its page 1.
  const numbers = (start, n) => Array.from({ length: n }, (_, i) => [start + ((i + 1) % n), start, web.uri]);
  const { bytes } = await check(res, want, [...numbers(1, 6), ...numbers(7, 2), ...numbers(9, 6)]);
  // The third file's links go to its own copies, not to the first file's.
  const doc = await PDFLib.PDFDocument.load(bytes);
  const refs = doc.getPages().map((p) => p.ref);
  const firstLink = (i) => {
    const annots = doc.getPage(i).node.lookup(PDFLib.PDFName.of('Annots'), PDFLib.PDFArray);
    return doc.context.lookup(annots.get(0), PDFLib.PDFDict).lookup(PDFLib.PDFName.of('Dest'), PDFLib.PDFArray).get(0);
  };
  assert.equal(firstLink(0), refs[1]);
  assert.equal(firstLink(8), refs[9]);
  assert.equal(firstLink(13), refs[8]);
});

test('a form field whose widgets sit on several pages brings only the kept pages\' widgets', async () => {
  const [first, , last] = await split.each(six, { mode: 'ranges', ranges: '1, 2-5, 6' });
  for (const [res, text] of [[first, 'L page 1'], [last, 'L page 6']]) {
    const { read, bytes } = await check(res, expectedLinks('L', 6, [Number(text.at(-1))]));
    assert.equal(read.pages[0].widgets.length, 1);
    const doc = await PDFLib.PDFDocument.load(bytes);
    const widget = doc.context.lookup(read.pages[0].widgets[0], PDFLib.PDFDict);
    const field = widget.lookup(PDFLib.PDFName.of('Parent'), PDFLib.PDFDict);
    assert.equal(field.lookup(PDFLib.PDFName.of('Kids'), PDFLib.PDFArray).size(), 1, 'the other page\'s widget is not carried');
    if (text === 'L page 1') assert.equal(widget.get(PDFLib.PDFName.of('P')), doc.getPage(0).ref);
  }
});

test('malformed links and annotations neither fail the copy nor bring pages along', async () => {
  const file = await makePdf([[200, 200], [200, 200], [200, 200]], {
    setup: (doc) => {
      const ctx = doc.context;
      const [p1, , p3] = doc.getPages();
      const link = (entries) => ctx.register(ctx.obj({ Type: 'Annot', Subtype: 'Link', Rect: [0, 0, 10, 10], ...entries }));
      p1.node.set(PDFLib.PDFName.of('Annots'), ctx.obj([
        7, // not an annotation at all
        link({ Dest: [5, 'Fit'] }), // a page number, as only remote links may give
        link({ Dest: [doc.context.trailerInfo.Root, 'Fit'] }), // the catalog, and with it every page
        link({ A: { S: 'GoTo' } }), // no destination
        link({ Dest: PDFLib.PDFString.of('nowhere') }), // a name the document does not define
        link({ Dest: [p3.ref, 'Fit'] }),
      ]));
    },
  });
  const [res] = await organize.each(file, { order: '1', remove: '', reverse: false });
  const bytes = await bytesOf(res.blob);
  qpdfCheck(bytes);
  const doc = await PDFLib.PDFDocument.load(bytes);
  const pages = doc.context.enumerateIndirectObjects().filter(([, o]) => o instanceof PDFLib.PDFPageLeaf);
  assert.equal(pages.length, 1);
  assert.equal(doc.context.enumerateIndirectObjects().filter(([, o]) => o instanceof PDFLib.PDFDict && String(o.get(PDFLib.PDFName.of('Type'))) === '/Catalog').length, 1);
  // The links to the catalog, to a missing name and to page 3 go; the rest stay as they were.
  const annots = doc.getPage(0).node.lookup(PDFLib.PDFName.of('Annots'), PDFLib.PDFArray);
  assert.equal(annots.size(), 3);
});
