// Update checks: at most once a day, 8 seconds after start, and on the button.
import { esc } from './escape.js';
import { readStore, writeStore } from './storage.js';

export const DAY = 24 * 60 * 60 * 1000;
const UPDATE_KEY = 'ferrodoc.updatecheck';
const AUTO_CHECK_MS = 8000;

/**
 * The stored time of the last automatic check; 0 (never) when absent or not a number, so
 * a damaged value cannot stop the checks for good.
 * @param {string|null} text
 */
export function lastCheckFrom(text) {
  if (text === null || text === '') return 0;
  const n = Number(text);
  return Number.isFinite(n) ? n : 0;
}

/** Strictly more than a day since the last automatic check. */
export function checkDue(now, lastCheck) {
  return now - lastCheck > DAY;
}

/**
 * @param {{ native: any, win: Window, version: string, toast(t: string): void,
 *           banner(html?: string): HTMLElement }} deps
 * @returns {{ checkForUpdates(manual?: boolean): Promise<void> }}
 */
export function setupUpdates({ native, win, version, toast, banner }) {
  const doc = win.document;
  const updateState = doc.getElementById('update-state');
  const setState = (text) => {
    if (updateState) updateState.textContent = text;
  };

  async function checkForUpdates(manual = false) {
    if (!native || typeof native.updater?.check !== 'function') return;
    let bannerShown = false;
    try {
      const update = await native.updater.check();
      if (!update) {
        setState(`Ferrodoc ${version} is the newest version.`);
        if (manual) toast('You have the newest version.');
        return;
      }
      const next = String(update.version);
      setState(`Downloading Ferrodoc ${next}…`);
      banner(`<span>Updating to Ferrodoc ${esc(next)}…</span>`);
      bannerShown = true;
      await update.downloadAndInstall();
    } catch {
      setState('Could not check for updates (offline?). Ferrodoc checks again later.');
      if (manual) toast('Could not check for updates. Check your connection.');
      // No update is on its way any more: the banner would say otherwise.
      if (bannerShown) banner('');
    }
  }

  const button = doc.getElementById('check-updates');
  if (button) button.addEventListener('click', () => checkForUpdates(true));

  const lastCheck = lastCheckFrom(readStore(win, 'localStorage', UPDATE_KEY));
  win.setTimeout(() => {
    const now = Date.now();
    if (checkDue(now, lastCheck)) {
      writeStore(win, 'localStorage', UPDATE_KEY, String(now));
      checkForUpdates(false);
    } else {
      setState(`Ferrodoc ${version}. Updates are checked once a day.`);
    }
  }, AUTO_CHECK_MS);

  return { checkForUpdates };
}
