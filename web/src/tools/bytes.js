// Large bytes between the page and Blobs, in bounded pieces. In the web view a Blob's bytes live
// in its network process: a Blob made from one large array stays in the page twice more until
// the whole of it has crossed over, and one read of a large Blob waits on a single stream.
// Pieces of 8 MiB, a few read side by side, cross several times faster and hold little.

export const PIECE = 8 * 1048576;
const AHEAD = 4;

/** All the bytes of `blob` in one Uint8Array, read a few pieces at a time. */
export async function readBytes(blob) {
  const size = blob.size;
  if (size <= PIECE) return new Uint8Array(await blob.arrayBuffer());
  const out = new Uint8Array(size);
  let next = 0;
  const reader = async () => {
    while (next < size) {
      const at = next;
      const end = Math.min(at + PIECE, size);
      next = end;
      const piece = new Uint8Array(await blob.slice(at, end).arrayBuffer());
      if (piece.length !== end - at) throw new Error(`read ${piece.length} bytes of ${end - at} at ${at}`);
      out.set(piece, at);
      // Let the piece go now: left to the collector, a large file's pieces pile up as garbage
      // as large as the file itself before the first collection.
      if (typeof piece.buffer.transfer === 'function') piece.buffer.transfer(0);
    }
  };
  await Promise.all(Array.from({ length: AHEAD }, reader));
  return out;
}

/** A Blob of `bytes` with the media type `type`, handed over piece by piece. */
export function bytesBlob(bytes, type = '') {
  if (bytes.length <= PIECE) return new Blob([bytes], { type });
  const parts = [];
  for (let at = 0; at < bytes.length; at += PIECE) parts.push(new Blob([bytes.subarray(at, at + PIECE)]));
  return new Blob(parts, { type });
}

/**
 * A Blob of what a save is given: a Blob as it is, bytes, or a list of Blobs and bytes joined in
 * order. Made only where a Blob is needed (a browser download), never for a write to disk. Small
 * arrays in a row cross together, a few MiB at a time, so neither many tiny Blobs are made nor
 * a great many bytes held twice while they cross.
 */
export function blobOf(data, type = '') {
  if (data instanceof Blob) return data;
  if (!Array.isArray(data)) return bytesBlob(data, type);
  const parts = [];
  let group = [];
  let held = 0;
  const flush = () => {
    if (group.length) parts.push(new Blob(group));
    group = [];
    held = 0;
  };
  for (const p of data) {
    if (p instanceof Blob || p.length > PIECE) {
      flush();
      parts.push(p instanceof Blob ? p : bytesBlob(p));
      continue;
    }
    group.push(p);
    held += p.length;
    if (held >= PIECE) flush();
  }
  flush();
  return new Blob(parts, { type });
}

/**
 * `row` ({ name, note, … }) as a result holding `bytes` of the media type `type`. The panel saves
 * the bytes themselves; the row's `blob`, another copy of them in the web view's network process,
 * is made when first asked for (a browser download, a preview, the next tool) and then kept.
 */
export function bytesRow(row, bytes, type) {
  let blob = null;
  return Object.defineProperties(row, {
    bytes: { value: bytes, enumerable: true },
    type: { value: type, enumerable: true },
    size: { value: bytes.length, enumerable: true },
    blob: {
      get() {
        blob ??= bytesBlob(bytes, type);
        return blob;
      },
      enumerable: true,
    },
  });
}
