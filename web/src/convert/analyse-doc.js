// The whole-document steps of the analysis, once every page is read: dropping
// repeated headers, footers and bare page numbers, the body size, floating
// pictures, each page's blocks, the page size, the margins and the main font.

import { bodyGuess } from './text.js';
import { readingOrder, placePictures } from './order.js';
import { paragraphs } from './paragraphs.js';
import { makeDoc, isParagraph, DEFAULT_FONT, DEFAULT_MARGIN, DEFAULT_WIDTH, DEFAULT_HEIGHT } from './model.js';

/** A page number standing alone: 7, Page 7, - 7 -, – 7 –, 7/12, Page 7 of 12. */
export const BARE_PAGE_NUMBER = /^\s*(?:page\s*)?[-\u2013]?\s*\d{1,4}\s*[-\u2013]?\s*(?:(?:of|\/)\s*\d{1,4})?\s*$/i;

const inEdgeZone = (s, height) => s.y < 0.12 * height || s.y > 0.88 * height;

/** The key that makes a running header or footer the same on every page. */
export function edgeKey(text, y, height) {
  const band = Math.floor((y / height) * 50 + 0.5);
  return text.trim().replace(/\s+/g, ' ').replace(/\d+/g, '#').toLowerCase() + '@' + band;
}

/**
 * The edge-zone segments of a page grouped into phrases: pieces of one
 * baseline no further apart than the reading order's tab gap. Justified
 * lines come as one piece per word, and a common word would otherwise
 * repeat at the same height on many pages and be taken for a footer.
 * @returns {{segs: object[], text: string, y: number}[]}
 */
export function edgePhrases(segs, height) {
  const edge = segs.filter((s) => inEdgeZone(s, height)).sort((a, b) => a.y - b.y || a.x0 - b.x0);
  const lines = [];
  for (const s of edge) {
    const last = lines[lines.length - 1];
    if (last && Math.abs(s.y - last[0].y) < 0.45 * Math.max(last[0].size, s.size)) last.push(s);
    else lines.push([s]);
  }
  const phrases = [];
  for (const line of lines) {
    line.sort((a, b) => a.x0 - b.x0);
    let cur = null;
    let right = 0;
    for (const s of line) {
      if (cur && s.x0 - right <= 2.5 * s.size) cur.segs.push(s);
      else phrases.push((cur = { segs: [s], y: s.y }));
      right = cur.segs.length > 1 ? Math.max(right, s.x1) : s.x1;
    }
  }
  for (const ph of phrases) ph.text = ph.segs.map((s) => s.text.trim()).join(' ');
  return phrases;
}

/**
 * Drops bare page numbers and headers and footers repeated on many pages
 * from the pages' segments (small print only; big text at the edge stays).
 * @param {object[]} pages DocPage records (their segs are replaced)
 */
export function dropHeadersAndFooters(pages) {
  const all = [];
  for (const p of pages) for (const s of p.segs) all.push(s);
  const bodyAll = bodyGuess(all);
  const phrasesOf = pages.map((p) => edgePhrases(p.segs, p.height));
  const counts = new Map();
  pages.forEach((p, k) => {
    const keys = new Set(phrasesOf[k].map((ph) => edgeKey(ph.text, ph.y, p.height)));
    for (const key of keys) counts.set(key, (counts.get(key) || 0) + 1);
  });
  const many = Math.max(2, Math.ceil(pages.length * 0.5));
  pages.forEach((p, k) => {
    const drop = new Set();
    for (const ph of phrasesOf[k]) {
      const bare = BARE_PAGE_NUMBER.test(ph.text);
      const repeated = pages.length >= 3 && counts.get(edgeKey(ph.text, ph.y, p.height)) >= many;
      if (!bare && !repeated) continue;
      for (const s of ph.segs) if (!(s.size > 1.05 * bodyAll)) drop.add(s);
    }
    p.segs = p.segs.filter((s) => !drop.has(s));
  });
}

/**
 * Marks the narrow pictures with at least two segments beside them as
 * floating at the side of the page they lie on.
 * @param {object} page a DocPage record
 */
export function markFloats(page) {
  for (const pic of page.pics) {
    if (pic.type !== 'img' || !(pic.w < 0.45 * page.width)) continue;
    const right = pic.x0 + pic.w;
    let beside = 0;
    for (const s of page.segs) {
      if (s.y > pic.y0 && s.y - s.size < pic.y0 + pic.h && (s.x0 >= right - 2 || s.x1 <= pic.x0 + 2)) beside++;
      if (beside >= 2) break;
    }
    if (beside >= 2) pic.float = pic.x0 + pic.w / 2 < page.width / 2 ? 'left' : 'right';
  }
}

const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));

/** Left, top and bottom margins from the text and picture extents of all pages. */
export function margins(pages) {
  let left = Infinity;
  let top = Infinity;
  let bottom = -Infinity;
  for (const p of pages) {
    for (const s of p.segs) {
      if (s.x0 < left) left = s.x0;
      if (s.y - s.size < top) top = s.y - s.size;
      if (s.y + 0.3 * s.size > bottom) bottom = s.y + 0.3 * s.size;
    }
    for (const pic of p.pics) {
      if (pic.type !== 'img') continue;
      if (pic.y0 < top) top = pic.y0;
      if (pic.y0 + pic.h > bottom) bottom = pic.y0 + pic.h;
    }
  }
  const height = pages.length ? pages[0].height : DEFAULT_HEIGHT;
  return {
    margin: Number.isFinite(left) ? clamp(left, 30, 108) : DEFAULT_MARGIN,
    marginTop: Number.isFinite(top) ? clamp(top - 4, 24, 72) : DEFAULT_MARGIN,
    marginBottom: Number.isFinite(bottom) ? clamp(height - bottom - 4, 24, 72) : DEFAULT_MARGIN,
  };
}

/** The family carrying the most characters in the paragraph blocks; first met wins ties. */
export function mainFont(pages) {
  const counts = new Map();
  for (const p of pages) {
    for (const b of p.blocks) {
      if (!isParagraph(b)) continue;
      for (const r of b.runs) counts.set(r.family, (counts.get(r.family) || 0) + r.text.length);
    }
  }
  let best = DEFAULT_FONT;
  let most = 0;
  for (const [family, n] of counts) {
    if (n > most) {
      best = family;
      most = n;
    }
  }
  return best;
}

/**
 * The Doc from the page records of one analysis.
 * @param {object[]} pages DocPage records without blocks, in page-list order
 * @param {{clean?: boolean}} o
 * @returns {object} Doc
 */
export function finishDoc(pages, o) {
  if (o && o.clean) dropHeadersAndFooters(pages);
  const all = [];
  for (const p of pages) for (const s of p.segs) all.push(s);
  const body = bodyGuess(all);
  for (const p of pages) {
    markFloats(p);
    const pictures = p.pics.filter((b) => b.type === 'img');
    const tables = p.pics.filter((b) => b.type === 'table');
    const seq = placePictures(readingOrder(p.segs, tables, body), pictures);
    p.blocks = paragraphs(seq, p.width, body);
  }
  return makeDoc({
    pages,
    body,
    ...margins(pages),
    width: pages.length ? pages[0].width : DEFAULT_WIDTH,
    height: pages.length ? pages[0].height : DEFAULT_HEIGHT,
    mainFont: mainFont(pages),
    scanned: pages.filter((p) => p.scanned).map((p) => p.n),
    total: pages.length,
  });
}
