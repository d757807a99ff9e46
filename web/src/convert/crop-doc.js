// A second pdf.js document of the file being analysed, on a worker of its own, for the
// renders that pictures are cut from. pdf.js decodes a page's pictures once for its operator
// list and again for its render; with two workers the render of one page is decoded while
// the first document reads the next.
//
// It reads the file in slices, as pdf.js asks for them, so it holds only what it has read,
// and once it has read `budget` bytes it opens the file afresh on the same worker: a large
// file never lies in memory a second time.

import { documentOptions } from './pdf.js';

/** Bytes the crop document reads before it starts over. */
const READ_BUDGET = 16 * 1024 * 1024;
/** pdf.js asks for the file in pieces of this size. */
const CHUNK = 256 * 1024;

/**
 * Opens `file` a second time for rendering. The options that shape a render are those of
 * `open`, so the crops are the pixels a render of the first document gives.
 * @param {object} lib the pdf.js module
 * @param {Blob} file
 * @param {number} [budget] bytes read before the document starts over
 * @returns {Promise<{getPage: (n: number) => Promise<object>, failed: Promise<never>, close: () => Promise<void>}>}
 *   `failed` rejects when a slice of the file could not be read (pdf.js would wait for it for
 *   good); `close` never fails
 */
export async function openCropDoc(lib, file, budget = READ_BUDGET) {
  const worker = new lib.PDFWorker();
  let broken;
  const failed = new Promise((resolve, reject) => (broken = reject));
  failed.catch(() => {});
  let pdf = null;
  let read = 0;
  const start = async () => {
    read = 0;
    const transport = new lib.PDFDataRangeTransport(file.size, null);
    transport.requestDataRange = (begin, end) => {
      file.slice(begin, end).arrayBuffer().then(
        (buf) => {
          read += buf.byteLength;
          transport.onDataRange(begin, new Uint8Array(buf));
        },
        (err) => broken(err),
      );
    };
    const task = lib.getDocument({
      range: transport,
      length: file.size,
      rangeChunkSize: CHUNK,
      // Only what the renders need: no reading ahead of the whole file.
      disableAutoFetch: true,
      disableStream: true,
      ...documentOptions(),
      worker,
    });
    try {
      return await Promise.race([task.promise, failed]);
    } catch (err) {
      await task.destroy().catch(() => {});
      throw err;
    }
  };
  try {
    await worker.promise;
    // A web view that refuses the worker gets pdf.js's stand-in on the page's own thread,
    // which would decode there and overlap nothing.
    if (typeof Worker === 'function' && !(worker.port instanceof Worker)) throw new Error('no worker thread for the crop renders');
    pdf = await start();
  } catch (err) {
    worker.destroy();
    throw err;
  }
  return {
    failed,
    /** The page, from a fresh document when this one has read its budget (no page of it is in use). */
    async getPage(n) {
      if (read > budget) {
        const old = pdf;
        pdf = null;
        await old.destroy();
        pdf = await start();
      }
      return pdf.getPage(n);
    },
    async close() {
      try {
        if (pdf) await pdf.destroy();
      } catch (err) {
        console.warn('Ferrodoc could not close the crop document:', err);
      }
      worker.destroy();
    },
  };
}
