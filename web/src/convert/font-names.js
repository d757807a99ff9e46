// Font names as a word processor can find them. A PDF names its fonts by
// their PostScript names ("DejaVuSerif-Bold", "CMBX10", "NimbusRomNo9L-Medi"),
// which no word processor looks up: the family the font itself carries is
// needed, and for the standard PDF fonts and the usual TeX and URW clones
// the installed family that stands in for them (Word and LibreOffice both
// resolve "Times New Roman", "Arial" and "Courier New"). Weight and slant
// travel as run flags, never in the family.

const SERIF = 'Times New Roman';
const SANS = 'Arial';
export const MONO = 'Courier New';

// Names whose capitals are part of one word, by their compact lower-case
// form (no spaces, no style): the family as the font names itself.
const KNOWN = new Map(Object.entries({
  dejavusans: 'DejaVu Sans',
  dejavusanscondensed: 'DejaVu Sans Condensed',
  dejavusanslight: 'DejaVu Sans Light',
  dejavusansmono: 'DejaVu Sans Mono',
  dejavuserif: 'DejaVu Serif',
  dejavuserifcondensed: 'DejaVu Serif Condensed',
  dejavumathtexgyre: 'DejaVu Math TeX Gyre',
  wenquanyimicrohei: 'WenQuanYi Micro Hei',
  wenquanyimicroheimono: 'WenQuanYi Micro Hei Mono',
  wenquanyimicroheilight: 'WenQuanYi Micro Hei Light',
  wenquanyizenhei: 'WenQuanYi Zen Hei',
  wenquanyizenheimono: 'WenQuanYi Zen Hei Mono',
  wenquanyizenheisharp: 'WenQuanYi Zen Hei Sharp',
  opensymbol: 'OpenSymbol',
  freeserif: 'FreeSerif',
  freesans: 'FreeSans',
  freemono: 'FreeMono',
  linlibertine: 'Linux Libertine',
  linlibertineo: 'Linux Libertine O',
  linlibertineg: 'Linux Libertine G',
  linbiolinum: 'Linux Biolinum',
  linbiolinumo: 'Linux Biolinum O',
  linbiolinumg: 'Linux Biolinum G',
  ibmplexsans: 'IBM Plex Sans',
  ibmplexserif: 'IBM Plex Serif',
  ibmplexmono: 'IBM Plex Mono',
  ptsans: 'PT Sans',
  ptserif: 'PT Serif',
  ptmono: 'PT Mono',
  msmincho: 'MS Mincho',
  msgothic: 'MS Gothic',
  mspmincho: 'MS PMincho',
  mspgothic: 'MS PGothic',
  msuigothic: 'MS UI Gothic',
  microsoftyahei: 'Microsoft YaHei',
  microsoftyaheiui: 'Microsoft YaHei UI',
  microsoftjhenghei: 'Microsoft JhengHei',
  yugothic: 'Yu Gothic',
  yumincho: 'Yu Mincho',
  ipamincho: 'IPAMincho',
  ipagothic: 'IPAGothic',
  ipapmincho: 'IPAPMincho',
  ipapgothic: 'IPAPGothic',
  ipaexmincho: 'IPAexMincho',
  ipaexgothic: 'IPAexGothic',
  simsun: 'SimSun',
  nsimsun: 'NSimSun',
  simhei: 'SimHei',
  kaiti: 'KaiTi',
  fangsong: 'FangSong',
  mingliu: 'MingLiU',
  pmingliu: 'PMingLiU',
  pingfangsc: 'PingFang SC',
  pingfangtc: 'PingFang TC',
  pingfanghk: 'PingFang HK',
  arplumingcn: 'AR PL UMing CN',
  arplumingtw: 'AR PL UMing TW',
  arplukaicn: 'AR PL UKai CN',
  arplukaitw: 'AR PL UKai TW',
  stsong: 'STSong',
  stheiti: 'STHeiti',
  stkaiti: 'STKaiti',
  stfangsong: 'STFangsong',
  // The standard PDF fonts and the metric clones of them.
  times: SERIF,
  timesroman: SERIF,
  timesnewroman: SERIF,
  nimbusroman: SERIF,
  nimbusromno9l: SERIF,
  nimbusromanno9l: SERIF,
  texgyretermes: SERIF,
  liberationserif: 'Liberation Serif',
  helvetica: SANS,
  arial: SANS,
  nimbussans: SANS,
  nimbussanl: SANS,
  texgyreheros: SANS,
  liberationsans: 'Liberation Sans',
  helveticanarrow: 'Arial Narrow',
  nimbussansnarrow: 'Arial Narrow',
  texgyreheroscondensed: 'Arial Narrow',
  courier: MONO,
  couriernew: MONO,
  nimbusmono: MONO,
  nimbusmonops: MONO,
  nimbusmonl: MONO,
  texgyrecursor: MONO,
  liberationmono: 'Liberation Mono',
  palatino: 'Palatino Linotype',
  urwpalladiol: 'Palatino Linotype',
  p052: 'Palatino Linotype',
  texgyrepagella: 'Palatino Linotype',
  bookman: 'Bookman Old Style',
  urwbookmanl: 'Bookman Old Style',
  urwbookman: 'Bookman Old Style',
  texgyrebonum: 'Bookman Old Style',
  newcenturyschlbk: 'Century Schoolbook',
  centuryschl: 'Century Schoolbook',
  c059: 'Century Schoolbook',
  texgyreschola: 'Century Schoolbook',
  avantgarde: 'Century Gothic',
  urwgothicl: 'Century Gothic',
  urwgothic: 'Century Gothic',
  texgyreadventor: 'Century Gothic',
  zapfchancery: 'Monotype Corsiva',
  urwchanceryl: 'Monotype Corsiva',
  z003: 'Monotype Corsiva',
  texgyrechorus: 'Monotype Corsiva',
  symbol: 'Symbol',
  standardsyml: 'Symbol',
  standardsymbolsps: 'Symbol',
}));

// TeX's font names: a foundry prefix (Computer Modern, the EC and TC fonts,
// cm-super, Latin Modern's Type 1 names), a series and shape code, a size.
const TEX = /^(cm|ec|tc|sf|lm)([a-z]+?)(\d{1,4})$/i;
const TEX_SANS = new Set(['ss', 'ssbx', 'ssi', 'ssdc', 'ssq', 'ssqi', 'sx', 'si', 'so', 'sdc', 'ssbi', 'ssxi']);
const TEX_MONO = new Set(['tt', 'itt', 'sltt', 'tcsc', 'vtt', 'st', 'it', 'ttlc']);
const TEX_SERIF = new Set([
  'r', 'rm', 'b', 'bx', 'ti', 'sl', 'bxti', 'bxsl', 'csc', 'u', 'fib', 'dunh', 'bi', 'bl', 'cc', 'rb', 'xc', 'oc',
  'mi', 'mib', 'sy', 'bsy', 'ex', 'bxcsc', 'ff', 'fi', 'inch',
]);
// ec "it" is typewriter italic, cm "it" does not exist alone; "ti" is text italic
const TEX_BOLD = /^(?:b|bx|bxti|bxsl|bi|bl|rb|mib|bsy|ssbx|sx|ssbi|ssxi|bxcsc)$/;
const TEX_ITALIC = /^(?:ti|sl|bxti|bxsl|bi|bl|mi|mib|ssi|si|so|ssqi|ssbi|ssxi|itt|sltt|it|st|fi|u)$/;

// Latin Modern's OpenType names: LMRoman10, LMSansDemiCond10, LMMonoSlant10…
const LM = /^lm(roman|sans|mono|math)([a-z]*?)(\d{1,2})$/i;

/** What a TeX or Latin Modern name says: { cls, b, i } or null. */
function texFace(name) {
  const lm = LM.exec(name);
  if (lm) {
    const kind = lm[1].toLowerCase();
    const extra = lm[2].toLowerCase();
    const cls = kind === 'sans' ? 'sans' : kind === 'mono' ? 'mono' : 'serif';
    return { cls, b: /demi|bold/.test(extra), i: /slant|oblique|italic/.test(extra) || kind === 'math' && /italic/.test(extra) };
  }
  const m = TEX.exec(name);
  if (!m) return null;
  const code = m[2].toLowerCase();
  const pre = m[1].toLowerCase();
  let cls = null;
  if (TEX_SANS.has(code)) cls = 'sans';
  else if (TEX_MONO.has(code) && (pre !== 'cm' || code !== 'it')) cls = 'mono';
  else if (TEX_SERIF.has(code)) cls = 'serif';
  if (!cls) return null;
  return { cls, b: TEX_BOLD.test(code), i: TEX_ITALIC.test(code) };
}

const CLASS_FAMILY = { serif: SERIF, sans: SANS, mono: MONO };

// Style words that end a family name written without a hyphen
// ("NimbusRomanRegular", "Arial Bold"): they belong in the run flags.
const STYLE_TAIL = /(?:\s+(?:regular|normal|bold|italic|oblique|bolditalic|boldoblique|semibold|demibold))+$/i;
const CJK_TAIL = /^(.*?)(?:\s*)(cjk)\s*(sc|tc|jp|kr|hk|k|j|c|t)$/i;

/**
 * The installed family a PostScript family part stands for, or null.
 * `part` is the name without subset tag, cut before its style.
 */
function knownFamily(part) {
  const compact = part.replace(/[\s_]+/g, '').toLowerCase();
  const known = KNOWN.get(compact);
  if (known) return known;
  const tex = texFace(part);
  if (tex) return CLASS_FAMILY[tex.cls];
  return null;
}

/** The family with its style words at the end taken off ("Nimbus Roman Regular"). */
function withoutStyle(family) {
  // "Times New Roman" ends in a style word that is part of its name.
  if (/^\S+$/.test(family)) return family;
  const cut = family.replace(STYLE_TAIL, '').trim();
  return cut || family;
}

/**
 * The display family of a font: the standard and TeX families as the usual
 * installed ones, known names as the font writes them, others split at
 * their capitals. `split` is the rule for names nobody knows.
 * @param {string} part  the name without subset tag and style part
 * @param {(s: string) => string} split
 * @returns {string}
 */
export function displayFamily(part, split) {
  const known = knownFamily(part);
  if (known) return known;
  let s = split(part);
  const cjk = CJK_TAIL.exec(s);
  if (cjk) s = `${cjk[1].trim()} CJK ${cjk[3].toUpperCase()}`.trim();
  s = withoutStyle(s);
  return knownFamily(s) || s;
}

/**
 * Bold and italic as the name says them, beyond the plain words: TeX's
 * series and shape codes, Latin Modern's "Demi" and "Slant", URW's short
 * style names ("Medi", "ReguItal", "ReguObli").
 * @param {string} name  the full PDF name, subset tag removed
 * @returns {{b: boolean, i: boolean}}
 */
export function nameStyle(name) {
  const low = name.toLowerCase();
  const cut = name.split(/[-,]/, 1)[0];
  const style = low.slice(cut.length);
  const tex = texFace(cut);
  const b = /bold|black|heavy|semibold|demi/.test(low) || (tex && tex.b) ||
    (/^nimbusromno9l|^nimbussanl|^urwpalladiol/i.test(cut) && /^-medi/.test(style));
  const i = /italic|oblique|slanted/.test(low) || (tex && tex.i) || /ital|obli|slant|incl/.test(style);
  return { b: !!b, i: !!i };
}

const SANS_NAME = /sans|arial|helvetica|calibri|verdana|tahoma|segoe|gothic|grotes|futura|frutiger|myriad|trebuchet|univers|roboto|lato|candara|corbel|hei\b|heiti|yahei|biolinum|avenir|gill/i;
const SERIF_NAME = /serif|times|roman|georgia|garamond|cambria|palatino|bookman|century|schoolbook|minion|baskerville|caslon|mincho|song|ming|libertine|charter|didot|bodoni/i;
const classes = new Map();
const MONO_NAME = /mono|courier|consol|typewriter|\bcode\b|menlo|inconsolata|lucida console/i;

/**
 * The kind of a display family: "mono", "sans", "serif", or "" when the
 * name does not say.
 * @param {string} family
 */
export function familyClass(family) {
  const s = String(family || '');
  let c = classes.get(s);
  if (c === undefined) {
    c = MONO_NAME.test(s) ? 'mono' : SANS_NAME.test(s) ? 'sans' : SERIF_NAME.test(s) ? 'serif' : '';
    // a document has a handful of families; a hostile one cannot grow this past a bound
    if (classes.size > 1000) classes.clear();
    classes.set(s, c);
  }
  return c;
}
