// window.nativeApi: the page's only road to the shell. Runs first of the bridge scripts, at
// document start in the top frame, before any page script.
(function () {
  'use strict';

  // Put in by the shell as a JSON string at every start; lives only in this closure.
  const KEY = __FERRODOC_INVOKE_KEY__;

  // The web view's content process can take large bytes straight from our memory. Taken and
  // removed before any page script runs.
  const staging = window.__ferrodocStaging;
  try {
    delete window.__ferrodocStaging;
  } catch {}
  const stage = staging && typeof staging.stage === 'function' ? staging.stage : null;
  const unstage = staging && typeof staging.release === 'function' ? staging.release : null;
  const stageSource = staging && typeof staging.stageSource === 'function' ? staging.stageSource : null;
  const writePiece = staging && typeof staging.writePiece === 'function' ? staging.writePiece : null;
  const finishPieces = staging && typeof staging.finishPieces === 'function' ? staging.finishPieces : null;

  if (Object.prototype.hasOwnProperty.call(window, 'nativeApi')) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.ferrodoc;
  const post = channel && channel.postMessage;
  // Outside the shell there is no nativeApi at all; callers test for it.
  if (typeof post !== 'function') return;

  // Taken now, so a page script that later swaps these never sees a message (and its key).
  const apply = Reflect.apply;
  const NativePromise = Promise;
  const NativeError = Error;
  const defineProperty = Object.defineProperty;
  const freeze = Object.freeze;
  const create = Object.create;
  const assign = Object.assign;
  const hasOwn = Object.prototype.hasOwnProperty;
  const then = Promise.prototype.then;
  const nativeFetch = window.fetch;
  const readJson = window.Response && window.Response.prototype.json;
  const stringify = JSON.stringify;
  const encode = encodeURIComponent;
  const toText = String;
  const INVOKE_URL = '/__invoke';
  const blobProto = window.Blob && window.Blob.prototype;
  const blobSize = blobProto && Object.getOwnPropertyDescriptor(blobProto, 'size').get;
  const blobSlice = blobProto && blobProto.slice;
  const blobBytes = blobProto && blobProto.arrayBuffer;
  const NativeUint8Array = Uint8Array;
  const NativeBlob = window.Blob;
  const isArray = Array.isArray;
  const bufferLength = Object.getOwnPropertyDescriptor(ArrayBuffer.prototype, 'byteLength').get;
  const min = Math.min;
  // A Blob goes to the file this many bytes at a time, with at most AHEAD pieces in the page
  // at once.
  const PIECE = 8 * 1048576;
  const AHEAD = 4;
  const EIO = 5;

  // Bytes do not survive the script-message route (they arrive as plain objects), so a call
  // with a body goes to the shell's own scheme as a POST: the bytes travel as they are. The
  // key is joined into the header text as a string and never sits in an object: fetch reads
  // its init and headers through property lookups (signal, Symbol.iterator, ...) that would
  // reach prototypes a page script can hook, so those are objects without a prototype.
  async function invokeWithBody(cmd, payload, data) {
    const text = '{"cmd":' + stringify(cmd) + ',"key":' + stringify(KEY) + ',"payload":' + stringify(payload) + '}';
    const headers = create(null);
    headers['Ferrodoc-Invoke'] = encode(text);
    const init = create(null);
    init.method = 'POST';
    init.headers = headers;
    init.body = data;
    const response = await apply(nativeFetch, window, [INVOKE_URL, init]);
    const answer = await apply(readJson, response, []);
    if (answer !== null && typeof answer === 'object' && apply(hasOwn, answer, ['error'])) {
      throw new NativeError(toText(answer.error));
    }
    return answer !== null && typeof answer === 'object' ? answer.ok : undefined;
  }

  // Staged bytes stay in the content process until the shell has admitted the call and opened
  // the file; they are written from there, then let go whatever the answer.
  function invokeStaged(message, token) {
    message.payload = assign(create(null), message.payload, { staged: token });
    const done = () => apply(unstage, staging, [token]);
    return apply(then, apply(post, channel, [message]), [
      (value) => { done(); return value; },
      (error) => { done(); throw error; },
    ]);
  }

  // One piece of the Blob, from `at`, as a Uint8Array of exactly the bytes asked for.
  function readPiece(blob, at, end) {
    const read = apply(blobBytes, apply(blobSlice, blob, [at, end]), []);
    return apply(then, read, [(buffer) => {
      if (apply(bufferLength, buffer, []) !== end - at) throw new NativeError('short read');
      return new NativeUint8Array(buffer);
    }]);
  }

  // Hands the Blob's pieces, in order, to the content process, which writes them to the file
  // the shell opened; then calls `finish` (0, or the errno of the first failure). A few pieces
  // are read ahead: each read waits on the web view's network process, and reads side by side
  // go several times faster than one after another.
  function pump(blob, token, finish) {
    let size;
    try {
      size = apply(blobSize, blob, []);
    } catch {
      return finish(EIO);
    }
    // The reads under way, oldest first, in an object of our own (no Array methods to hook).
    const reads = create(null);
    let head = 0;
    let tail = 0;
    let next = 0;
    const fill = () => {
      while (tail - head < AHEAD && next < size) {
        const end = min(next + PIECE, size);
        reads[tail++] = readPiece(blob, next, end);
        next = end;
      }
    };
    const abandon = () => {
      while (head < tail) {
        apply(then, reads[head], [undefined, () => {}]);
        delete reads[head++];
      }
    };
    const step = () => {
      fill();
      if (head === tail) return finish(0);
      const reading = reads[head];
      delete reads[head++];
      apply(then, reading, [(bytes) => {
        let code;
        try {
          code = apply(writePiece, staging, [token, bytes]);
          if (!code) return step();
        } catch {
          code = EIO;
        }
        abandon();
        return finish(code);
      }, () => {
        abandon();
        finish(EIO);
      }]);
    };
    step();
  }

  function isBlob(data) {
    if (!blobSize) return false;
    try {
      apply(blobSize, data, []);
      return true;
    } catch {
      return false;
    }
  }

  // One piece written from the page's own memory: 0, or its errno.
  function writeBytes(token, bytes) {
    try {
      return apply(writePiece, staging, [token, bytes]);
    } catch {
      return EIO;
    }
  }

  // A list of parts, in order: bytes are written as they are, a Blob is pumped piece by piece.
  function pumpParts(parts, token, done) {
    const n = parts.length;
    let i = 0;
    const next = (code) => {
      if (code) return done(code);
      while (i < n) {
        const part = parts[i++];
        if (isBlob(part)) return pump(part, token, next);
        const failed = writeBytes(token, part);
        if (failed) return done(failed);
      }
      return done(0);
    };
    next(0);
  }

  // A Blob or a list of parts as a source: the content process starts it once the shell has
  // opened the file, and it ends the write.
  function stageParts(data) {
    let token = 0;
    const finish = (code) => apply(finishPieces, staging, [token, code]);
    const start = isArray(data) ? () => pumpParts(data, token, finish) : () => pump(data, token, finish);
    token = apply(stageSource, staging, [start]);
    return token;
  }

  // Without the module, a list goes as its bytes joined.
  function joined(parts) {
    const blob = new NativeBlob(parts);
    return apply(then, apply(blobBytes, blob, []), [(buffer) => new NativeUint8Array(buffer)]);
  }

  function invoke(cmd, payload, data) {
    try {
      if (data !== undefined && (isBlob(data) || isArray(data))) {
        const token = stageSource && writePiece && finishPieces && unstage ? stageParts(data) : 0;
        // A Blob as the body of a request to our own scheme takes the web process down: on that
        // route it goes as its bytes.
        if (!token) {
          const bytes = isArray(data) ? joined(data) : apply(then, apply(blobBytes, data, []), [(buffer) => new NativeUint8Array(buffer)]);
          return apply(then, bytes, [(body) => invokeWithBody(cmd, payload, body)]);
        }
        return invokeStaged({ cmd, key: KEY, payload }, token);
      }
      if (data !== undefined) {
        const token = stage && unstage ? apply(stage, staging, [data]) : 0;
        if (!token) return invokeWithBody(cmd, payload, data);
        return invokeStaged({ cmd, key: KEY, payload }, token);
      }
      return apply(post, channel, [{ cmd, key: KEY, payload }]);
    } catch (error) {
      // e.g. a payload that cannot be cloned: same shape as any other failure.
      return new NativePromise((resolve, reject) => reject(error));
    }
  }

  const api = {};

  // Slots for the bridge scripts that follow: each claims its own once and gets invoke;
  // true = it adds the namespace of that name. The last claim removes the hook and freezes
  // nativeApi, all before the page's first script, so the page can neither add nor replace
  // a namespace nor reach invoke.
  const slots = Object.create(null);
  for (const name of ['dialog', 'fs', 'opener', 'os', 'process', 'updater']) slots[name] = true;
  slots['init-dialog'] = false;
  slots['init-opener'] = false;
  let open = Object.keys(slots).length;

  const HOOK = Symbol.for('ferrodoc.bridge');

  function register(name, build) {
    if (typeof name !== 'string' || !(name in slots)) {
      throw new TypeError('nativeApi: no free slot named ' + String(name));
    }
    const addsNamespace = slots[name];
    delete slots[name];
    open -= 1;
    try {
      const namespace = build(invoke);
      if (addsNamespace) defineProperty(api, name, { value: freeze(namespace), enumerable: true });
    } finally {
      if (open === 0) {
        delete api[HOOK];
        freeze(api);
      }
    }
  }

  defineProperty(api, HOOK, { value: register, configurable: true });
  defineProperty(window, 'nativeApi', { value: api });
})();
