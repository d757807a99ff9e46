// Views, toast and banner: the parts of the frame the other services show things with.
import { writeStore } from './storage.js';

export const VIEW_KEY = 'ferrodoc.view';
const TOAST_MS = 4000;

/**
 * The content of the meta element of that name, or the empty text.
 * @param {Document} doc
 * @param {string} name
 */
export function meta(doc, name) {
  const el = doc.querySelector(`meta[name="${name}"]`);
  return (el && el.getAttribute('content')) || '';
}

/**
 * @param {Window} win
 * @returns {{ show(view: string): void, toast(text: string): void, banner(html?: string): HTMLElement }}
 */
export function makeFrame(win) {
  const doc = win.document;
  const toastEl = doc.querySelector('.app-toast');
  const bannerEl = doc.querySelector('.app-banner');
  let toastTimer = null;

  const viewButtons = () => doc.querySelectorAll('.app-nav [data-view]');

  function show(view) {
    // A name that matches no view (a foreign stored value) would leave the page blank.
    if (!doc.getElementById(`view-${view}`)) return;
    for (const section of doc.querySelectorAll('.app-view')) {
      section.hidden = section.id !== `view-${view}`;
    }
    for (const button of viewButtons()) {
      if (button.getAttribute('data-view') === view) button.setAttribute('aria-current', 'page');
      else button.removeAttribute('aria-current');
    }
    writeStore(win, 'sessionStorage', VIEW_KEY, view);
    // The root's scroll-behavior decides between smooth and instant (reduced motion).
    win.scrollTo(0, 0);
  }

  function toast(text) {
    toastEl.textContent = String(text);
    toastEl.hidden = false;
    if (toastTimer !== null) win.clearTimeout(toastTimer);
    toastTimer = win.setTimeout(() => {
      toastTimer = null;
      toastEl.hidden = true;
    }, TOAST_MS);
  }

  function banner(html) {
    const markup = html ? String(html) : '';
    bannerEl.innerHTML = markup;
    bannerEl.hidden = markup === '';
    return bannerEl;
  }

  return { show, toast, banner, viewButtons };
}
