// The pages of a loaded PDF as a viewer numbers them, the notes that name pages a tool could
// not read, and the sentences that replace the engine's own words.
import { lib, UNREADABLE } from './pdf-engine.js';

export const NO_PAGES = 'This PDF has no pages.';
export const NO_READABLE_PAGES = 'None of the pages in this PDF could be read.';

const SLOTS = new WeakMap();

/** What viewers assume for a page without a usable media box: US Letter. */
const LETTER = [0, 0, 612, 792];
// Kids met in one walk at most: a tree whose repeated nodes multiply its pages beyond this is
// refused rather than unfolded.
const MAX_KIDS = 4e6;

/**
 * Every page of the page tree, in order: the engine's page index (as `getPages()` and
 * `copyPages` count) or -1 for a kid that is no page at all (an object that does not parse, a
 * number, a stream). The engine leaves such kids out of its list, which would shift every
 * later page by one. The first call mends the tree (see readPageTree).
 */
export const pageSlots = (doc) => readPageTree(doc);

/**
 * Reads the page tree as viewers do, mending it in place so that the engine sees the same
 * pages: a kid with /Kids is a node unless its /Type says /Page, any other dictionary is a
 * page whatever its /Type; a node met again on its own path (a loop) is cut there; a page
 * listed twice becomes a page object of its own for each further listing, and a node listed
 * twice a node of its own; every /Parent names the node the page is listed in and every /Count
 * is the number of pages below; a page without a usable media box gets US Letter. A tree that
 * needs none of this is left as it is. Gives the page slots (see pageSlots); fails with the
 * user's sentence when the catalog has no page tree.
 */
export function readPageTree(doc) {
  let slots = SLOTS.get(doc);
  if (slots) return slots;
  const E = lib();
  const { PDFName, PDFDict, PDFArray, PDFRef, PDFNumber, PDFPageLeaf, PDFPageTree, PDFCatalog } = E;
  const ctx = doc.context;
  const [KIDS, TYPE, PARENT, COUNT, MEDIABOX] = ['Kids', 'Type', 'Parent', 'Count', 'MediaBox'].map((k) => PDFName.of(k));
  const PAGE = PDFName.of('Page');
  const PAGES = PDFName.of('Pages');
  const catalog = doc.catalog;
  let rootRef = catalog.get(PAGES);
  const root0 = ctx.lookup(rootRef);
  if (!(root0 instanceof PDFDict) || root0 instanceof PDFCatalog) throw new Error(NO_PAGES);
  let changed = false;
  const set = (dict, key, value) => {
    dict.set(key, value);
    changed = true;
  };
  if (!(rootRef instanceof PDFRef)) {
    rootRef = ctx.register(root0);
    set(catalog, PAGES, rootRef);
  }
  /** The object at `ref` as the engine's class for it, replacing it in the document. */
  const as = (Class, type, ref, obj) => {
    if (obj instanceof Class) return obj;
    const node = Class.fromMapWithContext(new Map(obj.entries()), ctx);
    node.set(TYPE, type);
    ctx.assign(ref, node);
    changed = true;
    return node;
  };
  const copyDirect = (v) => {
    if (v instanceof PDFDict) {
      const d = ctx.obj({});
      for (const [k, x] of v.entries()) d.set(k, copyDirect(x));
      return d;
    }
    return v instanceof PDFArray ? ctx.obj(v.asArray().map(copyDirect)) : v;
  };
  const kidArrays = new Set();
  const kidsOf = (node) => {
    let kids = ctx.lookup(node.get(KIDS));
    // An array that another node lists too gets a copy: what is mended here stays here.
    if (kids instanceof PDFArray && kidArrays.has(kids)) kids = ctx.obj(kids.asArray());
    else if (!(kids instanceof PDFArray)) kids = ctx.obj([]);
    if (kids !== ctx.lookup(node.get(KIDS))) set(node, KIDS, kids);
    kidArrays.add(kids);
    return kids;
  };
  const usable = (box) => {
    const b = ctx.lookup(box);
    if (!(b instanceof PDFArray) || b.size() !== 4) return false;
    const n = b.asArray().map((v) => ctx.lookup(v));
    return n.every((v) => v instanceof PDFNumber) && n[0].asNumber() !== n[2].asNumber() && n[1].asNumber() !== n[3].asNumber();
  };

  const root = as(PDFPageTree, PAGES, rootRef, root0);
  if (root.get(PARENT) !== undefined) {
    root.delete(PARENT);
    changed = true;
  }
  slots = [];
  let next = 0;
  let met = 0;
  const leaves = new Set();
  const nodes = new Set();
  const onPath = new Set();
  const open = (ref, node, orig, box) => {
    nodes.add(orig);
    onPath.add(orig);
    return { ref, node, orig, kids: kidsOf(node), i: 0, count: 0, box: node.get(MEDIABOX) ?? box };
  };
  const stack = [open(rootRef, root, root0, undefined)];
  while (stack.length) {
    const top = stack[stack.length - 1];
    if (top.i >= top.kids.size()) {
      const count = top.node.get(COUNT);
      if (!(count instanceof PDFNumber) || count.asNumber() !== top.count) set(top.node, COUNT, PDFNumber.of(top.count));
      onPath.delete(top.orig);
      stack.pop();
      if (stack.length) stack[stack.length - 1].count += top.count;
      continue;
    }
    if (++met > MAX_KIDS) throw new Error('The page tree unfolds into too many pages.');
    let ref = top.kids.get(top.i);
    let kid = ctx.lookup(ref);
    if (!(kid instanceof PDFDict) || kid instanceof PDFCatalog) {
      slots.push(-1);
      top.count += 1;
      top.i += 1;
      continue;
    }
    if (!(ref instanceof PDFRef)) {
      ref = ctx.register(kid);
      set(top.kids, top.i, ref);
    }
    const orig = kid;
    if (kid.get(TYPE) !== PAGE && kid.has(KIDS)) {
      if (onPath.has(orig)) {
        // A loop: this listing is cut.
        top.kids.remove(top.i);
        changed = true;
        continue;
      }
      if (nodes.has(orig)) {
        const clone = PDFPageTree.fromMapWithContext(new Map(), ctx);
        for (const [k, v] of kid.entries()) clone.set(k, copyDirect(v));
        clone.set(KIDS, ctx.obj(ctx.lookup(kid.get(KIDS)) instanceof PDFArray ? ctx.lookup(kid.get(KIDS)).asArray() : []));
        clone.set(TYPE, PAGES);
        ref = ctx.register(clone);
        set(top.kids, top.i, ref);
        kid = clone;
      } else kid = as(PDFPageTree, PAGES, ref, kid);
      if (kid.get(PARENT) !== top.ref) set(kid, PARENT, top.ref);
      top.i += 1;
      stack.push(open(ref, kid, orig, top.box));
      continue;
    }
    if (leaves.has(kid)) {
      const clone = PDFPageLeaf.fromMapWithContext(new Map(), ctx);
      for (const [k, v] of kid.entries()) clone.set(k, copyDirect(v));
      ref = ctx.register(clone);
      set(top.kids, top.i, ref);
      kid = clone;
    } else kid = as(PDFPageLeaf, PAGE, ref, kid);
    leaves.add(kid);
    if (kid.get(PARENT) !== top.ref) set(kid, PARENT, top.ref);
    if (!usable(kid.get(MEDIABOX) ?? top.box)) set(kid, MEDIABOX, ctx.obj(LETTER));
    slots.push(next++);
    top.count += 1;
    top.i += 1;
  }
  if (changed) {
    // Pages the engine listed before the mending are listed again.
    doc.pageCache.invalidate();
    doc.pageCount = undefined;
  }
  if (doc.getPages().length !== next) throw new Error('The engine lists other pages than the page tree holds.');
  SLOTS.set(doc, slots);
  return slots;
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
