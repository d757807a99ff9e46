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
