// The style of a page's fonts as pdf.js loads them: bold, italic and the
// display family, looked up once per font of a page. The names themselves are
// read in font-names.js.

import { displayFamily, nameStyle } from './font-names.js';

/** @typedef {{b: boolean, i: boolean, family: string}} FontStyle */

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
