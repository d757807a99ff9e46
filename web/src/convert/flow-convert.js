// What the conversion does around the writer: the 22-inch page fit, the counts and the
// summary note, and the one result row.

// Word refuses pages with a side over 22 inches.
const MAX_SIDE = 1584;
const MIN_MARGIN = 18;
// Side margins that leave no room for text make word processors show the page blank.
const MIN_TEXT = 72;
const HEADINGS = new Set(['h1', 'h2', 'h3', 'h4']);

/**
 * Shrinks an oversized page (and its side margins) in place; text keeps its size. On a page
 * so narrow that its margins leave less than an inch, the margins give way to the text.
 */
export function fitPage(doc) {
  const k = Math.min(1, MAX_SIDE / doc.width, MAX_SIDE / doc.height);
  if (k < 1) {
    // min() keeps rounding noise from pushing the long side past the limit.
    doc.width = Math.min(MAX_SIDE, doc.width * k);
    doc.height = Math.min(MAX_SIDE, doc.height * k);
    doc.margin = Math.max(MIN_MARGIN, doc.margin * k);
  }
  if (doc.width - 2 * doc.margin < MIN_TEXT) doc.margin = Math.max(0, (doc.width - MIN_TEXT) / 2);
  return doc;
}

/** Paragraphs, headings, tables and pictures over all pages. */
function counts(doc) {
  const n = { paragraphs: 0, headings: 0, tables: 0, pictures: 0 };
  for (const page of doc.pages || []) {
    for (const b of page.blocks || []) {
      if (Array.isArray(b.runs)) n.paragraphs++;
      if (HEADINGS.has(b.type)) n.headings++;
      if (b.type === 'table') n.tables++;
      if (b.type === 'img') n.pictures++;
    }
  }
  return n;
}

const count = (n, word) => `${n} ${word}${n === 1 ? '' : 's'}`;

/** The note under a result: what the document holds, and what became of scanned pages. */
export function summary(doc, format) {
  const n = counts(doc);
  const textOnly = format === 'md' || format === 'txt';
  let note = [
    count(doc.total, 'page'),
    count(n.paragraphs, 'paragraph'),
    count(n.headings, 'heading'),
    count(n.tables, 'table'),
    count(n.pictures, 'picture'),
  ].join(', ');
  const scans = doc.scanned || [];
  const s = scans.length;
  if (s > 0) {
    const one = s === 1;
    note +=
      (one ? '. Page ' : '. Pages ') +
      scans.slice(0, 8).join(', ') +
      (s > 8 ? '\u2026' : '') +
      (one ? ' is a scan' : ' are scans') +
      ' (a photo of text), so ' +
      (one ? 'it was' : 'they were') +
      ' added as a picture' +
      (textOnly ? ' and left out here' : '');
  }
  if (textOnly && n.pictures > 0) note += '. Pictures are kept in Word, ODT, RTF and HTML';
  const big = doc.tooLarge || [];
  if (big.length > 0) {
    note +=
      (big.length === 1 ? `. A picture on page ${big[0]} was` : `. Pictures on pages ${big.slice(0, 8).join(', ')}${big.length > 8 ? '\u2026' : ''} were`) +
      ' too large to convert and left out';
  }
  return note;
}

/**
 * Writes an analysed Doc with the chosen writer: sets the page-break flag, fits the page,
 * and returns the one result row.
 */
export async function writeDoc(doc, title, o, say, write) {
  doc.breaks = !!o.breaks;
  fitPage(doc);
  say('Writing the document\u2026');
  const blob = await write(doc, title);
  return [{ name: `${title}.${o.format}`, blob, note: summary(doc, o.format) }];
}

const FORMAT_NAMES = {
  docx: 'Word (.docx)',
  odt: 'OpenDocument (.odt)',
  rtf: 'Rich Text (.rtf)',
  html: 'Web page (.html)',
  md: 'Markdown (.md)',
  txt: 'Plain text (.txt)',
};

/** The writer for a format key, or the sentence the user reads when there is none. */
export function pickWriter(writers, format) {
  const write = Object.hasOwn(writers, format) ? writers[format] : null;
  if (typeof write === 'function') return write;
  if (Object.hasOwn(FORMAT_NAMES, format)) {
    throw new Error(`Converting to ${FORMAT_NAMES[format]} is not available yet.`);
  }
  throw new Error(`There is no output format called "${String(format)}".`);
}
