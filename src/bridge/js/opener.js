// nativeApi.opener: hand an address to the system's browser.
(function () {
  'use strict';
  const api = window.nativeApi;
  const register = api && api[Symbol.for('ferrodoc.bridge')];
  if (typeof register !== 'function') return;

  register('opener', (invoke) => ({
    async openUrl(url) {
      if (url instanceof URL) url = url.href;
      if (typeof url !== 'string') throw new TypeError('opener.openUrl: url must be a string or a URL');
      await invoke('plugin:opener|open_url', { url });
    },
  }));
})();
