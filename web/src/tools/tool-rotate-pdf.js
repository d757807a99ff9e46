// Rotate PDF: turn the chosen pages of the loaded file; nothing else changes.
import { PDF, lib, loadPdf, savePdf } from './pdf.js';
import { allPages, parseRanges, stem } from './helpers.js';

export default {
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
    const list = /\S/.test(String(options.pages ?? '')) ? parseRanges(options.pages, pages.length).flat() : allPages(pages.length);
    const angle = Number(options.angle);
    for (const i of list) {
      // getRotation reads the inherited /Rotate too; the sum is written on the page itself.
      pages[i].setRotation(degrees((pages[i].getRotation().angle + angle) % 360));
    }
    const blob = await savePdf(doc);
    const k = list.length;
    return [{ name: `${stem(file.name)}-rotated.pdf`, blob, note: `${k} page${k === 1 ? '' : 's'} rotated` }];
  },
};
