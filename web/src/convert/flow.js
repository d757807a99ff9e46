// The conversion driver: analyse a PDF, fit its page, write it in the chosen format.
// Also the one place the writers' shared helpers are exported from.
// The shared helpers come first: the writers import them from here, and this module imports
// the writers, so these must be evaluated before any writer module runs.
export { HEAD, flow, flat, boxWidths, textWidth } from './flow-stream.js';
export { splitWide, rawWidths, colWidths, fitWidth } from './flow-geometry.js';
export { clean, xml, file, cellText, hasRtl, paraAlign } from './flow-text.js';
export { fitPage, counts, summary } from './flow-convert.js';
import { pickWriter, writeDoc } from './flow-convert.js';
import { analyse } from './analyse.js';
import { stem } from './pdf.js';
import { docx } from './writer-docx.js';
import { odt } from './writer-odt.js';
import { rtf } from './writer-rtf.js';
import { html } from './writer-html.js';
import { markdown, plain } from './writer-md.js';

/** Format key to writer: each is called with the Doc and the title and gives a Blob. */
export const WRITERS = {
  docx,
  odt,
  rtf,
  html,
  md: markdown,
  txt: plain,
};

/** One PDF to one editable document: a list holding one result row { name, blob, note }. */
export async function toDocument(file, o, say = () => {}) {
  // Refuse a format without a writer before reading anything.
  const write = pickWriter(WRITERS, o.format);
  const doc = await analyse(file, o, say);
  return writeDoc(doc, stem(file.name), o, say, write);
}
