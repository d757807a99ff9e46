// PDF to image: hands the file to the converter.
import { PDF } from './pdf.js';

export default {
  accept: PDF,
  options: [
    { id: 'format', label: 'Image format', type: 'select', value: 'jpg',
      choices: [['jpg', 'JPG'], ['png', 'PNG'], ['webp', 'WebP'], ['tiff', 'TIFF'], ['bmp', 'BMP']] },
    { id: 'dpi', label: 'Resolution', type: 'select', value: '150',
      choices: [['72', 'Screen (72 dpi)'], ['150', 'Standard (150 dpi)'], ['300', 'Print (300 dpi)'],
        ['600', 'Maximum (600 dpi)']] },
    { id: 'quality', label: 'Quality', type: 'range', value: 92, min: 50, max: 100, unit: '%',
      show: ['format', ['jpg', 'webp']] },
    { id: 'pages', label: 'Pages', value: '', help: 'Blank converts every page; or list pages such as 1, 3-4.' },
  ],
  async each(file, options, say) {
    const convert = globalThis.TinkwellConvert;
    if (typeof convert?.toImages !== 'function') {
      throw new Error('The converter did not load. Reload the page and try again.');
    }
    return convert.toImages(file, { ...options, dpi: Number(options.dpi) }, say);
  },
};
