// Image decoding, drawing and encoding through the web view. Browser only;
// the size arithmetic lives in pagetools-place.js.
import { capSize, MAX_PIXELS } from './pagetools-place.js';

export { MAX_PIXELS };

const HEIC = 'This browser cannot open HEIC photos. Try Safari, or set your camera to "Most compatible".';

/** A decoded image (bitmap, or an image element when the bitmap decoder fails), orientation applied. */
export async function decode(file) {
  try {
    return await createImageBitmap(file, { imageOrientation: 'from-image' });
  } catch {
    // fall through to the image element
  }
  const url = URL.createObjectURL(file);
  try {
    const img = new Image();
    img.src = url;
    await img.decode();
    return img;
  } catch {
    const kind = `${file.type || ''} ${file.name || ''}`.toLowerCase();
    throw new Error(/heic|heif/.test(kind) ? HEIC : 'This file could not be opened as an image.');
  } finally {
    URL.revokeObjectURL(url);
  }
}

/** [width, height] in pixels of a decoded image. */
export function sizeOf(src) {
  return [src.width || src.naturalWidth || 0, src.height || src.naturalHeight || 0];
}

/** A canvas with src stretched to w × h, scaled down under MAX_PIXELS. */
export function draw(src, w, h, background) {
  const [cw, ch] = capSize(w, h);
  const canvas = document.createElement('canvas');
  canvas.width = cw;
  canvas.height = ch;
  const ctx = canvas.getContext('2d');
  if (background) {
    ctx.fillStyle = background;
    ctx.fillRect(0, 0, cw, ch);
  }
  ctx.imageSmoothingEnabled = true;
  ctx.imageSmoothingQuality = 'high';
  ctx.drawImage(src, 0, 0, cw, ch);
  return canvas;
}

/** The canvas encoded by the web view as `type`. */
export function encode(canvas, type, quality) {
  return new Promise((resolve, reject) => {
    canvas.toBlob((blob) => {
      if (blob) resolve(blob);
      else reject(new Error('The browser could not save this image.'));
    }, type, quality);
  });
}
