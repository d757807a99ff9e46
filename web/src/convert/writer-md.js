// Markdown and plain text: both walk the pages' blocks in reading order
// (no flow), so columns and boxes come out as ordinary blocks one after the other.
import { HEAD } from './flow-stream.js';
import { cellText } from './flow-text.js';
import { runsText } from './text.js';

// The bullet characters a bulleted item may lead with (the analysis's list markers).
const BULLETS = '•●○◦▪▫■□‣⁃∙·\\-–—*➢►▶✓✔';
const LEAD_BULLET = new RegExp('^\\\\?[' + BULLETS + ']\\s*', 'u');

// Backslash escapes are valid for every ASCII punctuation character, so escaping
// more than strictly needed never changes the text a reader shows. Beyond
// \ ` * _ [ ] this also covers raw HTML (<), entities (&), strikethrough (~) and
// table pipes (|), which would otherwise turn text into markup.
const INLINE = /[\\`*_[\]<&~|]/g;
const mdEscape = (s) => s.replace(INLINE, '\\$&');

// A line that starts like a heading, quote, list or setext rule would become
// block markup; a backslash keeps it text ('\#', '\>'). For a number it goes
// before the full stop ('2024\. A good year'): a backslash before a digit is
// no escape and would show.
const BLOCK_START = /^( *)(?:([#>+=-])|(\d+)([.)]))/;
const guardLine = (line) => line.replace(BLOCK_START, (m, sp, mark, num, stop) => (mark ? sp + '\\' + mark : sp + num + '\\' + stop));
const guardLines = (s) => s.split('\n').map(guardLine).join('\n');

const SPLIT = /^(\s*)([\s\S]*?)(\s*)$/;

/** Markdown text of a run list: each run escaped and emphasised on its own. */
export function mdRuns(runs, skip = {}) {
  let out = '';
  for (const r of runs) {
    const t = String(r.text).replace(/\t/g, ' ').replace(/\n/g, '  \n');
    const [, lead, body, trail] = SPLIT.exec(t);
    let core = mdEscape(body);
    const b = r.b && !skip.b, i = r.i && !skip.i;
    if (core) core = b && i ? `***${core}***` : b ? `**${core}**` : i ? `*${core}*` : core;
    out += lead + core + trail;
  }
  return out;
}

// Emphasis that covers a whole heading is dropped (the heading is emphasis
// enough); emphasis on part of it stays, balanced.
// A kept line break would end an ATX heading early, so it becomes a space.
function headingText(source) {
  const runs = source.map((r) => ({ ...r, text: String(r.text).replace(/\n/g, ' ') }));
  const inked = runs.filter((r) => /\S/.test(r.text));
  const skip = { b: inked.length > 0 && inked.every((r) => r.b), i: inked.length > 0 && inked.every((r) => r.i) };
  // A closing run of "#" would be read as the heading's closing sequence.
  return mdRuns(runs, skip).trim().replace(/(^|\s)(#+)$/, (m, sp, h) => sp + '\\' + h);
}

// A pipe table's row is one line: a line break kept in a cell is written as <br>.
const cellMd = (cell) => {
  const s = mdRuns(cell).trim().replace(/ *\n */g, '<br>');
  return s || ' ';
};

/**
 * A table row as tab-separated lines: a cell of several lines goes on under its
 * column, the cells before it left empty, as a wrapped row reads.
 */
function plainRow(row) {
  const cells = row.map((c) => cellText(c).split('\n'));
  const n = Math.max(1, ...cells.map((l) => l.length));
  const out = [];
  for (let i = 0; i < n; i++) {
    const line = cells.map((l) => l[i] ?? '').join('\t');
    out.push(i ? line.replace(/\t+$/, '') : line);
  }
  return out.join('\n');
}

function mdTable(t) {
  const lines = t.rows.map((row) => '| ' + row.map(cellMd).join(' | ') + ' |');
  const n = t.cols.length;
  const sep = '|' + Array.from({ length: n }, (_, k) => ((t.align || [])[k] === 'right' ? ' ---: ' : ' --- ')).join('|') + '|';
  lines.splice(1, 0, sep);
  return lines.join('\n');
}

function mdBlock(b) {
  if (b.type === 'img') return '*(picture)*';
  if (b.type === 'table') return mdTable(b);
  const level = HEAD[b.type];
  if (level) return '#'.repeat(level) + ' ' + headingText(b.runs);
  const text = mdRuns(b.runs).trim();
  if (b.type === 'li') {
    if (b.ordered) return text;
    const rest = text.replace(LEAD_BULLET, '');
    return '- ' + guardLines(rest);
  }
  return guardLines(text);
}

const utf8 = (text, type) => new Blob([new TextEncoder().encode(text)], { type });

/** The document as Markdown. */
export function markdown(doc) {
  const pieces = [];
  doc.pages.forEach((page, k) => {
    if (k > 0 && doc.breaks) pieces.push('---');
    for (const b of page.blocks) pieces.push(mdBlock(b));
  });
  return utf8(pieces.join('\n\n') + '\n', 'text/markdown');
}

/** The document as plain text; a form feed stands for each kept page break. */
export function plain(doc) {
  const pieces = [];
  doc.pages.forEach((page, k) => {
    if (k > 0 && doc.breaks) pieces.push('\f');
    for (const b of page.blocks) {
      if (b.type === 'img') continue;
      if (b.type === 'table') pieces.push(b.rows.map(plainRow).join('\n'));
      else pieces.push(runsText(b.runs).trim());
    }
  });
  const text = pieces.join('\n\n').replace(/\n\n\f\n\n/g, '\n\n\f\n');
  return utf8(text + '\n', 'text/plain');
}
