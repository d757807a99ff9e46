// PDF to Word's crops rendered by several second documents at once, pages taken in turn: the
// Doc, the crop bytes and the status lines stay those of one document, and a crop document that
// breaks or cannot open hands its pages back to the first.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { stubIo, canvasIo } from './analyse-node.mjs';
import { open } from '../../web/src/convert/pdf.js';
import { analyseOpened, cropLanes } from '../../web/src/convert/analyse.js';
import { openCropDoc } from '../../web/src/convert/crop-doc.js';
import { photoPages } from '../fixtures/speed/pages.mjs';
import { mixedPhotos } from '../fixtures/documents/mixed-photos.mjs';

const OPTS = { images: true, clean: true, imgdpi: 110, pages: '' };
const shape = (doc) => JSON.stringify(doc, (k, v) => (v instanceof Blob ? `${v.type} ${v.size}` : v));
const cropsOf = async (doc) =>
  Promise.all(doc.pages.flatMap((p) => p.blocks).filter((b) => b.blob).map(async (b) => Buffer.from(await b.blob.arrayBuffer()).toString('base64')));

/** Crop documents that log which one renders what; `broken` lane numbers fail their first page. */
function laneDocs(file, log, { broken = [], refused = [] } = {}) {
  let opened = 0;
  return async (lib) => {
    const k = ++opened;
    if (refused.includes(k)) throw new Error('no worker');
    log.push(`open ${k}`);
    const doc = await openCropDoc(lib, file);
    return {
      failed: doc.failed,
      async getPage(n) {
        log.push(`${k}: crop ${n}`);
        if (broken.includes(k)) throw new Error('the crop document broke');
        return doc.getPage(n);
      },
      async close() {
        log.push(`close ${k}`);
        await doc.close();
      },
    };
  };
}

test('lanes by cores: one on a small machine, more where cores are to spare', () => {
  assert.deepEqual([1, 2, 3, 4, 6, 8, 16].map(cropLanes), [1, 1, 1, 2, 2, 3, 3]);
});

test('crops from two or three lanes: the same Doc, crop bytes and status lines as from the first document', async (t) => {
  const base = await canvasIo();
  if (!base) return t.skip('@napi-rs/canvas is missing');
  const file = new File([await mixedPhotos()], 'mixed.pdf');
  const said = [];
  const want = await analyseOpened(await open(file), OPTS, (s) => said.push(s), base);
  for (const lanes of [2, 3]) {
    const log = [];
    const heard = [];
    const io = { ...(await canvasIo()), lanes, cropDoc: laneDocs(file, log) };
    const doc = await analyseOpened(await open(file), OPTS, (s) => heard.push(s), io);
    assert.equal(shape(doc), shape(want), `${lanes} lanes`);
    assert.deepEqual(await cropsOf(doc), await cropsOf(want), `${lanes} lanes`);
    assert.deepEqual(heard, said, `${lanes} lanes`);
    // Pages with pictures (1, 2, 4, 5) in turn; every document opened is closed.
    const crops = log.filter((e) => e.includes('crop'));
    assert.deepEqual(crops, lanes === 2 ? ['1: crop 1', '2: crop 2', '1: crop 4', '2: crop 5'] : ['1: crop 1', '2: crop 2', '3: crop 4', '1: crop 5']);
    for (let k = 1; k <= lanes; k++) assert.equal(log.filter((e) => e === `close ${k}`).length, 1, `lane ${k} closed once`);
  }
});

test('a lane that breaks or cannot open: its pages are cropped from the first document, in order', async () => {
  const file = new File([await photoPages(4)], 'photos.pdf');
  const want = shape(await analyseOpened(await open(file), OPTS, null, stubIo()));
  const cases = [
    { name: 'the second lane breaks', lanes: 2, broken: [2] },
    { name: 'the first lane breaks', lanes: 2, broken: [1] },
    { name: 'the second lane cannot open', lanes: 2, refused: [2] },
    { name: 'no lane opens', lanes: 3, refused: [1, 2, 3] },
  ];
  for (const c of cases) {
    const log = [];
    const said = [];
    const io = { ...stubIo(), lanes: c.lanes, cropDoc: laneDocs(file, log, c) };
    const opened = await open(file);
    let destroyed = false;
    const destroy = opened.pdf.destroy.bind(opened.pdf);
    opened.pdf.destroy = () => ((destroyed = true), destroy());
    const doc = await analyseOpened(opened, OPTS, (s) => said.push(s), io);
    assert.equal(shape(doc), want, c.name);
    assert.deepEqual(said, [1, 2, 3, 4].map((n) => `Reading page ${n} of 4\u2026`), c.name);
    assert.ok(destroyed, c.name);
    const opens = log.filter((e) => e.startsWith('open')).length;
    assert.equal(log.filter((e) => e.startsWith('close')).length, opens, `${c.name}: every crop document closed`);
  }
});
