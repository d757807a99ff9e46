// The conversion driver: analyse a PDF, fit its page, write it in the chosen format. The
// writers take their shared helpers from flow-stream.js, flow-geometry.js and flow-text.js.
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
