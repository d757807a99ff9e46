// Reorder and delete pages: a new PDF from a page order, minus deleted pages, maybe reversed.
import { PDF, loadPdf, pickPages, savePdf } from './pdf.js';
import { allPages, parseRanges, stem } from './helpers.js';

export const NO_PAGES = 'That would leave no pages.';

const blank = (text) => !/\S/.test(String(text ?? ''));

export default {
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
    const n = src.getPageCount();
    let list = blank(options.order) ? allPages(n) : parseRanges(options.order, n).flat();
    if (!blank(options.remove)) {
      const gone = new Set(parseRanges(options.remove, n).flat());
      list = list.filter((i) => !gone.has(i));
    }
    if (options.reverse) list.reverse();
    if (list.length === 0) throw new Error(NO_PAGES);
    const blob = await savePdf(await pickPages(src, list));
    return [{ name: `${stem(file.name)}-organized.pdf`, blob, note: `${list.length} of ${n} pages` }];
  },
};
