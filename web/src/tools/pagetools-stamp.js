// What the stamping tools need of a page before they draw on it: where it can be seen and
// which way up it is shown, and resources of its own to add the stamp's font and graphics
// state to.
import { lib } from './pdf-engine.js';
import { fromShown, shownBox, shownRotation, visibleBox } from './pagetools-place.js';
import { countSaves, newReading, readContent, withSaves } from './pagetools-content.js';
import { decodeRaw } from './inflate.js';

/**
 * The page as a viewer shows it: `rotation` (clockwise, a right angle), `shown` (its visible
 * box as displayed, at the origin, for the placement functions), `toUser`, which turns a point
 * of `shown` into the page's default user space, and `unit`, the page's /UserUnit (the size of
 * its unit in points): a stamp `size` points high is drawn `size / unit` units high. Boxes and
 * rotation are read with inheritance from the page tree.
 */
export function shownPage(page) {
  const { PDFName, PDFNumber } = lib();
  const media = page.getMediaBox();
  let crop;
  try {
    crop = page.node.CropBox()?.asRectangle();
  } catch {
    crop = undefined; // a crop box that is not a rectangle of numbers is ignored, as viewers do
  }
  const box = visibleBox(crop, media);
  let rotation = 0;
  try {
    rotation = shownRotation(page.node.Rotate()?.asNumber());
  } catch {
    rotation = 0;
  }
  const uu = page.node.context.lookup(page.node.get(PDFName.of('UserUnit')));
  const unit = uu instanceof PDFNumber && uu.asNumber() > 0 ? uu.asNumber() : 1;
  return { rotation, unit, shown: shownBox(box, rotation), toUser: (point) => fromShown(box, rotation, point) };
}

// Direct dictionaries and arrays met in the resources of the pages stamped so far. One met a
// second time is shared by several pages; it is then registered as an object of its own, so
// that every further page's copy refers to it instead of repeating it.
const met = new WeakMap();

/**
 * Gives the page a /Contents array and resources of its own before a stamp is drawn: a copy of
 * its contents array, and a shallow copy of its (maybe inherited or shared) /Resources, with
 * its own /Font and /ExtGState dictionaries. The engine
 * adds the stamp's font and graphics state to whatever dictionary the page names; when pages
 * share one, every page would end up with every page's entries, and the output would grow with
 * the square of the page count.
 */
export function ownResources(page) {
  const E = lib();
  const node = page.node;
  const ctx = node.context;
  // Pages may name one /Contents array (an object of its own); the engine adds each page's
  // stamp to the array the page names, so every such page would show every page's stamp.
  const contentsKey = E.PDFName.of('Contents');
  const contents = ctx.lookup(node.get(contentsKey));
  if (contents instanceof E.PDFArray) node.set(contentsKey, ctx.obj(contents.asArray()));
  const pad = enclosure(E, node);
  const key = E.PDFName.of('Resources');
  const source = ctx.lookup(node.getInheritableAttribute(key));
  const res = source instanceof E.PDFDict ? source : ctx.obj({});
  const once = (value) => {
    if (!(value instanceof E.PDFDict || value instanceof E.PDFArray)) return value;
    if (!met.has(value)) {
      met.set(value, null);
      return value;
    }
    let ref = met.get(value);
    if (!ref) met.set(value, (ref = ctx.register(value)));
    return ref;
  };
  const mine = [E.PDFName.of('Font'), E.PDFName.of('ExtGState')];
  const own = ctx.obj({});
  for (const [name, value] of res.entries()) if (!mine.includes(name)) own.set(name, once(value));
  for (const name of mine) {
    const sub = ctx.lookup(res.get(name));
    const copy = ctx.obj({});
    if (sub instanceof E.PDFDict) for (const [k, v] of sub.entries()) copy.set(k, once(v));
    own.set(name, copy);
  }
  node.set(key, own);
  // Before drawing, the engine turns the page's /XObject entry into a direct dictionary, which
  // would copy a shared one into every page; it adds nothing to it, so it stays a reference.
  const xobject = own.get(E.PDFName.of('XObject'));
  node.normalize();
  if (xobject instanceof E.PDFRef) own.set(E.PDFName.of('XObject'), xobject);
  // The engine has put its own q before the content and its Q after it.
  const wrapped = ctx.lookup(node.get(contentsKey));
  if (wrapped instanceof E.PDFArray && wrapped.size() >= 2) {
    if (pad.after) wrapped.insert(wrapped.size() - 1, padding(E, ctx, 'Q', pad.after));
    if (pad.before) wrapped.insert(1, padding(E, ctx, 'q', pad.before));
  }
}

const paddings = new WeakMap(); // document context -> Map of "q3", "Q1"… -> stream ref

/** A content stream of `count` operators `op` (q or Q), one per document and count. */
function padding(E, ctx, op, count) {
  let map = paddings.get(ctx);
  if (!map) paddings.set(ctx, (map = new Map()));
  const key = op + count;
  if (!map.has(key)) map.set(key, ctx.register(ctx.stream(`${op}\n`.repeat(count))));
  return map.get(key);
}

/**
 * Makes the page's content safe to enclose in one save/restore pair, as the engine does before
 * the first stamp: a Q that finds nothing saved, which viewers ignore, would end the pair early
 * and leave whatever the content sets after it in force for the stamp. Each such Q gets a q of
 * its own in front of it (in a copy of its stream, so the content draws the same), and the
 * content's unclosed q are counted. Gives how many more q (`before`) and Q (`after`) the pair
 * needs: where the content cannot be read, as many as its q and Q could ask for.
 */
function enclosure(E, node) {
  const ctx = node.context;
  const key = E.PDFName.of('Contents');
  const value = node.get(key);
  const contents = ctx.lookup(value);
  const refs = contents instanceof E.PDFArray ? contents.asArray() : contents instanceof E.PDFStream ? [value] : [];
  // Each stream's bytes are read before the next is decoded, into the same buffer.
  const decoded = (ref) => {
    const stream = ctx.lookup(ref);
    if (!(stream instanceof E.PDFRawStream)) return null; // not a stream of the file: nothing to read
    try {
      return decodeRaw(E, stream, true);
    } catch {
      return null; // viewers cannot draw it either
    }
  };
  const reading = newReading({ names: false });
  const rewritten = new Map();
  for (let k = 0; k < refs.length; k++) {
    const bytes = decoded(refs[k]);
    if (!bytes) continue;
    const surplus = readContent(bytes, reading);
    if (surplus === null) return unreadable(refs, decoded);
    if (surplus.length) rewritten.set(k, ctx.register(ctx.flateStream(withSaves(bytes, surplus))));
  }
  if (rewritten.size) node.set(key, ctx.obj(refs.map((ref, k) => rewritten.get(k) ?? ref)));
  return { before: 0, after: reading.depth };
}

/** The enclosure of content that cannot be read: as many q and Q as its own could ask for. */
function unreadable(refs, decoded) {
  let saves = 0;
  let restores = 0;
  for (const ref of refs) {
    const bytes = decoded(ref);
    if (!bytes) continue;
    const c = countSaves(bytes);
    saves += c.saves;
    restores += c.restores;
  }
  return { before: restores, after: restores + saves };
}
