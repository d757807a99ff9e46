// RTF in pure ASCII: everything outside ASCII goes out as \u escapes, boxes are
// unrolled (flat), tables are plain RTF rows, pictures hexadecimal PNG or JPEG.
import { flow, flat, HEAD, textWidth, columnWidth } from './flow-stream.js';
import { splitWide, colWidths, fitWidth } from './flow-geometry.js';
import { clean, hasRtl, paraAlign, leaderRuns } from './flow-text.js';
import { directionStretches } from './text.js';

const tw = (pt) => Math.round(pt * 20);

/** Escapes text for RTF after dropping the characters no reader can carry. */
export function rtfText(s) {
  const t = clean(s);
  let out = '';
  for (let k = 0; k < t.length; k++) {
    const c = t.charCodeAt(k);
    if (c === 0x5c || c === 0x7b || c === 0x7d) out += '\\' + t[k];
    else if (c === 9) out += '\\tab ';
    else if (c === 10) out += '\\line ';
    else if (c < 128) out += t[k];
    // Each UTF-16 unit on its own: a pair above U+FFFF comes out as two \u.
    else out += '\\u' + (c > 32767 ? c - 65536 : c) + '?';
  }
  return out;
}

const DIGITS = new TextEncoder().encode('0123456789abcdef');

// Two lowercase hex digits a byte and a line feed after every 64th byte, built
// as bytes: a picture of some megabytes would be slow as string pieces.
function hexBytes(bytes) {
  const n = bytes.length;
  const out = new Uint8Array(2 * n + Math.floor(n / 64));
  let o = 0;
  for (let i = 0; i < n; i++) {
    const v = bytes[i];
    out[o++] = DIGITS[v >> 4];
    out[o++] = DIGITS[v & 15];
    if ((i & 63) === 63) out[o++] = 10;
  }
  return out;
}

// \trgaph80 on both sides of a cell's text, in points.
const CELL_PAD = 8;

const BORDERS = '\\clbrdrt\\brdrs\\brdrw10\\clbrdrl\\brdrs\\brdrw10\\clbrdrb\\brdrs\\brdrw10\\clbrdrr\\brdrs\\brdrw10\\cellx';
const EDGE = { t: '\\clbrdrt\\brdrs\\brdrw10', l: '\\clbrdrl\\brdrs\\brdrw10', b: '\\clbrdrb\\brdrs\\brdrw10', r: '\\clbrdrr\\brdrs\\brdrw10' };

/** The document as RTF. The title is not used. */
export async function rtf(doc) {
  const fonts = [doc.mainFont];
  const index = new Map([[doc.mainFont, 0]]);
  const font = (family) => {
    if (!index.has(family)) {
      index.set(family, fonts.length);
      fonts.push(family);
    }
    return index.get(family);
  };
  // Right-to-left text also carries the associated (complex script) font, size and style.
  const run = (r) => {
    const f = font(r.family), fs = Math.round(r.size * 2);
    const rtl = hasRtl(r.text) ? `\\rtlch\\af${f}\\afs${fs}${r.b ? '\\ab' : ''}${r.i ? '\\ai' : ''}` : '';
    const scale = r.scale > 0 && r.scale < 100 ? `\\charscalex${Math.round(r.scale)}` : '';
    return `{${rtl}\\f${f}\\fs${fs}${r.b ? '\\b' : ''}${r.i ? '\\i' : ''}${scale} ${rtfText(r.text)}}`;
  };
  // a run mixing directions goes as one group per direction, only its right-to-left pieces marked
  const runs = (list) => list.map((r) => directionStretches(r.text).map((t) => run(t === r.text ? r : { ...r, text: t })).join('')).join('');

  const body = []; // strings, and picture data as bytes
  const table = (t) => {
    for (const part of splitWide(t, 63)) {
      if (part.caption) body.push(`\\pard\\keepn{\\i\\fs18 ${rtfText(part.caption)}}\\par\n`);
      let edge = 0;
      const widths = colWidths(doc, part, CELL_PAD);
      const rights = widths.map((w) => (edge += tw(w)));
      const defs = rights.map((x) => (part.ruled ? BORDERS : '\\cellx') + x).join('');
      // a framed table's outer cells draw the frame's sides, and no rule inside
      const frameDefs = (r) => rights.map((x, k) => (r === 0 ? EDGE.t : '') + (r === part.rows.length - 1 ? EDGE.b : '')
        + (k === 0 ? EDGE.l : '') + (k === rights.length - 1 ? EDGE.r : '') + '\\cellx' + x).join('');
      part.rows.forEach((row, r) => {
        let s = '\\trowd\\trgaph80' + (r === 0 && part.header ? '\\trhdr' : '') + (part.frame && !part.ruled ? frameDefs(r) : defs) + '\n';
        row.forEach((cell, k) => {
          s += '\\pard\\intbl' + ((part.align || [])[k] === 'right' ? '\\qr' : '') + ' ' + runs(cell) + '\\cell';
        });
        body.push(s + '\\row\n');
      });
      body.push('\\pard\\sa120\\par\n');
    }
  };

  // the width paragraphs are set in: the text width or a column's (tab stops count from its left edge)
  let width = textWidth(doc);
  for (const ev of flat(flow(doc))) {
    if (ev.kind === 'page') body.push('\\page\n');
    else if (ev.kind === 'enter') {
      body.push(`\\sect\\sectd\\sbknone\\cols${ev.cols}\\colsx432\n`);
      width = columnWidth(doc, ev.cols);
    } else if (ev.kind === 'leave') {
      body.push('\\sect\\sectd\\sbknone\n');
      width = textWidth(doc);
    }
    else if (ev.kind === 'block') {
      const b = ev.b;
      if (b.type === 'table') table(b);
      else if (b.type === 'img') {
        const [w, h] = fitWidth(doc, b.w, b.h);
        const bytes = new Uint8Array(await b.blob.arrayBuffer());
        body.push(`\\pard\\qc{\\pict${b.ext === 'jpg' ? '\\jpegblip' : '\\pngblip'}\\picwgoal${tw(w)}\\pichgoal${tw(h)}\n`, hexBytes(bytes), '}\\par\n');
      } else {
        const level = HEAD[b.type];
        const a = paraAlign(b);
        const align = b.rtl === true ? (a === 'center' ? '\\rtlpar\\qc' : '\\rtlpar\\qr') : a === 'center' ? '\\qc' : a === 'right' ? '\\qr' : '\\ql';
        const head = level ? `\\outlinelevel${level - 1}\\keepn\\sb240` : '';
        const li = b.type === 'li' ? '\\li720\\fi-360' : '';
        // a contents entry: its page number on a right tab stop with dot leader
        const entry = leaderRuns(b.runs);
        const tab = entry ? `\\tqr\\tldot\\tx${tw(width)}` : '';
        body.push(`\\pard${align}${head}${li}${tab}\\sa120 ${runs(entry || b.runs)}\\par\n`);
      }
    }
  }

  // The font table comes first in the file but is known only now.
  const M = tw(doc.margin);
  const header = '{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl' + fonts.map((f, i) => `{\\f${i}\\fnil ${rtfText(f)};}`).join('') + '}\n'
    + `{\\info{\\comment Made with Tinkwell}}\\paperw${tw(doc.width)}\\paperh${tw(doc.height)}\\margl${M}\\margr${M}\\margt${tw(doc.marginTop)}\\margb${tw(doc.marginBottom)}\n`;
  return new Blob([header, ...body, '}'], { type: 'application/rtf' });
}
