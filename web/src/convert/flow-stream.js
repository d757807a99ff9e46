// The document flow: a Doc's pages of blocks as one stream of page breaks, column sections,
// boxes (one row of side-by-side cells) and blocks, which the writers walk in order.
import { runsText } from './text.js';

/** Heading level by block type. */
export const HEAD = { h1: 1, h2: 2, h3: 3, h4: 4 };

// Below this many characters in its thinnest column a side-by-side group is a box, not
// columns, unless another of its columns holds that much running text.
const SECTION_CHARS = 500;
const TABLE_WEIGHT = 200;
const MAX_COLS = 4;
const NONE = Symbol('no group');

const groupOf = (b) => (b.sides > 1 ? b.grp : NONE);
const weight = (b) =>
  b.type === 'table' ? TABLE_WEIGHT : Array.isArray(b.runs) ? runsText(b.runs).length : 0;

function groupStats(blocks) {
  const stats = new Map();
  for (const b of blocks) {
    if (!(b.sides > 1)) continue;
    let cols = stats.get(b.grp);
    if (!cols) {
      cols = Array.from({ length: b.sides }, () => ({ chars: 0, text: false, x0: Infinity, x1: -Infinity }));
      stats.set(b.grp, cols);
    }
    const col = cols[Math.min(b.side || 0, b.sides - 1, cols.length - 1)];
    col.chars += weight(b);
    if (Array.isArray(b.runs)) col.text = true;
    if (b.fx0 != null) {
      col.x0 = Math.min(col.x0, b.fx0);
      col.x1 = Math.max(col.x1, b.fx1);
    }
  }
  return stats;
}

/** The pages of a Doc as a list of FlowEvents. */
export function flow(doc) {
  const out = [];
  (doc.pages || []).forEach((page, p) => {
    if (p > 0 && doc.breaks) out.push({ kind: 'page' });
    const blocks = page.blocks || [];
    const stats = groupStats(blocks);
    let open = null; // { kind: 'box' | 'section' | 'plain', grp, ev }
    const close = () => {
      if (open && open.kind !== 'plain') out.push(open.kind === 'box' ? open.ev : { kind: 'leave' });
      open = null;
    };
    for (const b of blocks) {
      const g = groupOf(b);
      if (g !== (open ? open.grp : NONE)) {
        close();
        if (g !== NONE) {
          const cols = stats.get(g);
          const short = Math.min(...cols.map((c) => c.chars)) < SECTION_CHARS;
          if (short && cols.every((c) => c.text) && cols.some((c) => c.chars >= SECTION_CHARS)) {
            // Running text beside a short column of text (page numbers, a few labels):
            // one table row would hold a page of text, so the blocks go out as they are.
            open = { kind: 'plain', grp: g };
          } else if (short) {
            const ev = {
              kind: 'box',
              grp: g,
              sides: cols.map(() => []),
              widths: cols.map((c) => (c.x0 === Infinity ? 0 : c.x1 - c.x0)),
            };
            open = { kind: 'box', grp: g, ev };
          } else {
            out.push({ kind: 'enter', cols: Math.min(b.sides, MAX_COLS) });
            open = { kind: 'section', grp: g };
          }
        }
      }
      if (open && open.kind === 'box') {
        const sides = open.ev.sides;
        sides[Math.min(b.side || 0, sides.length - 1)].push(b);
      } else {
        out.push({ kind: 'block', b });
      }
    }
    close();
  });
  return out;
}

/** The stream with every box unrolled into its blocks, side after side. */
export function flat(events) {
  const out = [];
  for (const ev of events) {
    if (ev.kind !== 'box') out.push(ev);
    else for (const side of ev.sides) for (const b of side) out.push({ kind: 'block', b });
  }
  return out;
}

/** The text width of a Doc: page width less both side margins. */
export const textWidth = (doc) => doc.width - 2 * doc.margin;

/** The gap between the columns of a column section (0.3 in), and the right margin of a box cell (0.15 in), in points. */
export const COLUMN_GAP = 21.6;
export const BOX_PAD = 10.8;

/** The width of one column of a section of `cols` columns. */
export const columnWidth = (doc, cols) => (textWidth(doc) - (cols - 1) * COLUMN_GAP) / cols;

/** Widths of a box's sides in points, filling the text width. */
export function boxWidths(doc, ev) {
  const measured = ev.widths.filter((w) => w > 0);
  const mean = measured.length ? measured.reduce((a, w) => a + w, 0) / measured.length : 1;
  const widths = ev.widths.map((w) => (w > 0 ? w : mean));
  const k = textWidth(doc) / widths.reduce((a, w) => a + w, 0);
  return widths.map((w) => w * k);
}
