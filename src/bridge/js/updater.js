// nativeApi.updater: check for a newer release, then download, verify and install it.
(function () {
  'use strict';
  const api = window.nativeApi;
  const register = api && api[Symbol.for('ferrodoc.bridge')];
  if (typeof register !== 'function') return;

  const freeze = Object.freeze;

  register('updater', (invoke) => {
    let nextChannel = 1;

    class Update {
      constructor(metadata) {
        this.available = true;
        this.currentVersion = metadata.currentVersion;
        this.version = metadata.version;
        this.date = metadata.date;
        this.body = metadata.body;
        this.rawJson = metadata.rawJson;
        this.rid = metadata.rid;
      }

      // The shell reports no progress: the channel id only fills the payload, and a
      // callback would never be called, so none is taken. On success the process ends.
      async downloadAndInstall() {
        await invoke('plugin:updater|download_and_install', { rid: this.rid, onEvent: nextChannel++ });
      }
    }
    freeze(Update.prototype);
    freeze(Update);

    return {
      Update,
      // null when no newer version exists.
      async check() {
        const metadata = await invoke('plugin:updater|check', {});
        return metadata == null ? null : new Update(metadata);
      },
    };
  });
})();
