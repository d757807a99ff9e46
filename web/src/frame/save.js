// TinkwellApp.save: the native save dialog and write, or a browser download.

export const DOWNLOAD_URL_MS = 60000;
export const SAVE_WARNING = 'Ferrodoc save dialog failed, falling back to a download';

/**
 * The run of ASCII letters and digits after the last dot at the very end of the name,
 * or '' when the name does not end that way.
 * @param {string} name
 */
export function extensionOf(name) {
  const m = /\.([A-Za-z0-9]+)$/.exec(String(name));
  return m ? m[1] : '';
}

/**
 * The save dialog's filter list for a suggested name.
 * @param {string} name
 * @returns {{ name: string, extensions: string[] }[]}
 */
export function filtersFor(name) {
  const ext = extensionOf(name);
  return ext ? [{ name: ext.toUpperCase(), extensions: [ext] }] : [];
}

/**
 * @param {{ native: any, win: Window, toast(text: string): void }} deps
 * @returns {(blob: Blob, name: string) => Promise<void>}
 */
export function makeSave({ native, win, toast }) {
  const canSave =
    !!native &&
    typeof native.dialog?.save === 'function' &&
    typeof native.fs?.writeFile === 'function';

  function download(blob, name) {
    const doc = win.document;
    const url = win.URL.createObjectURL(blob);
    const a = doc.createElement('a');
    a.href = url;
    a.download = name;
    doc.body.append(a);
    a.click();
    a.remove();
    win.setTimeout(() => win.URL.revokeObjectURL(url), DOWNLOAD_URL_MS);
  }

  return async function save(blob, name) {
    if (canSave) {
      try {
        const path = await native.dialog.save({ defaultPath: name, filters: filtersFor(name) });
        if (!path) return;
        // The Blob itself: the page API reads it piece by piece on its way to the file, so a
        // large result is never held a second time as one array.
        await native.fs.writeFile(path, blob);
        toast(`Saved ${name}`);
        return;
      } catch (err) {
        win.console.warn(SAVE_WARNING, err);
      }
    }
    download(blob, name);
  };
}
