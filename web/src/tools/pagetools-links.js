// Copying pages between documents without the pages they point at.
//
// The engine copies a page with everything it refers to. A link's destination, an
// annotation's /P, a reply's /IRT, a form field's other children and an article bead name
// further pages and what is on them, so those come along as well, outside the page tree: a
// page the user deleted would travel hidden in the output, text and all. After each copy,
// every reference to such a hidden page is pointed at that page's copy in the output when the
// output has one; a link to any other page is removed, other references to it become null;
// annotations that sit on no page of the output are let go by whatever named them (a reply
// loses its /IRT, a field its widget), fields left without a widget on an output page leave
// their parent's /Kids, beads are not carried, and whatever only these reached is dropped.
//
// Of the source's document-level data, only what the copied pages need to look as they did
// reaches the output's catalog: the optional-content configuration of the layers their content
// uses, and where the source's form leaves field appearances to the viewer (/NeedAppearances,
// or widgets without an appearance), a form dictionary naming the copied pages' fields alone.
import { lib } from './pdf-engine.js';
import { applySwaps, resourceSwaps } from './pagetools-resources.js';

// Set on the pages of a source document, so that each copy (in the page tree or hidden) says
// which source page it came from; taken off every copy before anything is saved. A source is
// marked once, however many copies are made of it (split makes one per part), and the tools
// never save a document they copy from.
const MARK = 'Ferrodoc.SourcePage';
// Set the same way on the source's optional-content groups: the index in its /OCGs.
const LAYER = 'Ferrodoc.SourceLayer';
const marked = new WeakMap(); // source document -> number of pages marked
// Set on the source's streams, the index of each one's bytes. The engine copies a stream's bytes
// with it; a source's bytes never change, so each copy takes the very bytes of its source instead
// (a merge of large files would otherwise hold them twice). Until then, the source's streams
// stand empty, so the engine's own copy costs nothing. A stream that is an object of its own, as
// every marked one is, is copied into an object of its own, so every copy is found again.
const STREAM = 'Ferrodoc.SourceStream';
const streamBytes = new WeakMap(); // source document -> the bytes of its marked streams
const NO_BYTES = new Uint8Array(0);
const layersOf = new WeakMap(); // source document -> its layer configuration, see sourceLayers

/** Marks the streams of `src` once (see STREAM) and returns their bytes. */
function shareStreams(E, src, key) {
  let bytes = streamBytes.get(src);
  if (bytes) return bytes;
  bytes = [];
  for (const [, obj] of src.context.enumerateIndirectObjects()) {
    if (!(obj instanceof E.PDFRawStream)) continue;
    obj.dict.set(key, E.PDFNumber.of(bytes.length));
    bytes.push(obj.contents);
    obj.contents = NO_BYTES;
  }
  streamBytes.set(src, bytes);
  return bytes;
}

/**
 * `doc.copyPages(src, indices)`, with only the copies it returns as pages of `doc`: references
 * to any other copied page dictionary are mended as described above. Returns the copies.
 */
export async function copyPagesOnly(doc, src, indices) {
  const E = lib();
  const source = markSource(E, src);
  const ctx = doc.context;
  const first = ctx.largestObjectNumber + 1;
  const pages = await copyUsingOwnResources(E, doc, src, indices, source);
  const { kept, own } = keptCopies(E, pages, source);
  ownAnnots(E, ctx, pages, kept);
  const made = sortCopied(E, ctx, first, own, kept, source);
  let cut = dropBeads(E, pages);
  const links = keepLinks(E, ctx, src, pages, kept, made.hidden);
  cut = links.cut || cut;
  const onPage = withPopups(E, ctx, links.onPage, made.annots);
  const stray = new Set(made.annots.filter((ref) => !onPage.has(ref)));
  const widgets = widgetsOf(E, ctx, onPage);
  const live = liveFields(E, ctx, widgets);
  cut = dropOtherKids(E, ctx, live, onPage) || cut;
  renameClashes(E, doc, src, ctx, live);
  if (made.hidden.size || stray.size) {
    repoint(E, ctx, made.fresh, made.hidden, stray);
    cut = true;
  }
  if (cut) dropUnreached(E, ctx, own, first);
  if (source.layers) addLayers(E, doc, source.layers, [...made.layers].filter(([ref]) => ctx.lookup(ref) !== undefined));
  addForm(E, doc, src, ctx, live, widgets);
  return pages;
}

/**
 * Marks the pages of `src` with their index (once), its layers and its streams (see MARK,
 * LAYER, STREAM): the keys, the source's layer configuration and its streams' bytes.
 */
function markSource(E, src) {
  const key = E.PDFName.of(MARK);
  const sources = src.getPages();
  if (marked.get(src) !== sources.length) {
    sources.forEach((page, i) => page.node.set(key, E.PDFNumber.of(i)));
    marked.set(src, sources.length);
  }
  const layers = sourceLayers(E, src);
  const streamKey = E.PDFName.of(STREAM);
  const bytes = shareStreams(E, src, streamKey);
  return { key, layerKey: E.PDFName.of(LAYER), layers, streamKey, bytes };
}

/**
 * The engine's copy of the pages at `indices`, made while those pages and what they draw name
 * only the resources they use (see resourceSwaps).
 */
async function copyUsingOwnResources(E, doc, src, indices, { streamKey, bytes }) {
  const raw = (stream) => {
    const n = stream.dict.get(streamKey);
    return n instanceof E.PDFNumber ? bytes[n.asNumber()] : stream.contents;
  };
  const restore = applySwaps(E, resourceSwaps(E, src, indices, raw));
  try {
    return await doc.copyPages(src, indices);
  } finally {
    restore();
  }
}

/** The source index a copied page dictionary was marked with (-1 for none); the mark goes. */
function origin(E, node, { key }) {
  const mark = node.get(key);
  node.delete(key);
  return mark instanceof E.PDFNumber ? mark.asNumber() : -1;
}

/**
 * `kept`: source index -> the first copy of that page among the returned ones; `own`: the
 * refs of the returned copies.
 */
function keptCopies(E, pages, source) {
  const kept = new Map();
  const own = new Set();
  for (const page of pages) {
    const i = origin(E, page.node, source);
    if (!kept.has(i)) kept.set(i, page.ref);
    own.add(page.ref);
  }
  return { kept, own };
}

// A field's own entries, moved to a field of its own where a field that is its one widget gets
// a second widget.
const FIELD_KEYS = ['FT', 'T', 'TU', 'TM', 'Ff', 'V', 'DV', 'Opt', 'TI', 'I', 'MaxLen', 'RV', 'DS', 'Kids'];

/**
 * A page listed more than once is copied once per listing, but the copies would share the
 * one /Annots array and every annotation in it. Each later copy gets its own: new dictionaries
 * whose /P is that copy, whose references among themselves (a popup's /Parent, a note's
 * /Popup, a reply's /IRT) name each other, and whose widgets join their field's /Kids.
 */
function ownAnnots(E, ctx, pages, kept) {
  const N = (k) => E.PDFName.of(k);
  const firsts = new Set(kept.values());
  for (const page of pages) {
    if (firsts.has(page.ref)) continue;
    const list = annotsOf(E, ctx, page.node);
    if (!list) continue;
    const copies = new Map();
    for (const a of list.asArray()) {
      const dict = ctx.lookup(a);
      if (!(dict instanceof E.PDFDict) || copies.has(a)) continue;
      // One written inline in the array is copied inline.
      copies.set(a, a instanceof E.PDFRef ? ctx.register(dict.clone(ctx)) : dict.clone(ctx));
    }
    // Popups the page does not list still belong to their notes.
    for (const a of [...copies.keys()]) {
      const popup = ctx.lookup(a).get(N('Popup'));
      if (popup instanceof E.PDFRef && !copies.has(popup) && ctx.lookup(popup) instanceof E.PDFDict) {
        copies.set(popup, ctx.register(ctx.lookup(popup).clone(ctx)));
      }
    }
    for (const [from, to] of copies) {
      const dict = ctx.lookup(to);
      for (const [k, v] of dict.entries()) if (copies.has(v)) dict.set(k, copies.get(v));
      dict.set(N('P'), page.ref);
      // A field's /Kids can name only widgets that are objects of their own.
      if (dict.get(N('Subtype')) === N('Widget') && to instanceof E.PDFRef) joinField(E, ctx, from, to);
    }
    page.node.set(N('Annots'), ctx.obj(list.asArray().map((a) => copies.get(a) ?? a)));
  }
}

/** Makes the widget `to` a widget of the field of widget `from`. */
function joinField(E, ctx, from, to) {
  const N = (k) => E.PDFName.of(k);
  const widget = ctx.lookup(from);
  const copy = ctx.lookup(to);
  let parent = widget.get(N('Parent'));
  if (!(parent instanceof E.PDFRef) && widget.has(N('T'))) {
    // A field that is its own widget: its field entries move to a new field above both.
    const field = ctx.obj({});
    for (const k of FIELD_KEYS.map(N)) {
      const v = widget.get(k);
      if (v === undefined) continue;
      field.set(k, v);
      widget.delete(k);
    }
    parent = ctx.register(field);
    field.set(N('Kids'), ctx.obj([from]));
    widget.set(N('Parent'), parent);
  }
  if (!(parent instanceof E.PDFRef)) return;
  for (const k of FIELD_KEYS.map(N)) copy.delete(k);
  copy.set(N('Parent'), parent);
  const field = ctx.lookup(parent);
  let kids = ctx.lookup(field.get(N('Kids')));
  if (!(kids instanceof E.PDFArray)) {
    kids = ctx.obj([]);
    field.set(N('Kids'), kids);
  }
  kids.push(to);
}

/**
 * Goes through every object the copy made (numbered from `first`), giving each stream its
 * source's bytes back, and sorts out the page dictionaries (or page tree nodes, or catalogs)
 * made beyond the returned pages, the annotations and the layers: `fresh` (every made ref),
 * `hidden` (ref -> ref of the output page it stands for, or null), `annots`, `layers` (ref ->
 * its index in the source's /OCGs).
 */
function sortCopied(E, ctx, first, own, kept, source) {
  const N = (k) => E.PDFName.of(k);
  const { streamKey, bytes, layerKey } = source;
  const hidden = new Map();
  const annots = [];
  const layers = new Map();
  const fresh = [];
  for (let n = first; n <= ctx.largestObjectNumber; n++) {
    const ref = E.PDFRef.of(n);
    const obj = ctx.lookup(ref);
    if (obj === undefined) continue;
    fresh.push(ref);
    if (obj instanceof E.PDFRawStream) {
      const n = obj.dict.get(streamKey);
      if (n instanceof E.PDFNumber) {
        obj.contents = bytes[n.asNumber()];
        obj.dict.delete(streamKey);
      }
    }
    if (own.has(ref)) continue;
    if (obj instanceof E.PDFPageLeaf) hidden.set(ref, kept.get(origin(E, obj, source)) ?? null);
    else if (obj instanceof E.PDFDict) {
      const type = obj.get(N('Type'));
      if (type === N('Pages') || type === N('Catalog')) hidden.set(ref, null);
      else if (isAnnot(E, obj)) annots.push(ref);
      const layer = obj.get(layerKey);
      if (layer !== undefined) {
        obj.delete(layerKey);
        if (layer instanceof E.PDFNumber) layers.set(ref, layer.asNumber());
      }
    }
  }
  return { fresh, hidden, annots, layers };
}

/** Beads belong to threads, which run through other pages: the copies lose theirs. */
function dropBeads(E, pages) {
  let cut = false;
  for (const page of pages) {
    if (page.node.has(E.PDFName.of('B'))) {
      page.node.delete(E.PDFName.of('B'));
      cut = true;
    }
  }
  return cut;
}

/**
 * Links of the output's pages: a named destination (the names are not carried) becomes the
 * page it names when that page is in the output; a link to a page that is not goes. Gives the
 * annotations left on the pages (`onPage`) and whether any link went (`cut`).
 */
function keepLinks(E, ctx, src, pages, kept, hidden) {
  const gone = (ref) => ref instanceof E.PDFRef && hidden.has(ref) && hidden.get(ref) === null;
  const onPage = new Set();
  const done = new Set();
  let cut = false;
  for (const page of pages) {
    const list = annotsOf(E, ctx, page.node);
    if (!list || done.has(list)) continue;
    done.add(list);
    for (let i = list.size() - 1; i >= 0; i--) {
      const a = list.get(i);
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
          list.remove(i);
          cut = true;
          continue;
        }
      }
      onPage.add(a);
    }
  }
  return { onPage, cut };
}

/** `onPage` with the popups their pages do not list: they still belong to their notes. */
function withPopups(E, ctx, onPage, annots) {
  const N = (k) => E.PDFName.of(k);
  for (const ref of annots) {
    const a = ctx.lookup(ref);
    if (!onPage.has(ref) && a.get(N('Subtype')) === N('Popup') && onPage.has(a.get(N('Parent')))) onPage.add(ref);
  }
  return onPage;
}

/** The widget annotations among `onPage`. */
function widgetsOf(E, ctx, onPage) {
  return [...onPage].filter((ref) => {
    const a = ctx.lookup(ref);
    return a instanceof E.PDFDict && a.get(E.PDFName.of('Subtype')) === E.PDFName.of('Widget');
  });
}

/**
 * Fields: those with a widget on an output page, and their parents, are kept; any other child
 * leaves its parent's /Kids. Gives whether any did.
 */
function dropOtherKids(E, ctx, live, onPage) {
  let cut = false;
  for (const field of live.keys()) {
    const kids = ctx.lookup(field.get(E.PDFName.of('Kids')));
    if (!(kids instanceof E.PDFArray)) continue;
    for (let i = kids.size() - 1; i >= 0; i--) {
      const kid = kids.get(i);
      if (onPage.has(kid) || live.has(ctx.lookup(kid))) continue;
      kids.remove(i);
      cut = true;
    }
  }
  return cut;
}

/**
 * Points every remaining reference to a hidden page at the output's page, or at nothing; lets
 * go of stray annotations; deletes the hidden objects.
 */
function repoint(E, ctx, fresh, hidden, stray) {
  const stack = fresh.filter((ref) => !hidden.has(ref) && !stray.has(ref)).map((ref) => ctx.lookup(ref));
  const seen = new Set();
  while (stack.length) {
    let obj = stack.pop();
    if (obj instanceof E.PDFStream) obj = obj.dict;
    if (seen.has(obj)) continue;
    seen.add(obj);
    if (obj instanceof E.PDFDict) {
      for (const [k, v] of obj.entries()) {
        if (stray.has(v)) obj.delete(k);
        else if (hidden.has(v)) obj.set(k, hidden.get(v) ?? E.PDFNull);
        else if (v instanceof E.PDFDict || v instanceof E.PDFArray) stack.push(v);
      }
    } else if (obj instanceof E.PDFArray) {
      for (let i = obj.size() - 1; i >= 0; i--) {
        const v = obj.get(i);
        if (stray.has(v)) obj.remove(i);
        else if (hidden.has(v)) obj.set(i, hidden.get(v) ?? E.PDFNull);
        else if (v instanceof E.PDFDict || v instanceof E.PDFArray) stack.push(v);
      }
    }
  }
  for (const ref of hidden.keys()) ctx.delete(ref);
}

/** True for an annotation dictionary: /Type /Annot, or an annotation /Subtype with a /Rect. */
function isAnnot(E, dict) {
  if (dict.get(E.PDFName.of('Type')) === E.PDFName.of('Annot')) return true;
  return dict.get(E.PDFName.of('Subtype')) instanceof E.PDFName && dict.has(E.PDFName.of('Rect'));
}

/**
 * The field dictionaries above the given widgets (the widgets among them where they are
 * fields), each with its reference.
 */
function liveFields(E, ctx, widgets) {
  const live = new Map();
  const PARENT = E.PDFName.of('Parent');
  for (const ref of widgets) {
    let node = ctx.lookup(ref);
    if (node.has(E.PDFName.of('T')) || node.has(E.PDFName.of('FT'))) live.set(node, ref);
    for (let up = node.get(PARENT); up instanceof E.PDFRef; up = node.get(PARENT)) {
      node = ctx.lookup(up);
      if (!(node instanceof E.PDFDict) || node instanceof E.PDFPageLeaf || live.has(node)) break;
      const type = node.get(E.PDFName.of('Type'));
      if (type === E.PDFName.of('Pages') || type === E.PDFName.of('Catalog')) break;
      live.set(node, up);
    }
  }
  return live;
}

const fieldNames = new WeakMap(); // output document -> Map of top field name -> its source
const renamed = new WeakMap(); // output document -> Map of source -> Map of old name -> new

/**
 * Viewers take top-level fields of one name for one field, so fields of two files merged into
 * one output would share their values. A top-level name that a field of another source already
 * holds in the output takes the first free suffix "_2", "_3", … ("name" becomes "name_2");
 * fields of one source that share a name keep sharing it.
 */
function renameClashes(E, doc, src, ctx, live) {
  const T = E.PDFName.of('T');
  let names = fieldNames.get(doc);
  if (!names) {
    names = new Map();
    fieldNames.set(doc, names);
    renamed.set(doc, new Map());
  }
  const bySource = renamed.get(doc);
  if (!bySource.has(src)) bySource.set(src, new Map());
  const mine = bySource.get(src);
  const tops = [];
  for (const field of live.keys()) {
    if (live.has(ctx.lookup(field.get(E.PDFName.of('Parent'))))) continue;
    const t = ctx.lookup(field.get(T));
    if (t instanceof E.PDFString || t instanceof E.PDFHexString) tops.push([field, t.decodeText()]);
  }
  // A suffix never takes a name that this source's own fields hold.
  const own = new Set(tops.map(([, name]) => name));
  for (const [field, name] of tops) {
    let next = mine.get(name);
    if (next === undefined) {
      next = name;
      if (names.has(name) && names.get(name) !== src) {
        let n = 2;
        while (names.has(`${name}_${n}`) || own.has(`${name}_${n}`)) n++;
        next = `${name}_${n}`;
      }
      mine.set(name, next);
      names.set(next, src);
    }
    if (next !== name) field.set(T, /^[\w .-]*$/.test(next) ? E.PDFString.of(next) : E.PDFHexString.fromText(next));
  }
}

/**
 * The source's optional-content groups, marked with their index, and each one's state in the
 * default configuration; undefined when the source has none.
 */
function sourceLayers(E, src) {
  if (layersOf.has(src)) return layersOf.get(src);
  const ctx = src.context;
  const N = (k) => E.PDFName.of(k);
  let out;
  const props = ctx.lookup(src.catalog.get(N('OCProperties')));
  const ocgs = props instanceof E.PDFDict ? ctx.lookup(props.get(N('OCGs'))) : undefined;
  if (ocgs instanceof E.PDFArray) {
    const refs = ocgs.asArray();
    const index = new Map();
    refs.forEach((ref, i) => {
      const group = ctx.lookup(ref);
      if (ref instanceof E.PDFRef && group instanceof E.PDFDict && !index.has(ref)) {
        index.set(ref, i);
        group.set(N(LAYER), E.PDFNumber.of(i));
      }
    });
    const d = ctx.lookup(props.get(N('D')));
    const config = d instanceof E.PDFDict ? d : ctx.obj({});
    const list = (k) => {
      const a = ctx.lookup(config.get(N(k)));
      return a instanceof E.PDFArray ? a.asArray() : [];
    };
    const on = refs.map(() => config.get(N('BaseState')) !== N('OFF'));
    for (const ref of list('ON')) if (index.has(ref)) on[index.get(ref)] = true;
    for (const ref of list('OFF')) if (index.has(ref)) on[index.get(ref)] = false;
    out = { refs, index, on, order: config.get(N('Order')), rbGroups: list('RBGroups'), locked: list('Locked'), ctx };
  }
  layersOf.set(src, out);
  return out;
}

/**
 * Adds the copied layers to the output's /OCProperties (made on first use): each group, off
 * when it was off in the source's default configuration, and the parts of the source's
 * /Order, /RBGroups and /Locked that name the copied groups.
 */
function addLayers(E, doc, srcLayers, copied) {
  if (!copied.length) return;
  const N = (k) => E.PDFName.of(k);
  const ctx = doc.context;
  let props = ctx.lookup(doc.catalog.get(N('OCProperties')));
  if (!(props instanceof E.PDFDict)) {
    props = ctx.obj({ OCGs: [], D: { Order: [], ON: [], OFF: [], RBGroups: [], Locked: [] } });
    doc.catalog.set(N('OCProperties'), props);
  }
  const d = props.lookup(N('D'), E.PDFDict);
  const arr = (dict, k) => dict.lookup(N(k), E.PDFArray);
  const toOut = new Map(); // source ref -> output ref
  for (const [ref, i] of copied) {
    toOut.set(srcLayers.refs[i], ref);
    arr(props, 'OCGs').push(ref);
    arr(d, srcLayers.on[i] ? 'ON' : 'OFF').push(ref);
  }
  const sctx = srcLayers.ctx;
  const seen = new Set();
  // An /Order array: copied groups and the labels of groups that keep any, nested as written.
  const order = (value) => {
    const a = sctx.lookup(value);
    if (!(a instanceof E.PDFArray) || seen.has(a)) return undefined;
    seen.add(a);
    const out = [];
    for (const v of a.asArray()) {
      if (toOut.has(v)) out.push(toOut.get(v));
      else if (v instanceof E.PDFString || v instanceof E.PDFHexString) out.push(v);
      else {
        const sub = order(v);
        if (sub && sub.some((x) => !(x instanceof E.PDFString || x instanceof E.PDFHexString))) out.push(ctx.obj(sub));
      }
    }
    return out;
  };
  for (const v of order(srcLayers.order) ?? []) arr(d, 'Order').push(v);
  for (const group of srcLayers.rbGroups) {
    const g = sctx.lookup(group);
    const refs = g instanceof E.PDFArray ? g.asArray().filter((v) => toOut.has(v)).map((v) => toOut.get(v)) : [];
    if (refs.length) arr(d, 'RBGroups').push(ctx.obj(refs));
  }
  for (const v of srcLayers.locked) if (toOut.has(v)) arr(d, 'Locked').push(toOut.get(v));
}

/**
 * Where the source's form leaves the look of its fields to the viewer, gives the output a form
 * dictionary (made on first use) that names the copied pages' top fields, with the source's
 * /NeedAppearances, and its /DA, /Q and /DR, which viewers draw those fields with. Fields
 * that would inherit /DA or /Q from the form take them as their own, so that files merged
 * into one output keep their own.
 */
function addForm(E, doc, src, ctx, live, widgets) {
  if (!live.size) return;
  const N = (k) => E.PDFName.of(k);
  const sctx = src.context;
  const form = sctx.lookup(src.catalog.get(N('AcroForm')));
  if (!(form instanceof E.PDFDict)) return;
  const need = form.lookup(N('NeedAppearances')) === E.PDFBool.True;
  const bare = widgets.some((ref) => {
    const ap = ctx.lookup(ctx.lookup(ref).get(N('AP')));
    return !(ap instanceof E.PDFDict) || ap.get(N('N')) === undefined;
  });
  if (!need && !bare) return;
  let out = ctx.lookup(doc.catalog.get(N('AcroForm')));
  if (!(out instanceof E.PDFDict)) {
    out = ctx.obj({ Fields: [] });
    doc.catalog.set(N('AcroForm'), ctx.register(out));
  }
  if (need) out.set(N('NeedAppearances'), E.PDFBool.True);
  const fields = out.lookup(N('Fields'), E.PDFArray);
  const inherited = ['DA', 'Q'].map(N).filter((k) => form.get(k) !== undefined);
  for (const [field, ref] of live) {
    if (live.has(ctx.lookup(field.get(N('Parent'))))) continue;
    fields.push(ref);
    for (const k of inherited) if (field.get(k) === undefined) field.set(k, sctx.lookup(form.get(k)));
  }
  for (const k of inherited) if (out.get(k) === undefined) out.set(k, sctx.lookup(form.get(k)));
  const dr = sctx.lookup(form.get(N('DR')));
  if (dr instanceof E.PDFDict) {
    const copy = E.PDFObjectCopier.for(sctx, ctx).copy(dr);
    const mine = ctx.lookup(out.get(N('DR')));
    if (!(mine instanceof E.PDFDict)) out.set(N('DR'), copy);
    else {
      for (const [category, entries] of copy.entries()) {
        const have = ctx.lookup(mine.get(category));
        const add = ctx.lookup(entries);
        if (!(have instanceof E.PDFDict)) mine.set(category, entries);
        else if (add instanceof E.PDFDict) for (const [name, v] of add.entries()) if (!have.has(name)) have.set(name, v);
      }
    }
  }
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
