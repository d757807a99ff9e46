// Files dropped from the desktop reach the page as an ordinary drop: the shell catches the drop
// (the web view would deliver it without files), makes each file readable once at an unguessable
// address, and calls this with the drop point. The page's own drop handling takes it from there.
(() => {
  'use strict';
  const deliver = async (x, y, files) => {
    const list = await Promise.all(
      files.map(async ({ url, name }) => {
        const res = await fetch(url);
        if (!res.ok) throw new Error(`the dropped file ${name} could not be read`);
        const blob = await res.blob();
        return new File([blob], name, { type: typeFor(name), lastModified: Date.now() });
      }),
    );
    const transfer = new DataTransfer();
    for (const file of list) transfer.items.add(file);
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
    value: (x, y, files) => { deliver(x, y, files).catch((e) => console.warn(String(e && e.message || e))); },
  });
})();
