// The page analysis driver: reads the selected pages one at a time, then does
// what needs the whole document, and returns the Doc that the writers write.

import { open, close, pageCount, pageError, pageList, render, toBlob, tick } from './pdf.js';
import { readLayout, finishPage, cropPictures, turnedView } from './analyse-page.js';
import { openCropDoc } from './crop-doc.js';
import { finishDoc } from './analyse-doc.js';

/** Copies a region of a render, pixel for pixel, into a canvas of its own (or `c`, cleared). */
function crop(src, sx, sy, width, height, c = document.createElement('canvas')) {
  c.width = width;
  c.height = height;
  c.getContext('2d').drawImage(src, sx, sy, width, height, 0, 0, width, height);
  return c;
}

/**
 * Crop documents for a machine with `cores` (as the web view tells them): each decodes the
 * pictures of the pages it renders on a worker of its own, beside the first document's.
 * @param {number} [cores]
 */
export function cropLanes(cores = (typeof navigator !== 'undefined' && navigator.hardwareConcurrency) || 2) {
  if (cores >= 8) return 3;
  return cores >= 4 ? 2 : 1;
}

/**
 * The browser-bound steps: rendering, cutting and encoding crops, yielding. One page canvas
 * and one crop canvas serve the whole document: setting a canvas's size clears it, and the web
 * view keeps its pixel memory while the size stays, where fresh memory for every page's render
 * is a large part of its cost. `keeps` tells cropPictures to leave them; `release` empties them.
 * Given the file, the crops are rendered from second documents of it (`cropDoc`), `lanes` of
 * them at once, each lane beyond the first with canvases of its own (`spare`).
 * @param {Blob} [file]
 */
export function browserIo(file) {
  let page = null;
  let piece = null;
  return {
    render: (p, scale) => render(p, scale, (page ||= document.createElement('canvas'))),
    crop: (src, sx, sy, width, height) => crop(src, sx, sy, width, height, (piece ||= document.createElement('canvas'))),
    toBlob,
    tick,
    keeps: true,
    release() {
      for (const c of [page, piece]) if (c) c.width = c.height = 0;
    },
    ...(file ? { cropDoc: (lib) => openCropDoc(lib, file), lanes: cropLanes(), spare: () => browserIo() } : {}),
  };
}

/** Settles to { value } or { error }, so a job may fail while nobody waits on it yet. */
const settle = (p) => p.then((value) => ({ value }), (error) => ({ error }));

/**
 * Analyses an opened document: reads each listed page, then the whole
 * document. Closes the document, whether it succeeds or not.
 * A page that pdf.js cannot read fails the analysis with a sentence naming
 * the page; the pages on which pdf.js left out a picture too large to decode
 * are listed in the Doc's `tooLarge` (absent when there are none).
 *
 * With `io.cropDoc`, second documents of the same file render the crops (`io.lanes` of them,
 * taking pages in turn, each with its own canvases from `io.spare`), each page's while the
 * first reads the next pages: several workers decode at once. Everything else stays in step
 * with the pages: a page's status line is said once the page before it is done, its failure
 * comes before anything of a later page, and the pictures left out are counted from the first
 * document's worker alone, which reads one page at a time.
 * @param {{lib: object, pdf: object, leftOut?: () => number}} opened from `open`
 * @param {object} o analysis options { pages, imgdpi, images, clean, tables }
 * @param {(text: string) => void} [say]
 * @param {object} [io] { render, crop, toBlob, tick, keeps?, release?, cropDoc?, lanes?, spare? }
 * @returns {Promise<object>} Doc
 */
export async function analyseOpened(opened, o, say, io = browserIo()) {
  const run = startRun(opened, o || {}, say, io);
  try {
    run.list = pageList(run.opts.pages, pageCount(opened.pdf));
    for (const [i, n] of run.list.entries()) await readPage(run, i, n);
    await drain(run);
  } finally {
    await endRun(run);
  }
  const doc = finishDoc(run.pages, run.opts);
  if (run.tooLarge.length) doc.tooLarge = run.tooLarge;
  return doc;
}

/** The state of one analysis: the pages landed, the crops under way and the crop documents. */
function startRun(opened, opts, say, io) {
  // Our own failures keep their sentences; anything else on a page is the engine's.
  const own = new WeakSet();
  const guarded = {
    ...io,
    toBlob: (...args) =>
      io.toBlob(...args).catch((err) => {
        if (err && typeof err === 'object') own.add(err);
        throw err;
      }),
  };
  const count = Math.max(1, Math.floor(io.lanes) || 1);
  // Each lane its own canvases where the io keeps them from page to page.
  const laneIo = () => {
    const { render, crop, release } = io.spare();
    return { ...guarded, render, crop, release };
  };
  const lanes = Array.from({ length: count }, (_, k) => ({
    io: k > 0 && io.keeps && io.spare ? laneIo() : guarded,
    opening: null,
    doc: null,
    free: Promise.resolve(),
  }));
  return {
    lib: opened.lib,
    pdf: opened.pdf,
    opened,
    leftOut: opened.leftOut || (() => 0),
    opts,
    dpi: opts.imgdpi || 150,
    say,
    io,
    own,
    guarded,
    lanes,
    turn: 0,
    cropsOff: !io.cropDoc,
    list: [],
    pages: [],
    tooLarge: [],
    // Pages whose crops are under way, in order: { i, layout, free, done }. They land (join
    // `pages`) in order as they are done; the next page's status line is said as one lands.
    // The first failure stops the landing; so does a page to be done again, which waits until
    // the first document reads no other page.
    queue: [],
    landing: Promise.resolve(),
    halt: null,
    said: -1,
  };
}

const failure = (run, n, err) => (run.own.has(err) ? err : pageError(n, err));

function status(run, i) {
  if (i <= run.said || i >= run.list.length) return;
  run.said = i;
  if (run.say) run.say(`Reading page ${run.list[i]} of ${run.pdf.numPages}\u2026`);
}

/** One listed page: read from the first document, then cropped on a lane or from the first. */
async function readPage(run, i, n) {
  if (!run.queue.length) status(run, i);
  const read = await readLayoutOf(run, n);
  const lane = read.boxes ? await pickLane(run) : null;
  // One page's pdf.js resources at a time in the first document: this page's go now,
  // unless its crops are rendered from it.
  if (read.page && !(read.boxes && !lane)) {
    read.page.cleanup();
    read.page = null;
  }
  try {
    await makeRoom(run, read, lane);
  } catch (err) {
    if (read.page) read.page.cleanup();
    throw err;
  }
  if (read.failed) {
    status(run, i);
    throw pageError(n, read.failed);
  }
  // The lane's document may have been dropped meanwhile: then the page is done here.
  if (lane && lane.doc) enqueue(run, i, read.layout, cropOnLane(run, read.layout, lane));
  else await cropHere(run, i, read);
  // Only where a picture was wanted: with pictures off, none is missed.
  const { layout } = read;
  if (read.missed && (run.opts.images || layout.scanned) && !run.tooLarge.includes(n)) run.tooLarge.push(n);
  await run.io.tick();
}

/** The page's layout from the first document; a failure is kept for its turn. */
async function readLayoutOf(run, n) {
  const before = run.leftOut();
  const read = { n, page: null, layout: null, failed: null, boxes: false, missed: false };
  try {
    read.page = await run.pdf.getPage(n);
    read.layout = await readLayout(run.lib, read.page, n, run.opts);
    read.boxes = read.layout.boxes.length > 0;
  } catch (err) {
    read.failed = err;
  }
  // Pictures left out while this page was read; the pages before it are done after this.
  read.missed = run.leftOut() > before;
  return read;
}

/** The next lane in turn with its crop document open; null when there is none. */
async function pickLane(run) {
  while (!run.cropsOff && run.lanes.length) {
    const lane = run.lanes[run.turn % run.lanes.length];
    lane.opening ||= run.io.cropDoc(run.lib).then(
      (doc) => (lane.doc = doc),
      (err) => {
        console.warn('Ferrodoc renders the crops from the document it reads:', err);
        return null;
      },
    );
    const doc = await lane.opening;
    if (run.cropsOff) return null;
    if (doc) {
      run.turn++;
      return lane;
    }
    // A lane that cannot open is left out; without any, every page is cropped here.
    run.lanes.splice(run.lanes.indexOf(lane), 1);
  }
  return null;
}

/**
 * Waits until the canvases this page's crops need are free, and lands what is under way
 * first where a page before failed or is to be done again, or this one failed.
 */
async function makeRoom(run, read, lane) {
  if (lane) await lane.free;
  else await Promise.all(run.lanes.map((l) => l.free));
  if (run.halt || read.failed) await drain(run);
}

/** The page cropped from the first document, in step with its reading. */
async function cropHere(run, i, read) {
  const mark = run.leftOut();
  let value;
  try {
    value = read.boxes ? await cropFromFirst(run, read.layout, read.page) : finishPage(read.layout, []);
  } catch (err) {
    throw failure(run, read.n, err);
  }
  read.missed ||= run.leftOut() > mark;
  enqueue(run, i, read.layout, { free: Promise.resolve(), done: Promise.resolve({ value }) });
}

async function cropFromFirst(run, layout, page) {
  const p = page || (await run.pdf.getPage(layout.n));
  try {
    return finishPage(layout, await cropPictures(turnedView(p, layout.rotation), layout.boxes, run.dpi, run.guarded));
  } finally {
    p.cleanup();
  }
}

/**
 * A page's crops from a lane's document: { free, done }, `free` once its canvases may serve
 * the lane's next render, `done` settling to the page, or to null when the crop document
 * failed for its own reasons: the page is then done again from the first document, which
 * decides. Our own failures stand.
 */
function cropOnLane(run, layout, lane) {
  const doc = lane.doc;
  let free;
  const freed = new Promise((resolve) => (free = resolve));
  lane.free = freed;
  const done = (async () => {
    let page = null;
    try {
      const work = (async () => {
        page = await doc.getPage(layout.n);
        return cropPictures(turnedView(page, layout.rotation), layout.boxes, run.dpi, lane.io, free);
      })();
      work.catch(() => {});
      return finishPage(layout, await Promise.race([work, doc.failed]));
    } catch (err) {
      if (run.own.has(err)) throw err;
      console.warn(`Ferrodoc renders the crops of page ${layout.n} from the document it reads:`, err);
      if (page) page.cleanup();
      page = null;
      await dropCropDocs(run);
      return null;
    } finally {
      if (page) page.cleanup();
      free();
    }
  })();
  return { free: freed, done: settle(done) };
}

/** Every crop document goes, for good: the pages from then on are cropped from the first. */
async function dropCropDocs(run) {
  run.cropsOff = true;
  const docs = run.lanes.map((lane) => lane.doc).filter(Boolean);
  for (const lane of run.lanes) lane.doc = null;
  await Promise.all(docs.map((doc) => doc.close()));
}

function enqueue(run, i, layout, job) {
  const entry = { i, layout, ...job };
  run.queue.push(entry);
  run.landing = run.landing.then(async () => {
    const r = await entry.done;
    if (run.halt) return;
    if (r.error) run.halt = { error: failure(run, layout.n, r.error) };
    else if (!r.value) run.halt = { redo: true };
    else {
      run.queue.shift();
      run.pages.push(r.value);
      status(run, i + 1);
    }
  });
}

/** Everything under way landed; pages to be done again are, from the first document. */
async function drain(run) {
  await run.landing;
  if (!run.halt) return;
  if (run.halt.error) throw run.halt.error;
  run.halt = null;
  while (run.queue.length) {
    const { i, layout, done } = run.queue.shift();
    const r = await done;
    try {
      if (r.error) throw r.error;
      run.pages.push(r.value || (await cropFromFirst(run, layout)));
    } catch (err) {
      throw failure(run, layout.n, err);
    }
    status(run, i + 1);
  }
}

/** Lets go of the canvases and of every document, whatever happened. */
async function endRun(run) {
  await run.landing.catch(() => {});
  for (const lane of run.lanes) if (lane.io !== run.guarded && lane.io.release) lane.io.release();
  if (run.io.release) run.io.release();
  await Promise.all(run.lanes.map((lane) => lane.opening));
  await dropCropDocs(run);
  await close(run.opened);
}

/**
 * Rebuilds a PDF as a Doc of paragraphs, headings, lists, tables and pictures.
 * @param {Blob} file
 * @param {object} o analysis options
 * @param {(text: string) => void} [say] status callback
 * @returns {Promise<object>} Doc
 */
export async function analyse(file, o, say) {
  return analyseOpened(await open(file), o, say, browserIo(file));
}
