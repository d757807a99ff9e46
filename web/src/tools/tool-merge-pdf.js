// Merge PDF: every page of every file, in list order, into one new PDF.
import { PDF, lib, loadPdf, savePdf } from './pdf.js';
import { copyPagesOnly } from './pagetools-links.js';

export default {
  accept: PDF,
  multi: true,
  min: 2,
  async run(files, options, progress) {
    const doc = await lib().PDFDocument.create();
    for (let i = 0; i < files.length; i++) {
      if (progress) progress(i);
      const src = await loadPdf(files[i]);
      const pages = await copyPagesOnly(doc, src, src.getPageIndices());
      for (const page of pages) doc.addPage(page);
    }
    const blob = await savePdf(doc);
    // Counted after saving: an all-empty merge gains the engine's blank page.
    const p = doc.getPageCount();
    const f = files.length;
    return [{ name: 'merged.pdf', blob, note: `${p} page${p === 1 ? '' : 's'} from ${f} files` }];
  },
};
