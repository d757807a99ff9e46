// nativeApi.fs: writing a whole file to a path the save dialog returned, from bytes, a Blob, or
// a list of them that make the file in order.
(function () {
  'use strict';
  const api = window.nativeApi;
  const register = api && api[Symbol.for('ferrodoc.bridge')];
  if (typeof register !== 'function') return;

  const apply = Reflect.apply;
  const isArray = Array.isArray;
  const defineProperty = Object.defineProperty;
  const isView = ArrayBuffer.isView;
  const bufferLength = Object.getOwnPropertyDescriptor(ArrayBuffer.prototype, 'byteLength').get;
  const blobSize = window.Blob && Object.getOwnPropertyDescriptor(window.Blob.prototype, 'size').get;

  // Brand check: a Blob (or File) of this window's kind, whatever its prototype says now.
  function isBlob(value) {
    if (!blobSize) return false;
    try {
      apply(blobSize, value, []);
      return true;
    } catch {
      return false;
    }
  }

  // Brand check that also holds across realms (and says no to SharedArrayBuffer).
  function isArrayBuffer(value) {
    try {
      apply(bufferLength, value, []);
      return true;
    } catch {
      return false;
    }
  }

  const WHAT = 'fs.writeFile: data must be a Uint8Array, an ArrayBuffer, another ArrayBufferView, a Blob or a list of these';

  // A Uint8Array over the caller's own memory: the bytes travel as they are, never copied
  // or re-encoded here.
  function asBytes(data) {
    let buffer;
    let offset = 0;
    let length;
    if (isView(data)) {
      buffer = data.buffer;
      offset = data.byteOffset;
      length = data.byteLength;
    } else if (isArrayBuffer(data)) {
      buffer = data;
      length = data.byteLength;
    } else {
      throw new TypeError(WHAT);
    }
    try {
      return new Uint8Array(buffer, offset, length);
    } catch {
      // A transferred buffer reads as empty; writing it would empty the file.
      throw new TypeError('fs.writeFile: the data\'s buffer has been transferred (detached); nothing was written');
    }
  }

  register('fs', (invoke) => ({
    async writeFile(path, data, options) {
      if (typeof path !== 'string') throw new TypeError('fs.writeFile: path must be a string');
      // Append or other modes are not carried: ignoring them would truncate the file.
      if (options !== undefined && options !== null) {
        throw new TypeError('fs.writeFile: options are not supported');
      }
      // A Blob is read piece by piece on its way to the file, never whole. A list is taken
      // into a list of our own now, so a change to the caller's list meanwhile changes nothing.
      let bytes;
      if (isBlob(data)) bytes = data;
      else if (isArray(data)) {
        bytes = [];
        const n = data.length;
        for (let i = 0; i < n; i++) {
          const part = data[i];
          // Defined, not assigned: a setter a page script put on Array.prototype never runs.
          defineProperty(bytes, i, { value: isBlob(part) ? part : asBytes(part), enumerable: true });
        }
      } else bytes = asBytes(data);
      await invoke('plugin:fs|write_file', { path: encodeURIComponent(path), options: null }, bytes);
    },
  }));
})();
