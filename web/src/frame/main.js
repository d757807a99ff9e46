// The app script: the frame around the tools. Runs first of the page's scripts and does its
// whole start synchronously, so TinkwellApp exists before the deferred scripts run.
import { makeFrame, meta, VIEW_KEY } from './frame.js';
import { registerLinkRule, makeOpenExternal } from './links.js';
import { makeSave } from './save.js';
import { WEB_BASE } from './settings.js';
import { readStore } from './storage.js';
import { setupUpdates } from './updates.js';

/**
 * @param {Window} win
 */
function start(win) {
  const doc = win.document;
  // 1. The native page object, read once; absent outside the shell.
  const native = win.nativeApi || null;
  const VERSION = meta(doc, 'hn-version');
  const frame = makeFrame(win);

  // 2. Web links to the system browser.
  registerLinkRule(doc, WEB_BASE, makeOpenExternal(native, win));

  // 3. The view buttons.
  for (const button of frame.viewButtons()) {
    button.addEventListener('click', () => frame.show(button.getAttribute('data-view')));
  }

  // 4. The one thing the other scripts see.
  win.TinkwellApp = Object.freeze({ save: makeSave({ native, win, toast: frame.toast }) });

  // 5. The last view of this run.
  const last = readStore(win, 'sessionStorage', VIEW_KEY);
  if (last) frame.show(last);

  // 6. Update checks.
  setupUpdates({ native, win, version: VERSION, toast: frame.toast, banner: frame.banner });
}

start(window);
