// Files dropped from the desktop reach the page as an ordinary drop: the shell catches the drop
// (the web view would deliver it without files), makes each file readable once at an unguessable
// address, and calls this with the drop point. The page's own drop handling takes it from there.
// Items that could not be read (folders, files without permission, gone since, files too large
// for the page) are not files of the drop; their number rides along as a string item, so the
// drop zone can say so, and the number of those too large as another, so it can say why.
(() => {
  'use strict';
  const UNREADABLE_TYPE = 'application/x-ferrodoc-unreadable';
  const TOO_LARGE_TYPE = 'application/x-ferrodoc-too-large';
  const read = async ({ url, name }) => {
    try {
      const res = await fetch(url);
      if (!res.ok) return null;
      const blob = await res.blob();
      return new File([blob], name, { type: typeFor(name), lastModified: Date.now() });
    } catch {
      return null;
    }
  };
  const deliver = async (x, y, files, unreadable, tooLarge) => {
    const got = await Promise.all(files.map(read));
    const list = got.filter((file) => file !== null);
    const skipped = (Number.isInteger(unreadable) && unreadable > 0 ? unreadable : 0) + got.length - list.length;
    const transfer = new DataTransfer();
    for (const file of list) transfer.items.add(file);
    if (skipped > 0) transfer.items.add(String(skipped), UNREADABLE_TYPE);
    if (Number.isInteger(tooLarge) && tooLarge > 0) transfer.items.add(String(tooLarge), TOO_LARGE_TYPE);
    const target = document.elementFromPoint(x, y) || document.body || document.documentElement;
    const init = { bubbles: true, cancelable: true, composed: true, clientX: x, clientY: y, dataTransfer: transfer };
    for (const type of ['dragenter', 'dragover', 'drop']) target.dispatchEvent(new DragEvent(type, init));
  };
  const TYPES = {
    pdf: 'application/pdf', png: 'image/png', jpg: 'image/jpeg', jpeg: 'image/jpeg', gif: 'image/gif',
    webp: 'image/webp', bmp: 'image/bmp', tif: 'image/tiff', tiff: 'image/tiff', heic: 'image/heic',
    heif: 'image/heif', svg: 'image/svg+xml', avif: 'image/avif',
  };
  const typeFor = (name) => TYPES[(/\.([^.]+)$/.exec(name) || [])[1]?.toLowerCase()] || '';
  Object.defineProperty(window, '__ferrodocDrop', {
    value: (x, y, files, unreadable, tooLarge) => {
      deliver(x, y, files, unreadable, tooLarge).catch((e) => console.warn(String(e && e.message || e)));
    },
  });
})();
