// Merge PDF: every page of every file, in list order, into one new PDF.
import { PDF, UNREADABLE, lib, loadPdf, pdfRow, savePdf } from './pdf.js';
import { fileError } from './helpers.js';
import { copyPagesOnly } from './pagetools-links.js';
import { isSentence, joinNotes, plainErrors, readablePages, unreadNote, unreadPages } from './pdf-pages.js';

export default plainErrors({
  accept: PDF,
  multi: true,
  min: 2,
  async run(files, options, progress) {
    const doc = await lib().PDFDocument.create();
    const unread = [];
    for (let i = 0; i < files.length; i++) {
      if (progress) progress(i);
      let pages;
      try {
        const src = await loadPdf(files[i]);
        pages = await copyPagesOnly(doc, src, readablePages(src));
        unread.push(unreadNote(unreadPages(src), 'left out', files[i].name));
      } catch (err) {
        // The row names the file that failed, as for the one-file tools.
        if (!isSentence(err)) console.error(err);
        throw fileError(isSentence(err) ? err : new Error(UNREADABLE), files[i]);
      }
      for (const page of pages) doc.addPage(page);
    }
    const bytes = await savePdf(doc);
    // Counted after saving (every file has a page, so the engine adds no blank one).
    const p = doc.getPageCount();
    const f = files.length;
    return [pdfRow({ name: 'merged.pdf', note: joinNotes(`${p} page${p === 1 ? '' : 's'} from ${f} files`, ...unread) }, bytes)];
  },
});
