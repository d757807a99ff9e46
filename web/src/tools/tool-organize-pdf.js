// Reorder and delete pages: a new PDF from a page order, minus deleted pages, maybe reversed.
import { PDF, loadPdf, pdfRow, pickPages, savePdf } from './pdf.js';
import { allPages, parseRanges, stem } from './helpers.js';
import { joinNotes, pageSlots, pagesPhrase, plainErrors, unreadNote } from './pdf-pages.js';

export const NO_PAGES = 'That would leave no pages.';

const blank = (text) => !/\S/.test(String(text ?? ''));

export default plainErrors({
  accept: PDF,
  options: [
    {
      id: 'order',
      label: 'New page order',
      value: '',
      help: 'List the pages to keep, in the order you want, for example 3, 1, 2, 5-8. Pages you leave out are deleted. Blank keeps every page.',
    },
    { id: 'remove', label: 'Pages to delete', value: '', help: 'Optional, for example 2, 7-9.' },
    { id: 'reverse', label: 'Reverse the order', type: 'checkbox', value: false },
  ],
  async each(file, options) {
    const src = await loadPdf(file);
    // Pages are numbered as the page tree holds them; the engine cannot copy unreadable ones.
    const slots = pageSlots(src);
    const n = slots.length;
    let list = blank(options.order) ? allPages(n) : parseRanges(options.order, n).flat();
    if (!blank(options.remove)) {
      const gone = new Set(parseRanges(options.remove, n).flat());
      list = list.filter((i) => !gone.has(i));
    }
    if (options.reverse) list.reverse();
    if (list.length === 0) throw new Error(NO_PAGES);
    const unread = list.filter((i) => slots[i] < 0);
    list = list.filter((i) => slots[i] >= 0);
    if (list.length === 0) throw new Error(`${joinNotes(pagesPhrase(unread))} could not be read, so that would leave no pages.`);
    const bytes = await savePdf(await pickPages(src, list.map((i) => slots[i])));
    return [pdfRow({ name: `${stem(file.name)}-organized.pdf`, note: joinNotes(`${list.length} of ${n} pages`, unreadNote(unread)) }, bytes)];
  },
});
