// Text items, their font styles, and segments: horizontal pieces of text that
// grow rightwards along one baseline. Positions are points on the displayed
// page at scale 1, origin top left, y downwards; a text `y` is a baseline.

import { viewportMap } from './viewport.js';
import { displayFamily, nameStyle, MONO } from './font-names.js';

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

/**
 * A horizontal piece of text made by `segmentsOf`.
 * @typedef {object} Segment
 * @property {number} y  baseline of the first item
 * @property {number} size0  size of the first item
 * @property {number} x0
 * @property {number} x1  largest right edge of the items that joined
 * @property {Run[]} runs
 * @property {Map<number, number>} chars  half-point size -> characters at it
 * @property {number} size  the most-used key of `chars`
 * @property {string} text
 */

/** @typedef {{b: boolean, i: boolean, family: string}} FontStyle */

const BLANK = /^\s*$/;
const CONTROLS = /[\u0000-\u0008\u000A-\u001F\u007F]/;
const CONTROLS_ALL = /[\u0000-\u0008\u000A-\u001F\u007F]/g;
// Arabic and Hebrew presentation forms: the shaped glyphs some makers map their
// text to. Their letters are what a reader searches and spell-checks; the
// word processor shapes them again.
const PRESENTATION = /[\uFB1D-\uFB4F\uFB50-\uFDFF\uFE70-\uFEFE]/;
const PRESENTATION_ALL = /[\uFB1D-\uFB4F\uFB50-\uFDFF\uFE70-\uFEFE]/g;
const letterOf = (c) => c.normalize('NFKC');
// Radicals standing for the ideographs they look like: CJK fonts draw both
// with one glyph, and a file's own map may name the radical. The Kangxi block
// decomposes to its ideographs; of the supplement, the forms one glyph with
// an ideograph in the common CJK fonts, as pairs radical, ideograph.
const RADICALS = /[\u2E80-\u2EFF\u2F00-\u2FDF]/u;
const RADICALS_ALL = /[\u2E80-\u2EFF\u2F00-\u2FDF]/gu;
const SUPPLEMENT = new Map();
for (let k = 0, cs = [...'⺂乛⺃乚⺅亻⺇𠘨⺉刂⺋㔾⺍𭕄⺎兀⺏尣⺐尢⺒巳⺓幺⺔彑⺕彐⺖忄⺘扌⺙攵⺛旡⺞歺⺟母⺠民⺡氵⺣灬⺤爫⺦丬⺨犭⺩𤣩⺫罒⺭礻⺮𥫗⺯糹⺰纟⺱罓⺲罒⺳㓁⺹耂⺺肀⺽𦥑⺾艹⺿艹⻂衤⻃覀⻄西⻅见⻆角⻇𧢲⻈讠⻉贝⻊𧾷⻋车⻌辶⻍辶⻎辶⻐钅⻑長⻒镸⻓长⻔门⻕𨸏⻖阝⻘青⻙韦⻚页⻛风⻜飞⻝食⻞𩙿⻟飠⻠饣⻡𩠐⻢马⻣骨⻤鬼⻥鱼⻦鸟⻧卤⻨麦⻩黄⻪黾⻫斉⻬齐⻭歯⻮齿⻯竜⻰龙⻱龜⻲亀⻳龟']; k < cs.length; k += 2) SUPPLEMENT.set(cs[k], cs[k + 1]);
const ideographOf = (c) => (c.charCodeAt(0) >= 0x2f00 ? c.normalize('NFKC') : SUPPLEMENT.get(c) || c);

/** A text with the radicals that stand for ideographs replaced by those ideographs. */
export const ideographs = (s) => (RADICALS.test(s) ? s.replace(RADICALS_ALL, ideographOf) : s);
const WS_END = /\s$/;
const WS_START = /^\s/;

export const isBlank = (s) => BLANK.test(s);

// Scripts written without spaces between words: Chinese, Japanese, Thai and
// their neighbours, with the CJK punctuation and full-width forms.
const TIGHT = /^[\p{Script=Han}\p{Script=Hiragana}\p{Script=Katakana}\p{Script=Thai}\p{Script=Lao}\p{Script=Khmer}\p{Script=Myanmar}\u3000-\u303F\u30FC\uFF00-\uFFEF]/u;

// The last character of a text, a surrogate pair whole. Only it is looked
// at: the texts grow with every word joined to them.
const lastChar = (s) => {
  const n = s.length;
  if (n === 0) return '';
  const c = s.charCodeAt(n - 1);
  return c >= 0xdc00 && c <= 0xdfff && n > 1 ? s.slice(n - 2) : s[n - 1];
};

/** True when a character belongs to a script that puts no space between words. */
export const isTight = (ch) => TIGHT.test(ch);

/** True when two texts meet between characters of a script that puts no space between words. */
export const tightJoin = (before, after) => {
  const a = lastChar(before);
  // below U+0E00 nothing is written without spaces
  return a !== '' && a.charCodeAt(0) >= 0xe00 && TIGHT.test(a) && TIGHT.test(after);
};

const RTL_ANY = /[\u0590-\u08FF\uFB1D-\uFDFF\uFE70-\uFEFF]/;
const RTL_LETTERS = /[\u0590-\u08FF\uFB1D-\uFDFF\uFE70-\uFEFF]/g;
const LETTERS = /\p{L}/gu;

/** True when the text holds a letter of a right-to-left script. */
export const hasRtl = (text) => RTL_ANY.test(String(text ?? ''));

/**
 * True when a text reads right to left: most of its letters are of a
 * right-to-left script (Hebrew, Arabic, Persian, Syriac, Thaana…).
 * @param {string} text
 */
export function isRtl(text) {
  if (!RTL_ANY.test(text)) return false;
  const rtl = text.match(RTL_LETTERS).length;
  const all = (text.match(LETTERS) || []).length;
  return 2 * rtl > all;
}

// The direction of one piece of a right-to-left line: "R" for right-to-left
// letters, "L" for left-to-right letters and numbers, "N" for the rest.
const pieceClass = (text) => (RTL_ANY.test(text) ? 'R' : /[\p{L}\p{N}]/u.test(text) ? 'L' : 'N');

/**
 * The pieces of a right-to-left line, given left to right as they stand on
 * the page, in reading order: right to left, but a stretch of
 * left-to-right pieces (a Latin name, a number) keeps its own order.
 * @template T
 * @param {T[]} pieces
 * @param {(p: T) => string} textOf
 * @returns {T[]}
 */
export function rtlOrder(pieces, textOf) {
  const cls = pieces.map((p) => pieceClass(textOf(p)));
  // A neutral piece between two left-to-right ones belongs to them.
  const level = cls.map((c, k) => {
    if (c !== 'N') return c === 'L' ? 2 : 1;
    let a = k - 1;
    while (a >= 0 && cls[a] === 'N') a--;
    let b = k + 1;
    while (b < cls.length && cls[b] === 'N') b++;
    return a >= 0 && b < cls.length && cls[a] === 'L' && cls[b] === 'L' ? 2 : 1;
  });
  const out = [];
  let k = pieces.length - 1;
  while (k >= 0) {
    if (level[k] === 2) {
      let j = k;
      while (j > 0 && level[j - 1] === 2) j--;
      for (let m = j; m <= k; m++) out.push(pieces[m]);
      k = j - 1;
    } else {
      out.push(pieces[k]);
      k--;
    }
  }
  // No line of text begins with a full stop: one at the right end of a
  // right-to-left line is its end, where a left-to-right paragraph sets it.
  if (out.length > 1 && CLOSING.test(textOf(out[0]))) out.push(out.shift());
  return out;
}

// Marks that close a sentence or a clause, which take no space before them.
const CLOSING = /^\s*[.,!?;:\u060C\u061B\u061F\u06D4\u2026]+\s*$/;

/** True when a piece of text is only marks that close a sentence or a clause. */
export const closing = (text) => CLOSING.test(text);

/**
 * The pieces of a left-to-right line, given left to right, in reading
 * order: a stretch of right-to-left pieces reads from its right end.
 * @template T
 * @param {T[]} pieces
 * @param {(p: T) => string} textOf
 * @returns {T[]}
 */
export function ltrOrder(pieces, textOf) {
  const cls = pieces.map((p) => pieceClass(textOf(p)));
  const out = [];
  let k = 0;
  while (k < pieces.length) {
    if (cls[k] !== 'R') {
      out.push(pieces[k++]);
      continue;
    }
    // neutrals inside the stretch go with it; those after its last letter do not
    let j = k;
    for (let m = k + 1; m < pieces.length && cls[m] !== 'L'; m++) if (cls[m] === 'R') j = m;
    for (let m = j; m >= k; m--) out.push(pieces[m]);
    k = j + 1;
  }
  return out;
}

/** True when a text holds letters of both directions. */
export const mixedDirections = (text) => RTL_ANY.test(text) && /\p{L}/u.test(text.replace(RTL_LETTERS, ''));

const RTL_STRETCH = /[\u0590-\u08FF\uFB1D-\uFDFF\uFE70-\uFEFF](?:[^\p{L}]*[\u0590-\u08FF\uFB1D-\uFDFF\uFE70-\uFEFF])*/gu;

/**
 * A text cut where its direction changes: each right-to-left stretch (with the
 * spaces and digits inside it) a piece of its own. A writer that marks a run as
 * right to left marks only those, or a Latin name in the run would turn round.
 * @param {string} text
 * @returns {string[]} the pieces, in order; the text whole when it is of one direction
 */
export function directionStretches(text) {
  if (!mixedDirections(text)) return [text];
  const out = [];
  let at = 0;
  for (const m of text.matchAll(RTL_STRETCH)) {
    if (m.index > at) out.push(text.slice(at, m.index));
    out.push(m[0]);
    at = m.index + m[0].length;
  }
  if (at < text.length) out.push(text.slice(at));
  return out;
}

/** A size rounded to the nearest half point, halves upwards. */
export const halfPoint = (size) => Math.floor(size * 2 + 0.5) / 2;

/**
 * The display family of a font from its PDF name and pdf.js's generic family.
 * @param {string} real
 * @param {string} generic
 * @returns {string}
 */
export function familyName(real, generic) {
  let s = String(real ?? '');
  s = s.replace(/^[A-Z]{6}\+/, '');
  s = s.split(/[-,]/, 1)[0];
  for (const end of ['PSMT', 'PS', 'MT']) {
    if (s.endsWith(end)) { s = s.slice(0, -end.length); break; }
  }
  if (!s || s.startsWith('g_d') || /^[fTF][0-9]/.test(s)) {
    if (generic === 'serif') return 'Times New Roman';
    if (generic === 'monospace') return 'Courier New';
    return 'Calibri';
  }
  return displayFamily(s, splitAtCapitals);
}

const splitAtCapitals = (s) => s.replace(/([a-z])(?=[A-Z])/g, '$1 ').replace(/\s+/g, ' ').trim();

/**
 * The style of one font from its loaded pdf.js font object (or none) and
 * its generic family.
 * @param {object|null} font  pdf.js's loaded font: name, bold, black, italic
 * @param {string} generic
 * @returns {FontStyle}
 */
export function fontStyle(font, generic) {
  const name = font && typeof font.name === 'string' ? font.name : '';
  const st = nameStyle(name.replace(/^[A-Z]{6}\+/, ''));
  const b = st.b || !!(font && (font.bold || font.black));
  const i = st.i || !!(font && font.italic);
  return { b, i, family: familyName(name, generic) };
}

/**
 * The per-page font cache: a function from pdf.js's font id to its style,
 * computed once per id.
 * @param {{has?: Function, get?: Function}|null} commonObjs  the page's object store
 * @param {Object<string, {fontFamily?: string}>} [styles]  the text content's styles
 * @returns {(id: string) => FontStyle}
 */
export function fontCache(commonObjs, styles) {
  const cache = new Map();
  return (id) => {
    let st = cache.get(id);
    if (st) return st;
    let font = null;
    try {
      if (commonObjs && commonObjs.has(id)) font = commonObjs.get(id);
    } catch {
      font = null; // not resolved yet, or refused: the name stays unknown
    }
    let generic = 'sans-serif';
    try {
      const fam = styles && Object.prototype.hasOwnProperty.call(styles, id) && styles[id] && styles[id].fontFamily;
      if (typeof fam === 'string' && fam) generic = fam;
    } catch { /* a hostile style table leaves the default */ }
    st = fontStyle(font && typeof font === 'object' ? font : null, generic);
    cache.set(id, st);
    return st;
  };
}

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
    const m = found.get(key);
    if (m) m.n += 1;
    else {
      const e = { re: new RegExp(key, 'u'), to: right, n: 1 };
      found.set(key, e);
      list.push(e);
    }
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
const SCRIPTS = ['Latin', 'Greek', 'Cyrillic', 'Armenian', 'Hebrew', 'Arabic', 'Syriac', 'Thaana', 'Devanagari', 'Bengali',
  'Gurmukhi', 'Gujarati', 'Oriya', 'Tamil', 'Telugu', 'Kannada', 'Malayalam', 'Sinhala', 'Thai', 'Lao', 'Tibetan', 'Myanmar',
  'Georgian', 'Hangul', 'Ethiopic', 'Khmer', 'Mongolian', 'Hiragana', 'Katakana', 'Han'].map((n) => [n, new RegExp(`\\p{Script=${n}}`, 'u')]);
/** The script of a text's first letter of one; '' for marks, digits and signs. */
const scriptOf = (u) => (SCRIPTS.find(([, re]) => re.test(u)) || [''])[0];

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
    const m = found.get(key);
    if (m) m.n += 1;
    else {
      const e = { re: new RegExp(key, 'u'), to: right, n: 1 };
      found.set(key, e);
      list.push(e);
    }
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
  return { items: joinAccents(items), sideways };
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
 * The items of a page with every accent that sits over or under a letter of
 * the item beside it combined with that letter (the letter, then its
 * combining mark, composed): the accent leaves no character and no space
 * behind. An accent over no letter stays as it is. Items in text-content
 * order, where the two glyphs of an accented letter follow each other.
 * @param {TextItem[]} items
 * @returns {TextItem[]}
 */
export function joinAccents(items) {
  let gone = null;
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

/**
 * The most-used size of a map from half-point sizes to counts (in the order
 * first counted): highest count; on ties whole-point sizes first, the
 * smallest of them, else the first counted half-point size.
 * @param {Map<number, number>} counts
 * @param {number} [none]  answer for an empty map
 */
export function mostUsedSize(counts, none = 11) {
  let best = none;
  let bestN = -1;
  for (const [size, n] of counts) {
    if (n > bestN) { best = size; bestN = n; continue; }
    if (n < bestN) continue;
    const whole = Number.isInteger(size);
    const bestWhole = Number.isInteger(best);
    if (whole && (!bestWhole || size < best)) best = size;
  }
  return best;
}

/**
 * The body text size of some segments: the size carrying the most
 * characters (inserted spaces included); 11 without segments.
 * @param {Segment[]} segs
 */
export function bodyGuess(segs) {
  const counts = new Map();
  for (const s of segs) counts.set(s.size, (counts.get(s.size) || 0) + s.text.length);
  return mostUsedSize(counts, 11);
}

const INITIAL = /^\p{L}$/u;

/**
 * Drop caps: a single large letter beside the first lines of a paragraph is
 * the first letter of its first word. Joined to the topmost piece that
 * starts just right of it, level with its top; the piece keeps its place.
 * @param {Segment[]} segs by baseline, then left edge
 * @returns {Segment[]} the list without the joined initials
 */
export function joinDropCaps(segs) {
  let out = null;
  for (const seg of segs) {
    // alone, or the first run of the line it stands on (its last line beside it)
    const r0 = seg.runs[0];
    const alone = INITIAL.test(seg.text.trim());
    if (!alone && !(r0 && INITIAL.test(r0.text.trim()) && r0.size >= 2 * seg.size && seg.runs.length > 1)) continue;
    const cap = alone ? seg : { x0: seg.x0, x1: seg.x0 + 0.7 * r0.size, y: seg.y, size: r0.size };
    const letter = alone ? seg.text.trim() : r0.text.trim();
    let first = null;
    for (const s of segs) {
      if (s === seg || s.y >= cap.y || cap.size < 2 * s.size) continue;
      if (s.x0 < cap.x1 - 1 || s.x0 - cap.x1 > 2 * s.size) continue;
      // level with the initial's top, give or take a line
      if (Math.abs(s.y - s.size - (cap.y - cap.size)) > 1.5 * s.size) continue;
      if (!first || s.y < first.y) first = s;
    }
    if (!first || !/^\p{Ll}/u.test(first.text.trimStart())) continue;
    const head = first.runs[0];
    head.text = head.text.replace(/^\s+/, '');
    first.runs.unshift(styledAs(head, letter));
    pushMerge(first.runs);
    first.text = runsText(first.runs);
    if (alone) (out || (out = new Set())).add(seg);
    else {
      // the rest of its line starts beside the initial, as the first line does
      seg.runs.shift();
      while (seg.runs.length && /^\s*$/.test(seg.runs[0].text)) seg.runs.shift();
      if (seg.runs.length) seg.runs[0].text = seg.runs[0].text.replace(/^\s+/, '');
      seg.runs = seg.runs.filter((r) => r.text !== '');
      seg.x0 = first.x0;
      seg.text = runsText(seg.runs);
    }
  }
  return out ? segs.filter((s) => !out.has(s)) : segs;
}

// The initial's run and the word's first run in one style become one.
function pushMerge(runs) {
  if (runs.length > 1 && sameStyle(runs[0], runs[1])) {
    runs[0].text += runs[1].text;
    runs.splice(1, 1);
  }
}

const endsWs = (seg) => {
  const r = seg.runs[seg.runs.length - 1];
  return !!r && WS_END.test(r.text);
};

const lastText = (seg) => {
  const r = seg.runs[seg.runs.length - 1];
  return r ? r.text : '';
};

/**
 * The runs of a right-to-left segment from its items read from the right:
 * joined in increasing x, a bold first word would land at the end.
 */
function rtlRuns(s) {
  s.runs = orderedRuns(rtlOrder(s.parts, (p) => p.str));
  s.text = runsText(s.runs);
}

/** A segment's runs from its items in the given reading order. */
function orderedRuns(items) {
  const runs = [];
  let prev = null;
  for (const it of items) {
    if (prev) {
      const gap = it.x > prev.x ? it.x - (prev.x + prev.w) : prev.x - (it.x + it.w);
      const before = runs.length ? runs[runs.length - 1].text : '';
      if (gap > 0.18 * it.size && !WS_END.test(before) && !WS_START.test(it.str) && !tightJoin(before, it.str) && !CLOSING.test(it.str)) pushRun(runs, styledAs(it, ' '));
    }
    pushRun(runs, styledAs(it, it.str));
    prev = it;
  }
  return runs.filter((r) => r.text !== '');
}

/**
 * A segment without its soft hyphens (U+00AD), but one that ends it: inside a
 * line a soft hyphen is no text (some makers write one before the hyphen they
 * draw where a line breaks), at a line's end it marks a word broken there,
 * which the paragraph joins whole.
 */
function dropSoftHyphens(s) {
  const end = /\u00AD\s*$/.test(s.text) ? s.runs.findLast((r) => /\S/.test(r.text)) : null;
  for (const r of s.runs) {
    r.text = r === end ? r.text.replace(/\u00AD(?!\s*$)/g, '') : r.text.replace(/\u00AD/g, '');
  }
  s.runs = s.runs.filter((r) => r.text !== '');
  s.text = runsText(s.runs);
}

// A note number or mark, as a superscript sets it after a word: "1", "12", "1,3", "*", "†".
const NOTE_MARK = /^\s*(?:\p{Nd}{1,3}(?:[,\u2013-]\p{Nd}{1,3})*|[*\u2020\u2021\u00A7\u00B6]{1,3})\s*$/u;

/**
 * A note number set smaller and raised after a word belongs to the word's
 * line: a superscript may be raised as far as baselines that part two lines
 * (WeasyPrint's <sup>, 9 pt raised 4.5 pt on a 10 pt line), but less than
 * 0.6 of the line's size, under the line above.
 */
const raisedNote = (s, it) => it.size < 0.95 * s.size0 && it.y < s.y && s.y - it.y < 0.6 * s.size0;

/**
 * Horizontal pieces of text: a word joins the piece ending just to its left
 * on nearly the same baseline; a gap wider than `splitGap` letters starts a
 * new piece. Sorts `items` in place.
 *
 * Open segments are kept in bands of baseline height at least the largest
 * size seen, each band ordered by right edge, so only the segments next to
 * an item's baseline whose right edge lies within the joining gaps are
 * looked at: the others fail the baseline or the gap test. Every 256 items,
 * once more than 64 are open, segments that end far to the left are closed.
 * @param {TextItem[]} items
 * @param {number} splitGap  in letters
 * @returns {Segment[]}
 */
export function segmentsOf(items, splitGap) {
  items.sort((p, q) => p.x - q.x || p.y - q.y);
  const segs = [];
  let largest = 1;
  let band = 2; // band height: a power of two at least `largest`
  let bands = new Map();
  let seq = 0;
  let open = 0;
  // first index in a band whose right edge is not below v
  const from = (l, v) => {
    let lo = 0, hi = l.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (l[mid].x1 < v) lo = mid + 1; else hi = mid;
    }
    return lo;
  };
  const bandAdd = (s) => {
    const k = Math.floor(s.y / band);
    const l = bands.get(k);
    if (!l) bands.set(k, [s]);
    else l.splice(from(l, s.x1), 0, s);
  };
  const bandMove = (s, x1) => {
    const l = bands.get(Math.floor(s.y / band));
    let at = l.indexOf(s, from(l, s.x1));
    if (at < 0) at = l.indexOf(s);
    l.splice(at, 1);
    s.x1 = x1;
    l.splice(from(l, x1), 0, s);
  };
  const slack = (v) => 1e-9 * (1 + Math.abs(v));
  for (let n = 0; n < items.length; n++) {
    const it = items[n];
    if (it.size > largest) {
      largest = it.size;
      if (largest > band) {
        while (band < largest) band *= 2;
        const all = [];
        for (const l of bands.values()) for (const s of l) all.push(s);
        bands = new Map();
        for (const s of all) bandAdd(s);
      }
    }
    if (n % 256 === 0 && open > 64) {
      const reach = it.x - (splitGap + 1) * largest;
      open = 0;
      for (const [key, l] of bands) {
        let keep = 0;
        for (const s of l) if (s.x1 > reach) l[keep++] = s;
        l.length = keep;
        if (keep) open += keep; else bands.delete(key);
      }
    }
    const k = Math.floor(it.y / band);
    const note = NOTE_MARK.test(it.str);
    const lo = it.x - splitGap * it.size;
    const hi = it.x + 0.5 * it.size;
    let best = null;
    let bestScore = Infinity;
    for (let d = -1; d <= 1; d++) {
      const kk = k + d;
      if (d !== 0 && kk === k) continue; // past 2^53 neighbouring bands are one
      const l = bands.get(kk);
      if (!l) continue;
      const top = hi + slack(hi);
      for (let j = from(l, lo - slack(lo)); j < l.length && l[j].x1 <= top; j++) {
        const s = l[j];
        const dy = Math.abs(s.y - it.y);
        // a large initial (a drop cap) reaches over the lines beside it, which keep their own baselines
        if (dy >= 0.45 * (s.size0 >= 1.8 * it.size ? it.size : Math.max(s.size0, it.size)) && !(note && raisedNote(s, it))) continue;
        const gap = it.x - s.x1;
        if (gap < -0.5 * it.size || gap > splitGap * it.size) continue;
        const score = 4 * dy + Math.abs(gap);
        if (score < bestScore || (score === bestScore && s.seq < best.seq)) {
          best = s;
          bestScore = score;
        }
      }
    }
    if (isBlank(it.str)) {
      if (best && !endsWs(best)) pushRun(best.runs, styledAs(it, ' '));
      continue;
    }
    const right = it.x + it.w;
    if (!best) {
      best = { y: it.y, size0: it.size, x0: it.x, x1: right, runs: [], chars: new Map(), size: 0, text: '', seq: seq++, parts: [it] };
      segs.push(best);
      bandAdd(best);
      open++;
    } else {
      if (it.x - best.x1 > 0.18 * it.size && !endsWs(best) && !WS_START.test(it.str) && !tightJoin(lastText(best), it.str)) {
        pushRun(best.runs, styledAs(it, ' '));
      }
      if (right > best.x1) bandMove(best, right);
      best.parts.push(it);
    }
    pushRun(best.runs, styledAs(it, it.str));
    const hp = halfPoint(it.size);
    best.chars.set(hp, (best.chars.get(hp) || 0) + it.str.length);
  }
  segs.sort((p, q) => p.y - q.y || p.x0 - q.x0);
  const out = [];
  for (const s of segs) {
    s.size = mostUsedSize(s.chars, halfPoint(s.size0));
    s.runs = s.runs.filter((r) => r.text !== '');
    s.text = runsText(s.runs);
    if (s.text.includes('\u00AD')) dropSoftHyphens(s);
    if (s.parts.length > 1 && isRtl(s.text)) {
      // kept for a line the page lays out left to right (see order.js)
      if (mixedDirections(s.text)) s.ltrRuns = orderedRuns(ltrOrder(s.parts, (p) => p.str));
      rtlRuns(s);
    }
    // the last fields added go first: deleting them keeps the segment's shape fast
    delete s.parts;
    delete s.seq;
    if (!isBlank(s.text)) out.push(s);
  }
  return out;
}
