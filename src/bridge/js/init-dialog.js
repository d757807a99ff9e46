// alert and confirm go to the dialog's message command, which this application refuses:
// alert shows nothing, confirm rejects.
(function () {
  'use strict';
  const api = window.nativeApi;
  const register = api && api[Symbol.for('ferrodoc.bridge')];
  if (typeof register !== 'function') return;

  // As the web's own: alert() and alert(undefined) carry an empty text.
  const text = (message) => (message === undefined ? '' : String(message));

  register('init-dialog', (invoke) => {
    window.alert = function alert(message) {
      invoke('plugin:dialog|message', { message: text(message) }).catch(() => {});
    };
    window.confirm = async function confirm(message) {
      const answer = await invoke('plugin:dialog|message', { message: text(message), buttons: 'OkCancel' });
      return answer === 'Ok';
    };
  });
})();
