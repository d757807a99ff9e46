// Web links leave the application window: the system browser opens them.

/**
 * Whether the rule takes a link: http(s) addresses, `data-external` or target "_blank",
 * except "mailto:" addresses, which keep the default handling.
 * @param {string} href the attribute's text as written
 * @param {{ external: boolean, blank: boolean }} marks
 */
export function takesLink(href, { external, blank }) {
  if (!(/^https?:/i.test(href) || external || blank)) return false;
  return !href.startsWith('mailto:');
}

/**
 * The address resolved against the web base, or null when it is no URL.
 * @param {string} href
 * @param {string} base
 */
export function resolveLink(href, base) {
  try {
    return new URL(href, base).href;
  } catch {
    return null;
  }
}

/**
 * @param {any} native
 * @param {Window} win
 * @returns {(url: string) => Promise<void>}
 */
export function makeOpenExternal(native, win) {
  return async function openExternal(url) {
    if (native && typeof native.opener?.openUrl === 'function') {
      try {
        await native.opener.openUrl(url);
        return;
      } catch {
        // The web view's own window opening below.
      }
    }
    try {
      win.open(url, '_blank', 'noopener');
    } catch {
      // Nothing more to try; the window stays on its page.
    }
  };
}

/**
 * Registers the document-wide click rule, in the capture phase so it runs before the
 * links' own handlers and the shell's window-level link listener.
 * @param {Document} doc
 * @param {string} base
 * @param {(url: string) => Promise<void>} openExternal
 */
export function registerLinkRule(doc, base, openExternal) {
  doc.addEventListener(
    'click',
    (event) => {
      const start = event.target;
      const link = start && typeof start.closest === 'function' ? start.closest('a[href]') : null;
      if (!link) return;
      const href = link.getAttribute('href');
      const marks = {
        external: link.hasAttribute('data-external'),
        blank: (link.getAttribute('target') || '').toLowerCase() === '_blank',
      };
      if (!takesLink(href, marks)) return;
      event.preventDefault();
      const url = resolveLink(href, base);
      if (url) openExternal(url);
    },
    true,
  );
}
