// One self-contained HTML page: pictures as data URLs, layout from an inline
// style sheet that also reads on a narrow screen and breaks pages in print.
import { flow, boxWidths, HEAD } from './flow-stream.js';
import { fitWidth } from './flow-geometry.js';
import { xml, paraAlign } from './flow-text.js';
import { BULLET } from './paragraphs.js';

const px = (pt) => Math.round(pt * 4 / 3);

// The font name goes into a CSS string inside <style>, where entities are not
// decoded: a backslash or line break there would end the string early.
const cssString = (s) => xml(s).replace(/[\\\n\r\f]/g, (c) => '\\' + c.charCodeAt(0).toString(16) + ' ');

function sheet(doc) {
  const W = px(doc.width - 2 * doc.margin);
  const B = String(doc.body);
  const F = cssString(doc.mainFont);
  return [
    `body{max-width:${W}px;margin:2rem auto;padding:0 1rem;font:${B}pt/1.5 "${F}",system-ui,sans-serif;color:#111}`,
    'h1,h2,h3,h4{line-height:1.2;margin:1.4em 0 .5em}',
    'p{margin:0 0 .7em}',
    'ol ol,ul{padding-left:1.4em}',
    'ol{list-style:none;padding-left:1.4em}',
    '.figure{text-align:center}',
    '.float-left{float:left;margin:.2em 1em .6em 0}',
    '.float-right{float:right;margin:.2em 0 .6em 1em}',
    'h1,h2,h3,h4,table,hr{clear:both}',
    'hr.page-break{border:0;border-top:1px dashed #bbb;margin:2rem 0}',
    '.cols{column-gap:2em;margin:0 0 1em}',
    '.cols>:first-child{margin-top:0}',
    '.row{display:flex;gap:1.5em;clear:both;margin:0 0 1em}',
    '.cell{min-width:0}',
    '@media (max-width:640px){.row{display:block}}',
    '@media (max-width:640px){.cols{column-count:1!important}}',
    'table{border-collapse:collapse;margin:0 0 1em;max-width:100%}',
    'th,td{border:1px solid #aaa;padding:.3em .5em;text-align:left;vertical-align:top}',
    'th{background:#f2f2f2}',
    '.open th,.open td{border:0}',
    '.num{text-align:right;font-variant-numeric:tabular-nums}',
    '.table-wrap{overflow-x:auto;max-width:100%;margin:0 0 1em}',
    '.table-wrap table{margin:0}',
    '@media print{hr.page-break{border:0;break-after:page}}',
  ].join('\n');
}

function run(r) {
  let s = xml(r.text).replace(/\t/g, ' &emsp; ').replace(/\n/g, '<br>');
  if (r.i) s = `<em>${s}</em>`;
  if (r.b) s = `<strong>${s}</strong>`;
  return s;
}
const runs = (list) => list.map(run).join('');

const alignAttr = (a) => (a === 'center' || a === 'right' ? ` style="text-align:${a}"` : '');

function table(t) {
  const right = (k) => (t.align || [])[k] === 'right';
  const row = (cells, tag) => '<tr>' + cells.map((c, k) => `<${tag}${right(k) ? ' class="num"' : ''}>${runs(c)}</${tag}>`).join('') + '</tr>';
  const head = t.header && t.rows.length ? t.rows.slice(0, 1) : [];
  const body = t.header ? t.rows.slice(1) : t.rows;
  let s = `<div class="table-wrap"><table${t.ruled ? '' : t.frame ? ' class="open" style="border:1px solid #aaa"' : ' class="open"'}>`;
  if (t.header) s += '<thead>' + head.map((r) => row(r, 'th')).join('') + '</thead>';
  return s + '<tbody>' + body.map((r) => row(r, 'td')).join('') + '</tbody></table></div>';
}

/** The picture's bytes as a data URL of its own media type. */
async function dataUrl(b) {
  const bytes = new Uint8Array(await b.blob.arrayBuffer());
  let bin = '';
  for (let i = 0; i < bytes.length; i += 0x8000) bin += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  const type = b.blob.type || (b.ext === 'jpg' ? 'image/jpeg' : 'image/png');
  return `data:${xml(type)};base64,${btoa(bin)}`;
}

async function picture(doc, b) {
  const src = await dataUrl(b);
  const N = px(fitWidth(doc, b.w, b.h)[0]);
  if (b.float === 'left' || b.float === 'right') return `<img class="float-${b.float}" src="${src}" alt="" style="width:${N}px;max-width:45%">`;
  return `<p class="figure"><img src="${src}" alt="" style="width:${N}px;max-width:100%"></p>`;
}

function paragraph(b) {
  const level = HEAD[b.type];
  const tag = level ? 'h' + level : b.type === 'li' ? 'li' : 'p';
  let list = b.runs;
  if (b.type === 'li' && !b.ordered && list.length) {
    list = [{ ...list[0], text: String(list[0].text).replace(BULLET, '') }, ...list.slice(1)];
  }
  return `<${tag}${b.rtl === true ? ' dir="rtl"' : ''}${alignAttr(paraAlign(b))}>${runs(list)}</${tag}>`;
}

// One walk serves the top level and each box side: `out` collects the pieces,
// `state.list` is the open list ("ol", "ul" or none).
async function walk(doc, events, out) {
  const state = { list: null };
  const closeList = () => {
    if (state.list) out.push(`</${state.list}>`);
    state.list = null;
  };
  for (const ev of events) {
    if (ev.kind === 'page') {
      closeList();
      out.push('<hr class="page-break">');
    } else if (ev.kind === 'box') {
      closeList();
      const widths = boxWidths(doc, ev);
      let s = '<div class="row">';
      for (let k = 0; k < ev.sides.length; k++) {
        const side = [];
        await walk(doc, ev.sides[k].map((b) => ({ kind: 'block', b })), side);
        s += `<div class="cell" style="flex:${Math.round(widths[k])}">${side.join('\n')}</div>`;
      }
      out.push(s + '</div>');
    } else if (ev.kind === 'enter') {
      closeList();
      out.push(`<div class="cols" style="column-count:${ev.cols}">`);
    } else if (ev.kind === 'leave') {
      closeList();
      out.push('</div>');
    } else if (ev.kind === 'block') {
      const b = ev.b;
      if (b.type === 'table') {
        closeList();
        out.push(table(b));
      } else if (b.type === 'img') {
        closeList();
        out.push(await picture(doc, b));
      } else if (b.type === 'li') {
        const kind = b.ordered ? 'ol' : 'ul';
        if (state.list !== kind) {
          closeList();
          out.push(`<${kind}>`);
          state.list = kind;
        }
        out.push(paragraph(b));
      } else {
        closeList();
        out.push(paragraph(b));
      }
    }
  }
  closeList();
  return out;
}

/** The document as one HTML page (UTF-8). */
export async function html(doc, title) {
  const body = await walk(doc, flow(doc), []);
  const page = [
    '<!doctype html>',
    '<html lang="en">',
    '<head>',
    '<meta charset="utf-8">',
    '<meta name="viewport" content="width=device-width, initial-scale=1">',
    '<meta name="generator" content="Tinkwell">',
    `<title>${xml(title)}</title>`,
    '<style>',
    sheet(doc),
    '</style>',
    '</head>',
    '<body>',
    body.join('\n'),
    '</body>',
    '</html>',
    '',
  ].join('\n');
  return new Blob([new TextEncoder().encode(page)], { type: 'text/html' });
}
