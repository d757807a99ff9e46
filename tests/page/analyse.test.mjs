// `analyse` on real PDFs made for these tests (tests/fixtures/documents/make.mjs):
// the Doc is checked against what the source documents hold.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { fixture, stubIo, canvasIo } from './analyse-node.mjs';
import { open } from '../../web/src/convert/pdf.js';
import { analyse, analyseOpened, browserIo } from '../../web/src/convert/analyse.js';
import { photoPages } from '../fixtures/speed/pages.mjs';
import { openCropDoc } from '../../web/src/convert/crop-doc.js';
import { mixedPhotos } from '../fixtures/documents/mixed-photos.mjs';
import { modelFaults } from '../../web/src/convert/model.js';
import { ARTICLE, REPORT, ROTATED } from '../fixtures/documents/content.mjs';

const OPTS = { images: true, clean: true, imgdpi: 150, pages: '' };
const norm = (s) => s.replace(/\s+/g, ' ').trim();
const textOf = (b) => b.runs.map((r) => r.text).join('');
const allBlocks = (doc) => doc.pages.flatMap((p) => p.blocks);

async function run(name, o = {}, io = stubIo()) {
  const said = [];
  const doc = await analyseOpened(await open(fixture(name)), { ...OPTS, ...o }, (t) => said.push(t), io);
  assert.deepEqual(modelFaults(doc), [], `${name}: a sound model`);
  return { doc, said, io };
}

test('two-column article: title, paragraphs in order, columns, headers and page numbers dropped', async () => {
  const { doc, said } = await run('article.pdf');
  assert.deepEqual(said, ['Reading page 1 of 3\u2026', 'Reading page 2 of 3\u2026', 'Reading page 3 of 3\u2026']);
  assert.deepEqual(doc.pages.map((p) => p.n), [1, 2, 3]);
  assert.deepEqual([doc.total, doc.width, doc.height, doc.body, doc.scanned], [3, 612, 792, 10, []]);
  const first = doc.pages[0].blocks[0];
  assert.equal(first.type, 'h1');
  assert.equal(textOf(first), ARTICLE.title);
  assert.equal(first.grp, undefined, 'the full-width title is in no column group');
  // Every paragraph, in order; one split across a column or page is two blocks.
  const body = allBlocks(doc).filter((b) => b.type === 'p');
  assert.equal(norm(body.map(textOf).join(' ')), norm(ARTICLE.paragraphs.join(' ')));
  assert.ok(body.every((b) => b.sides === 2 && b.grp !== undefined), 'all body text sits in the two columns');
  for (const p of doc.pages) {
    const sides = p.blocks.filter((b) => b.type === 'p').map((b) => b.side);
    assert.deepEqual(sides, sides.slice().sort(), `page ${p.n}: the left column is read before the right`);
  }
  assert.equal(allBlocks(doc).filter((b) => b.type === 'table').length, 0, 'running text is no table');
  const all = norm(allBlocks(doc).map((b) => (b.runs ? textOf(b) : '')).join(' '));
  assert.ok(!all.includes(ARTICLE.header));
  assert.ok(!/Page \d/.test(all));
  assert.ok(!all.includes('  '));
  assert.equal(doc.margin, doc.pages[0].segs.reduce((m, s) => Math.min(m, s.x0), Infinity));
});

test('the same article without cleaning keeps its running header and page numbers', async () => {
  const { doc } = await run('article.pdf', { clean: false });
  for (const p of doc.pages) {
    const texts = p.blocks.map(textOf);
    assert.ok(texts.includes(ARTICLE.header), `page ${p.n} header`);
    assert.ok(texts.includes(`Page ${p.n}`), `page ${p.n} number`);
  }
});

test('report: headings, lists, a ruled table, a picture before its caption', async () => {
  const { doc, io } = await run('report.pdf', { imgdpi: 200 });
  const blocks = allBlocks(doc);
  const heads = blocks.filter((b) => /^h\d$/.test(b.type)).map((b) => [b.type, textOf(b)]);
  assert.deepEqual(heads, [
    ['h1', REPORT.title], ['h2', REPORT.highlights], ['h2', REPORT.salesHeading], ['h2', REPORT.stepsHeading], ['h1', REPORT.appendix],
  ]);
  const items = blocks.filter((b) => b.type === 'li');
  assert.deepEqual(items.map((b) => norm(textOf(b))), [...REPORT.bullets.map((t) => `\u2022 ${t}`), ...REPORT.steps.map((t, k) => `${k + 1}. ${t}`)]);
  assert.deepEqual(items.map((b) => b.ordered), [false, false, false, true, true, true]);
  const tables = blocks.filter((b) => b.type === 'table');
  assert.equal(tables.length, 1);
  const [t] = tables;
  assert.deepEqual(t.rows.map((r) => r.map((c) => c.map((x) => x.text).join(''))), REPORT.table);
  assert.deepEqual([t.header, t.ruled, t.align], [true, true, ['left', 'right', 'right']]);
  // Text of the table is not repeated as paragraphs.
  assert.ok(!blocks.some((b) => b.runs && textOf(b).includes('1,350')));
  const kinds = doc.pages[0].blocks.map((b) => (b.type === 'img' || b.type === 'table' ? b.type : textOf(b).slice(0, 12)));
  const at = kinds.indexOf('img');
  assert.equal(kinds[at + 1], REPORT.caption.slice(0, 12), 'the picture comes before its caption');
  assert.ok(kinds.indexOf('table') < at && kinds.indexOf('table') > kinds.indexOf(REPORT.salesText.slice(0, 12)));
  const pic = doc.pages[0].blocks[at];
  assert.ok(Math.abs(pic.w - 150) < 1 && Math.abs(pic.h - 90) < 1, `picture ${pic.w} × ${pic.h}`);
  assert.equal(pic.float, undefined);
  // One render for the page with the picture, none for the text-only page; 150 × 90 pt at 200 dpi.
  assert.deepEqual(io.log.renders.map((r) => r.page), [1]);
  assert.deepEqual(io.log.blobs.map((b) => [b.type, b.width, b.height]), [['image/png', 417, 250]]);
  assert.equal(pic.ext, 'png');
  // "Page 1 of 2" footers are gone; the body font is the main font.
  assert.ok(!blocks.some((b) => b.runs && /Page \d of/.test(textOf(b))));
  assert.equal(doc.mainFont, blocks.find((b) => b.type === 'p').runs[0].family);
});

test('report with pictures off and tables off', async () => {
  const { doc, io } = await run('report.pdf', { images: false, tables: false });
  const blocks = allBlocks(doc);
  assert.equal(blocks.filter((b) => b.type === 'img' || b.type === 'table').length, 0);
  assert.deepEqual(io.log.renders, []);
  // The table's words stay as text.
  assert.ok(blocks.some((b) => b.runs && textOf(b).includes('1,350')));
});

test('a scanned page listed twice: one full-page picture each, in scanned twice, whatever the picture option', async () => {
  for (const images of [true, false]) {
    const { doc, io } = await run('scan.pdf', { pages: '1, 1', images });
    assert.deepEqual(doc.pages.map((p) => [p.n, p.scanned, p.blocks.length]), [[1, true, 1], [1, true, 1]]);
    assert.deepEqual(doc.scanned, [1, 1]);
    assert.equal(doc.total, 2);
    const [pic] = doc.pages[0].blocks;
    assert.deepEqual([pic.type, pic.x0, pic.y0, pic.w, pic.h, pic.ext], ['img', 0, 0, 612, 792, 'jpg']);
    assert.deepEqual(io.log.blobs.map((b) => [b.type, b.q, b.width, b.height]), [['image/jpeg', 0.9, 1275, 1650], ['image/jpeg', 0.9, 1275, 1650]]);
    assert.deepEqual([doc.body, doc.mainFont, doc.margin], [11, 'Calibri', 72]);
  }
});

test('a page turned by /Rotate across its text is read as its text stands, every position on that page', async () => {
  const { doc } = await run('rotated.pdf');
  const [p] = doc.pages;
  // its text runs down the displayed page: read turned back, the page is as wide as its lines
  assert.deepEqual([doc.width, doc.height, p.width, p.height], [612, 792, 612, 792]);
  assert.ok(p.segs.length > 0);
  for (const s of p.segs) assert.ok(s.x0 >= 0 && s.x1 <= 612 && s.y > 0 && s.y <= 792, JSON.stringify([s.x0, s.x1, s.y]));
  const text = norm(p.blocks.map(textOf).join(' '));
  for (const w of `${ROTATED.heading} ${ROTATED.text}`.split(' ')) assert.ok(text.includes(w), w);
});

test('pages are read one at a time: each page released before the next is fetched', async () => {
  const opened = await open(fixture('article.pdf'));
  const events = [];
  const getPage = opened.pdf.getPage.bind(opened.pdf);
  opened.pdf.getPage = async (n) => {
    events.push(`get ${n}`);
    const page = await getPage(n);
    const cleanup = page.cleanup.bind(page);
    page.cleanup = () => {
      events.push(`cleanup ${n}`);
      return cleanup();
    };
    return page;
  };
  const destroy = opened.pdf.destroy.bind(opened.pdf);
  opened.pdf.destroy = () => {
    events.push('destroy');
    return destroy();
  };
  await analyseOpened(opened, { ...OPTS, pages: '3-1' }, null, stubIo());
  assert.deepEqual(events, ['get 3', 'cleanup 3', 'get 2', 'cleanup 2', 'get 1', 'cleanup 1', 'destroy']);
});

test('bad input: clear errors, and the document is released', async () => {
  const cases = [
    { name: 'encrypted', file: () => fixture('encrypted.pdf'), err: 'This PDF is password-protected. Open it, save a copy without a password, and try again.' },
    { name: 'not a PDF', file: () => new File([new TextEncoder().encode('%PDF-1.7 this is no PDF at all')], 'x.pdf'), err: 'This file could not be read as a PDF.' },
    { name: 'empty', file: () => new File([], 'empty.pdf'), err: 'This file could not be read as a PDF.' },
  ];
  for (const c of cases) await assert.rejects(analyse(c.file(), OPTS), (e) => e.message === c.err, c.name);
  // A page outside the file: the page-text error, and the document is destroyed.
  const opened = await open(fixture('scan.pdf'));
  let destroyed = false;
  const destroy = opened.pdf.destroy.bind(opened.pdf);
  opened.pdf.destroy = () => ((destroyed = true), destroy());
  await assert.rejects(analyseOpened(opened, { ...OPTS, pages: '5' }, null, stubIo()), /outside this file/);
  assert.ok(destroyed);
});

test('a page text that selects no page gives a Doc without pages', async () => {
  const doc = await analyse(fixture('scan.pdf'), { ...OPTS, pages: ', ;' });
  assert.deepEqual({ ...doc, pages: doc.pages.length }, { pages: 0, body: 11, margin: 72, marginTop: 72, marginBottom: 72, width: 612, height: 792, mainFont: 'Calibri', scanned: [], total: 0 });
});

test('analyse itself, on text pages with pictures off, needs no canvas', async () => {
  const said = [];
  const doc = await analyse(fixture('article.pdf'), { ...OPTS, images: false, pages: '2' }, (t) => said.push(t));
  assert.deepEqual(said, ['Reading page 2 of 3\u2026']);
  assert.deepEqual(doc.pages.map((p) => p.n), [2]);
  assert.ok(allBlocks(doc).length > 3);
});

test('crops hold the pixels of the page where the picture is drawn', async (t) => {
  const io = await canvasIo();
  if (!io) return t.skip('no canvas package in this Node');
  const doc = await analyseOpened(await open(fixture('report.pdf')), { ...OPTS, imgdpi: 100, pages: '1' }, null, io);
  const pic = doc.pages[0].blocks.find((b) => b.type === 'img');
  assert.deepEqual([pic.ext, pic.blob.type], ['png', 'image/png']);
  const img = await io.napi.loadImage(Buffer.from(await pic.blob.arrayBuffer()));
  assert.deepEqual([img.width, img.height], [208, 125]); // 150 × 90 pt at 100 dpi
  const c = io.napi.createCanvas(img.width, img.height);
  const ctx = c.getContext('2d');
  ctx.drawImage(img, 0, 0);
  const px = (x, y) => [...ctx.getImageData(x, y, 1, 1).data.slice(0, 3)];
  const close = (a, b) => a.every((v, k) => Math.abs(v - b[k]) < 24);
  // The made picture: a blue-to-light-blue gradient with three red bars from the bottom.
  assert.ok(close(px(2, 2), [48, 96, 192]), `top left ${px(2, 2)}`);
  assert.ok(close(px(104, 100), [192, 48, 48]), `middle bar ${px(104, 100)}`);
  assert.ok(close(px(205, 122), [192, 224, 255]), `bottom right ${px(205, 122)}`);
});

test('one page canvas and one crop canvas serve the whole document, with the crops fresh canvases give', async (t) => {
  const fresh = await canvasIo();
  if (!fresh) return t.skip('@napi-rs/canvas is missing');
  const made = [];
  const saved = globalThis.document;
  globalThis.document = {
    createElement(tag) {
      assert.equal(tag, 'canvas');
      const c = fresh.napi.createCanvas(1, 1);
      c.toBlob = (done, type, q) => fresh.toBlob(c, type, q).then(done, () => done(null));
      made.push(c);
      return c;
    },
  };
  try {
    // Each page's photo is its own, so a crop left over from the page before would show.
    const bytes = await photoPages(4);
    const doc = async (io) => analyseOpened(await open(new File([bytes], 'photos.pdf')), { ...OPTS, imgdpi: 120 }, null, io);
    const crops = async (d) => Promise.all(allBlocks(d).filter((b) => b.blob).map(async (b) => Buffer.from(await b.blob.arrayBuffer()).toString('base64')));
    const kept = await crops(await doc(browserIo()));
    assert.equal(made.length, 2);
    assert.equal(kept.length, 4);
    assert.deepEqual(kept, await crops(await doc(fresh)));
  } finally {
    globalThis.document = saved;
  }
});

// --- Crops rendered from a second document while the first reads on -------------------

/**
 * A crop document that logs what it does, on the real one (pdf.js's stand-in worker in Node);
 * `hooks` may fail a page's getPage or a render, or count as a worker's warning.
 */
function loggedCropDoc(file, log, { budget, failOn, render } = {}) {
  return async (lib) => {
    log.push('open');
    const doc = await openCropDoc(lib, file, budget);
    return {
      failed: doc.failed,
      async getPage(n) {
        log.push(`crop ${n}`);
        if (failOn === n) throw new Error('the crop document broke');
        const page = await doc.getPage(n);
        if (!render) return page;
        const own = page.render.bind(page);
        page.render = (args) => (render(n), own(args));
        return page;
      },
      async close() {
        log.push('close');
        await doc.close();
      },
    };
  };
}

const cropsOf = async (doc) => Promise.all(allBlocks(doc).filter((b) => b.blob).map(async (b) => Buffer.from(await b.blob.arrayBuffer()).toString('base64')));
// The Doc as JSON, Blobs by type and size only.
const shape = (doc) => JSON.stringify(doc, (k, v) => (v instanceof Blob ? `${v.type} ${v.size}` : v));

test('crops from the second document: the same Doc and the same crop bytes, also across restarts', async (t) => {
  const file = new File([await mixedPhotos()], 'mixed.pdf');
  const o = { ...OPTS, imgdpi: 110 };
  const base = await canvasIo();
  if (!base) return t.skip('@napi-rs/canvas is missing');
  const said = [];
  const want = await analyseOpened(await open(file), o, (s) => said.push(s), base);
  assert.equal(allBlocks(want).filter((b) => b.blob).length, 4);
  assert.ok(want.pages[2].blocks.every((b) => !b.blob), 'the text page has no picture');
  for (const budget of [undefined, 1]) {
    const log = [];
    const io = { ...(await canvasIo()), cropDoc: loggedCropDoc(file, log, { budget }) };
    const heard = [];
    const doc = await analyseOpened(await open(file), o, (s) => heard.push(s), io);
    assert.deepEqual(log, ['open', 'crop 1', 'crop 2', 'crop 4', 'crop 5', 'close'], `budget ${budget}`);
    assert.deepEqual(heard, said);
    assert.equal(shape(doc), shape(want));
    assert.deepEqual(await cropsOf(doc), await cropsOf(want));
  }
});

test('with crops under way, failures keep their page, their sentence and their order, and every document is closed', async () => {
  const bytes = await photoPages(3);
  const file = new File([bytes], 'photos.pdf');
  const cases = [
    // the first document cannot read page 3 while page 2's crops render
    { name: 'page 3 unreadable', failRead: 3, err: 'Page 3 of this file could not be read.', said: 3, log: ['open', 'crop 1', 'crop 2', 'close'] },
    // our own encoding failure of page 2's crop, found while page 3 is read: no word of page 3
    { name: 'encoder fails on page 2', failBlob: 2, err: 'The browser could not save this image.', said: 2, log: ['open', 'crop 1', 'crop 2', 'close'] },
    // the crop document breaks on page 2: that page is cropped from the first document
    { name: 'crop document breaks', failOn: 2, said: 3, log: ['open', 'crop 1', 'crop 2', 'close'] },
    // no crop document at all: every page from the first
    { name: 'crop document cannot open', noOpen: true, said: 3, log: [] },
  ];
  const want = shape(await analyseOpened(await open(file), OPTS, null, stubIo()));
  for (const c of cases) {
    const log = [];
    const io = stubIo();
    let blobs = 0;
    const toBlob = io.toBlob;
    io.toBlob = async (...args) => {
      if (++blobs === c.failBlob) throw new Error('The browser could not save this image.');
      return toBlob(...args);
    };
    io.cropDoc = c.noOpen ? async () => Promise.reject(new Error('no worker')) : loggedCropDoc(file, log, { failOn: c.failOn });
    const opened = await open(file);
    let destroyed = false;
    const getPage = opened.pdf.getPage.bind(opened.pdf);
    opened.pdf.getPage = async (n) => {
      if (n === c.failRead) throw new Error('bad page');
      return getPage(n);
    };
    const destroy = opened.pdf.destroy.bind(opened.pdf);
    opened.pdf.destroy = () => ((destroyed = true), destroy());
    const said = [];
    const run = analyseOpened(opened, OPTS, (s) => said.push(s), io);
    if (c.err) await assert.rejects(run, (e) => e.message === c.err, c.name);
    else assert.equal(shape(await run), want, c.name);
    assert.deepEqual(said, Array.from({ length: c.said }, (_, k) => `Reading page ${k + 1} of 3\u2026`), c.name);
    assert.deepEqual(log, c.log, c.name);
    assert.ok(destroyed, c.name);
  }
});

test('a picture left out is named for the page it is on, when that page is cropped again while the next is read', async () => {
  const file = new File([await photoPages(3)], 'photos.pdf');
  const opened = await open(file);
  // The first document's worker warns about page 2's picture whenever it decodes it: for the
  // operator list and for a render. The crop document breaks on page 2, so page 2 is rendered
  // from the first document once page 3 is read.
  let warnings = 0;
  const getPage = opened.pdf.getPage.bind(opened.pdf);
  opened.pdf.getPage = async (n) => {
    const page = await getPage(n);
    const ops = page.getOperatorList.bind(page);
    page.getOperatorList = async (...a) => {
      const list = await ops(...a);
      if (n === 2) warnings++;
      return list;
    };
    page.first = n;
    return page;
  };
  opened.leftOut = () => warnings;
  const stub = stubIo();
  const log = [];
  const io = {
    ...stub,
    render: (page, scale) => {
      if (page.first === 2) warnings++;
      return stub.render(page, scale);
    },
    cropDoc: loggedCropDoc(file, log, { failOn: 2 }),
  };
  const doc = await analyseOpened(opened, OPTS, null, io);
  assert.deepEqual(doc.tooLarge, [2]);
  assert.equal(warnings, 2, 'page 2 was rendered from the first document');
  assert.deepEqual(log, ['open', 'crop 1', 'crop 2', 'close']);
});
