// Source text for the score's documents: sentences of made-up words in the manner of
// English, German and French, from a seeded generator, so every document's words are
// known exactly and the same on every run. Made-up words are many and rarely repeat,
// which keeps an in-order measure honest.

/** A small seeded generator (mulberry32): the same seed gives the same text. */
export function rng(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const LANGS = {
  en: {
    on: ['b', 'c', 'd', 'f', 'g', 'h', 'l', 'm', 'n', 'p', 'r', 's', 't', 'v', 'w', 'st', 'tr', 'pl', 'gr', 'ch', 'sh', 'br', 'cl', 'sp'],
    vo: ['a', 'e', 'i', 'o', 'u', 'ea', 'ou', 'ai', 'oo'],
    co: ['', '', 'n', 'r', 's', 't', 'l', 'nd', 'st', 'ck', 'm', 'rt'],
    small: ['the', 'of', 'and', 'a', 'to', 'in', 'is', 'that', 'for', 'it', 'with', 'as', 'on', 'by', 'at', 'from', 'which', 'was', 'not', 'or'],
  },
  de: {
    on: ['b', 'd', 'f', 'g', 'h', 'k', 'l', 'm', 'n', 'r', 's', 't', 'w', 'z', 'sch', 'st', 'pf', 'br', 'kr', 'gl'],
    vo: ['a', 'e', 'i', 'o', 'u', 'ä', 'ö', 'ü', 'ei', 'au', 'ie', 'eu'],
    co: ['', 'n', 'r', 's', 't', 'ch', 'ng', 'ß', 'tz', 'nd', 'lt', 'ck'],
    small: ['der', 'die', 'das', 'und', 'in', 'den', 'von', 'zu', 'mit', 'sich', 'auf', 'für', 'ist', 'nicht', 'dem', 'ein', 'eine', 'auch', 'über'],
  },
  fr: {
    on: ['b', 'c', 'd', 'f', 'g', 'l', 'm', 'n', 'p', 'r', 's', 't', 'v', 'ch', 'qu', 'gr', 'pr', 'tr'],
    vo: ['a', 'e', 'é', 'è', 'i', 'o', 'u', 'ou', 'ai', 'eau', 'ê', 'ô'],
    co: ['', '', 'n', 'r', 's', 't', 'x', 'l'],
    small: ['le', 'la', 'les', 'de', 'des', 'et', 'un', 'une', 'à', 'en', 'du', 'que', 'qui', 'dans', 'pour', 'sur', 'pas', 'avec', 'où'],
  },
};

/** A writer of words, sentences and paragraphs in language `lang`, seeded. */
export function textGen(seed, lang = 'en') {
  const r = rng(seed);
  const L = LANGS[lang];
  const pick = (a) => a[Math.floor(r() * a.length)];
  const word = () => {
    if (r() < 0.3) return pick(L.small);
    const n = 1 + Math.floor(r() * r() * 4);
    let w = '';
    for (let k = 0; k < n; k++) w += pick(L.on) + pick(L.vo) + (k === n - 1 || r() < 0.3 ? pick(L.co) : '');
    if (lang === 'de' && r() < 0.3) w = w[0].toUpperCase() + w.slice(1);
    return w;
  };
  const cap = (w) => w[0].toUpperCase() + w.slice(1);
  const words = (n) => Array.from({ length: n }, word).join(' ');
  const sentence = (min = 6, max = 18) => {
    const n = min + Math.floor(r() * (max - min + 1));
    const ws = Array.from({ length: n }, word);
    ws[0] = cap(ws[0]);
    if (n > 8 && r() < 0.5) ws[3 + Math.floor(r() * (n - 6))] += ',';
    return ws.join(' ') + (r() < 0.08 ? '?' : '.');
  };
  const para = (min = 3, max = 6) => Array.from({ length: min + Math.floor(r() * (max - min + 1)) }, () => sentence()).join(' ');
  const title = (n = 3) => Array.from({ length: n }, () => cap(word())).join(' ');
  const int = (lo, hi) => lo + Math.floor(r() * (hi - lo + 1));
  return { r, pick, word, words, sentence, para, title, int, cap };
}
