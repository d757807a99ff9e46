// nativeApi.process: start the application anew (a new process).
(function () {
  'use strict';
  const api = window.nativeApi;
  const register = api && api[Symbol.for('ferrodoc.bridge')];
  if (typeof register !== 'function') return;

  register('process', (invoke) => ({
    async relaunch() {
      await invoke('plugin:process|restart', {});
    },
  }));
})();
