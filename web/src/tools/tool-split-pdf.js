// Split PDF: one new PDF per page range, or one per page.
import { PDF, loadPdf, pdfRow, pickPages, savePdf } from './pdf.js';
import { allPages, parseRanges, stem, tick } from './helpers.js';
import { joinNotes, pageSlots, pagesPhrase, plainErrors, unreadNote } from './pdf-pages.js';

// Parts of small files take well under a millisecond each, while a zero-delay timer costs 1 to
// 4 ms, so pausing after every part would make a 1,000-page split five times slower. Pausing
// once this much time has passed since the last pause keeps the page as responsive.
const SLICE_MS = 50;

// Each part is saved without object streams, as a plain cross-reference table: the engine would
// set up two compressors for every part (its objects' stream and its cross-reference stream),
// which costs more than all the rest of a small part's save. The parts read the same everywhere.
const PART_SAVE = Object.freeze({ useObjectStreams: false });

// The ranges field's own example, in its help and in the sentence for a blank field, which
// would otherwise make no part and show nothing at all.
const EXAMPLE = '1-3, 4, 5-';
const NO_RANGES = `Type the page ranges to split into, for example ${EXAMPLE}.`;

export default plainErrors({
  accept: PDF,
  options: [
    {
      id: 'mode',
      label: 'How to split',
      type: 'select',
      value: 'ranges',
      choices: [
        ['ranges', 'By page ranges'],
        ['every', 'Every page on its own'],
      ],
    },
    {
      id: 'ranges',
      label: 'Page ranges, one file each',
      value: '1-2, 3-',
      help: `For example ${EXAMPLE}. A dash with no end means "to the last page".`,
      show: ['mode', ['ranges']],
    },
  ],
  async each(file, options) {
    const src = await loadPdf(file);
    // Pages are numbered as the page tree holds them; one the engine cannot read is left out
    // of its part, and a part of unreadable pages alone is not made: the first row says so.
    const slots = pageSlots(src);
    const n = slots.length;
    const lost = [];
    const groups = options.mode === 'every' ? allPages(n).map((i) => [i]) : parseRanges(options.ranges, n);
    if (!groups.length) throw new Error(NO_RANGES);
    const base = stem(file.name);
    const results = [];
    let paused = performance.now();
    for (const group of groups) {
      const first = group[0] + 1;
      const last = group[group.length - 1] + 1;
      const label = group.length === 1 ? `p${first}` : `p${first}-${last}`;
      const kept = group.filter((i) => slots[i] >= 0);
      const unread = group.filter((i) => slots[i] < 0);
      if (!kept.length) {
        lost.push(...unread);
        continue;
      }
      const bytes = await savePdf(await pickPages(src, kept.map((i) => slots[i])), PART_SAVE);
      const k = kept.length;
      results.push(pdfRow({ name: `${base}-${label}.pdf`, note: joinNotes(`${k} page${k === 1 ? '' : 's'}`, unreadNote(unread)) }, bytes));
      if (performance.now() - paused >= SLICE_MS) {
        await tick();
        paused = performance.now();
      }
    }
    if (lost.length && !results.length) throw new Error(`${joinNotes(pagesPhrase(lost))} could not be read, so no part was made.`);
    if (results.length) results[0].note = joinNotes(results[0].note, unreadNote(lost));
    return results;
  },
});
