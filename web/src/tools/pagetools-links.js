// Copying pages between documents without the pages they point at.
//
// The engine copies a page with everything it refers to. A link's destination, an
// annotation's /P and a form field's other widgets name further pages, so those pages come
// along as well, outside the page tree: a page the user deleted would travel hidden in the
// output, text and all. After each copy, every reference to such a hidden copy is pointed at
// that page's copy in the output when the output has one; a link to any other page is
// removed, other references to it become null, a field's widgets that sit on no page of the
// output leave its /Kids, and whatever only these reached is dropped.
import { lib } from './pdf-engine.js';

// Set on the pages of a source document, so that each copy (in the page tree or hidden) says
// which source page it came from; taken off every copy before anything is saved. A source is
// marked once, however many copies are made of it (split makes one per part), and the tools
// never save a document they copy from.
const MARK = 'Ferrodoc.SourcePage';
const marked = new WeakMap(); // source document -> number of pages marked

/**
 * `doc.copyPages(src, indices)`, with only the copies it returns as pages of `doc`: references
 * to any other copied page dictionary are mended as described above. Returns the copies.
 */
export async function copyPagesOnly(doc, src, indices) {
  const E = lib();
  const key = E.PDFName.of(MARK);
  const sources = src.getPages();
  if (marked.get(src) !== sources.length) {
    sources.forEach((page, i) => page.node.set(key, E.PDFNumber.of(i)));
    marked.set(src, sources.length);
  }
  const ctx = doc.context;
  const first = ctx.largestObjectNumber + 1;
  const pages = await doc.copyPages(src, indices);
  const origin = (node) => {
    const mark = node.get(key);
    node.delete(key);
    return mark instanceof E.PDFNumber ? mark.asNumber() : -1;
  };
  const kept = new Map(); // source index -> the first copy of that page in the output
  const own = new Set();
  for (const page of pages) {
    const i = origin(page.node);
    if (!kept.has(i)) kept.set(i, page.ref);
    own.add(page.ref);
  }
  // Every page dictionary (or page tree node, or catalog) the copy made beyond the returned
  // pages, and every widget it made.
  const hidden = new Map(); // ref -> ref of the output page it stands for, or null
  const widgets = [];
  const fresh = [];
  for (let n = first; n <= ctx.largestObjectNumber; n++) {
    const ref = E.PDFRef.of(n);
    const obj = ctx.lookup(ref);
    if (obj === undefined) continue;
    fresh.push(ref);
    if (own.has(ref)) continue;
    if (obj instanceof E.PDFPageLeaf) hidden.set(ref, kept.get(origin(obj)) ?? null);
    else if (obj instanceof E.PDFDict) {
      const type = obj.get(E.PDFName.of('Type'));
      if (type === E.PDFName.of('Pages') || type === E.PDFName.of('Catalog')) hidden.set(ref, null);
      else if (obj.get(E.PDFName.of('Subtype')) === E.PDFName.of('Widget')) widgets.push(ref);
    }
  }
  const gone = (ref) => ref instanceof E.PDFRef && hidden.has(ref) && hidden.get(ref) === null;
  // Links of the output's pages: a named destination (the names are not carried) becomes the
  // page it names when that page is in the output; a link to a page that is not goes.
  let removed = 0;
  const onPage = new Set();
  const done = new Set();
  for (const page of pages) {
    const annots = annotsOf(E, ctx, page.node);
    if (!annots || done.has(annots)) continue;
    done.add(annots);
    for (let i = annots.size() - 1; i >= 0; i--) {
      const a = annots.get(i);
      const link = linkDest(E, ctx, ctx.lookup(a));
      if (link) {
        let dest = ctx.lookup(link.value);
        if (!(dest instanceof E.PDFArray) && dest !== undefined) {
          const named = resolveNamed(E, src, dest);
          const target = named && kept.get(sourceIndex(E, src, named.get(0)));
          dest = target && ctx.obj([target, ...named.asArray().slice(1).map((v) => plain(E, src.context.lookup(v)))]);
          if (dest) link.holder.set(link.key, dest);
        }
        if (!dest || gone(dest.get(0))) {
          annots.remove(i);
          removed += 1;
          continue;
        }
      }
      onPage.add(a);
    }
  }
  // Widgets of other pages, which a form field's /Kids brought along.
  const stray = new Set(widgets.filter((ref) => !onPage.has(ref)));
  if (hidden.size === 0 && stray.size === 0) {
    if (removed) dropUnreached(E, ctx, own, first);
    return pages;
  }

  // Point every remaining reference at the output's page, or at nothing.
  const stack = fresh.filter((ref) => !hidden.has(ref)).map((ref) => ctx.lookup(ref));
  const seen = new Set();
  while (stack.length) {
    let obj = stack.pop();
    if (obj instanceof E.PDFStream) obj = obj.dict;
    if (seen.has(obj)) continue;
    seen.add(obj);
    if (obj instanceof E.PDFDict) {
      const kids = obj.get(E.PDFName.of('Kids'));
      if (kids instanceof E.PDFArray && stray.size) {
        for (let i = kids.size() - 1; i >= 0; i--) if (stray.has(kids.get(i))) kids.remove(i);
      }
      for (const [k, v] of obj.entries()) {
        if (hidden.has(v)) obj.set(k, hidden.get(v) ?? E.PDFNull);
        else if (v instanceof E.PDFDict || v instanceof E.PDFArray) stack.push(v);
      }
    } else if (obj instanceof E.PDFArray) {
      for (let i = 0; i < obj.size(); i++) {
        const v = obj.get(i);
        if (hidden.has(v)) obj.set(i, hidden.get(v) ?? E.PDFNull);
        else if (v instanceof E.PDFDict || v instanceof E.PDFArray) stack.push(v);
      }
    }
  }
  for (const ref of hidden.keys()) ctx.delete(ref);
  dropUnreached(E, ctx, own, first);
  return pages;
}

function annotsOf(E, ctx, node) {
  const annots = ctx.lookup(node.get(E.PDFName.of('Annots')));
  return annots instanceof E.PDFArray ? annots : undefined;
}

/**
 * Where an internal link annotation keeps its destination: { holder, key, value } (the
 * annotation's /Dest, or the /D of its GoTo action), or undefined for anything else.
 */
function linkDest(E, ctx, annot) {
  if (!(annot instanceof E.PDFDict) || annot.get(E.PDFName.of('Subtype')) !== E.PDFName.of('Link')) return undefined;
  const dest = annot.get(E.PDFName.of('Dest'));
  if (dest !== undefined) return { holder: annot, key: E.PDFName.of('Dest'), value: dest };
  const action = ctx.lookup(annot.get(E.PDFName.of('A')));
  if (!(action instanceof E.PDFDict) || action.get(E.PDFName.of('S')) !== E.PDFName.of('GoTo')) return undefined;
  const d = action.get(E.PDFName.of('D'));
  return d === undefined ? undefined : { holder: action, key: E.PDFName.of('D'), value: d };
}

/** A destination's view parameter as it may be put in another document: a number, a name or null. */
const plain = (E, v) => (v instanceof E.PDFNumber || v instanceof E.PDFName ? v : E.PDFNull);

const pageIndex = new WeakMap(); // source document -> Map of page ref -> 0-based index

function sourceIndex(E, src, ref) {
  let map = pageIndex.get(src);
  if (!map) pageIndex.set(src, (map = new Map(src.getPages().map((page, i) => [page.ref, i]))));
  return map.get(ref);
}

const namesOf = new WeakMap(); // source document -> Map of destination name -> destination

/**
 * The explicit destination (an array of the source) that a name or string names, through the
 * catalog's /Dests dictionary or its /Dests name tree; undefined when it names none.
 */
function resolveNamed(E, src, name) {
  const ctx = src.context;
  const keyOf = (v) => (v instanceof E.PDFName ? `/${v.decodeText()}`
    : v instanceof E.PDFString || v instanceof E.PDFHexString ? String.fromCharCode(...v.asBytes()) : undefined);
  let names = namesOf.get(src);
  if (!names) {
    names = new Map();
    const old = ctx.lookup(src.catalog.get(E.PDFName.of('Dests')));
    if (old instanceof E.PDFDict) for (const [k, v] of old.entries()) names.set(keyOf(k), v);
    const tree = ctx.lookup(src.catalog.get(E.PDFName.of('Names')));
    const stack = tree instanceof E.PDFDict ? [tree.get(E.PDFName.of('Dests'))] : [];
    const seen = new Set();
    while (stack.length) {
      const node = ctx.lookup(stack.pop());
      if (!(node instanceof E.PDFDict) || seen.has(node)) continue;
      seen.add(node);
      const pairs = ctx.lookup(node.get(E.PDFName.of('Names')));
      if (pairs instanceof E.PDFArray) {
        for (let i = 0; i + 1 < pairs.size(); i += 2) {
          const k = keyOf(ctx.lookup(pairs.get(i)));
          if (k !== undefined && !names.has(k)) names.set(k, pairs.get(i + 1));
        }
      }
      const kids = ctx.lookup(node.get(E.PDFName.of('Kids')));
      if (kids instanceof E.PDFArray) for (let i = kids.size() - 1; i >= 0; i--) stack.push(kids.get(i));
    }
    namesOf.set(src, names);
  }
  let dest = ctx.lookup(names.get(keyOf(name)));
  if (dest instanceof E.PDFDict) dest = ctx.lookup(dest.get(E.PDFName.of('D')));
  return dest instanceof E.PDFArray && dest.size() > 0 ? dest : undefined;
}

/** Deletes the objects numbered from `first` on that `roots` no longer reach. */
function dropUnreached(E, ctx, roots, first) {
  const seen = new Set();
  const stack = [...roots];
  while (stack.length) {
    let obj = stack.pop();
    if (obj instanceof E.PDFRef) {
      if (obj.objectNumber < first || seen.has(obj)) continue;
      seen.add(obj);
      obj = ctx.lookup(obj);
    }
    if (obj instanceof E.PDFStream) obj = obj.dict;
    if (obj instanceof E.PDFDict) for (const [, v] of obj.entries()) stack.push(v);
    else if (obj instanceof E.PDFArray) for (let i = 0; i < obj.size(); i++) stack.push(obj.get(i));
  }
  for (let n = first; n <= ctx.largestObjectNumber; n++) {
    const ref = E.PDFRef.of(n);
    if (!seen.has(ref) && ctx.lookup(ref) !== undefined) ctx.delete(ref);
  }
}
