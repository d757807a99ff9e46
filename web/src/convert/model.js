// The document model that the analysis makes and the writers read. Plain
// values only: every length is in PDF points on the displayed page (scale 1,
// origin top left, y downwards); a text `y` is a baseline.

/**
 * @typedef {import('./text.js').Run} Run
 * @typedef {import('./text.js').Segment} Segment
 */

/** @typedef {Run[]} Cell  A table cell: its runs, possibly none. */

/**
 * A paragraph block.
 * @typedef {object} ParagraphBlock
 * @property {'p'|'h1'|'h2'|'h3'|'h4'|'li'} type
 * @property {Run[]} runs  at least one run, none empty, trimmed at both ends
 * @property {'left'|'center'|'right'} align  within the paragraph's column, the side it keeps to on the page
 *   (a right-to-left paragraph that starts at the column's right edge is "right")
 * @property {boolean} [ordered]  on "li" only: numbered (true) or bulleted
 * @property {number} [pitch]  regular baseline distance of a multi-line paragraph
 * @property {number} [lead]  on a one-line paragraph in a close run: baseline distance to the next
 * @property {number} [before]  on a heading: baseline distance from the block above in its column
 * @property {number} [after]  on a heading: baseline distance to the block below in its column
 * @property {number} size  font size of the first line
 * @property {boolean} list  the first line began with a list marker
 * @property {number} y0  top of the first line (`y` − `size`)
 * @property {number} yEnd  baseline of the last line
 * @property {number} fx0  left edge of the column frame
 * @property {number} fx1  right edge of the column frame
 * @property {number} [grp]  column group id
 * @property {number} [side]  0-based column within the group
 * @property {number} [sides]  the group's column count
 * @property {boolean} [rtl]  the paragraph reads right to left (Arabic, Hebrew, Persian…); its runs are in reading order
 */

/**
 * A table, ruled or not.
 * @typedef {object} TableBlock
 * @property {'table'} type
 * @property {Cell[][]} rows  top to bottom; every row has one cell per column
 * @property {number[]} cols  the left edge of each column, ascending
 * @property {number} x0
 * @property {number} x1
 * @property {number} y0
 * @property {number} y1
 * @property {number} size  first line's size (unruled) or 10 (ruled)
 * @property {boolean} header  the first row is a header row
 * @property {('left'|'right')[]} align  per column
 * @property {boolean} [ruled]  true on grid tables
 * @property {boolean} [frame]  true on unruled tables the source sets in a frame of rules
 * @property {number} [grp]
 * @property {number} [side]
 * @property {number} [sides]
 * @property {*} [raw]  only on the parts of a split wide table
 * @property {*} [caption]  only on the parts of a split wide table
 */

/**
 * A picture cropped from the page.
 * @typedef {object} PictureBlock
 * @property {'img'} type
 * @property {number} x0
 * @property {number} y0
 * @property {number} w
 * @property {number} h
 * @property {Blob} blob  PNG or JPEG
 * @property {'png'|'jpg'} ext
 * @property {'left'|'right'|''} [float]
 * @property {number} [grp]
 * @property {number} [side]
 * @property {number} [sides]
 */

/** @typedef {ParagraphBlock|TableBlock|PictureBlock} Block */

/**
 * One converted page.
 * @typedef {object} DocPage
 * @property {number} n  1-based page number in the PDF
 * @property {number} width  displayed size (viewport at scale 1)
 * @property {number} height
 * @property {Segment[]} segs  remaining text pieces, by `y` then `x0`
 * @property {(PictureBlock|TableBlock)[]} pics  pictures, then tables
 * @property {boolean} scanned  no text at all: the page became one picture
 * @property {Block[]} blocks  content in reading order (all the writers read)
 */

/**
 * The analysed document.
 * @typedef {object} Doc
 * @property {DocPage[]} pages  one per converted page, in page-list order
 * @property {number} body  body text size
 * @property {number} margin  left and right margin
 * @property {number} marginTop
 * @property {number} marginBottom
 * @property {number} width  first converted page's width
 * @property {number} height  first converted page's height
 * @property {string} mainFont
 * @property {number[]} scanned  page numbers of the scanned pages
 * @property {number} total  number of converted pages
 * @property {boolean} [breaks]  set by the conversion driver only
 */

/** Values of a document without pages or without text. */
const DEFAULT_BODY = 11;
export const DEFAULT_WIDTH = 612;
export const DEFAULT_HEIGHT = 792;
export const DEFAULT_MARGIN = 72;
export const DEFAULT_FONT = 'Calibri';

/** The `type`s of paragraph blocks. */
const PARAGRAPH_TYPES = Object.freeze(['p', 'h1', 'h2', 'h3', 'h4', 'li']);

/** @param {{type?: string}} b */
export const isParagraph = (b) => !!b && PARAGRAPH_TYPES.includes(b.type);
/** @param {{type?: string}} b */
export const isTable = (b) => !!b && b.type === 'table';
/** @param {{type?: string}} b */
export const isPicture = (b) => !!b && b.type === 'img';

/**
 * A `Doc` with the given fields over the values of an empty document.
 * @param {Partial<Doc>} [fields]
 * @returns {Doc}
 */
export function makeDoc(fields = {}) {
  const pages = fields.pages || [];
  return {
    pages,
    body: DEFAULT_BODY,
    margin: DEFAULT_MARGIN,
    marginTop: DEFAULT_MARGIN,
    marginBottom: DEFAULT_MARGIN,
    width: DEFAULT_WIDTH,
    height: DEFAULT_HEIGHT,
    mainFont: DEFAULT_FONT,
    scanned: [],
    total: pages.length,
    ...fields,
  };
}

/**
 * A `DocPage` record.
 * @param {{n: number, width: number, height: number}} page
 * @param {Partial<DocPage>} [fields]
 * @returns {DocPage}
 */
export function makePage({ n, width, height }, fields = {}) {
  return { n, width, height, segs: [], pics: [], scanned: false, blocks: [], ...fields };
}

/**
 * A `PictureBlock` for the crop box { x0, y0, x1, y1 }.
 * @param {{x0: number, y0: number, x1: number, y1: number}} box
 * @param {Blob} blob
 * @param {'png'|'jpg'} ext
 * @returns {PictureBlock}
 */
export function makePicture(box, blob, ext) {
  return { type: 'img', y0: box.y0, x0: box.x0, w: box.x1 - box.x0, h: box.y1 - box.y0, blob, ext };
}

/**
 * What is wrong with a model, as short sentences (none for a sound one):
 * rows of the wrong length, empty or non-string runs, unknown block kinds.
 * For tests of everything that makes or reads a `Doc`.
 * @param {Doc} doc
 * @returns {string[]}
 */
export function modelFaults(doc) {
  const out = [];
  const runOk = (r) => r && typeof r.text === 'string' && typeof r.b === 'boolean' &&
    typeof r.i === 'boolean' && typeof r.family === 'string' && Number.isFinite(r.size);
  if (!doc || !Array.isArray(doc.pages)) return ['no page list'];
  for (const k of ['body', 'margin', 'marginTop', 'marginBottom', 'width', 'height', 'total']) {
    if (!Number.isFinite(doc[k])) out.push(`${k} is not a number`);
  }
  if (typeof doc.mainFont !== 'string' || !doc.mainFont) out.push('mainFont is not a name');
  if (!Array.isArray(doc.scanned)) out.push('scanned is not a list');
  doc.pages.forEach((p, pi) => {
    const at = `page ${pi + 1}`;
    if (!Array.isArray(p.blocks)) { out.push(`${at}: no block list`); return; }
    p.blocks.forEach((b, bi) => {
      const where = `${at}, block ${bi + 1}`;
      if (isParagraph(b)) {
        if (!Array.isArray(b.runs) || !b.runs.length) out.push(`${where}: no runs`);
        else if (!b.runs.every((r) => runOk(r) && r.text !== '')) out.push(`${where}: bad run`);
        if (!['left', 'center', 'right'].includes(b.align)) out.push(`${where}: bad align`);
      } else if (isTable(b)) {
        const n = Array.isArray(b.cols) ? b.cols.length : -1;
        if (n < 1) out.push(`${where}: no columns`);
        if (!Array.isArray(b.rows) || !b.rows.length) out.push(`${where}: no rows`);
        else b.rows.forEach((row, ri) => {
          if (!Array.isArray(row) || row.length !== n) out.push(`${where}: row ${ri + 1} has the wrong length`);
          else if (!row.every((c) => Array.isArray(c) && c.every(runOk))) out.push(`${where}: bad cell in row ${ri + 1}`);
        });
        if (!Array.isArray(b.align) || b.align.length !== n) out.push(`${where}: align per column missing`);
      } else if (isPicture(b)) {
        if (!(b.w > 0 && b.h > 0)) out.push(`${where}: empty picture`);
        if (b.ext !== 'png' && b.ext !== 'jpg') out.push(`${where}: bad picture format`);
      } else out.push(`${where}: unknown kind ${b && b.type}`);
    });
  });
  return out;
}
