// Drops every indirect object that the trailer no longer reaches. The engine
// writes every object it holds, so without this a removed XMP stream, a
// replaced value stored as its own object, or leftovers of earlier revisions
// would still be in the saved bytes.
export function dropUnreachable(context, { PDFRef, PDFDict, PDFArray, PDFStream }) {
  const t = context.trailerInfo;
  const seen = new Set();
  const stack = [t.Root, t.Info, t.Encrypt].filter(Boolean);
  while (stack.length) {
    let obj = stack.pop();
    if (obj instanceof PDFRef) {
      if (seen.has(obj)) continue;
      seen.add(obj);
      obj = context.lookup(obj);
    }
    if (obj instanceof PDFStream) obj = obj.dict;
    if (obj instanceof PDFDict) for (const [, v] of obj.entries()) stack.push(v);
    else if (obj instanceof PDFArray) stack.push(...obj.asArray());
  }
  let dropped = 0;
  for (const [ref] of context.enumerateIndirectObjects()) {
    if (!seen.has(ref)) {
      context.delete(ref);
      dropped += 1;
    }
  }
  return dropped;
}
