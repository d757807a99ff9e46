// Reading content streams for what the page tools need of them: the resource names they use,
// and how their q and Q operators nest as viewers run them. Only the syntax is read, not what
// the operators do; where the reader cannot take the bytes apart, it says so and the callers
// keep what they would have kept without it.

// Byte classes: 0 regular, 1 white space, 2 delimiter.
const CLASS = new Uint8Array(256);
for (const c of [0x00, 0x09, 0x0a, 0x0c, 0x0d, 0x20]) CLASS[c] = 1;
for (const c of '()<>[]{}/%') CLASS[c.charCodeAt(0)] = 2;
const LOWER_Q = 0x71;
const UPPER_Q = 0x51;

// What a hex string may hold: hex digits and white space (1), its end (2), nothing else (0).
const IN_HEX = new Uint8Array(256);
for (const c of '0123456789ABCDEFabcdef') IN_HEX[c.charCodeAt(0)] = 1;
for (let c = 0; c < 256; c++) if (CLASS[c] === 1) IN_HEX[c] = 1;
IN_HEX[0x3e] = 2;

/**
 * A name's text as the engine keys it; where it holds an escape, also the text with its escapes
 * undone (the engine undoes only those written in capitals).
 */
function addName(names, bytes, from, to) {
  let raw = '';
  for (let i = from; i < to; i++) raw += String.fromCharCode(bytes[i]);
  names.add(raw);
  if (raw.includes('#')) names.add(raw.replace(/#([0-9A-Fa-f]{2})/g, (_, h) => String.fromCharCode(parseInt(h, 16))));
}

/**
 * Where an inline image's data that starts at `from` ends: the offset of the "EI" that stands
 * between white space (or the end) and is followed by text, as content is. -1 when none is.
 */
function inlineImageEnd(bytes, from) {
  const n = bytes.length;
  for (let i = from; i + 1 < n; i++) {
    if (bytes[i] !== 0x45 || bytes[i + 1] !== 0x49) continue;
    if (i > from && CLASS[bytes[i - 1]] !== 1) continue;
    if (i + 2 < n && CLASS[bytes[i + 2]] !== 1) continue;
    // Binary data may hold "EI" by chance; what follows the real one is text.
    let text = true;
    for (let k = i + 2, end = Math.min(n, i + 12); k < end; k++) {
      const c = bytes[k];
      if (c > 0x7e || (c < 0x20 && CLASS[c] !== 1)) {
        text = false;
        break;
      }
    }
    if (text) return i;
  }
  return -1;
}

/**
 * The state that a reading carries from one content stream to the next, as a viewer runs a
 * page's streams one after the other: every name met (unless `names` is false), and the depth
 * of saved graphics states (never below 0: viewers ignore a Q with nothing saved).
 */
export const newReading = ({ names = true } = {}) => ({ names: names ? new Set() : null, depth: 0 });

/**
 * Reads one content stream's decoded bytes on from `reading` (see newReading): adds every name
 * written in it (operands of any operator and keys of inline dictionaries and images alike)
 * and follows the depth of q and Q. Gives the offsets of the Q operators that found nothing
 * saved, which viewers ignore, or null when the bytes are not content stream syntax (the
 * reading is then of no further use).
 */
export function readContent(bytes, reading) {
  const n = bytes.length;
  const { names } = reading;
  const surplus = [];
  let depth = reading.depth;
  let nest = 0; // arrays and dictionaries open
  let i = 0;
  while (i < n) {
    let c = bytes[i];
    let cls = CLASS[c];
    while (cls === 1) {
      if (++i >= n) break;
      c = bytes[i];
      cls = CLASS[c];
    }
    if (i >= n) break;
    if (cls === 0) {
      // A number, a keyword or an operator.
      const from = i++;
      while (i < n && CLASS[bytes[i]] === 0) i++;
      const len = i - from;
      if (len === 1) {
        if (nest === 0) {
          if (c === LOWER_Q) depth++;
          else if (c === UPPER_Q) {
            if (depth > 0) depth--;
            else surplus.push(from);
          }
        }
      } else if (len === 2 && c === 0x49 && bytes[from + 1] === 0x44) {
        const end = inlineImageEnd(bytes, i + 1);
        if (end < 0) return null;
        i = end + 2;
      }
      continue;
    }
    if (c === 0x28) {
      // A literal string: balanced parentheses, backslash escapes.
      let open = 1;
      i++;
      while (i < n) {
        const d = bytes[i++];
        if (d === 0x29) {
          if (--open === 0) break;
        } else if (d === 0x28) open++;
        else if (d === 0x5c) i++;
      }
      if (open > 0) return null;
    } else if (c === 0x2f) {
      const from = ++i;
      while (i < n && CLASS[bytes[i]] === 0) i++;
      if (names) addName(names, bytes, from, i);
    } else if (c === 0x25) {
      while (i < n && bytes[i] !== 0x0a && bytes[i] !== 0x0d) i++;
    } else if (c === 0x3c) {
      if (bytes[i + 1] === 0x3c) {
        nest++;
        i += 2;
      } else {
        i++;
        let k;
        while (i < n && (k = IN_HEX[bytes[i++]]) === 1);
        if (k !== 2) return null;
      }
    } else if (c === 0x3e) {
      if (bytes[i + 1] !== 0x3e || nest <= 0) return null;
      nest--;
      i += 2;
    } else if (c === 0x5b) {
      nest++;
      i++;
    } else if (c === 0x5d) {
      if (nest <= 0) return null;
      nest--;
      i++;
    } else return null; // braces, or a closing parenthesis with nothing open
  }
  reading.depth = depth;
  return nest === 0 ? surplus : null;
}

/**
 * The q and Q operators of bytes that cannot be read as content, counted as if every q and Q
 * set off by white space or delimiters were one: enough to enclose whatever they do.
 */
export function countSaves(bytes) {
  let saves = 0;
  let restores = 0;
  for (let i = 0, n = bytes.length; i < n; i++) {
    const c = bytes[i];
    if ((c !== LOWER_Q && c !== UPPER_Q) || (i > 0 && CLASS[bytes[i - 1]] === 0) || (i + 1 < n && CLASS[bytes[i + 1]] === 0)) continue;
    if (c === LOWER_Q) saves++;
    else restores++;
  }
  return { saves, restores };
}

/** `bytes` with "q " written before each offset in `at` (sorted), so that each Q there finds a save. */
export function withSaves(bytes, at) {
  const out = new Uint8Array(bytes.length + 2 * at.length);
  let from = 0;
  let to = 0;
  for (const k of at) {
    out.set(bytes.subarray(from, k), to);
    to += k - from;
    out[to++] = LOWER_Q;
    out[to++] = 0x20;
    from = k;
  }
  out.set(bytes.subarray(from), to);
  return out;
}
