// TinkwellApp.save: the native save dialog and write, or a browser download.
import { blobOf } from '../tools/bytes.js';

const DOWNLOAD_URL_MS = 60000;
const SAVE_WARNING = 'Ferrodoc save dialog failed, falling back to a download';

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

/** Whether the shell's page API saves files itself (the native dialog and write). */
export const savesToDisk = (native) =>
  !!native && typeof native.dialog?.save === 'function' && typeof native.fs?.writeFile === 'function';

/**
 * The save of `data`: a Blob, bytes, or a list of Blobs and bytes that make the file in order.
 * @param {{ native: any, win: Window, toast(text: string): void }} deps
 * @returns {(data: Blob | Uint8Array | Array<Blob | Uint8Array>, name: string) => Promise<void>}
 */
export function makeSave({ native, win, toast }) {
  const canSave = savesToDisk(native);

  function download(data, name) {
    const doc = win.document;
    const url = win.URL.createObjectURL(blobOf(data));
    const a = doc.createElement('a');
    a.href = url;
    a.download = name;
    doc.body.append(a);
    a.click();
    a.remove();
    win.setTimeout(() => win.URL.revokeObjectURL(url), DOWNLOAD_URL_MS);
  }

  return async function save(data, name) {
    if (canSave) {
      try {
        const path = await native.dialog.save({ defaultPath: name, filters: filtersFor(name) });
        if (!path) return;
        // The data as given: bytes are written from the page's own memory, a Blob is read
        // piece by piece on its way to the file, so a result is never held a second time.
        await native.fs.writeFile(path, data);
        toast(`Saved ${name}`);
        return;
      } catch (err) {
        win.console.warn(SAVE_WARNING, err);
      }
    }
    download(data, name);
  };
}
