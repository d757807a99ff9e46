// Watermark: one line of text centred on every page, straight or at 45°.
import { lib, loadPdf, pdfRow, savePdf, PDF } from './pdf.js';
import { stem } from './helpers.js';
import { dropUnreachable } from './pagetools-prune.js';
import { joinNotes, plainErrors, readablePages, unreadNote, unreadPages } from './pdf-pages.js';
import { COLORS, numberOr, watermarkSpot } from './pagetools-place.js';
import { ownResources, shownPage } from './pagetools-stamp.js';

const SIZE = 54;

export default plainErrors({
  accept: PDF,
  options: [
    { id: 'text', label: 'Watermark text', value: 'CONFIDENTIAL' },
    { id: 'size', label: 'Text size (pt)', type: 'number', value: SIZE, min: 8, max: 200 },
    { id: 'opacity', label: 'Opacity', type: 'range', value: 20, min: 5, max: 100, unit: '%' },
    { id: 'angle', label: 'Angle', type: 'select', value: '45', choices: [['45', 'Diagonal'], ['0', 'Straight']] },
    { id: 'color', label: 'Colour', type: 'select', value: 'gray',
      choices: [['gray', 'Grey'], ['red', 'Red'], ['blue', 'Blue'], ['black', 'Black']] },
  ],
  async each(file, options) {
    const { StandardFonts, rgb, degrees } = lib();
    const text = String(options.text ?? '');
    if (!text.trim()) throw new Error('Type the watermark text first.');
    const doc = await loadPdf(file);
    const font = await doc.embedFont(StandardFonts.HelveticaBold);
    // A blank size field takes the default rather than failing inside the engine.
    const size = numberOr(options.size, SIZE);
    let w;
    try {
      w = font.widthOfTextAtSize(text, size);
    } catch {
      throw new Error('Use plain Latin letters, digits and punctuation in the watermark.');
    }
    const angle = Number(options.angle) || 0;
    const color = rgb(...(COLORS[options.color] || COLORS.gray));
    const opacity = numberOr(options.opacity, 20) / 100;
    const pages = doc.getPages();
    for (const page of readablePages(doc).map((k) => pages[k])) {
      const at = shownPage(page);
      // In the page's own units (/UserUnit), so that the text is `size` points high.
      const { x, y } = at.toUser(watermarkSpot(at.shown, w / at.unit, size / at.unit, angle));
      ownResources(page);
      page.drawText(text, { x, y, size: size / at.unit, font, color, opacity, rotate: degrees(at.rotation + angle) });
    }
    // As viewers show it: what earlier revisions left behind is not written again.
    dropUnreachable(doc.context, lib());
    const note = joinNotes(unreadNote(unreadPages(doc), 'left unchanged'));
    return [pdfRow({ name: `${stem(file.name)}-watermarked.pdf`, ...(note && { note }) }, await savePdf(doc))];
  },
});
