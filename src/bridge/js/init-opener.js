// Links meant for a new window (target "_blank", or Ctrl/Shift held) open in the system's
// browser instead. Bubbling phase: the page's own link handler runs first, in capture, and
// what it handles arrives here already prevented.
(function () {
  'use strict';
  const api = window.nativeApi;
  const register = api && api[Symbol.for('ferrodoc.bridge')];
  if (typeof register !== 'function') return;

  const SCHEMES = ['http:', 'https:', 'mailto:', 'tel:'];
  const isLink = (node) => node != null && typeof node.nodeName === 'string' && node.nodeName.toUpperCase() === 'A';

  register('init-opener', (invoke) => {
    window.addEventListener('click', (event) => {
      if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
      const link = event.composedPath().find(isLink);
      if (!link || !link.href) return;
      if (link.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
      let url;
      try {
        url = new URL(link.href);
      } catch {
        return;
      }
      if (!SCHEMES.includes(url.protocol)) return;
      event.preventDefault();
      // A refused address leaves the click without effect.
      invoke('plugin:opener|open_url', { url: url.href }).catch(() => {});
    });
  });
})();
