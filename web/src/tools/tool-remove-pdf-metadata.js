// Remove metadata: empties the document information and drops the XMP packet.
import { lib, loadPdf, pdfRow, savePdf, PDF } from './pdf.js';
import { stem } from './helpers.js';
import { dropUnreachable } from './pagetools-prune.js';
import { plainErrors } from './pdf-pages.js';

/**
 * The note for the found values, whether an XMP stream was there, and the entries whose value
 * was not text (removed all the same; the engine cannot read them as text).
 */
function metadataNote(found, xmp, odd = []) {
  if (!found.length && !xmp && !odd.length) return 'No metadata found';
  const items = [
    ...found.map((v) => `"${v.slice(0, 40)}"`),
    ...odd.map((key) => `${/^[AEIOU]/.test(key) ? 'an' : 'a'} ${key} that was not text`),
  ];
  let note = 'Removed: ' + items.join(', ');
  if (xmp) note += (items.length ? ' and ' : '') + 'hidden XMP data';
  return note;
}

const READ = [['Title', 'getTitle'], ['Author', 'getAuthor'], ['Subject', 'getSubject'], ['Creator', 'getCreator'], ['Producer', 'getProducer']];

/**
 * The information entry `key` as text, read with the engine's getter `read` (which fails for a
 * value that is not text); a value in UTF-8 with its byte-order mark, as PDF 2.0 allows, is read
 * as UTF-8, where the engine would read its bytes as single characters.
 */
function infoText(doc, key, read) {
  const { PDFName, PDFString, PDFHexString } = lib();
  const text = doc[read]();
  const value = doc.context.lookup(doc.context.lookup(doc.context.trailerInfo.Info)?.get(PDFName.of(key)));
  if (!(value instanceof PDFString || value instanceof PDFHexString)) return text;
  const bytes = value.asBytes();
  if (bytes[0] !== 0xef || bytes[1] !== 0xbb || bytes[2] !== 0xbf) return text;
  return new TextDecoder('utf-8').decode(bytes.subarray(3));
}

export default plainErrors({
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
    const odd = [];
    for (const [key, read] of READ) {
      let v;
      try {
        v = infoText(doc, key, read);
      } catch (err) {
        console.warn(err);
        odd.push(key);
        continue;
      }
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
    const packet = doc.catalog.get(PDFName.of('Metadata'));
    const stored = doc.context.lookup(packet);
    const had = stored !== undefined && stored !== engine.PDFNull;
    doc.catalog.delete(PDFName.of('Metadata'));
    dropUnreachable(doc.context, engine);
    // The note names the packet only when it is gone: the page that names the same stream as
    // its own /Metadata keeps it.
    const xmp = had && !(packet instanceof engine.PDFRef && doc.context.lookup(packet) !== undefined);
    const bytes = await savePdf(doc, { updateFieldAppearances: false });
    return [pdfRow({ name: `${stem(file.name)}-clean.pdf`, note: metadataNote(found, xmp, odd) }, bytes)];
  },
});
