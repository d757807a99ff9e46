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
  // The native page object, read once; absent outside the shell.
  const native = win.nativeApi || null;
  const VERSION = meta(doc, 'hn-version');
  const frame = makeFrame(win);

  // Clicks on web links go to the system browser.
  registerLinkRule(doc, WEB_BASE, makeOpenExternal(native, win));

  // Each view button shows its view.
  for (const button of frame.viewButtons()) {
    button.addEventListener('click', () => frame.show(button.getAttribute('data-view')));
  }

  // The one thing the other scripts see, published before anything waits.
  win.TinkwellApp = Object.freeze({ save: makeSave({ native, win, toast: frame.toast }) });

  // Back to the view last shown in this run of the page.
  const last = readStore(win, 'sessionStorage', VIEW_KEY);
  if (last) frame.show(last);

  // The automatic update check and the "Check for updates now" button.
  setupUpdates({ native, win, version: VERSION, toast: frame.toast, banner: frame.banner });
}

start(window);
