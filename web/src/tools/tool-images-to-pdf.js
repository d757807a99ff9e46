// Images to PDF: one page per image, in list order.
import { lib, pdfRow, savePdf, IMG } from './pdf.js';
import { fileError, stem, tick } from './helpers.js';
import { decode, draw, encode, sizeOf } from './pagetools-image.js';
import { placeImage } from './pagetools-place.js';

const BROWSER = { decode, sizeOf, draw, encode };

/** True when the source is stored as PNG (transparency kept) rather than JPEG on white. */
export const keepsAlpha = (file) => /png|gif|webp/i.test(file.type || '');

/** One file's picture, decoded, redrawn and embedded in `doc`. */
async function embedImage(doc, file, io) {
  const png = keepsAlpha(file);
  const src = await io.decode(file);
  let canvas;
  try {
    const [w, h] = io.sizeOf(src);
    canvas = io.draw(src, w, h, png ? undefined : '#ffffff');
  } finally {
    // Only one decoded image is held at a time.
    src.close?.();
  }
  const encoded = await io.encode(canvas, png ? 'image/png' : 'image/jpeg', 0.92);
  canvas.width = canvas.height = 0;
  const bytes = new Uint8Array(await encoded.arrayBuffer());
  const image = encoded.type === 'image/png' ? await doc.embedPng(bytes) : await doc.embedJpg(bytes);
  // Write the image object now: the engine would otherwise keep every decoded PNG until saving.
  await image.embed();
  return image;
}

/**
 * The tool's run. `io` holds the image functions; tests hand in their own so
 * the PDF side runs without a browser.
 */
export async function imagesToPdf(files, options, progress, io = BROWSER) {
  const doc = await lib().PDFDocument.create();
  for (let i = 0; i < files.length; i++) {
    const file = files[i];
    progress?.(i);
    let image;
    try {
      image = await embedImage(doc, file, io);
    } catch (err) {
      // The row names the file that failed, as for the one-file tools.
      throw fileError(err, file);
    }
    const spot = placeImage(options.page, options.margin, image.width, image.height);
    const page = doc.addPage(spot.page);
    page.drawImage(image, { x: spot.x, y: spot.y, width: spot.width, height: spot.height });
    await tick();
  }
  const bytes = await savePdf(doc);
  const n = files.length;
  return [pdfRow({
    name: n === 1 ? `${stem(files[0].name)}.pdf` : 'images.pdf',
    note: `${n} ${n === 1 ? 'page' : 'pages'}`,
  }, bytes)];
}

export default {
  accept: IMG,
  multi: true,
  min: 1,
  options: [
    { id: 'page', label: 'Page size', type: 'select', value: 'fit',
      choices: [['fit', 'Same as each image'], ['a4', 'A4'], ['letter', 'US Letter']] },
    { id: 'margin', label: 'Margin (mm)', type: 'number', value: 10, min: 0, max: 50, show: ['page', ['a4', 'letter']] },
  ],
  run: (files, options, progress) => imagesToPdf(files, options, progress),
};
