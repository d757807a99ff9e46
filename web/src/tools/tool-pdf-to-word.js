// PDF to Word and other documents: hands the file to the converter.
import { PDF } from './pdf.js';

export default {
  accept: PDF,
  options: [
    { id: 'format', label: 'Convert to', type: 'select', value: 'docx',
      choices: [['docx', 'Word (.docx)'], ['odt', 'OpenDocument (.odt)'], ['rtf', 'Rich Text (.rtf)'],
        ['html', 'Web page (.html)'], ['md', 'Markdown (.md)'], ['txt', 'Plain text (.txt)']] },
    { id: 'pages', label: 'Pages', value: '', help: 'Blank converts every page; or list pages such as 1-5, 9.' },
    { id: 'imgdpi', label: 'Picture quality', type: 'select', value: '200',
      choices: [['150', 'Standard (150 dpi)'], ['200', 'High (200 dpi)'], ['300', 'Print (300 dpi)']],
      show: ['format', ['docx', 'odt', 'rtf', 'html']] },
    { id: 'images', label: 'Keep pictures', type: 'checkbox', value: true },
    { id: 'breaks', label: 'Keep page breaks', type: 'checkbox', value: true },
    { id: 'clean', label: 'Leave out page numbers and repeated headers and footers', type: 'checkbox', value: true },
  ],
  async each(file, options, say) {
    const convert = globalThis.TinkwellConvert;
    if (typeof convert?.toDocument !== 'function') {
      throw new Error('The converter did not load. Reload the page and try again.');
    }
    return convert.toDocument(file, { ...options, imgdpi: Number(options.imgdpi) }, say);
  },
};
