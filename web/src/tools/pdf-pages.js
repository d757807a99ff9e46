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
  const m = treeMender(doc);
  const { ref, node, orig } = pageTreeRoot(m, doc);
  slots = walkPageTree(m, ref, node, orig);
  if (m.changed) {
    // Pages the engine listed before the mending are listed again.
    doc.pageCache.invalidate();
    doc.pageCount = undefined;
  }
  if (doc.getPages().length !== slots.filter((k) => k >= 0).length) throw new Error('The engine lists other pages than the page tree holds.');
  SLOTS.set(doc, slots);
  return slots;
}

/**
 * What the mending of one document's page tree shares: the engine's names, the document
 * context, `changed` (set by every change made through `set` or `as`), and the small steps.
 */
function treeMender(doc) {
  const E = lib();
  const { PDFName, PDFDict, PDFArray, PDFNumber } = E;
  const ctx = doc.context;
  const [KIDS, TYPE, PARENT, COUNT, MEDIABOX] = ['Kids', 'Type', 'Parent', 'Count', 'MediaBox'].map((k) => PDFName.of(k));
  const m = { E, ctx, KIDS, TYPE, PARENT, COUNT, MEDIABOX, PAGE: PDFName.of('Page'), PAGES: PDFName.of('Pages'), changed: false };
  m.set = (dict, key, value) => {
    dict.set(key, value);
    m.changed = true;
  };
  /** The object at `ref` as the engine's class for it, replacing it in the document. */
  m.as = (Class, type, ref, obj) => {
    if (obj instanceof Class) return obj;
    const node = Class.fromMapWithContext(new Map(obj.entries()), ctx);
    node.set(TYPE, type);
    ctx.assign(ref, node);
    m.changed = true;
    return node;
  };
  m.copyDirect = (v) => {
    if (v instanceof PDFDict) {
      const d = ctx.obj({});
      for (const [k, x] of v.entries()) d.set(k, m.copyDirect(x));
      return d;
    }
    return v instanceof PDFArray ? ctx.obj(v.asArray().map(m.copyDirect)) : v;
  };
  const kidArrays = new Set();
  m.kidsOf = (node) => {
    let kids = ctx.lookup(node.get(KIDS));
    // An array that another node lists too gets a copy: what is mended here stays here.
    if (kids instanceof PDFArray && kidArrays.has(kids)) kids = ctx.obj(kids.asArray());
    else if (!(kids instanceof PDFArray)) kids = ctx.obj([]);
    if (kids !== ctx.lookup(node.get(KIDS))) m.set(node, KIDS, kids);
    kidArrays.add(kids);
    return kids;
  };
  m.usable = (box) => {
    const b = ctx.lookup(box);
    if (!(b instanceof PDFArray) || b.size() !== 4) return false;
    const n = b.asArray().map((v) => ctx.lookup(v));
    return n.every((v) => v instanceof PDFNumber) && n[0].asNumber() !== n[2].asNumber() && n[1].asNumber() !== n[3].asNumber();
  };
  return m;
}

/**
 * The root of the page tree as an object of its own and a node of the engine's class, without
 * a /Parent: { ref, node, orig } (orig the object as loaded). Fails with the user's sentence
 * when the catalog has none.
 */
function pageTreeRoot(m, doc) {
  const { PDFDict, PDFRef, PDFPageTree, PDFCatalog } = m.E;
  const catalog = doc.catalog;
  let ref = catalog.get(m.PAGES);
  const orig = m.ctx.lookup(ref);
  if (!(orig instanceof PDFDict) || orig instanceof PDFCatalog) throw new Error(NO_PAGES);
  if (!(ref instanceof PDFRef)) {
    ref = m.ctx.register(orig);
    m.set(catalog, m.PAGES, ref);
  }
  const node = m.as(PDFPageTree, m.PAGES, ref, orig);
  if (node.get(m.PARENT) !== undefined) {
    node.delete(m.PARENT);
    m.changed = true;
  }
  return { ref, node, orig };
}

/** Walks the tree depth first from its root, mending as it goes (see readPageTree); gives the slots. */
function walkPageTree(m, rootRef, root, root0) {
  const walk = { slots: [], next: 0, met: 0, leaves: new Set(), nodes: new Set(), onPath: new Set() };
  const stack = [openNode(m, walk, rootRef, root, root0, undefined)];
  while (stack.length) {
    const top = stack[stack.length - 1];
    if (top.i >= top.kids.size()) {
      closeNode(m, walk, stack);
      continue;
    }
    if (++walk.met > MAX_KIDS) throw new Error('The page tree unfolds into too many pages.');
    const child = visitKid(m, walk, top);
    if (child) stack.push(child);
  }
  return walk.slots;
}

/** The walk's frame for a node: its kids, the next kid to visit, its pages so far, its media box. */
function openNode(m, walk, ref, node, orig, box) {
  walk.nodes.add(orig);
  walk.onPath.add(orig);
  return { ref, node, orig, kids: m.kidsOf(node), i: 0, count: 0, box: node.get(m.MEDIABOX) ?? box };
}

/** Ends the top frame: its /Count is set to the pages below it, which its parent adds up. */
function closeNode(m, walk, stack) {
  const top = stack.pop();
  const count = top.node.get(m.COUNT);
  if (!(count instanceof m.E.PDFNumber) || count.asNumber() !== top.count) m.set(top.node, m.COUNT, m.E.PDFNumber.of(top.count));
  walk.onPath.delete(top.orig);
  if (stack.length) stack[stack.length - 1].count += top.count;
}

/**
 * Visits the top frame's next kid: a kid that is no page counts as an unreadable page, a node
 * met again on its own path is cut, one listed twice becomes a node of its own, a page listed
 * twice a page of its own. Gives the frame of a node to walk into, or nothing.
 */
function visitKid(m, walk, top) {
  const { PDFDict, PDFRef, PDFPageLeaf, PDFPageTree, PDFCatalog } = m.E;
  const ctx = m.ctx;
  let ref = top.kids.get(top.i);
  let kid = ctx.lookup(ref);
  if (!(kid instanceof PDFDict) || kid instanceof PDFCatalog) {
    walk.slots.push(-1);
    top.count += 1;
    top.i += 1;
    return undefined;
  }
  if (!(ref instanceof PDFRef)) {
    ref = ctx.register(kid);
    m.set(top.kids, top.i, ref);
  }
  const orig = kid;
  if (kid.get(m.TYPE) !== m.PAGE && kid.has(m.KIDS)) {
    if (walk.onPath.has(orig)) {
      // A loop: this listing is cut.
      top.kids.remove(top.i);
      m.changed = true;
      return undefined;
    }
    if (walk.nodes.has(orig)) {
      const clone = PDFPageTree.fromMapWithContext(new Map(), ctx);
      for (const [k, v] of kid.entries()) clone.set(k, m.copyDirect(v));
      const kids = ctx.lookup(kid.get(m.KIDS));
      clone.set(m.KIDS, ctx.obj(kids instanceof m.E.PDFArray ? kids.asArray() : []));
      clone.set(m.TYPE, m.PAGES);
      ref = ctx.register(clone);
      m.set(top.kids, top.i, ref);
      kid = clone;
    } else kid = m.as(PDFPageTree, m.PAGES, ref, kid);
    if (kid.get(m.PARENT) !== top.ref) m.set(kid, m.PARENT, top.ref);
    top.i += 1;
    return openNode(m, walk, ref, kid, orig, top.box);
  }
  if (walk.leaves.has(kid)) {
    const clone = PDFPageLeaf.fromMapWithContext(new Map(), ctx);
    for (const [k, v] of kid.entries()) clone.set(k, m.copyDirect(v));
    ref = ctx.register(clone);
    m.set(top.kids, top.i, ref);
    kid = clone;
  } else kid = m.as(PDFPageLeaf, m.PAGE, ref, kid);
  walk.leaves.add(kid);
  if (kid.get(m.PARENT) !== top.ref) m.set(kid, m.PARENT, top.ref);
  if (!m.usable(kid.get(m.MEDIABOX) ?? top.box)) m.set(kid, m.MEDIABOX, ctx.obj(LETTER));
  walk.slots.push(walk.next++);
  top.count += 1;
  top.i += 1;
  return undefined;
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
