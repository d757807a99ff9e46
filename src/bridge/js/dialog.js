// nativeApi.dialog: the native save dialog.
(function () {
  'use strict';
  const api = window.nativeApi;
  const register = api && api[Symbol.for('ferrodoc.bridge')];
  if (typeof register !== 'function') return;

  const freeze = Object.freeze;

  // A frozen copy of just what the shell reads: the caller's object stays the caller's.
  function saveOptions(options) {
    if (options === undefined) return freeze({});
    if (options === null || typeof options !== 'object') {
      throw new TypeError('dialog.save: options must be an object');
    }
    const { defaultPath, filters } = options;
    const copy = {};
    if (defaultPath !== undefined) {
      if (typeof defaultPath !== 'string') throw new TypeError('dialog.save: defaultPath must be a string');
      copy.defaultPath = defaultPath;
    }
    if (filters !== undefined) {
      if (!Array.isArray(filters)) throw new TypeError('dialog.save: filters must be an array');
      copy.filters = freeze(
        Array.from(filters, (filter, i) => {
          const ok =
            filter !== null &&
            typeof filter === 'object' &&
            typeof filter.name === 'string' &&
            Array.isArray(filter.extensions) &&
            Array.from(filter.extensions).every((ext) => typeof ext === 'string');
          if (!ok) throw new TypeError(`dialog.save: filters[${i}] must be { name: string, extensions: string[] }`);
          return freeze({ name: filter.name, extensions: freeze(Array.from(filter.extensions)) });
        }),
      );
    }
    return freeze(copy);
  }

  register('dialog', (invoke) => ({
    // Resolves to the chosen path, or null when the user cancels.
    async save(options) {
      return invoke('plugin:dialog|save', { options: saveOptions(options) });
    },
  }));
})();
