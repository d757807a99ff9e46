// Text items of a page as pdf.js reads them, mended where it reads them wrong
// (right-to-left words turned round glyph by glyph, soft hyphens, glyphs without
// text, accents set over their letters), and the runs of text they make.
// Positions are points on the displayed page at scale 1, origin top left,
// y downwards; a text `y` is a baseline.

import { viewportMap } from './viewport.js';
import { MONO } from './font-names.js';
import { fontCache } from './font-style.js';
import { isBlank, ideographs, lastChar, RTL_ANY, scriptOf } from './unicode.js';

// The writers take these from here.
export { hasRtl } from './unicode.js';
export { directionStretches } from './rtl.js';

/** @typedef {import('./segments.js').Segment} Segment  as model.js names it */
/** @typedef {import('./font-style.js').FontStyle} FontStyle */

/**
 * One stretch of text in one style.
 * @typedef {object} Run
 * @property {string} text
 * @property {boolean} b  bold
 * @property {boolean} i  italic
 * @property {string} family  display family name
 * @property {number} size  points, as the text item gave it
 * @property {number} [scale]  percent: the width a stand-in monospace face keeps to the source's narrower pitch
 */

/**
 * One horizontal piece of text as pdf.js reports it.
 * @typedef {object} TextItem
 * @property {number} x  baseline origin
 * @property {number} y
 * @property {number} w  advance width
 * @property {number} size
 * @property {string} str  never empty, may be blank
 * @property {boolean} b
 * @property {boolean} i
 * @property {string} family
 * @property {number} [scale]  as on a run
 * @property {{x0: number, y0: number, x1: number, y1: number}} [inTable]  box of the grid that claimed it
 */

/**
 * Text that does not run along the page's x axis, with its box.
 * @typedef {object} SidewaysItem
 * @property {TextItem} item
 * @property {number} x0
 * @property {number} y0
 * @property {number} x1
 * @property {number} y1
 * @property {string} text  never blank
 */

const CONTROLS = /[\u0000-\u0008\u000A-\u001F\u007F]/;
const CONTROLS_ALL = /[\u0000-\u0008\u000A-\u001F\u007F]/g;
// Arabic and Hebrew presentation forms: the shaped glyphs some makers map their
// text to. Their letters are what a reader searches and spell-checks; the
// word processor shapes them again.
const PRESENTATION = /[\uFB1D-\uFB4F\uFB50-\uFDFF\uFE70-\uFEFE]/;
const PRESENTATION_ALL = /[\uFB1D-\uFB4F\uFB50-\uFDFF\uFE70-\uFEFE]/g;
const letterOf = (c) => c.normalize('NFKC');

/**
 * Sideways test on a text matrix: its direction as the displayed page shows
 * it, after the page's display rotation (`view`, the linear part of the
 * viewport's matrix; none for an unturned page). Text that reads across the
 * displayed page is horizontal, whatever its matrix in the page's own space.
 * @param {number[]} m  [a, b, c, d, e, f]
 * @param {number[]} [view]  [a, b, c, d] of the viewport's matrix
 */
export function isSideways(m, view) {
  let a = Number(m[0]);
  let b = Number(m[1]);
  if (view) {
    const ua = view[0] * a + view[2] * b;
    b = view[1] * a + view[3] * b;
    a = ua;
  }
  const len = Math.hypot(a, b);
  return len !== 0 && Math.abs(b) > 0.05 * len;
}

/**
 * The linear part of the page-to-display mapping, found by mapping points
 * (a viewport without a matrix maps through its own method); null when the
 * mapping gives no finite numbers.
 */
function viewTurn(map) {
  const [ox, oy] = map(0, 0);
  const [xx, xy] = map(1, 0);
  const [yx, yy] = map(0, 1);
  const v = [xx - ox, xy - oy, yx - ox, yy - oy];
  return v.every(Number.isFinite) ? v : null;
}

/**
 * The quarter turn, on the displayed page, in which most of a page's text
 * runs: 0 for text reading left to right across it, 90 for text running
 * down, 180 upside down, 270 running up. 0 unless one direction carries
 * more than half of the characters.
 * @param {{items?: object[]}} content  pdf.js's getTextContent result
 * @param {object} vp  a viewport of the page
 */
export function textTurn(content, vp) {
  const list = content && Array.isArray(content.items) ? content.items : [];
  const view = viewTurn(viewportMap(vp));
  if (!view) return 0;
  const counts = [0, 0, 0, 0];
  let all = 0;
  for (const it of list) {
    if (!it || typeof it.str !== 'string' || !Array.isArray(it.transform)) continue;
    const n = it.str.trim().length;
    if (n === 0) continue;
    const a = Number(it.transform[0]);
    const b = Number(it.transform[1]);
    const x = view[0] * a + view[2] * b;
    const y = view[1] * a + view[3] * b;
    if (!Number.isFinite(x) || !Number.isFinite(y) || (x === 0 && y === 0)) continue;
    const q = Math.abs(x) >= Math.abs(y) ? (x > 0 ? 0 : 2) : y > 0 ? 1 : 3;
    counts[q] += n;
    all += n;
  }
  let best = 0;
  for (let q = 1; q < 4; q++) if (counts[q] > counts[best]) best = q;
  return 2 * counts[best] > all ? best * 90 : 0;
}

// How far a glyph's context reaches on either side, in glyphs; pdf.js's
// narrowest space, in ems: a wider move between glyphs puts a space in its
// text or ends it there.
const MEND_REACH = 2;
const SPACE_EM = 0.102;
// the space between words taken where a page has too few to measure (a running
// header on a page of its own): a quarter em, about a font's narrowest
const USUAL_SPACE_EM = 0.25;
// Arabic letters that join only to the letter before them: a word's pieces end in them.
const ENDS_PIECE = /[\u0622-\u0625\u0627\u0629\u062F-\u0632\u0648\u0671-\u0673\u0675-\u0677\u0688-\u0699\u06C0\u06C3-\u06CB\u06CD\u06CF\u06D2\u06D3\u06D5\u06EE\u06EF]$/;

/**
 * The words of a page that pdf.js turned round character by character. It
 * reads right-to-left text from its glyphs laid out left to right and
 * reverses it, so a glyph that stands for several characters (the lam-alef
 * ligature "لأ") comes out with its characters reversed ("أل"); and it reads
 * the small move a font's kerning puts between two pieces of an Arabic word
 * as a space ("المحتو يات"). Each such glyph or move of the page's operator
 * list, with up to two glyphs of its word on each side, gives the text as
 * pdf.js makes it and as it reads: only where that glyph stands in that word
 * is a text mended, as often as the page has it. The context stops at a
 * space or a move as wide (a word's edge) and where a piece of text ends.
 * A move is a space within a word only when it is under 0.6 of the page's
 * usual space between right-to-left words (a quarter em where the page has
 * fewer than three to measure), and under a quarter of an em.
 * @param {{argsArray?: any[]}|null} ops  the page's operator list
 * @returns {{re: RegExp, to: string, n: number}[]}
 */
function rtlMends(ops) {
  const args = ops && Array.isArray(ops.argsArray) ? ops.argsArray : [];
  const glyphs = (a) => (Array.isArray(a) && a.length === 1 && Array.isArray(a[0]) ? a[0] : null);
  const rtlGlyph = (g) => g && typeof g === 'object' && typeof g.unicode === 'string' && RTL_ANY.test(g.unicode);
  if (!args.some((a) => glyphs(a) && glyphs(a).some(rtlGlyph))) return [];
  // the page's glyphs in drawing order: strings; moves of a space or more, in
  // ems; null where one piece of text ends and the next begins (nothing known)
  const stream = [];
  for (const a of args) {
    const gl = glyphs(a);
    if (!gl) continue;
    stream.push(null);
    for (const g of gl) {
      if (typeof g === 'number') {
        const em = -g / 1000;
        if (em >= SPACE_EM) stream.push(em);
        else if (em < -0.5) stream.push(null);
      } else if (g && typeof g === 'object' && typeof g.unicode === 'string') stream.push(g.unicode);
    }
  }
  const word = (u) => typeof u === 'string' && u !== '' && !/\s/.test(u) && RTL_ANY.test(u);
  const edge = (u) => typeof u === 'number' || (typeof u === 'string' && /^\s+$/.test(u));
  const moves = [];
  for (let k = 1; k + 1 < stream.length; k++) if (typeof stream[k] === 'number' && word(stream[k - 1]) && word(stream[k + 1])) moves.push(stream[k]);
  moves.sort((x, y) => x - y);
  const usual = moves.length >= 3 ? moves[moves.length >> 1] : USUAL_SPACE_EM;
  const inWord = Math.min(0.25, 0.6 * usual);
  const found = new Map();
  const pieces = [];
  const letters = [];
  const add = (list, a, b) => {
    const glyphsOf = stream.slice(a, b + 1).filter((u) => typeof u === 'string');
    const wrong = [...stream.slice(a, b + 1).map((u) => (typeof u === 'string' ? u : ' ')).join('')].reverse().join('');
    const right = glyphsOf.reverse().join('');
    if (wrong === right) return;
    // read in logical order, the glyphs' right side comes first
    const key = `${edge(stream[b + 1]) ? '(?<=^|\\s)' : ''}${escapeRe(wrong)}${edge(stream[a - 1]) ? '(?=\\s|$)' : ''}`;
    noteMend(found, list, key, right);
  };
  for (let k = 0; k < stream.length; k++) {
    const u = stream[k];
    const gap = typeof u === 'number';
    if (gap ? !(u < inWord && word(stream[k - 1]) && word(stream[k + 1]) && ENDS_PIECE.test(stream[k + 1].normalize('NFKC')))
      : !(word(u) && u.length > 1)) continue;
    let a = gap ? k - 1 : k;
    while (a > 0 && (gap ? k - 1 - a : k - a) < MEND_REACH && word(stream[a - 1])) a--;
    let b = gap ? k + 1 : k;
    while (b + 1 < stream.length && (gap ? b - k - 1 : b - k) < MEND_REACH && word(stream[b + 1])) b++;
    if (!gap && a === k && b === k && !edge(stream[a - 1]) && !edge(stream[b + 1])) continue;
    add(gap ? pieces : letters, a, b);
  }
  // a word's pieces first: their texts hold its ligatures mended too
  return pieces.concat(letters);
}

/**
 * The text items that end a line in a soft hyphen (U+00AD) drawn as a hyphen,
 * or null. pdf.js leaves every soft hyphen out of its text, so "regis-" over
 * "ter" would read as two words; the operator list still has the glyph, the
 * last of its piece of text after the word it breaks. An item that ends its
 * line in that word gets the soft hyphen back, as often as the page has it.
 * @param {object[]} list  pdf.js's text items
 * @param {{argsArray?: any[]}|null} ops  the page's operator list
 * @returns {Set<object>|null}
 */
export function softHyphenEnds(list, ops) {
  const args = ops && Array.isArray(ops.argsArray) ? ops.argsArray : [];
  let words = null;
  let before = null; // the piece of text drawn before, where a word may begin
  for (const a of args) {
    const gl = Array.isArray(a) && a.length === 1 && Array.isArray(a[0]) ? a[0] : null;
    if (!gl) continue;
    const end = gl[gl.length - 1];
    if (end && typeof end === 'object' && end.unicode === '\u00AD') {
      const w = wordBefore(gl, gl.length - 1, before);
      if (w !== '') {
        if (!words) words = new Map();
        words.set(w, (words.get(w) || 0) + 1);
      }
    }
    before = gl;
  }
  if (!words) return null;
  const out = new Set();
  for (let k = 0; k < list.length; k++) {
    const it = list[k];
    if (!it || typeof it.str !== 'string' || it.str === '') continue;
    const next = list[k + 1];
    if (!it.hasEOL && !(next && next.str === '' && next.hasEOL)) continue;
    const m = /(\S+)$/.exec(it.str);
    const n = m ? words.get(m[1]) : 0;
    if (!n) continue;
    words.set(m[1], n - 1);
    out.add(it);
  }
  return out;
}

/** The word that glyph `at` of a piece of text follows, read on into the piece before when it starts there. */
function wordBefore(gl, at, before) {
  let w = '';
  for (let k = at - 1; k >= -1; k--) {
    if (k < 0) return before ? wordBefore(before, before.length, null) + w : w;
    const g = gl[k];
    if (typeof g === 'number') {
      if (-g / 1000 >= SPACE_EM) return w;
      continue;
    }
    if (!g || typeof g.unicode !== 'string' || g.unicode === '' || /\s/.test(g.unicode) || g.unicode === '\u00AD') return w;
    w = g.unicode + w;
  }
  return w;
}

const escapeRe = (s) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

// pdf.js's operators that set the font and keep or restore the graphics state
const SET_FONT = 37, SAVE = 10, RESTORE = 11;

/**
 * Glyphs the file gives no text for. Where a code of a CID font has no
 * ToUnicode entry, pdf.js reads the code, a glyph number, as a character: a
 * letter of some other script inside a word ("बुɣद्धि"), or a sign (";" in a
 * Thai word). Such a glyph is told by two things together: its text is its own
 * code in a CID font most of whose other codes on the page read as other
 * characters (so the file maps codes to text, and this one it left out), and
 * it stands in a word whose letters are of another script than its text. The
 * codes of a simple font are bytes, and a custom encoding keeps signs and
 * digits at their own codes, so its codes are left as pdf.js reads them.
 * Each word holding such glyphs gives its text as pdf.js makes it and
 * without them.
 * @param {{fnArray?: number[], argsArray?: any[]}|null} ops  the page's operator list
 * @param {(id: string) => boolean} cidFont  whether the font of that id is a CID font
 * @returns {{re: RegExp, to: string, n: number}[]}
 */
export function unmappedMends(ops, cidFont) {
  const fns = ops && Array.isArray(ops.fnArray) ? ops.fnArray : [];
  const args = ops && Array.isArray(ops.argsArray) ? ops.argsArray : [];
  const glyphs = (a) => (Array.isArray(a) && a.length === 1 && Array.isArray(a[0]) ? a[0] : null);
  const isGlyph = (g) => g && typeof g === 'object' && typeof g.unicode === 'string';
  const own = (g) => Number.isInteger(g.originalCharCode) && g.unicode === String.fromCharCode(g.originalCharCode);
  // each font's codes on the page that read as themselves, and those that read otherwise
  const fonts = new Map();
  const shown = [];
  const stack = [];
  let font = '';
  for (let k = 0; k < args.length; k++) {
    if (fns[k] === SAVE) stack.push(font);
    else if (fns[k] === RESTORE) font = stack.length ? stack.pop() : font;
    else if (fns[k] === SET_FONT && Array.isArray(args[k])) font = String(args[k][0]);
    const gl = glyphs(args[k]);
    if (!gl) continue;
    let f = fonts.get(font);
    if (!f) fonts.set(font, (f = { own: new Set(), other: new Set(), cid: cidFont(font) }));
    for (const g of gl) {
      if (isGlyph(g) && g.unicode.trim() !== '' && g.originalCharCode > 0x20) (own(g) ? f.own : f.other).add(g.originalCharCode);
    }
    shown.push([f, gl]);
  }
  const found = new Map();
  const list = [];
  const flush = (drawn) => {
    if (!drawn.some((w) => w.drop)) return;
    // pdf.js turns a right-to-left word round to read it
    const word = RTL_ANY.test(drawn.map((w) => w.u).join('')) ? drawn.slice().reverse() : drawn;
    const right = word.filter((w) => !w.drop).map((w) => w.u).join('');
    const form = (u) => (u.normalize('NFKC') === u ? escapeRe(u) : `(?:${escapeRe(u)}|${escapeRe(u.normalize('NFKC'))})`);
    const key = word.map((w) => form(w.u)).join('');
    noteMend(found, list, key, right);
  };
  for (const [f, gl] of shown) {
    if (!f.cid || !f.own.size || f.other.size <= f.own.size) continue;
    // the page's words in this piece of text: glyphs between spaces and moves of a space or more
    const words = [[]];
    for (const g of gl) {
      if (typeof g === 'number') {
        if (-g / 1000 >= SPACE_EM || g / 1000 > 0.5) words.push([]);
      } else if (isGlyph(g)) {
        if (/^\s*$/.test(g.unicode)) words.push([]);
        else words[words.length - 1].push({ u: g.unicode, guess: own(g) && f.own.has(g.originalCharCode) });
      }
    }
    for (const word of words) {
      const known = word.filter((w) => !w.guess && scriptOf(w.u));
      if (!known.length || known.length === word.length) continue;
      for (let k = 0; k < word.length; k++) {
        if (!word[k].guess) continue;
        // the nearest letters of the file's own text on either side
        const near = [];
        for (let j = k - 1; j >= 0; j--) if (!word[j].guess) { near.push(word[j]); break; }
        for (let j = k + 1; j < word.length; j++) if (!word[j].guess) { near.push(word[j]); break; }
        const scripts = new Set(near.map((w) => scriptOf(w.u)).filter(Boolean));
        word[k].drop = scripts.size === 1 && !scripts.has(scriptOf(word[k].u));
      }
      flush(word);
    }
  }
  return list;
}

/** One more sighting of the mend from the pattern `key` to `to`, kept in `found` and `list`. */
function noteMend(found, list, key, to) {
  const m = found.get(key);
  if (m) m.n += 1;
  else {
    const e = { re: new RegExp(key, 'u'), to, n: 1 };
    found.set(key, e);
    list.push(e);
  }
}

/** A text with `mends` applied, each as often as the page has it. */
export function applyMends(str, mends) {
  let out = str;
  for (const m of mends) {
    while (m.n > 0) {
      const hit = m.re.exec(out);
      if (!hit) break;
      out = out.slice(0, hit.index) + m.to + out.slice(hit.index + hit[0].length);
      m.n -= 1;
    }
  }
  return out;
}

/**
 * A page's text items and sideways items, in text-content order.
 * Items whose position or size is not a finite number cannot be placed
 * and are left out.
 * @param {{items?: object[], styles?: object}} content  pdf.js's getTextContent result
 * @param {object} vp  the page's viewport at scale 1
 * @param {((id: string) => FontStyle)|object|null} fonts  a `fontCache`, or the page's `commonObjs`
 * @param {object} [ops]  the page's operator list, whose glyphs mend right-to-left text (see `rtlMends`)
 * @returns {{items: TextItem[], sideways: SidewaysItem[]}}
 */
export function readPageText(content, vp, fonts, ops) {
  const list = content && Array.isArray(content.items) ? content.items : [];
  const styleOf = typeof fonts === 'function' ? fonts : fontCache(fonts, content && content.styles);
  const map = viewportMap(vp);
  const view = viewTurn(map);
  const items = [];
  const sideways = [];
  // advance per character of each stand-in monospace font, in ems
  const pitch = new Map();
  const mends = rtlMends(ops);
  const softEnds = softHyphenEnds(list, ops);
  const unmapped = unmappedMends(ops, (id) => {
    try {
      return !!(fonts && typeof fonts.has === 'function' && fonts.has(id) && fonts.get(id).composite);
    } catch {
      return false; // not resolved: its codes are left as read
    }
  });
  for (const it of list) {
    if (!it || typeof it.str !== 'string' || it.str === '') continue;
    let str = mends.length && RTL_ANY.test(it.str) ? applyMends(it.str, mends) : it.str;
    if (unmapped.length) str = applyMends(str, unmapped);
    if (softEnds !== null && softEnds.has(it)) str += '\u00AD';
    // Control characters are no text: justified Arabic reports a kashida
    // between two pieces of a word as one, which would split the word.
    if (CONTROLS.test(str)) str = str.replace(CONTROLS_ALL, '');
    if (str === '') continue;
    if (PRESENTATION.test(str)) str = str.replace(PRESENTATION_ALL, letterOf);
    str = ideographs(str);
    const t = Array.isArray(it.transform) ? it.transform : null;
    if (!t) continue;
    const a = Number(t[0]), b = Number(t[1]), c = Number(t[2]), d = Number(t[3]);
    const e = Number(t[4]), f = Number(t[5]);
    let size = Math.hypot(c, d);
    if (size === 0) size = Number(it.height) || 0;
    if (size === 0) size = 10;
    if (!(size >= 1) || !Number.isFinite(size)) continue;
    const [x, y] = map(e, f);
    if (!Number.isFinite(x) || !Number.isFinite(y)) continue;
    let w = Number(it.width);
    if (!Number.isFinite(w)) w = 0;
    const st = styleOf(typeof it.fontName === 'string' ? it.fontName : '');
    const item = { x, y, w, size, str, b: st.b, i: st.i, family: st.family };
    if (st.family === MONO) {
      const id = typeof it.fontName === 'string' ? it.fontName : '';
      const p = pitch.get(id) || { w: 0, n: 0, items: [] };
      // filler spaces between pieces have any width: only real text measures the pitch
      if (w > 0 && !isBlank(str)) {
        p.w += w / size;
        p.n += str.length;
      }
      p.items.push(item);
      pitch.set(id, p);
    }
    if (isSideways(t, view)) {
      if (isBlank(str)) continue;
      const len = Math.hypot(a, b);
      const ux = a / len, uy = b / len;
      let x0 = Infinity, y0 = Infinity, x1 = -Infinity, y1 = -Infinity;
      for (const s of [0, w]) {
        for (const h of [0, size]) {
          const [px, py] = map(e + s * ux - h * uy, f + s * uy + h * ux);
          if (px < x0) x0 = px;
          if (px > x1) x1 = px;
          if (py < y0) y0 = py;
          if (py > y1) y1 = py;
        }
      }
      if (![x0, y0, x1, y1].every(Number.isFinite)) continue;
      sideways.push({ item, x0, y0, x1, y1, text: str });
    } else {
      items.push(item);
    }
  }
  for (const p of pitch.values()) {
    const scale = monoScale(p.w / p.n);
    if (scale !== undefined) for (const item of p.items) item.scale = scale;
  }
  return { items: joinAccents(items, ops), sideways };
}

// Spacing accents, each with the combining mark it stands for when set over
// (or, the cedilla and the ogonek, under) a letter.
const ACCENTS = new Map([
  ['\u00B4', '\u0301'], ['\u0060', '\u0300'], ['\u02C6', '\u0302'], ['\u00A8', '\u0308'], ['\u02DC', '\u0303'],
  ['\u00AF', '\u0304'], ['\u02D8', '\u0306'], ['\u02D9', '\u0307'], ['\u02DA', '\u030A'], ['\u00B8', '\u0327'],
  ['\u02DB', '\u0328'], ['\u02C7', '\u030C'], ['\u02DD', '\u030B'],
]);
const UNDER = new Set(['\u00B8', '\u02DB']);
const DOTTED = new Map([['\u0131', 'i'], ['\u0237', 'j']]);
const LETTER = /^\p{L}$/u;

/** A letter with an accent's mark, composed; a dotless i or j under a mark above it gets its dot back. */
function accented(letter, accent) {
  const base = !UNDER.has(accent) && DOTTED.has(letter) ? DOTTED.get(letter) : letter;
  return (base + ACCENTS.get(accent)).normalize('NFC');
}

/**
 * True when an accent sits over or under a letter beside it in the text:
 * TeX's default fonts, and files made from them, set an accented letter as
 * the letter and a spacing accent drawn back over it, and pdf.js cuts its
 * text at that backward move. Of one size (the accent may come from another
 * font, as a font without accents borrows them), the two glyphs overlap by
 * `back` (the first item's right end past the second's start), more than half
 * the accent's width and no more than their half widths together (an em at
 * the most); an accent over the letter
 * stands on its baseline or is raised (over a capital), one under it stands
 * on its baseline.
 */
function overLetter(accent, acc, letter, back) {
  // centred over its letter, the accent reaches it by more than half its width
  // (the width known when the accent is an item of its own, else about 0.4 em)
  const half = (acc.str === accent ? acc.w : 0.4 * letter.size) / 2;
  if (Math.abs(acc.size - letter.size) >= 0.6 || !(back > Math.max(0.1 * letter.size, half) && back <= 1.1 * letter.size)) return false;
  const raised = letter.y - acc.y;
  return UNDER.has(accent) ? Math.abs(raised) <= 0.15 * letter.size : raised >= -0.15 * letter.size && raised <= 0.8 * letter.size;
}

/**
 * The accents of a page's operator list that TeX moved right, by a gap pdf.js
 * reads as a space, to centre them over a letter that starts where the glyph
 * before the accent ends: counted by the two glyphs before, the accent and the
 * letter. A word space before an accented letter moves the letter too, so it
 * is not counted. Pen positions are followed through glyph runs, their kerns
 * and line moves only; any other operator ends what is known.
 * @param {{argsArray?: any[]}|null|undefined} ops
 * @returns {Map<string, number>|null}
 */
function centredAccents(ops) {
  const args = ops && Array.isArray(ops.argsArray) ? ops.argsArray : [];
  let found = null;
  let size = 0, lineX = 0, lineY = 0;
  let prev = null; // { end, y, tail } of the glyph drawn last
  let acc = null; // { u, gap, tail, from } of an accent drawn after it
  for (const a of args) {
    const gl = Array.isArray(a) && a.length === 1 && Array.isArray(a[0]) ? a[0] : null;
    if (!gl) {
      // known by their arguments: a font (its name and size), a line move (two numbers)
      if (Array.isArray(a) && a.length === 2 && typeof a[0] === 'string' && typeof a[1] === 'number') size = a[1];
      else if (Array.isArray(a) && a.length === 2 && typeof a[0] === 'number' && typeof a[1] === 'number') {
        lineX += a[0];
        lineY += a[1];
      } else {
        lineX = lineY = 0;
        prev = acc = null;
      }
      continue;
    }
    let pen = lineX;
    let cut = true; // a word may begin: a glyph run starts where a line move left the pen
    for (const g of gl) {
      if (typeof g === 'number') {
        pen -= (g / 1000) * size;
        if (-g / 1000 >= SPACE_IN_FLOW) cut = true;
        continue;
      }
      if (!g || typeof g !== 'object' || typeof g.unicode !== 'string' || !(Number(g.width) >= 0)) {
        prev = acc = null;
        continue;
      }
      const u = g.unicode;
      const end = pen + (Number(g.width) / 1000) * size;
      if (ACCENTS.has(u) && prev && prev.tail !== '' && !/\s/.test(prev.tail)) {
        acc = { u, gap: pen - prev.end, tail: prev.tail, from: prev };
      } else if (acc && LETTER.test(u) && size > 0) {
        const p = acc.from;
        if (acc.gap >= SPACE_IN_FLOW * size && Math.abs(pen - p.end) < 0.05 * size && Math.abs(lineY - p.y) < 0.05 * size) {
          const key = acc.tail + acc.u + u;
          if (!found) found = new Map();
          found.set(key, (found.get(key) || 0) + 1);
        }
        acc = null;
      } else acc = null;
      if (!ACCENTS.has(u)) {
        prev = { end, y: lineY, tail: (prev && !cut ? prev.tail : '').concat(u).slice(-2) };
        cut = false;
      }
      pen = end;
    }
  }
  return found;
}
// pdf.js puts a space into its text where the pen moves on by this share of an em
const SPACE_IN_FLOW = 0.1;

/**
 * The items of a page with every accent that sits over or under a letter of
 * the item beside it combined with that letter (the letter, then its
 * combining mark, composed): the accent leaves no character and no space
 * behind. An accent over no letter stays as it is. Items in text-content
 * order, where the two glyphs of an accented letter follow each other.
 * With the page's operator list, a space pdf.js put before an accent TeX
 * moved right to centre it (see `centredAccents`) goes too.
 * @param {TextItem[]} items
 * @param {object} [ops]  the page's operator list
 * @returns {TextItem[]}
 */
export function joinAccents(items, ops) {
  let gone = null;
  let centred;
  for (let k = 0; k + 1 < items.length; k++) {
    const a = items[k];
    const b = items[k + 1];
    if (a.str === '' || b.str === '') continue;
    const end = lastChar(a.str);
    const first = String.fromCodePoint(b.str.codePointAt(0));
    const back = a.x + a.w - b.x;
    if (ACCENTS.has(end) && LETTER.test(first) && overLetter(end, a, b, back)) {
      // the accent before its letter: the text before it ends where the letter begins
      b.str = accented(first, end) + b.str.slice(first.length);
      a.str = a.str.slice(0, -end.length);
      if (a.str.endsWith(' ')) {
        if (centred === undefined) centred = centredAccents(ops);
        const before = a.str.slice(0, -1);
        // the glyphs before as drawn: an accent joined to them already is no glyph of theirs
        const drawn = before.normalize('NFD').replace(/\p{M}/gu, '');
        const key = [drawn.slice(-2), drawn.slice(-1)].map((t) => t + end + first).find((t) => centred && centred.get(t) > 0);
        if (key !== undefined && !/\s$/.test(before)) {
          centred.set(key, centred.get(key) - 1);
          a.str = before;
        }
      }
      a.w = Math.max(0, b.x - a.x);
      if (a.str === '') (gone || (gone = new Set())).add(a);
    } else if (ACCENTS.has(first) && LETTER.test(end) && overLetter(first, b, a, back)) {
      // the accent after its letter: the text after it goes on from the letter's end
      a.str = a.str.slice(0, -end.length) + accented(end, first);
      b.str = b.str.slice(first.length);
      // pdf.js reads the move from the accent to the letter's end as a space
      // when it is wide enough; a word space adds a third of an em to it
      // (the accent about 0.45 em wide, the rest at the letter item's mean advance)
      if (/^ \S/.test(b.str) && b.w - 0.45 * b.size - (b.str.length - 1) * (a.w / a.str.length) < 0.25 * b.size) b.str = b.str.slice(1);
      const right = b.x + b.w;
      b.x = Math.max(b.x, a.x + a.w);
      b.w = Math.max(0, right - b.x);
      if (b.str === '') (gone || (gone = new Set())).add(b);
    }
  }
  return gone ? items.filter((it) => !gone.has(it)) : items;
}

/**
 * The width, in percent, at which the stand-in monospace face (0.6 em a
 * character, as every common one has) keeps a narrower source face's pitch,
 * such as TeX's typewriter at 0.525 em: at full width its lines wrap and its
 * pages overflow. None when the pitch is close to the stand-in's or unusable.
 * @param {number} em  the source's advance per character, in ems
 */
export function monoScale(em) {
  if (!(em > 0.25 && em < 0.57)) return undefined;
  return Math.round((em / 0.6) * 100);
}

/** True when two runs have one style and sizes less than 0.6 pt apart. */
export function sameStyle(a, b) {
  return a.b === b.b && a.i === b.i && a.family === b.family && Math.abs(a.size - b.size) < 0.6 && a.scale === b.scale;
}

/** A run of `text` in the style of an item or run (its scale only where it has one). */
export function styledAs(it, text) {
  const r = { text, b: it.b, i: it.i, family: it.family, size: it.size };
  if (it.scale !== undefined) r.scale = it.scale;
  return r;
}

/**
 * Appends a copy of `r`, or adds its text to the last run when `sameStyle`
 * holds (the last run keeps its own size and style).
 * @param {Run[]} runs
 * @param {Run} r
 */
export function pushRun(runs, r) {
  const last = runs[runs.length - 1];
  if (last && sameStyle(last, r)) last.text += r.text;
  else runs.push(styledAs(r, r.text));
  return runs;
}

/** The texts of a run list joined. */
export function runsText(runs) {
  let s = '';
  for (const r of runs) s += r.text;
  return s;
}
