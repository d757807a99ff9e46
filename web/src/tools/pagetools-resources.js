// What of a shared resource dictionary a copied page takes with it.
//
// Writers give every page one /Resources (office suites), or put every page's picture in one
// dictionary on the Pages node (scanners). The engine copies a page with its whole dictionary,
// so each page of a split or a reorder would carry every other page's pictures, fonts and
// forms. A page whose dictionary (or one of its /Font, /XObject… dictionaries) another page or
// form shares is copied with a dictionary of its own that holds only the names its content
// uses, and, through the forms, tiling patterns, Type 3 fonts and soft masks it uses, the names
// those use in turn when they draw with the page's resources; those with a shared dictionary of
// their own are cut down the same way, and so is each appearance stream of the page's
// annotations. Where a content cannot be read, its dictionary is kept whole.
import { newReading, readContent } from './pagetools-content.js';
import { decodeRaw } from './inflate.js';

// Resource categories whose entries content names; any other entry is kept as it is.
const NAMED = ['ExtGState', 'ColorSpace', 'Pattern', 'Shading', 'XObject', 'Font', 'Properties'];
// Colour spaces used without being named: they replace the device spaces of their kind.
const IMPLIED = new Set(['DefaultGray', 'DefaultRGB', 'DefaultCMYK']);

const states = new WeakMap(); // source document -> its census and what was worked out

/**
 * The resource dictionaries to put in place, for the time of one copy, on the pages at `indices`
 * of `src`, on their annotations' appearances and on what they draw: [holder, dictionary]
 * pairs, a holder being a page dictionary or a stream's dictionary. `raw(stream)` gives a
 * stream's bytes as stored.
 */
export function resourceSwaps(E, src, indices, raw) {
  let state = states.get(src);
  if (!state) states.set(src, (state = { shared: census(E, src), plans: new Map(), read: new Map() }));
  // Most files share no resource dictionary at all: nothing to work out for them.
  if (!state.shared) return [];
  const pages = src.getPages();
  const out = new Map();
  const seen = new Set();
  const visit = (plan) => {
    if (!plan || seen.has(plan)) return;
    seen.add(plan);
    if (plan.resources) out.set(plan.holder, plan.resources);
    for (const sub of plan.nested) visit(sub);
  };
  const KEY = E.PDFName.of('Resources');
  for (const i of new Set(indices)) {
    const node = pages[i].node;
    visit(holderPlan(E, src, state, raw, node, () => contentStreams(E, src.context, node), node.getInheritableAttribute(KEY)));
    for (const stream of appearanceStreams(E, src.context, node)) {
      visit(holderPlan(E, src, state, raw, stream.dict, () => [stream], stream.dict.get(KEY)));
    }
  }
  return [...out];
}

// An annotation's appearances: normal, rollover and down.
const APPEARANCES = ['N', 'R', 'D'];

/**
 * The appearance streams of a page's annotations: each of /N, /R and /D is a stream or a
 * dictionary of streams, one per state (a check box's on and off). Each draws with the
 * /Resources of its own stream, so each is cut down on its own.
 */
function appearanceStreams(E, ctx, node) {
  const N = (k) => E.PDFName.of(k);
  const annots = ctx.lookup(node.get(N('Annots')));
  if (!(annots instanceof E.PDFArray)) return [];
  const out = new Set();
  for (const a of annots.asArray()) {
    const annot = ctx.lookup(a);
    const ap = annot instanceof E.PDFDict ? ctx.lookup(annot.get(N('AP'))) : undefined;
    if (!(ap instanceof E.PDFDict)) continue;
    for (const key of APPEARANCES) {
      const value = ctx.lookup(ap.get(N(key)));
      if (value instanceof E.PDFStream) out.add(value);
      else if (value instanceof E.PDFDict) {
        for (const state of value.values()) {
          const s = ctx.lookup(state);
          if (s instanceof E.PDFStream) out.add(s);
        }
      }
    }
  }
  return out;
}

/** Puts the dictionaries of `swaps` in place; gives the function that puts the old ones back. */
export function applySwaps(E, swaps) {
  const KEY = E.PDFName.of('Resources');
  const old = swaps.map(([holder, res]) => {
    const was = holder.get(KEY);
    holder.set(KEY, res);
    return was;
  });
  return () => swaps.forEach(([holder], k) => (old[k] === undefined ? holder.delete(KEY) : holder.set(KEY, old[k])));
}

/**
 * Counts how many holders (pages, appearances, forms, patterns, Type 3 fonts) name each
 * resource dictionary, and how many resource dictionaries each category dictionary belongs to.
 * Gives the test of whether a resource dictionary is shared, or null when none is.
 */
function census(E, src) {
  const ctx = src.context;
  const KEY = E.PDFName.of('Resources');
  const holders = new Map();
  const count = (value) => {
    const res = ctx.lookup(value);
    if (res instanceof E.PDFDict) holders.set(res, (holders.get(res) || 0) + 1);
  };
  for (const page of src.getPages()) count(page.node.getInheritableAttribute(KEY));
  for (const [, obj] of ctx.enumerateIndirectObjects()) {
    if (obj instanceof E.PDFPageLeaf || obj instanceof E.PDFPageTree) continue;
    const dict = obj instanceof E.PDFStream ? obj.dict : obj;
    if (dict instanceof E.PDFDict && dict.has(KEY)) count(dict.get(KEY));
  }
  const owners = new Map();
  for (const res of holders.keys()) {
    for (const name of NAMED) {
      const sub = ctx.lookup(res.get(E.PDFName.of(name)));
      if (sub instanceof E.PDFDict) owners.set(sub, (owners.get(sub) || 0) + 1);
    }
  }
  const counts = [...holders.values(), ...owners.values()];
  if (!counts.some((n) => n > 1)) return null;
  return (res) => holders.get(res) > 1 || NAMED.some((name) => owners.get(ctx.lookup(res.get(E.PDFName.of(name)))) > 1);
}

/** A page's content streams, in order; null when one of them is not a stream. */
function contentStreams(E, ctx, node) {
  const contents = ctx.lookup(node.get(E.PDFName.of('Contents')));
  if (contents === undefined || contents === E.PDFNull) return [];
  const list = contents instanceof E.PDFArray ? contents.asArray().map((v) => ctx.lookup(v)) : [contents];
  const out = [];
  for (const s of list) {
    if (s === undefined || s === E.PDFNull) continue; // an object the file lacks shows nothing
    if (!(s instanceof E.PDFStream)) return null;
    out.push(s);
  }
  return out;
}

/** The names a stream's content uses (a Set), or null when it cannot be read. */
function namesOf(E, state, raw, stream) {
  if (state.read.has(stream)) return state.read.get(stream);
  let names = null;
  try {
    const bytes = stream instanceof E.PDFRawStream
      ? decodeRaw(E, E.PDFRawStream.of(stream.dict, raw(stream)), true)
      : stream.getUnencodedContents();
    const reading = newReading();
    if (readContent(bytes, reading)) names = reading.names;
  } catch {
    names = null;
  }
  state.read.set(stream, names);
  return names;
}

/**
 * What a resource entry draws with names of its own: { streams, holder, resources } for a form,
 * a tiling pattern, a Type 3 font (its glyph procedures) or a soft mask's group, where
 * `resources` is its own /Resources value (undefined when it uses the dictionary it is named in);
 * null for anything else.
 */
function drawer(E, ctx, category, value) {
  const N = (k) => E.PDFName.of(k);
  const obj = ctx.lookup(value);
  const own = (dict) => (ctx.lookup(dict.get(N('Resources'))) instanceof E.PDFDict ? dict.get(N('Resources')) : undefined);
  if ((category === 'XObject' || category === 'Pattern') && obj instanceof E.PDFStream) {
    const kind = category === 'XObject' ? obj.dict.get(N('Subtype')) === N('Form') : ctx.lookup(obj.dict.get(N('PatternType'))) instanceof E.PDFNumber;
    return kind ? { streams: () => [obj], holder: obj.dict, resources: own(obj.dict) } : null;
  }
  if (category === 'Font' && obj instanceof E.PDFDict && obj.get(N('Subtype')) === N('Type3')) {
    const procs = ctx.lookup(obj.get(N('CharProcs')));
    const streams = () => {
      if (!(procs instanceof E.PDFDict)) return [];
      const list = procs.values().map((v) => ctx.lookup(v));
      return list.every((s) => s instanceof E.PDFStream) ? list : null;
    };
    return { streams, holder: obj, resources: own(obj) };
  }
  if (category === 'ExtGState' && obj instanceof E.PDFDict) {
    const mask = ctx.lookup(obj.get(N('SMask')));
    const group = mask instanceof E.PDFDict ? ctx.lookup(mask.get(N('G'))) : undefined;
    if (group instanceof E.PDFStream) return { streams: () => [group], holder: group.dict, resources: own(group.dict) };
  }
  return null;
}

/**
 * The plan for one holder: `resources`, the cut-down dictionary to copy it with (undefined to
 * copy it as it is), and `nested`, the plans of the holders it draws that have dictionaries of
 * their own. `streams()` gives its content streams (null when they cannot be read) and `value`
 * its /Resources value.
 */
function holderPlan(E, src, state, raw, holder, streams, value) {
  if (state.plans.has(holder)) return state.plans.get(holder);
  const plan = { holder, resources: undefined, nested: [] };
  state.plans.set(holder, plan); // a form that draws itself meets its own plan
  const ctx = src.context;
  const res = ctx.lookup(value);
  if (!(res instanceof E.PDFDict)) return plan;
  const categories = NAMED.map((name) => [name, ctx.lookup(res.get(E.PDFName.of(name)))]).filter(([, sub]) => sub instanceof E.PDFDict);
  const kept = new Map(categories.map(([name]) => [name, new Set()]));
  let whole = !state.shared(res);
  const queue = [];
  const met = new Set();
  const take = (stream) => {
    if (!met.has(stream)) {
      met.add(stream);
      queue.push(stream);
    }
  };
  // An entry kept: what it draws is read with this dictionary, or planned with its own.
  const keep = (name, key, v) => {
    const set = kept.get(name);
    if (set.has(key)) return;
    set.add(key);
    const d = drawer(E, ctx, name, v);
    if (!d) return;
    if (d.resources !== undefined) {
      plan.nested.push(holderPlan(E, src, state, raw, d.holder, d.streams, d.resources));
      return;
    }
    const list = d.streams();
    if (list === null) whole = true;
    else list.forEach(take);
  };
  if (!whole) {
    const first = streams();
    if (first === null) whole = true;
    else first.forEach(take);
    for (const [name, sub] of categories) {
      if (name !== 'ColorSpace') continue;
      for (const [key, v] of sub.entries()) if (IMPLIED.has(key.decodeText())) keep(name, key, v);
    }
  }
  while (!whole && queue.length) {
    const names = namesOf(E, state, raw, queue.shift());
    if (names === null) {
      whole = true;
      break;
    }
    for (const text of names) {
      const key = E.PDFName.of(text);
      for (const [name, sub] of categories) {
        const v = sub.get(key);
        if (v !== undefined) keep(name, key, v);
      }
    }
  }
  if (whole) {
    // Everything stays; what it draws with dictionaries of their own may still be cut down.
    for (const [name, sub] of categories) for (const [key, v] of sub.entries()) keep(name, key, v);
    return plan;
  }
  if (categories.every(([name, sub]) => kept.get(name).size === sub.entries().length)) return plan;
  const out = ctx.obj({});
  for (const [key, v] of res.entries()) {
    const name = key.decodeText();
    const set = kept.get(name);
    if (!set) out.set(key, v);
    else if (set.size === ctx.lookup(v).entries().length) out.set(key, v);
    else if (set.size) {
      const sub = ctx.obj({});
      for (const [k, x] of ctx.lookup(v).entries()) if (set.has(k)) sub.set(k, x);
      out.set(key, sub);
    }
  }
  plan.resources = out;
  return plan;
}
