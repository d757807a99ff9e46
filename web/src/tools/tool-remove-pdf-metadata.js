// Remove metadata: empties the document information and drops the XMP packet.
import { lib, loadPdf, savePdf, PDF } from './pdf.js';
import { stem } from './helpers.js';
import { dropUnreachable } from './pagetools-prune.js';

/** The note for the found values and whether an XMP stream was there. */
export function metadataNote(found, xmp) {
  if (!found.length && !xmp) return 'No metadata found';
  let note = 'Removed: ' + found.map((v) => `"${v.slice(0, 40)}"`).join(', ');
  if (xmp) note += (found.length ? ' and ' : '') + 'hidden XMP data';
  return note;
}

export default {
  accept: PDF,
  options: [
    { id: 'title', label: 'New title (optional)', value: '',
      help: 'Everything else (author, software, dates, hidden XMP data) is removed.' },
  ],
  async each(file, options) {
    const engine = lib();
    const { PDFName } = engine;
    const doc = await loadPdf(file);
    const found = [];
    for (const v of [doc.getTitle(), doc.getAuthor(), doc.getSubject(), doc.getCreator(), doc.getProducer()]) {
      if (v && !found.includes(v)) found.push(v);
    }
    doc.setTitle(String(options.title ?? '').trim());
    doc.setAuthor('');
    doc.setSubject('');
    doc.setKeywords([]);
    doc.setCreator('');
    doc.setProducer('');
    const info = doc.context.lookup(doc.context.trailerInfo.Info);
    info.delete(PDFName.of('CreationDate'));
    info.delete(PDFName.of('ModDate'));
    const xmp = doc.catalog.has(PDFName.of('Metadata'));
    doc.catalog.delete(PDFName.of('Metadata'));
    dropUnreachable(doc.context, engine);
    const blob = await savePdf(doc, { updateFieldAppearances: false });
    return [{ name: `${stem(file.name)}-clean.pdf`, blob, note: metadataNote(found, xmp) }];
  },
};
