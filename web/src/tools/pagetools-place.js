// Placement arithmetic of the stamping and image tools. Pure functions, so the
// numbers can be checked without a browser or a PDF engine.

/** Watermark fill colours by option value, RGB components 0..1. */
export const COLORS = {
  gray: [0.45, 0.45, 0.45],
  red: [0.8, 0.1, 0.1],
  blue: [0.1, 0.3, 0.8],
  black: [0, 0, 0],
};

/** Page-number colour (dark grey, opaque). */
export const NUMBER_GRAY = [0.2, 0.2, 0.2];

/** Distance of a page number from the page edges, in points. */
const EDGE = 28;

/** Fixed page sizes in points, portrait. */
export const PAGE = {
  a4: [595.28, 841.89],
  letter: [612, 792],
};

/** The most pixels one drawn canvas may hold. */
export const MAX_PIXELS = 40e6;

/** A number option as the tool uses it: the form hands over "" for a blank field. */
export function numberOr(value, fallback) {
  return typeof value === 'number' && Number.isFinite(value) ? value : fallback;
}

/** The page-number text of one page. */
export function numberLabel(format, num, last) {
  switch (format) {
    case 'page': return `Page ${num}`;
    case 'of': return `Page ${num} of ${last}`;
    case 'slash': return `${num} / ${last}`;
    default: return `${num}`;
  }
}

/**
 * Where a page number starts: baseline start (x, y) on a box { x, y, width,
 * height } (the page as displayed, see shownBox), from the text width w and size.
 * `unit` is the page's unit in points (/UserUnit): the margin stays EDGE points.
 */
export function numberSpot(pos, box, w, size, unit = 1) {
  const along = pos[1];
  const edge = EDGE / unit;
  const x = along === 'r' ? box.x + box.width - edge - w
    : along === 'l' ? box.x + edge
      : box.x + (box.width - w) / 2;
  const y = pos[0] === 't' ? box.y + box.height - edge - size : box.y + edge;
  return { x, y };
}

/**
 * Baseline start of a watermark of width w at `size`, turned by `angle`
 * degrees, whose box (w along the baseline, 0.7 × size above it) is centred on
 * the given box (the page as displayed, see shownBox).
 */
export function watermarkSpot(box, w, size, angle) {
  const h = size * 0.7;
  const a = (angle * Math.PI) / 180;
  const cx = box.x + box.width / 2;
  const cy = box.y + box.height / 2;
  return {
    x: cx - (w / 2) * Math.cos(a) + (h / 2) * Math.sin(a),
    y: cy - (w / 2) * Math.sin(a) - (h / 2) * Math.cos(a),
  };
}

/**
 * The intersection of two boxes { x, y, width, height }, each given by any two
 * opposite corners (a negative width or height counts from the other side); the
 * second box when they do not overlap. This is what a viewer shows of a page:
 * its crop box, clipped to its media box.
 */
export function visibleBox(crop, media) {
  const span = (b) => [Math.min(b.x, b.x + b.width), Math.min(b.y, b.y + b.height),
    Math.max(b.x, b.x + b.width), Math.max(b.y, b.y + b.height)];
  const [mx0, my0, mx1, my1] = span(media);
  const [cx0, cy0, cx1, cy1] = crop ? span(crop) : [mx0, my0, mx1, my1];
  const x0 = Math.max(mx0, cx0);
  const y0 = Math.max(my0, cy0);
  const x1 = Math.min(mx1, cx1);
  const y1 = Math.min(my1, cy1);
  if (x1 > x0 && y1 > y0) return { x: x0, y: y0, width: x1 - x0, height: y1 - y0 };
  return { x: mx0, y: my0, width: mx1 - mx0, height: my1 - my0 };
}

/** A page's /Rotate as viewers apply it: 0, 90, 180 or 270 (clockwise); 0 when it is not a right angle. */
export function shownRotation(value) {
  const r = Number(value);
  if (!Number.isFinite(r) || r % 90 !== 0) return 0;
  return ((r % 360) + 360) % 360;
}

/** The box as displayed under a rotation: its size, sides swapped for 90 and 270, at the origin. */
export function shownBox(box, rotation) {
  const turned = rotation === 90 || rotation === 270;
  return { x: 0, y: 0, width: turned ? box.height : box.width, height: turned ? box.width : box.height };
}

/**
 * The point of the page's default user space that is displayed at (x, y) of shownBox(box,
 * rotation): x to the right and y upwards on the displayed page. Text that reads upright there
 * is turned counter-clockwise by `rotation` in user space.
 */
export function fromShown(box, rotation, { x, y }) {
  switch (rotation) {
    case 90: return { x: box.x + box.width - y, y: box.y + x };
    case 180: return { x: box.x + box.width - x, y: box.y + box.height - y };
    case 270: return { x: box.x + y, y: box.y + box.height - x };
    default: return { x: box.x + x, y: box.y + y };
  }
}

/** Canvas size for an image of w × h pixels under MAX_PIXELS. */
export function capSize(w, h) {
  const scale = Math.min(1, Math.sqrt(MAX_PIXELS / (w * h)));
  return [Math.max(1, Math.round(w * scale)), Math.max(1, Math.round(h * scale))];
}

/**
 * The page for an embedded image of iw × ih pixels: page size and the image's
 * rectangle on it, in points. `page` is "fit", "a4" or "letter"; `margin` is
 * in millimetres ("" counts as 0).
 */
export function placeImage(page, margin, iw, ih) {
  const size = PAGE[page];
  if (!size) {
    const width = iw * 0.75;
    const height = ih * 0.75;
    return { page: [width, height], x: 0, y: 0, width, height };
  }
  const [pw, ph] = iw > ih ? [size[1], size[0]] : size;
  const m = (numberOr(margin, 0) * 72) / 25.4;
  const k = Math.min((pw - 2 * m) / iw, (ph - 2 * m) / ih);
  const width = k * iw;
  const height = k * ih;
  return { page: [pw, ph], x: (pw - width) / 2, y: (ph - height) / 2, width, height };
}
