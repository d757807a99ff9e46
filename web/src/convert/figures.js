// Figures: groups of vector shapes with little text become pictures (charts,
// diagrams, icons); big single shapes and ruled text stay out. Each figure
// pulls in its own short labels.

import { area, overlap, near, segBox, baselines } from './geometry.js';
import { clusterGroups, cluster } from './cluster.js';
import { viewportSize } from './viewport.js';

const LETTERS2 = /\p{L}\p{L}/u;
const LETTERS_OR_WS = /\s+/;

/** Two neighbouring words that each hold two letters in a row. */
function running(text) {
  const words = text.split(LETTERS_OR_WS);
  let prev = false;
  for (const w of words) {
    if (!w) continue;
    const cur = LETTERS2.test(w);
    if (cur && prev) return true;
    prev = cur;
  }
  return false;
}

const lowerBound = (arr, key, v) => {
  let lo = 0, hi = arr.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (arr[mid][key] < v) lo = mid + 1; else hi = mid;
  }
  return lo;
};

/**
 * A test for "some segment of running text lies inside this box within 1
 * point", answered by scanning whichever of the x or the y order holds
 * fewer possible segments; null when there is no running text at all.
 */
function runningInside(segs) {
  const run = [];
  const odd = []; // right edge left of the left edge: not ordered by x0
  for (const s of segs) {
    if (!running(s.text)) continue;
    const r = { x0: s.x0, x1: s.x1, top: s.y - s.size, y: s.y };
    if (![r.x0, r.x1, r.top, r.y].every(Number.isFinite)) continue;
    if (r.x1 < r.x0 || r.y < r.top) odd.push(r); else run.push(r);
  }
  if (!run.length && !odd.length) return null;
  const byX = run.slice().sort((a, b) => a.x0 - b.x0);
  const byY = run.slice().sort((a, b) => a.top - b.top);
  const inside = (r, b) => r.x0 >= b.x0 - 1 && r.x1 <= b.x1 + 1 && r.top >= b.y0 - 1 && r.y <= b.y1 + 1;
  return (b) => {
    for (const r of odd) if (inside(r, b)) return true;
    const xa = lowerBound(byX, 'x0', b.x0 - 1), xb = lowerBound(byX, 'x0', b.x1 + 1 + 1e-9);
    const ya = lowerBound(byY, 'top', b.y0 - 1), yb = lowerBound(byY, 'top', b.y1 + 1 + 1e-9);
    if (xb - xa <= yb - ya) {
      for (let i = xa; i < xb; i++) if (inside(byX[i], b)) return true;
    } else {
      for (let i = ya; i < yb; i++) if (inside(byY[i], b)) return true;
    }
    return false;
  };
}

const trimmedLength = (t) => t.trim().length;

const union = (a, b) => {
  a.x0 = Math.min(a.x0, b.x0);
  a.y0 = Math.min(a.y0, b.y0);
  a.x1 = Math.max(a.x1, b.x1);
  a.y1 = Math.max(a.y1, b.y1);
};

/**
 * Rows of bars: boxes without curves standing on one foot line (vertical
 * bars) or starting at one left edge (horizontal bars), of about one
 * thickness and of lengths that differ, each within three thicknesses of the
 * next. A chart's bars often
 * stand further apart than the grouping distance, and then no group would
 * hold more than one of them. Gives pairs of indices of `list` to join.
 */
function barLinks(list) {
  const links = [];
  const bars = [];
  for (let i = 0; i < list.length; i++) {
    const p = list[i];
    if (p.c > 0 || !(p.x1 - p.x0 > 2.5 && p.y1 - p.y0 > 2.5)) continue;
    bars.push(i);
  }
  // foot: the shared edge; along: position along the row; thick: the bar's thickness
  const rows = (foot, from, to, thick, length) => {
    const sorted = bars.slice().sort((a, b) => foot(list[a]) - foot(list[b]) || from(list[a]) - from(list[b]));
    let start = 0;
    for (let k = 1; k <= sorted.length; k++) {
      if (k < sorted.length && foot(list[sorted[k]]) - foot(list[sorted[start]]) <= 1) continue;
      const row = sorted.slice(start, k).sort((a, b) => from(list[a]) - from(list[b]));
      const found = [];
      let least = Infinity, most = -Infinity;
      for (let j = 1; j < row.length; j++) {
        const a = list[row[j - 1]], b = list[row[j]];
        const ta = thick(a), tb = thick(b);
        const gap = from(b) - to(a);
        if (gap > 0 && Math.abs(ta - tb) <= Math.max(1, 0.1 * Math.max(ta, tb)) && gap <= Math.min(72, 3 * Math.max(ta, tb))) {
          found.push([row[j - 1], row[j]]);
          for (const p of [a, b]) {
            least = Math.min(least, length(p));
            most = Math.max(most, length(p));
          }
        }
      }
      // bars of a chart differ in length; a row of equal boxes is a layout (cells, buttons)
      if (most - least > 1) links.push(...found);
      start = k;
    }
  };
  rows((p) => p.y1, (p) => p.x0, (p) => p.x1, (p) => p.x1 - p.x0, (p) => p.y1 - p.y0);
  rows((p) => p.x0, (p) => p.y0, (p) => p.y1, (p) => p.y1 - p.y0, (p) => p.x1 - p.x0);
  return links;
}

/** Joins the groups of `clusterGroups` that the links connect; `of` is updated in place. */
function joinGroups(groups, of, links) {
  if (!links.length) return groups;
  const parent = groups.map((_, k) => k);
  const find = (k) => {
    while (parent[k] !== k) k = parent[k] = parent[parent[k]];
    return k;
  };
  for (const [a, b] of links) {
    const ga = find(of[a]), gb = find(of[b]);
    if (ga !== gb) parent[Math.max(ga, gb)] = Math.min(ga, gb);
  }
  const at = new Map();
  const out = [];
  groups.forEach((g, k) => {
    const r = find(k);
    if (!at.has(r)) {
      at.set(r, out.length);
      out.push({ ...groups[r] });
    }
  });
  groups.forEach((g, k) => {
    const r = find(k);
    if (r === k) return;
    const u = out[at.get(r)];
    union(u, g);
    u.n += g.n;
    u.c += g.c;
  });
  for (let i = 0; i < of.length; i++) of[i] = at.get(find(of[i]));
  return out;
}

const WORD = /[\p{L}\p{N}]/u;
const wordCount = (text) => text.split(LETTERS_OR_WS).filter((w) => WORD.test(w)).length;

/**
 * The segments that belong to lines of running text: a baseline's pieces
 * closer than a tab gap form one phrase, and a phrase of more than 48
 * characters, or one of four words or more with such a phrase just above or
 * below it starting or ending at its edge, is running text. Loose justified
 * lines come as one piece per word, and text that wraps beside a drawing
 * must not be pulled into it as its labels.
 */
function runningPieces(segs) {
  const sorted = segs.filter((s) => [s.x0, s.x1, s.y, s.size].every(Number.isFinite)).sort((a, b) => a.y - b.y || a.x0 - b.x0);
  const lines = baselines(sorted);
  const phrases = [];
  for (const line of lines) {
    line.sort((a, b) => a.x0 - b.x0);
    let cur = null;
    for (const s of line) {
      if (cur && s.x0 - cur.x1 <= 2.5 * s.size) {
        cur.segs.push(s);
        cur.x1 = Math.max(cur.x1, s.x1);
        cur.text += ' ' + s.text.trim();
      } else {
        cur = { segs: [s], x0: s.x0, x1: s.x1, y: s.y, size: s.size, text: s.text.trim() };
        phrases.push(cur);
      }
    }
  }
  const out = new Set();
  const mark = (ph) => { for (const s of ph.segs) out.add(s); };
  const wordy = [];
  for (const ph of phrases) {
    if (ph.text.length > 48) mark(ph);
    else if (wordCount(ph.text) >= 4) wordy.push(ph);
  }
  // wordy phrases are in baseline order: look only as far down as two sizes
  for (let a = 0; a < wordy.length; a++) {
    const p = wordy[a];
    for (let b = a + 1; b < wordy.length && wordy[b].y - p.y <= 2 * p.size; b++) {
      const q = wordy[b];
      if (q.y - p.y < 0.5 * p.size) continue;
      if (Math.abs(p.x0 - q.x0) <= p.size || Math.abs(p.x1 - q.x1) <= p.size) {
        mark(p);
        mark(q);
      }
    }
  }
  return out;
}

/**
 * Rectangles of the vector drawings on a page.
 * @param {import('./graphics.js').Shape[]} paths
 * @param {import('./segments.js').Segment[]} segs  those not claimed by a ruled table
 * @param {{width: number, height: number}} vp
 * @param {number} body  the page's most-used segment size
 * @param {import('./text.js').SidewaysItem[]} rotated
 * @param {{x0: number, y0: number, x1: number, y1: number}[]} tables
 * @returns {{x0: number, y0: number, x1: number, y1: number}[]}
 */
export function figures(paths, segs, vp, body, rotated, tables) {
  paths = Array.isArray(paths) ? paths : [];
  segs = Array.isArray(segs) ? segs : [];
  rotated = Array.isArray(rotated) ? rotated : [];
  tables = Array.isArray(tables) ? tables : [];
  const { width: W, height: H } = viewportSize(vp);
  const usable = usableShapes(paths, segs, W * H);
  const clustered = clusterGroups(usable);
  const of = clustered.of;
  const groups = joinGroups(clustered.groups, of, barLinks(usable));
  const cands = drawings(groups, groupShapes(groups, usable, of), segs, tables);
  joinSideBySide(cands, segs);
  pullInLabels(cands, segs, body, rotated, tables);
  return cands.map((c) => ({
    x0: Math.max(0, c.x0 - 4),
    y0: Math.max(0, c.y0 - 4),
    x1: Math.min(W, c.x1 + 4),
    y1: Math.min(H, c.y1 + 4),
  }));
}

/** The shapes that may be part of a drawing: not too big for the page, no running text inside. */
function usableShapes(paths, segs, pageArea) {
  const hasRunning = runningInside(segs);
  const usable = [];
  for (let k = 0; k < paths.length; k++) {
    const p = paths[k];
    const a = Math.max(0, p.x1 - p.x0) * Math.max(0, p.y1 - p.y0);
    if (!(a < 0.12 * pageArea || (p.c > 0 && a < 0.4 * pageArea))) continue;
    if (hasRunning && hasRunning(p)) continue;
    usable.push(p);
  }
  return usable;
}

/** The area of the words (segments with two letters in a row) mostly inside a box. */
function wordArea(segs) {
  const wordBoxes = [];
  for (const s of segs) {
    if (!LETTERS2.test(s.text)) continue;
    const b = segBox(s);
    wordBoxes.push({ b, a: area(b) });
  }
  return (g) => {
    let sum = 0;
    for (const { b, a } of wordBoxes) {
      if (near(b, g, 0) && overlap(b, g) > 0.5 * a) sum += a;
    }
    return sum;
  };
}

const overTable = (tables, g) => {
  const ga = area(g);
  return tables.some((t) => overlap(t, g) > 0.35 * ga);
};

/**
 * Each group's shapes, and its curved shapes in the order of `usable`, made
 * when first asked for: most groups are never asked.
 */
function groupShapes(groups, usable, of) {
  let shapesOf = null;
  // boxes turned inside out (paths off the page) may lie "inside" a group they are not part of
  let inverted = null;
  let members = null;
  return {
    shapes(gi) {
      if (!shapesOf) {
        shapesOf = groups.map(() => []);
        for (let i = 0; i < usable.length; i++) shapesOf[of[i]].push(usable[i]);
      }
      return shapesOf[gi];
    },
    curved(gi) {
      if (!members) {
        inverted = [];
        members = groups.map(() => []);
        for (let i = 0; i < usable.length; i++) {
          const p = usable[i];
          if (!(p.c > 0)) continue;
          members[of[i]].push(i);
          if (p.x0 > p.x1 || p.y0 > p.y1) inverted.push(i);
        }
      }
      const idx = new Set(members[gi]);
      for (const i of inverted) idx.add(i);
      return [...idx].sort((a, b) => a - b).map((i) => usable[i]);
    },
  };
}

/**
 * A frame around text: every shape of the group is its outline, its
 * background, a band across it or a thin edge (a rule or a shadow), and
 * more than a few words stand inside. That is a text region (a framed
 * listing, a note), not a drawing.
 */
function framedText(shapes, g, segs) {
  const ga = area(g);
  const gw = g.x1 - g.x0;
  const frame = shapes.every((p) => {
    const w = p.x1 - p.x0, h = p.y1 - p.y0;
    if (area(p) >= 0.5 * ga || w >= 0.9 * gw) return true;
    if (h <= 4) return p.y0 <= g.y0 + 4 || p.y1 >= g.y1 - 4;
    if (w <= 4) return p.x0 <= g.x0 + 4 || p.x1 >= g.x1 - 4;
    return false;
  });
  if (!frame) return false;
  let n = 0;
  for (const s of segs) {
    const cx = (s.x0 + s.x1) / 2, cy = s.y - s.size / 3;
    if (cx > g.x0 && cx < g.x1 && cy > g.y0 && cy < g.y1) n += wordCount(s.text);
    if (n > 3) return true;
  }
  return false;
}

/**
 * The groups that are drawings, as candidates { x0, y0, x1, y1, tight }: a
 * group with words or a table over it gives its clusters of curves instead,
 * tight around them.
 */
function drawings(groups, members, segs, tables) {
  const words = wordArea(segs);
  const cands = [];
  groups.forEach((g, gi) => {
    const w = g.x1 - g.x0, h = g.y1 - g.y0;
    if ((w < 60 || h < 40) && !(g.c >= 8 && w >= 24 && h >= 24)) return;
    if (!(g.c >= 4 || g.n >= 5)) return;
    if (framedText(members.shapes(gi), g, segs)) return;
    if (!overTable(tables, g) && words(g) <= 0.3 * area(g)) {
      cands.push({ x0: g.x0, y0: g.y0, x1: g.x1, y1: g.y1, tight: false });
      return;
    }
    const inside = (p) => p.x0 >= g.x0 - 1 && p.y0 >= g.y0 - 1 && p.x1 <= g.x1 + 1 && p.y1 <= g.y1 + 1;
    const inner = members.curved(gi).filter(inside);
    for (const k of cluster(inner)) {
      if (k.x1 - k.x0 >= 40 && k.y1 - k.y0 >= 40 && k.c >= 4 && words(k) <= 0.3 * area(k) && !overTable(tables, k)) {
        cands.push({ x0: k.x0, y0: k.y0, x1: k.x1, y1: k.y1, tight: true });
      }
    }
  });
  return cands;
}

/** Drawings side by side in one row become one, unless a line of running text stands between them. */
function joinSideBySide(cands, segs) {
  cands.sort((a, b) => a.x0 - b.x0);
  const longs = segs.filter((s) => trimmedLength(s.text) > 48);
  const longBetween = (a, b) => {
    const top = Math.max(a.y0, b.y0), bottom = Math.min(a.y1, b.y1);
    return longs.some((s) => s.x0 > a.x1 && s.x1 < b.x0 && s.y > top && s.y < bottom);
  };
  for (let i = 0; i < cands.length; i++) {
    for (let j = i + 1; j < cands.length; j++) {
      const a = cands[i], b = cands[j];
      const shared = Math.min(a.y1, b.y1) - Math.max(a.y0, b.y0);
      if (shared > 0.5 * Math.min(a.y1 - a.y0, b.y1 - b.y0) && b.x0 - a.x1 < 130 && !longBetween(a, b)) {
        union(a, b);
        a.tight = a.tight && b.tight;
        cands.splice(j, 1);
        j = i;
      }
    }
  }
}

/** Each drawing takes in its labels: short, small text touching it, sideways text too. */
function pullInLabels(cands, segs, body, rotated, tables) {
  const labels = rotated.filter((r) => r && typeof r.text === 'string' && trimmedLength(r.text) <= 48);
  const small = [];
  const prose = cands.length ? runningPieces(segs) : new Set();
  for (const s of segs) {
    if (trimmedLength(s.text) > 48 || !(s.size <= 1.05 * body) || prose.has(s)) continue;
    const b = segBox(s);
    const ba = area(b);
    if (tables.some((t) => overlap(t, b) > 0.5 * ba)) continue;
    small.push(b);
  }
  for (const c of cands) {
    const reach = c.tight ? 3 : 14;
    const passes = c.tight ? 1 : 3;
    for (let p = 0; p < passes; p++) {
      for (const r of labels) if (near(r, c, reach)) union(c, r);
      for (const b of small) if (near(b, c, reach)) union(c, b);
    }
  }
}
