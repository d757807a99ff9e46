// Rotate PDF: turn the chosen pages of the loaded file; nothing else changes.
import { PDF, lib, loadPdf, pdfRow, savePdf } from './pdf.js';
import { allPages, parseRanges, stem } from './helpers.js';
import { dropUnreachable } from './pagetools-prune.js';
import { joinNotes, pageSlots, pagesPhrase, plainErrors, unreadNote } from './pdf-pages.js';

/**
 * A page's stored rotation as viewers show it: an angle that is not a right angle (45, a value
 * that is not a number) shows the page upright, so it counts as 0, and `odd` says so.
 */
function storedRotation(page) {
  let angle;
  try {
    angle = page.getRotation().angle;
  } catch (err) {
    console.warn(err);
    return { angle: 0, odd: true };
  }
  if (Number.isFinite(angle) && angle % 90 === 0) return { angle, odd: false };
  return { angle: 0, odd: true };
}

/** The note's part for pages whose stored rotation was not a right angle. */
function oddNote(indices) {
  if (!indices.length) return '';
  const many = new Set(indices).size > 1;
  return `${pagesPhrase(indices)} ${many ? 'were' : 'was'} stored at an angle that is not a right angle, which viewers show upright, and ${many ? 'were' : 'was'} turned from upright`;
}

export default plainErrors({
  accept: PDF,
  options: [
    {
      id: 'angle',
      label: 'Rotate',
      type: 'select',
      value: '90',
      choices: [
        ['90', '90° clockwise'],
        ['180', '180°'],
        ['270', '90° anticlockwise'],
      ],
    },
    { id: 'pages', label: 'Pages', value: '', help: 'Blank rotates every page; or list pages such as 1, 3-4.' },
  ],
  async each(file, options) {
    const { degrees } = lib();
    const doc = await loadPdf(file);
    const pages = doc.getPages();
    // Pages are numbered as the page tree holds them, unreadable ones included.
    const slots = pageSlots(doc);
    const list = /\S/.test(String(options.pages ?? '')) ? parseRanges(options.pages, slots.length).flat() : allPages(slots.length);
    const angle = Number(options.angle);
    const unread = [];
    const odd = [];
    let k = 0;
    for (const i of list) {
      if (slots[i] < 0) {
        unread.push(i);
        continue;
      }
      const page = pages[slots[i]];
      // getRotation reads the inherited /Rotate too; the sum is written on the page itself.
      const stored = storedRotation(page);
      if (stored.odd) odd.push(i);
      page.setRotation(degrees((stored.angle + angle) % 360));
      k += 1;
    }
    // As viewers show it: what earlier revisions left behind is not written again.
    dropUnreachable(doc.context, lib());
    const bytes = await savePdf(doc);
    return [pdfRow({
      name: `${stem(file.name)}-rotated.pdf`,
      note: joinNotes(`${k} page${k === 1 ? '' : 's'} rotated`, unreadNote(unread, 'left unchanged'), oddNote(odd)),
    }, bytes)];
  },
});
