// Page workers seen from the page: starting them on one file, handing out pages as each
// worker comes free, and getting each page's file back in the order asked for.

import { pdfjs } from './pdf.js';

/** Where the page serves the page worker's script. */
const WORKER_SCRIPT = '/assets/tinkwell-render-worker.js';

/** Above this size a file gets at most two workers: each holds a large file's pictures. */
export const LARGE_FILE = 64 * 1024 * 1024;

// A worker whose script neither starts nor fails must not hold the conversion up for good.
const START_WAIT_MS = 20000;

/** Whether this browser can run page workers at all (not Node, not an old web view). */
export function workersUsable() {
  return typeof Worker === 'function' && typeof OffscreenCanvas === 'function' && typeof location !== 'undefined';
}

/**
 * How many workers a job gets: one per core the machine can spare, two to four, never more
 * than pages, and two for a large file.
 * @param {number} size bytes of the file
 * @param {number} pages pages to make
 * @param {number} [cores]
 */
export function workerCount(size, pages, cores = (typeof navigator !== 'undefined' && navigator.hardwareConcurrency) || 2) {
  let k = Math.min(4, Math.max(2, cores - 1));
  if (size > LARGE_FILE) k = 2;
  return Math.max(1, Math.min(k, pages));
}

/**
 * One worker with the file opened; null when it could not start or open the file (the
 * caller then does the work on the page's thread, which says why where the file is at fault).
 * @param {Blob} file
 * @returns {Promise<null|{count: number, page: (job: object) => Promise<object>, close: () => void}>}
 */
export async function startWorker(file) {
  let worker;
  try {
    worker = new Worker(WORKER_SCRIPT, { type: 'module' });
  } catch (err) {
    console.warn('Ferrodoc renders pages on the page itself:', err);
    return null;
  }
  // Every message goes to whoever waits for the next one; a failed or broken worker answers
  // everyone waiting from then on.
  let waiting = null;
  let dead = false;
  const next = () => new Promise((resolve) => {
    if (dead) resolve({ dead: true });
    else waiting = resolve;
  });
  const answer = (m) => {
    const w = waiting;
    waiting = null;
    if (w) w(m);
  };
  const die = (why) => {
    if (!dead) console.warn('Ferrodoc stops a page worker:', why);
    dead = true;
    answer({ dead: true });
    worker.terminate();
  };
  worker.addEventListener('message', (e) => {
    // pdf.js's parser in the worker says things of its own, which nobody here waits for.
    const m = e.data && e.data.ferrodoc;
    if (!m) return;
    if (m.broken) die(m.broken);
    else answer(m);
  });
  worker.addEventListener('error', (e) => {
    e.preventDefault();
    die(e.message || 'the script failed');
  });

  let timer;
  const ready = await Promise.race([
    next(),
    new Promise((resolve) => {
      timer = setTimeout(() => resolve({ failed: 'did not start' }), START_WAIT_MS);
    }),
  ]);
  clearTimeout(timer);
  if (!ready.ready) {
    die(ready.failed || 'did not start');
    return null;
  }
  const lib = await pdfjs();
  // pdf.js chooses the image decoder by the page's browser; the worker must choose alike.
  const imageDecoder = lib.FeatureTest.platform.isFirefox || !globalThis.chrome;
  worker.postMessage({ open: { file, imageDecoder } });
  const opened = await next();
  if (!(opened.opened >= 0)) {
    die(`it could not open the file (${opened.failed || 'stopped'})`);
    return null;
  }
  return {
    count: opened.opened,
    /** Resolves with {done}, or {back} or {dead} for a page the caller must make itself. */
    page(job) {
      if (dead) return Promise.resolve({ dead: true });
      const got = next();
      worker.postMessage({ page: job });
      return got;
    },
    close() {
      dead = true;
      answer({ dead: true });
      worker.terminate();
    },
  };
}

/**
 * Makes `pages` (1-based numbers) in the workers: `first` already open, `others` still
 * starting (each resolving with a worker or null). Returns one promise per entry of `pages`,
 * in that order, each resolving with {done: ...} or, for a page no worker made, {back: true}.
 * @returns {{results: Promise<object>[], close: () => void}}
 */
export function makePages(first, others, pages, job) {
  const settle = pages.map(() => null);
  const results = pages.map((_, i) => new Promise((resolve) => (settle[i] = resolve)));
  const workers = [first];
  let next = 0;
  let closed = false;
  async function run(worker) {
    while (!closed && next < pages.length) {
      const i = next++;
      const r = await worker.page({ ...job, n: pages[i] });
      settle[i](r.done ? r : { back: true });
      if (r.dead) return;
    }
  }
  const runners = [run(first)];
  for (const starting of others) {
    runners.push(
      starting.then((worker) => {
        if (!worker) return;
        if (closed) return worker.close();
        workers.push(worker);
        return run(worker);
      }),
    );
  }
  // Pages left when every worker has stopped come back to the caller.
  Promise.all(runners).then(() => settle.forEach((s) => s({ back: true })));
  return {
    results,
    close() {
      closed = true;
      for (const w of workers) w.close();
    },
  };
}
