// nativeApi.os: facts the os start-up script put on the window; no native call.
(function () {
  'use strict';
  const api = window.nativeApi;
  const register = api && api[Symbol.for('ferrodoc.bridge')];
  if (typeof register !== 'function') return;

  register('os', () => ({
    platform() {
      // Read at call time: the facts script is injected after this one.
      const facts = window.__FERRODOC_OS__;
      if (!facts) throw new Error('os.platform: the operating-system facts are missing');
      return facts.platform;
    },
  }));
})();
