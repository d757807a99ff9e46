// Classes of Unicode text: blank, the scripts written without spaces between
// words, right-to-left letters, closing marks, a letter's script, and the
// radicals that stand for ideographs.

const BLANK = /^\s*$/;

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

export const isBlank = (s) => BLANK.test(s);

// Scripts written without spaces between words: Chinese, Japanese, Thai and
// their neighbours, with the CJK punctuation and full-width forms.
const TIGHT = /^[\p{Script=Han}\p{Script=Hiragana}\p{Script=Katakana}\p{Script=Thai}\p{Script=Lao}\p{Script=Khmer}\p{Script=Myanmar}\u3000-\u303F\u30FC\uFF00-\uFFEF]/u;

// The last character of a text, a surrogate pair whole. Only it is looked
// at: the texts grow with every word joined to them.
export const lastChar = (s) => {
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

export const RTL_ANY = /[\u0590-\u08FF\uFB1D-\uFDFF\uFE70-\uFEFF]/;
export const RTL_LETTERS = /[\u0590-\u08FF\uFB1D-\uFDFF\uFE70-\uFEFF]/g;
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

// Marks that close a sentence or a clause, which take no space before them.
const CLOSING = /^\s*[.,!?;:\u060C\u061B\u061F\u06D4\u2026]+\s*$/;

/** True when a piece of text is only marks that close a sentence or a clause. */
export const closing = (text) => CLOSING.test(text);

const SCRIPTS = ['Latin', 'Greek', 'Cyrillic', 'Armenian', 'Hebrew', 'Arabic', 'Syriac', 'Thaana', 'Devanagari', 'Bengali',
  'Gurmukhi', 'Gujarati', 'Oriya', 'Tamil', 'Telugu', 'Kannada', 'Malayalam', 'Sinhala', 'Thai', 'Lao', 'Tibetan', 'Myanmar',
  'Georgian', 'Hangul', 'Ethiopic', 'Khmer', 'Mongolian', 'Hiragana', 'Katakana', 'Han'].map((n) => [n, new RegExp(`\\p{Script=${n}}`, 'u')]);
/** The script of a text's first letter of one; '' for marks, digits and signs. */
export const scriptOf = (u) => (SCRIPTS.find(([, re]) => re.test(u)) || [''])[0];
