// The pages of a loaded PDF as a viewer numbers them, the notes that name pages a tool could
// not read, and the sentences that replace the engine's own words.
import { lib, UNREADABLE } from './pdf.js';

export const NO_PAGES = 'This PDF has no pages.';
export const NO_READABLE_PAGES = 'None of the pages in this PDF could be read.';

const SLOTS = new WeakMap();

/**
 * Every page of the page tree, in order: the engine's page index (as `getPages()` and
 * `copyPages` count) or -1 for a page the engine could not read. The engine leaves such pages
 * out of its list, which would shift every later page by one.
 */
export function pageSlots(doc) {
  let slots = SLOTS.get(doc);
  if (slots) return slots;
  const { PDFPageTree, PDFPageLeaf } = lib();
  const count = doc.getPageCount();
  slots = [];
  let next = 0;
  // The engine's own walk (getPages) has gone through this tree already, so it has no cycle.
  const walk = (tree) => {
    const kids = tree.Kids();
    for (let i = 0, n = kids.size(); i < n; i++) {
      const kid = tree.context.lookup(kids.get(i));
      if (kid instanceof PDFPageTree) walk(kid);
      else if (kid instanceof PDFPageLeaf) slots.push(climbs(kid) ? next : -1), next++;
      else slots.push(-1);
    }
  };
  try {
    walk(doc.catalog.Pages());
  } catch {
    slots = null;
  }
  // Whatever else goes wrong, the engine's own list stands.
  if (!slots || next !== count) slots = Array.from({ length: count }, (_, i) => i);
  SLOTS.set(doc, slots);
  return slots;
}

/**
 * True when the engine can climb a page's /Parent chain (it reads inherited values that way,
 * without end): each parent is a page tree node, and the chain does not loop.
 */
function climbs(leaf, limit = 10000) {
  const { PDFName, PDFPageTree } = lib();
  const PARENT = PDFName.of('Parent');
  const seen = new Set([leaf]);
  for (let at = leaf.lookup(PARENT); at !== undefined; at = at.lookup(PARENT)) {
    if (!(at instanceof PDFPageTree) || seen.has(at) || seen.size > limit) return false;
    seen.add(at);
  }
  return true;
}

/** The engine's indices of the pages it can read, in page order. */
export const readablePages = (doc) => pageSlots(doc).filter((k) => k >= 0);

/** The 0-based page numbers of the pages the engine could not read. */
export const unreadPages = (doc) => pageSlots(doc).flatMap((k, s) => (k < 0 ? [s] : []));

/** Fails with the user's sentence when the document has no page, or none that can be read. */
export function assertPages(doc) {
  const slots = pageSlots(doc);
  if (slots.length === 0) throw new Error(NO_PAGES);
  if (!slots.some((k) => k >= 0)) throw new Error(NO_READABLE_PAGES);
  return slots;
}

/** "page 4", "pages 2 and 9", "pages 2, 5-7 and 9" for sorted 0-based indices. */
export function pagesPhrase(indices) {
  const list = [...new Set(indices)].sort((a, b) => a - b);
  const runs = [];
  for (const i of list) {
    const last = runs[runs.length - 1];
    if (last && i === last[1] + 1) last[1] = i;
    else runs.push([i, i]);
  }
  const parts = runs.map(([a, b]) => (a === b ? `${a + 1}` : `${a + 1}-${b + 1}`));
  const word = list.length === 1 ? 'page' : 'pages';
  const joined = parts.length === 1 ? parts[0] : `${parts.slice(0, -1).join(', ')} and ${parts[parts.length - 1]}`;
  return `${word} ${joined}`;
}

/**
 * "page 29 could not be read and was left out": `what` says what became of the pages.
 * `of` names the file they belong to, for tools that join several.
 */
export function unreadNote(indices, what = 'left out', of = '') {
  if (!indices.length) return '';
  const many = new Set(indices).size > 1;
  return `${pagesPhrase(indices)}${of ? ` of ${of}` : ''} could not be read and ${many ? 'were' : 'was'} ${what}`;
}

/** Joins note parts with "; ", leaving out empty ones; a note that starts with a part is capitalised. */
export function joinNotes(...parts) {
  const text = parts.filter(Boolean).join('; ');
  return text && text[0].toUpperCase() + text.slice(1);
}

// The engine throws plain Errors too (its own error classes come out as such), so its errors
// are told by where they were made: the first frame of the stack is in the engine's script.
// Its argument checks, which quote names in backticks, and its type checks are caught by their
// words as well, for a stack that names no file.
const ENGINE_WORDS = /`|Expected instance of/;
const frameAt = /:\d+:\d+\)?\s*$/;

/** True for an error whose message is one of our own sentences, not the engine's words. */
export function isSentence(err) {
  if (!(err instanceof Error) || err.constructor !== Error || typeof err.message !== 'string') return false;
  if (ENGINE_WORDS.test(err.message)) return false;
  const frame = String(err.stack || '').split('\n').find((line) => frameAt.test(line));
  return !(frame && /pdf-lib/.test(frame));
}

/**
 * Wraps a tool definition so that an error of the engine (a damaged file it trips over while
 * working on it) reaches the user as a sentence, and the engine's own words the console.
 */
export function plainErrors(tool, sentence = UNREADABLE) {
  const wrap = (fn) => async function guarded(...args) {
    try {
      return await fn.apply(this, args);
    } catch (err) {
      if (isSentence(err)) throw err;
      console.error(err);
      throw new Error(sentence);
    }
  };
  const out = { ...tool };
  if (tool.each) out.each = wrap(tool.each);
  if (tool.run) out.run = wrap(tool.run);
  return out;
}
