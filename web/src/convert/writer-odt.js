// OpenDocument text: a stored ZIP with "mimetype" first, the content built from
// the flow with automatic styles made on demand and shared by equal formatting.
import { flow, boxWidths, HEAD, textWidth, columnWidth, BOX_PAD } from './flow-stream.js';
import { splitWide, colWidths, fitWidth } from './flow-geometry.js';
import { clean, xml, file, paraAlign, leaderRuns, zipper } from './flow-text.js';

const ODT = 'application/vnd.oasis.opendocument.text';
const XML_HEAD = '<?xml version="1.0" encoding="UTF-8"?>\n';
const NS = [
  ['office', 'urn:oasis:names:tc:opendocument:xmlns:office:1.0'],
  ['style', 'urn:oasis:names:tc:opendocument:xmlns:style:1.0'],
  ['text', 'urn:oasis:names:tc:opendocument:xmlns:text:1.0'],
  ['draw', 'urn:oasis:names:tc:opendocument:xmlns:drawing:1.0'],
  ['fo', 'urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0'],
  ['xlink', 'http://www.w3.org/1999/xlink'],
  ['svg', 'urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0'],
  ['dc', 'http://purl.org/dc/elements/1.1/'],
  ['meta', 'urn:oasis:names:tc:opendocument:xmlns:meta:1.0'],
  ['table', 'urn:oasis:names:tc:opendocument:xmlns:table:1.0'],
].map(([p, u]) => ` xmlns:${p}="${u}"`).join('') + ' office:version="1.3"';

// The "Cell" styles' fo:padding (0.03in) on both sides, in points.
const CELL_PAD = 4.32;

const pt = (x) => (Math.round(x * 10) / 10).toFixed(1) + 'pt';
const half = (s) => Math.round(s * 2) / 2;

/** The document as an OpenDocument text package. */
export async function odt(doc, title) {
  const styles = new OdtStyles();
  const body = new OdtBody(doc, styles);
  body.walk(flow(doc));
  const content = XML_HEAD + `<office:document-content${NS}><office:automatic-styles>${styles.automatic()}</office:automatic-styles><office:body><office:text>${body.out.join('')}</office:text></office:body></office:document-content>`;
  const pageStyles = stylesXml(doc);
  const meta = XML_HEAD + `<office:document-meta${NS}><office:meta><dc:title>${xml(title)}</dc:title><meta:generator>Tinkwell</meta:generator></office:meta></office:document-meta>`;
  const manifest = manifestXml(body.media);

  const zip = await zipper()([
    file('mimetype', ODT),
    file('content.xml', content),
    file('styles.xml', pageStyles),
    file('meta.xml', meta),
    file('META-INF/manifest.xml', manifest),
    ...body.media.map((m) => file(m.name, m.blob)),
  ]);
  return new Blob([zip], { type: ODT });
}

/** styles.xml: the default paragraph font and the page layout. */
function stylesXml(doc) {
  return XML_HEAD + `<office:document-styles${NS}><office:styles><style:default-style style:family="paragraph"><style:text-properties fo:font-family="'${xml(doc.mainFont)}'" fo:font-size="${doc.body}pt"/></style:default-style></office:styles>`
    + `<office:automatic-styles><style:page-layout style:name="pm1"><style:page-layout-properties fo:page-width="${pt(doc.width)}" fo:page-height="${pt(doc.height)}" fo:margin-top="${pt(doc.marginTop)}" fo:margin-bottom="${pt(doc.marginBottom)}" fo:margin-left="${pt(doc.margin)}" fo:margin-right="${pt(doc.margin)}"/></style:page-layout></office:automatic-styles>`
    + '<office:master-styles><style:master-page style:name="Standard" style:page-layout-name="pm1"/></office:master-styles></office:document-styles>';
}

function manifestXml(media) {
  return XML_HEAD + '<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.3">'
    + `<manifest:file-entry manifest:full-path="/" manifest:version="1.3" manifest:media-type="${ODT}"/>`
    + ['content.xml', 'styles.xml', 'meta.xml'].map((p) => `<manifest:file-entry manifest:full-path="${p}" manifest:media-type="text/xml"/>`).join('')
    + media.map((m) => `<manifest:file-entry manifest:full-path="${m.name}" manifest:media-type="${m.type}"/>`).join('')
    + '</manifest:manifest>';
}

/** The automatic styles of one document, made on demand and named in the order first asked for. */
class OdtStyles {
  constructor() {
    this.textStyles = new Map(); // key -> { name, xml }
    this.paraStyles = new Map();
    this.tableStyles = [];
    this.sectStyles = [];
    this.open = false; // a table without rules was written: its cells have no borders
    this.frameCells = new Set(); // the styles of a framed table's cells: which sides draw the frame
  }

  text(b, i, size, family, scale) {
    const s = half(size);
    const w = scale > 0 && scale < 100 ? Math.round(scale) : 0;
    const key = `${b ? 1 : 0}${i ? 1 : 0}|${s}|${family}${w ? `|${w}` : ''}`;
    let st = this.textStyles.get(key);
    if (!st) {
      const name = 'T' + (this.textStyles.size + 1);
      st = { name, xml: `<style:style style:name="${name}" style:family="text"><style:text-properties fo:font-family="'${xml(family)}'" fo:font-size="${s}pt"${b ? ' fo:font-weight="bold"' : ''}${i ? ' fo:font-style="italic"' : ''}${w ? ` style:text-scale="${w}%"` : ''}/></style:style>` };
      this.textStyles.set(key, st);
    }
    return st.name;
  }

  // `leader`: the position of a right tab stop with dot leader (a contents entry), from the indent.
  para(align, list, brk, rtl = false, leader = 0) {
    const a = align === 'center' || align === 'right' ? align : 'left';
    const tab = leader > 0 ? half(leader) : 0;
    const key = `${a}|${list ? 1 : 0}|${brk ? 1 : 0}${rtl ? '|rtl' : ''}${tab ? `|${tab}` : ''}`;
    let st = this.paraStyles.get(key);
    if (!st) {
      const name = 'P' + (this.paraStyles.size + 1);
      const props = `fo:text-align="${a === 'left' ? 'start' : a}" fo:margin-bottom="0.08in"${list ? ' fo:margin-left="0.5in" fo:text-indent="-0.25in"' : ''}${brk ? ' fo:break-before="page"' : ''}${rtl ? ' style:writing-mode="rl-tb"' : ''}`;
      const tabs = tab ? `<style:tab-stops><style:tab-stop style:position="${tab}pt" style:type="right" style:leader-style="dotted" style:leader-text="."/></style:tab-stops>` : '';
      st = { name, xml: `<style:style style:name="${name}" style:family="paragraph"><style:paragraph-properties ${props}${tabs ? `>${tabs}</style:paragraph-properties>` : '/>'}</style:style>` };
      this.paraStyles.set(key, st);
    }
    return st.name;
  }

  columns(T, widths) {
    widths.forEach((w, k) => this.tableStyles.push(`<style:style style:name="${T}.C${k}" style:family="table-column"><style:table-column-properties style:column-width="${pt(w)}"/></style:style>`));
    const sum = widths.reduce((a, w) => a + w, 0);
    this.tableStyles.push(`<style:style style:name="${T}" style:family="table"><style:table-properties style:width="${pt(sum)}" table:align="left"/></style:style>`);
  }

  section(n, cols) {
    this.sectStyles.push(`<style:style style:name="Sect${n}" style:family="section"><style:section-properties><style:columns fo:column-count="${cols}" fo:column-gap="0.3in"/></style:section-properties></style:style>`);
  }

  automatic() {
    return [
      ...this.sectStyles,
      ...[...this.paraStyles.values()].map((s) => s.xml),
      ...this.tableStyles,
      '<style:style style:name="BoxCell" style:family="table-cell"><style:table-cell-properties fo:border="none" fo:padding-right="0.15in"/></style:style>',
      '<style:style style:name="Cell" style:family="table-cell"><style:table-cell-properties fo:border="0.5pt solid #a0a0a0" fo:padding="0.03in"/></style:style>',
      '<style:style style:name="CellHead" style:family="table-cell"><style:table-cell-properties fo:border="0.5pt solid #a0a0a0" fo:padding="0.03in" fo:background-color="#f2f2f2"/></style:style>',
      ...(this.open ? [
        '<style:style style:name="CellOpen" style:family="table-cell"><style:table-cell-properties fo:border="none" fo:padding="0.03in"/></style:style>',
        '<style:style style:name="CellHeadOpen" style:family="table-cell"><style:table-cell-properties fo:border="none" fo:padding="0.03in" fo:background-color="#f2f2f2"/></style:style>',
      ] : []),
      ...[...this.frameCells].map(frameCellStyle),
      ...[...this.textStyles.values()].map((s) => s.xml),
    ].join('');
  }
}

// A framed table's cell style, "CellFrame-tl" and the like: a border on the sides its name lists.
function frameCellStyle(name) {
  const sides = name.slice(name.indexOf('-') + 1);
  const edge = (c, side) => `fo:border-${side}="${sides.includes(c) ? '0.5pt solid #a0a0a0' : 'none'}"`;
  return `<style:style style:name="${name}" style:family="table-cell"><style:table-cell-properties ${edge('t', 'top')} ${edge('b', 'bottom')} ${edge('l', 'left')} ${edge('r', 'right')} fo:padding="0.03in"${name.startsWith('CellHead') ? ' fo:background-color="#f2f2f2"' : ''}/></style:style>`;
}

const columnsXml = (T, n) => Array.from({ length: n }, (_, k) => `<table:table-column table:style-name="${T}.C${k}"/>`).join('');

/** The state of one call: the body's pieces, the pictures and the counters. */
class OdtBody {
  constructor(doc, styles) {
    this.doc = doc;
    this.styles = styles;
    this.out = [];
    this.media = [];
    this.boxes = 0;
    this.tables = 0;
    this.sections = 0;
    this.pictures = 0;
    this.pending = false; // a page break to put on the next paragraph
    // the width paragraphs are set in: the text width, a column's, or a box cell's
    this.width = textWidth(doc);
  }

  walk(events) {
    const { doc, out } = this;
    for (const ev of events) {
      if (ev.kind === 'page') this.pending = true;
      else if (ev.kind === 'enter') {
        this.width = columnWidth(doc, ev.cols);
        const n = ++this.sections;
        this.styles.section(n, ev.cols);
        out.push(`<text:section text:style-name="Sect${n}" text:name="Columns${n}">`);
      } else if (ev.kind === 'leave') {
        out.push('</text:section>');
        this.width = textWidth(doc);
      } else if (ev.kind === 'box') this.box(ev);
      else if (ev.kind === 'block') this.block(ev.b, out);
    }
  }

  // Side-by-side blocks: a borderless table of one row, a cell for each side.
  box(ev) {
    const T = 'Box' + ++this.boxes;
    const widths = boxWidths(this.doc, ev);
    const outer = this.width;
    const cells = ev.sides.map((side, k) => {
      const out = [];
      this.width = widths[k] - BOX_PAD;
      for (const b of side) this.block(b, out);
      return out.length ? out.join('') : '<text:p/>';
    });
    this.width = outer;
    this.styles.columns(T, widths);
    this.out.push(`<table:table table:name="${T}" table:style-name="${T}">` + columnsXml(T, widths.length) + '<table:table-row>'
      + cells.map((c) => `<table:table-cell table:style-name="BoxCell" office:value-type="string">${c}</table:table-cell>`).join('')
      + '</table:table-row></table:table>');
  }

  block(b, out) {
    if (b.type === 'table') this.table(b, out);
    else if (b.type === 'img') this.picture(b, out);
    else this.paragraph(b, out);
  }

  // Tabs and line feeds become their own elements; every piece is escaped.
  span(r) {
    const inner = clean(r.text).split('\n').map((line) => line.split('\t').map(xml).join('<text:tab/>')).join('<text:line-break/>');
    return `<text:span text:style-name="${this.styles.text(r.b, r.i, r.size, r.family, r.scale)}">${inner}</text:span>`;
  }

  spans(runs) {
    return runs.map((r) => this.span(r)).join('');
  }

  paragraph(b, out) {
    // LibreOffice takes "start" for the left even in a right-to-left paragraph.
    const a = paraAlign(b);
    const entry = leaderRuns(b.runs);
    const leader = entry ? this.width - (b.type === 'li' ? 36 : 0) : 0;
    const style = this.styles.para(a === 'start' ? 'right' : a, b.type === 'li', this.pending, b.rtl === true, leader);
    const level = HEAD[b.type];
    const runs = entry || b.runs;
    out.push(level
      ? `<text:h text:style-name="${style}" text:outline-level="${level}">${this.spans(runs)}</text:h>`
      : `<text:p text:style-name="${style}">${this.spans(runs)}</text:p>`);
    this.pending = false;
  }

  picture(b, out) {
    const id = ++this.pictures;
    const ext = b.ext === 'jpg' ? 'jpg' : 'png';
    const name = `Pictures/image${id}.${ext}`;
    this.media.push({ name, blob: b.blob, type: ext === 'png' ? 'image/png' : 'image/jpeg' });
    const [w, h] = fitWidth(this.doc, b.w, b.h);
    out.push(`<text:p text:style-name="${this.styles.para('center', false, this.pending)}"><draw:frame draw:name="Picture${id}" text:anchor-type="as-char" svg:width="${pt(w)}" svg:height="${pt(h)}" draw:z-index="0"><draw:image xlink:href="${name}" xlink:type="simple" xlink:show="embed" xlink:actuate="onLoad"/></draw:frame></text:p>`);
    this.pending = false;
  }

  // A table too wide for the page goes as several, each with the caption it is given.
  table(t, out) {
    const { doc, styles } = this;
    for (const part of splitWide(t, 63)) {
      if (part.caption) {
        out.push(`<text:p text:style-name="${styles.para('left', false, this.pending)}"><text:span text:style-name="${styles.text(false, true, 9, doc.mainFont)}">${xml(part.caption)}</text:span></text:p>`);
        this.pending = false;
      }
      const n = ++this.tables;
      if (!part.ruled) styles.open = true;
      if (this.pending) out.push(`<text:p text:style-name="${styles.para('left', false, true)}"/>`);
      const T = 'Tbl' + n;
      const widths = colWidths(doc, part, CELL_PAD);
      styles.columns(T, widths);
      let s = `<table:table table:name="Table${n}" table:style-name="${T}">` + columnsXml(T, widths.length);
      const rows = part.rows;
      if (part.header && rows.length) s += '<table:table-header-rows>' + this.row(part, rows[0], true, 0) + '</table:table-header-rows>';
      s += rows.map((cells, r) => (part.header && r === 0 ? '' : this.row(part, cells, false, r))).join('');
      out.push(s + '</table:table>');
      this.pending = false;
    }
  }

  // Row `r` of a table part; an unruled framed table's outer cells draw the frame.
  row(part, cells, head, r) {
    return '<table:table-row>' + cells.map((c, k) => {
      const p = this.styles.para((part.align || [])[k] === 'right' ? 'right' : 'left', false, false);
      let cs = (head ? 'CellHead' : 'Cell') + (part.ruled ? '' : 'Open');
      if (part.frame && !part.ruled) {
        const sides = (r === 0 ? 't' : '') + (r === part.rows.length - 1 ? 'b' : '') + (k === 0 ? 'l' : '') + (k === cells.length - 1 ? 'r' : '');
        if (sides) this.styles.frameCells.add(cs = `${head ? 'CellHead' : 'Cell'}Frame-${sides}`);
      }
      return `<table:table-cell table:style-name="${cs}" office:value-type="string"><text:p text:style-name="${p}">${this.spans(c)}</text:p></table:table-cell>`;
    }).join('') + '</table:table-row>';
  }
}
