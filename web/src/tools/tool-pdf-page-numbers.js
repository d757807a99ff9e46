// Add page numbers: one number per page, placed on that page as it is displayed.
import { lib, loadPdf, pdfRow, savePdf, PDF } from './pdf.js';
import { stem } from './helpers.js';
import { dropUnreachable } from './pagetools-prune.js';
import { joinNotes, pageSlots, plainErrors, unreadNote } from './pdf-pages.js';
import { NUMBER_GRAY, numberLabel, numberOr, numberSpot } from './pagetools-place.js';
import { ownResources, shownPage } from './pagetools-stamp.js';

const SIZE = 11;

export default plainErrors({
  accept: PDF,
  options: [
    { id: 'format', label: 'Format', type: 'select', value: 'n',
      choices: [['n', '1'], ['page', 'Page 1'], ['of', 'Page 1 of 9'], ['slash', '1 / 9']] },
    { id: 'pos', label: 'Position', type: 'select', value: 'bc',
      choices: [['bc', 'Bottom centre'], ['br', 'Bottom right'], ['bl', 'Bottom left'],
        ['tr', 'Top right'], ['tc', 'Top centre']] },
    { id: 'size', label: 'Text size (pt)', type: 'number', value: SIZE, min: 6, max: 36 },
    { id: 'start', label: 'First number', type: 'number', value: 1, min: 0, max: 9999 },
    { id: 'skip', label: 'No number on the first page (cover)', type: 'checkbox', value: false },
  ],
  async each(file, options) {
    const { StandardFonts, rgb, degrees } = lib();
    const doc = await loadPdf(file);
    const font = await doc.embedFont(StandardFonts.Helvetica);
    const pages = doc.getPages();
    const skip = !!options.skip;
    // A blank size field takes the default rather than failing inside the engine.
    const size = numberOr(options.size, SIZE);
    // A blank "First number" is the default, 1.
    const start = numberOr(options.start, 1);
    // Numbers follow the page tree, so a page the engine cannot read keeps its number's place.
    const slots = pageSlots(doc);
    const slotOf = [];
    slots.forEach((k, s) => { if (k >= 0) slotOf[k] = s; });
    const unread = slots.flatMap((k, s) => (k < 0 && !(skip && s === 0) ? [s] : []));
    const counted = slots.length - (skip ? 1 : 0);
    const last = start + counted - 1;
    const color = rgb(...NUMBER_GRAY);
    pages.forEach((page, k) => {
      const i = slotOf[k];
      if (i === undefined || (skip && i === 0)) return;
      const text = numberLabel(options.format, start + i - (skip ? 1 : 0), last);
      const at = shownPage(page);
      // In the page's own units, so that the number is `size` points high whatever /UserUnit.
      const s = size / at.unit;
      const { x, y } = at.toUser(numberSpot(options.pos || 'bc', at.shown, font.widthOfTextAtSize(text, s), s, at.unit));
      ownResources(page);
      page.drawText(text, { x, y, size: s, font, color, rotate: degrees(at.rotation) });
    });
    // As viewers show it: what earlier revisions left behind is not written again.
    dropUnreachable(doc.context, lib());
    const bytes = await savePdf(doc);
    return [pdfRow({
      name: `${stem(file.name)}-numbered.pdf`,
      note: joinNotes(`${counted - unread.length} ${counted - unread.length === 1 ? 'page' : 'pages'} numbered`, unreadNote(unread, 'left unchanged')),
    }, bytes)];
  },
});
