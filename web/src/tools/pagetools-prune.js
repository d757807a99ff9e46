// What a document's trailer still reaches, and dropping the rest. The engine writes every
// object it holds, so without this a removed XMP stream, a replaced value stored as its own
// object, or leftovers of earlier revisions would still be in the saved bytes.

/**
 * Walks every object that `roots` lead to, calling `onRef(ref)` once for each reference met
 * (before it is followed). Gives the set of references met.
 */
export function walkReached(context, { PDFRef, PDFDict, PDFArray, PDFStream }, roots, onRef = null) {
  const seen = new Set();
  const stack = roots.filter(Boolean);
  // Only what can lead further is stacked: a large file holds far more names and numbers.
  const leads = (v) => v instanceof PDFRef || v instanceof PDFDict || v instanceof PDFArray || v instanceof PDFStream;
  while (stack.length) {
    let obj = stack.pop();
    if (obj instanceof PDFRef) {
      if (seen.has(obj)) continue;
      seen.add(obj);
      if (onRef) onRef(obj);
      obj = context.lookup(obj);
    }
    if (obj instanceof PDFStream) obj = obj.dict;
    if (obj instanceof PDFDict) {
      for (const v of obj.dict.values()) if (leads(v)) stack.push(v);
    } else if (obj instanceof PDFArray) {
      for (let i = 0, n = obj.size(); i < n; i++) {
        const v = obj.get(i);
        if (leads(v)) stack.push(v);
      }
    }
  }
  return seen;
}

/** Drops every indirect object that the trailer no longer reaches; gives how many. */
export function dropUnreachable(context, engine) {
  const t = context.trailerInfo;
  const seen = walkReached(context, engine, [t.Root, t.Info, t.Encrypt]);
  // The engine's own map of objects, unsorted: its enumeration sorts them all first.
  const unreached = [];
  for (const ref of context.indirectObjects.keys()) if (!seen.has(ref)) unreached.push(ref);
  for (const ref of unreached) context.delete(ref);
  return unreached.length;
}
