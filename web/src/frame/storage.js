// Web storage that never fails the page: with storage switched off even reading the
// `sessionStorage` property throws, so every access sits inside the try.

/**
 * @param {object} win the page's global object
 * @param {'sessionStorage'|'localStorage'} kind
 * @param {string} key
 * @returns {string|null} the stored text, or null when absent or unreadable
 */
export function readStore(win, kind, key) {
  try {
    return win[kind].getItem(key);
  } catch {
    return null;
  }
}

/**
 * Stores the text; errors (storage off, quota) are ignored.
 * @param {object} win
 * @param {'sessionStorage'|'localStorage'} kind
 * @param {string} key
 * @param {string} value
 */
export function writeStore(win, kind, key, value) {
  try {
    win[kind].setItem(key, value);
  } catch {
    // The page simply does not remember.
  }
}
