// Word (DOCX) writer: a Doc as a stored WordprocessingML package. Column sections become
// Word sections, boxes borderless one-row tables, tables fixed-layout grids, pictures
// DrawingML pictures (inline or floating).
import { HEAD, flow, boxWidths, textWidth, columnWidth, COLUMN_GAP, BOX_PAD } from './flow-stream.js';
import { splitWide, colWidths, fitWidth } from './flow-geometry.js';
import { clean, xml, file, hasRtl, paraAlign, leaderRuns, zipper } from './flow-text.js';
import { directionStretches } from './text.js';

export const DOCX_TYPE = 'application/vnd.openxmlformats-officedocument.wordprocessingml.document';

const DECL = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n';
const OOXML = 'http://schemas.openxmlformats.org';
const NS = {
  ct: `${OOXML}/package/2006/content-types`,
  rels: `${OOXML}/package/2006/relationships`,
  w: `${OOXML}/wordprocessingml/2006/main`,
  r: `${OOXML}/officeDocument/2006/relationships`,
  wp: `${OOXML}/drawingml/2006/wordprocessingDrawing`,
  a: `${OOXML}/drawingml/2006/main`,
  pic: `${OOXML}/drawingml/2006/picture`,
  cp: `${OOXML}/package/2006/metadata/core-properties`,
};
const REL = {
  doc: `${OOXML}/officeDocument/2006/relationships/officeDocument`,
  core: `${OOXML}/package/2006/relationships/metadata/core-properties`,
  styles: `${OOXML}/officeDocument/2006/relationships/styles`,
  image: `${OOXML}/officeDocument/2006/relationships/image`,
};

// Nearest integer, halves upward.
const round = (x) => Math.floor(x + 0.5);
const twips = (pt) => round(pt * 20);
const emu = (pt) => round(pt * 12700);

const HEADING_SCALE = [2.0, 1.5, 1.25, 1.05];
// The heading styles' spacing before (by level) and after, in points.
const HEADING_BEFORE = [18, 12, 12, 12];
const HEADING_AFTER = 6;
// A table cell's left and right margins together (80 twips each), in points.
const CELL_PAD = 8;
const SPACER = '<w:p><w:pPr><w:spacing w:before="0" w:after="0"/></w:pPr></w:p>';
// A break that lands after a full page must not carry a line onto the next and open a blank one.
const PAGE_BREAK = '<w:p><w:pPr><w:spacing w:before="0" w:after="0" w:line="20" w:lineRule="exact"/></w:pPr><w:r><w:br w:type="page"/></w:r></w:p>';

const CONTENT_TYPES =
  DECL +
  `<Types xmlns="${NS.ct}">` +
  `<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>` +
  `<Default Extension="xml" ContentType="application/xml"/>` +
  `<Default Extension="png" ContentType="image/png"/>` +
  `<Default Extension="jpg" ContentType="image/jpeg"/>` +
  `<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>` +
  `<Override PartName="/word/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"/>` +
  `<Override PartName="/docProps/core.xml" ContentType="application/vnd.openxmlformats-package.core-properties+xml"/>` +
  `</Types>`;

const PACKAGE_RELS =
  DECL +
  `<Relationships xmlns="${NS.rels}">` +
  `<Relationship Id="rId1" Type="${REL.doc}" Target="word/document.xml"/>` +
  `<Relationship Id="rId2" Type="${REL.core}" Target="docProps/core.xml"/>` +
  `</Relationships>`;

function coreXml(title) {
  const created = new Date().toISOString().replace(/\.\d+Z$/, 'Z');
  return (
    DECL +
    `<cp:coreProperties xmlns:cp="${NS.cp}" xmlns:dc="http://purl.org/dc/elements/1.1/"` +
    ` xmlns:dcterms="http://purl.org/dc/terms/" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">` +
    `<dc:title>${xml(title)}</dc:title>` +
    `<dcterms:created xsi:type="dcterms:W3CDTF">${created}</dcterms:created>` +
    `</cp:coreProperties>`
  );
}

function stylesXml(doc) {
  const f = xml(doc.mainFont);
  const b = round(doc.body * 2);
  const headings = HEADING_SCALE.map(
    (k, i) =>
      `<w:style w:type="paragraph" w:styleId="Heading${i + 1}">` +
      `<w:name w:val="heading ${i + 1}"/><w:basedOn w:val="Normal"/><w:next w:val="Normal"/>` +
      `<w:uiPriority w:val="9"/><w:qFormat/>` +
      `<w:pPr><w:keepNext/><w:spacing w:before="${twips(HEADING_BEFORE[i])}" w:after="${twips(HEADING_AFTER)}"/>` +
      `<w:outlineLvl w:val="${i}"/></w:pPr>` +
      `<w:rPr><w:b/><w:sz w:val="${round(b * k)}"/></w:rPr></w:style>`,
  ).join('');
  return (
    DECL +
    `<w:styles xmlns:w="${NS.w}">` +
    `<w:docDefaults><w:rPrDefault><w:rPr>` +
    `<w:rFonts w:ascii="${f}" w:hAnsi="${f}" w:cs="${f}" w:eastAsia="${f}"/>` +
    `<w:sz w:val="${b}"/><w:szCs w:val="${b}"/><w:lang w:val="en-US"/>` +
    `</w:rPr></w:rPrDefault>` +
    `<w:pPrDefault><w:pPr><w:spacing w:after="80" w:line="240" w:lineRule="auto"/></w:pPr></w:pPrDefault>` +
    `</w:docDefaults>` +
    `<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/><w:qFormat/></w:style>` +
    headings +
    `<w:style w:type="paragraph" w:styleId="ListParagraph"><w:name w:val="List Paragraph"/>` +
    `<w:basedOn w:val="Normal"/><w:uiPriority w:val="34"/><w:qFormat/>` +
    `<w:pPr><w:spacing w:after="60"/><w:ind w:left="720"/></w:pPr></w:style>` +
    `</w:styles>`
  );
}

/** One run: its style, then its text with tabs and line breaks as Word's own elements. */
function runXml(r) {
  const f = xml(r.family);
  const sz = round(r.size * 2);
  const text = clean(r.text)
    .split('\n')
    .map((line) =>
      line
        .split('\t')
        .map((piece) => `<w:t xml:space="preserve">${xml(piece)}</w:t>`)
        .join('<w:tab/>'),
    )
    .join('<w:br/>');
  // Right-to-left text is complex script: Word takes its bold and italic from bCs and iCs.
  const rtl = hasRtl(r.text);
  return (
    `<w:r><w:rPr><w:rFonts w:ascii="${f}" w:hAnsi="${f}" w:cs="${f}" w:eastAsia="${f}"/>` +
    (r.b ? (rtl ? '<w:b/><w:bCs/>' : '<w:b/>') : '') +
    (r.i ? (rtl ? '<w:i/><w:iCs/>' : '<w:i/>') : '') +
    (r.scale > 0 && r.scale < 100 ? `<w:w w:val="${round(r.scale)}"/>` : '') +
    `<w:sz w:val="${sz}"/><w:szCs w:val="${sz}"/>${rtl ? '<w:rtl/>' : ''}</w:rPr>${text}</w:r>`
  );
}

// a run mixing directions goes as one run per direction, only its right-to-left pieces marked
const runsXml = (runs) => (runs || []).map((r) => directionStretches(r.text).map((t) => runXml(t === r.text ? r : { ...r, text: t })).join('')).join('');

/**
 * A heading's spacing where the source sets it tighter than its style: the source's
 * baseline distances less what the lines take themselves (the heading's ascent
 * and the descent and spacing of the paragraph above; the descent and the next
 * line's ascent below). Never wider than the style.
 */
function headingSpacing(b, level) {
  const most = HEADING_BEFORE[level - 1];
  let attrs = '';
  if (b.before > 0) {
    const before = Math.max(0, b.before - 0.9 * b.size - 8);
    if (before < most) attrs += ` w:before="${twips(before)}"`;
  }
  if (b.after > 0) {
    const after = Math.max(0, b.after - 1.3 * b.size);
    if (after < HEADING_AFTER) attrs += ` w:after="${twips(after)}"`;
  }
  return attrs ? `<w:spacing${attrs}/>` : '';
}

/**
 * The space after a paragraph of regular line pitch: a share of its pitch, or less
 * where the source starts the next paragraph of its column sooner (its baseline
 * distance less the two lines' own parts of it).
 */
function pitchAfter(b, next) {
  const most = b.pitch * 0.45;
  if (!next || !next.runs || HEAD[next.type] || next.fx0 !== b.fx0 || next.fx1 !== b.fx1) return most;
  const gap = next.y0 + next.size - b.yEnd;
  if (!(gap > 0) || !(gap < 3 * b.pitch)) return most;
  const line = next.pitch || next.lead || 1.15 * next.size;
  return Math.min(most, Math.max(0, gap - 0.2 * b.pitch - 0.8 * line));
}

/** A paragraph in a column `width` points wide; `next`: the block after it, if any. */
function paragraphXml(b, width, next) {
  const level = HEAD[b.type];
  let ppr = '';
  let ind = '';
  if (level) ppr += `<w:pStyle w:val="Heading${level}"/>`;
  else if (b.type === 'li') {
    ppr += '<w:pStyle w:val="ListParagraph"/>';
    ind = '<w:ind w:left="720" w:hanging="360"/>';
  }
  // A contents entry: its page number on a right tab stop with dot leader at the column's end.
  const entry = leaderRuns(b.runs);
  if (entry) ppr += `<w:tabs><w:tab w:val="right" w:leader="dot" w:pos="${twips(width)}"/></w:tabs>`;
  // Word reads paragraph properties in schema order: bidi, then spacing, then the indent.
  if (b.rtl === true) ppr += '<w:bidi/>';
  if (level) ppr += headingSpacing(b, level);
  else if (b.pitch) {
    ppr += `<w:spacing w:after="${round(pitchAfter(b, next) * 20)}" w:line="${twips(b.pitch)}" w:lineRule="exact"/>`;
  } else if (b.lead) {
    ppr += `<w:spacing w:after="0" w:line="${twips(b.lead)}" w:lineRule="exact"/>`;
  }
  ppr += ind;
  const align = paraAlign(b);
  if (align === 'center' || align === 'right') ppr += `<w:jc w:val="${align}"/>`;
  return `<w:p>${ppr ? `<w:pPr>${ppr}</w:pPr>` : ''}${runsXml(entry || b.runs)}</w:p>`;
}

function sectPr(doc, cols) {
  const w = twips(doc.width);
  const h = twips(doc.height);
  const m = twips(doc.margin);
  return (
    `<w:sectPr><w:type w:val="continuous"/>` +
    `<w:pgSz w:w="${w}" w:h="${h}"${w > h ? ' w:orient="landscape"' : ''}/>` +
    `<w:pgMar w:top="${twips(doc.marginTop)}" w:right="${m}" w:bottom="${twips(doc.marginBottom)}"` +
    ` w:left="${m}" w:header="360" w:footer="360" w:gutter="0"/>` +
    (cols > 1 ? `<w:cols w:num="${cols}" w:space="${twips(COLUMN_GAP)}"/>` : '<w:cols w:space="708"/>') +
    `</w:sectPr>`
  );
}

const borders = (attrs, inside = attrs) =>
  '<w:tblBorders>' +
  ['top', 'left', 'bottom', 'right', 'insideH', 'insideV'].map((s) => `<w:${s} ${s.startsWith('inside') ? inside : attrs}/>`).join('') +
  '</w:tblBorders>';
const LINE = 'w:val="single" w:sz="4" w:space="0" w:color="A0A0A0"';
const BOX_BORDERS = borders('w:val="nil"');
const GRID_BORDERS = borders(LINE);
// a table the source frames without rules inside keeps that frame alone
const FRAME_BORDERS = borders(LINE, 'w:val="nil"');
const sum = (list) => list.reduce((a, x) => a + x, 0);
const grid = (widths) => `<w:tblGrid>${widths.map((w) => `<w:gridCol w:w="${w}"/>`).join('')}</w:tblGrid>`;

/**
 * The cell paragraphs' spacing: a little above and below, but rows that the source
 * sets solid, one line each at their own pitch, keep that pitch, as a page of a
 * long table would otherwise run over.
 */
function cellSpacing(t) {
  const n = (t.rows || []).length;
  const pitch = n ? (t.y1 - t.y0) / n : NaN;
  const solid = pitch > 0 && pitch < 1.6 * t.size && t.rows.every((row) => row.every((c) => !c.some((r) => r.text.includes('\n'))));
  return solid ? `<w:spacing w:before="0" w:after="0" w:line="${twips(pitch)}" w:lineRule="atLeast"/>` : '<w:spacing w:before="40" w:after="40"/>';
}

function tableXml(doc, t) {
  const widths = colWidths(doc, t, CELL_PAD).map(twips);
  const align = t.align || [];
  const spacing = cellSpacing(t);
  let out = '';
  if (t.caption) {
    out +=
      '<w:p><w:pPr><w:keepNext/></w:pPr><w:r><w:rPr><w:i/><w:sz w:val="18"/></w:rPr>' +
      `<w:t xml:space="preserve">${xml(t.caption)}</w:t></w:r></w:p>`;
  }
  out +=
    `<w:tbl><w:tblPr><w:tblW w:w="${sum(widths)}" w:type="dxa"/>${t.ruled ? GRID_BORDERS : t.frame ? FRAME_BORDERS : BOX_BORDERS}` +
    '<w:tblLayout w:type="fixed"/><w:tblCellMar><w:left w:w="80" w:type="dxa"/>' +
    `<w:right w:w="80" w:type="dxa"/></w:tblCellMar></w:tblPr>${grid(widths)}`;
  t.rows.forEach((row, r) => {
    const head = r === 0 && t.header;
    out += `<w:tr>${head ? '<w:trPr><w:tblHeader/></w:trPr>' : ''}`;
    row.forEach((cell, c) => {
      out +=
        `<w:tc><w:tcPr><w:tcW w:w="${widths[c] ?? 0}" w:type="dxa"/>` +
        (head ? '<w:shd w:val="clear" w:color="auto" w:fill="F2F2F2"/>' : '') +
        `</w:tcPr><w:p><w:pPr>${spacing}` +
        (align[c] === 'right' ? '<w:jc w:val="right"/>' : '') +
        `</w:pPr>${runsXml(cell)}</w:p></w:tc>`;
    });
    out += '</w:tr>';
  });
  return out + '</w:tbl><w:p/>';
}

function graphicXml(id, name, rid, cx, cy) {
  return (
    `<wp:docPr id="${id}" name="Picture ${id}"/>` +
    '<wp:cNvGraphicFramePr><a:graphicFrameLocks noChangeAspect="1"/></wp:cNvGraphicFramePr>' +
    `<a:graphic><a:graphicData uri="${NS.pic}"><pic:pic>` +
    `<pic:nvPicPr><pic:cNvPr id="${id}" name="${name}"/><pic:cNvPicPr/></pic:nvPicPr>` +
    `<pic:blipFill><a:blip r:embed="${rid}"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>` +
    `<pic:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="${cx}" cy="${cy}"/></a:xfrm>` +
    '<a:prstGeom prst="rect"><a:avLst/></a:prstGeom></pic:spPr>' +
    '</pic:pic></a:graphicData></a:graphic>'
  );
}

/** The state of one call: body pieces, relationships, media and the counters. */
class DocxBody {
  constructor(doc) {
    this.doc = doc;
    this.rels = [];
    this.media = [];
    this.pictures = 0;
    this.cols = 1;
    this.sinceEnd = 0;
    // the width paragraphs are set in: the text width, a column's, or a box cell's
    this.width = textWidth(doc);
  }

  endSection(out) {
    if (this.sinceEnd > 0) {
      out.push(`<w:p><w:pPr><w:spacing w:before="0" w:after="0"/>${sectPr(this.doc, this.cols)}</w:pPr></w:p>`);
    }
    this.sinceEnd = 0;
  }

  walk(events, out) {
    events.forEach((ev, i) => {
      if (ev.kind === 'page') out.push(PAGE_BREAK);
      else if (ev.kind === 'box') this.box(ev, out);
      else if (ev.kind === 'enter') {
        this.endSection(out);
        this.cols = ev.cols;
        this.width = columnWidth(this.doc, ev.cols);
      } else if (ev.kind === 'leave') {
        this.endSection(out);
        this.cols = 1;
        this.width = textWidth(this.doc);
      } else if (ev.kind === 'block') {
        this.sinceEnd++;
        const nx = events[i + 1];
        this.block(ev.b, out, nx && nx.kind === 'block' ? nx.b : null);
      }
    });
  }

  box(ev, out) {
    const widths = boxWidths(this.doc, ev).map(twips);
    let cells = '';
    const outer = this.width;
    ev.sides.forEach((side, i) => {
      const inner = [];
      this.width = widths[i] / 20 - BOX_PAD;
      this.walk(side.map((b) => ({ kind: 'block', b })), inner);
      this.width = outer;
      let content = inner.join('');
      // A table cell must end with a paragraph.
      if (!content.endsWith('</w:p>')) content += '<w:p/>';
      cells += `<w:tc><w:tcPr><w:tcW w:w="${widths[i]}" w:type="dxa"/></w:tcPr>${content}</w:tc>`;
    });
    out.push(
      `<w:tbl><w:tblPr><w:tblW w:w="${sum(widths)}" w:type="dxa"/>${BOX_BORDERS}` +
        '<w:tblLayout w:type="fixed"/><w:tblCellMar><w:left w:w="0" w:type="dxa"/>' +
        `<w:right w:w="${twips(BOX_PAD)}" w:type="dxa"/></w:tblCellMar></w:tblPr>${grid(widths)}` +
        `<w:tr>${cells}</w:tr></w:tbl>${SPACER}`,
    );
    this.sinceEnd++;
  }

  block(b, out, next) {
    if (b.type === 'table') for (const part of splitWide(b, 63)) out.push(tableXml(this.doc, part));
    else if (b.type === 'img') out.push(this.picture(b));
    else out.push(paragraphXml(b, this.width, next));
  }

  picture(b) {
    const doc = this.doc;
    const id = ++this.pictures;
    const ext = b.ext === 'jpg' ? 'jpg' : 'png';
    const name = `image${id}.${ext}`;
    const rid = `rIdImg${id}`;
    this.media.push(file(`word/media/${name}`, b.blob));
    this.rels.push(`<Relationship Id="${rid}" Type="${REL.image}" Target="media/${name}"/>`);
    const [w, h] = fitWidth(doc, b.w, b.h);
    const cx = emu(w);
    const cy = emu(h);
    const graphic = graphicXml(id, name, rid, cx, cy);
    if (b.float === 'left' || b.float === 'right') {
      return (
        '<w:p><w:pPr><w:spacing w:before="0" w:after="0" w:line="20" w:lineRule="exact"/></w:pPr>' +
        '<w:r><w:drawing><wp:anchor distT="57150" distB="57150" distL="114300" distR="114300"' +
        ` simplePos="0" relativeHeight="${id + 1}" behindDoc="0" locked="0" layoutInCell="1" allowOverlap="0">` +
        '<wp:simplePos x="0" y="0"/>' +
        `<wp:positionH relativeFrom="column"><wp:align>${b.float}</wp:align></wp:positionH>` +
        '<wp:positionV relativeFrom="paragraph"><wp:posOffset>0</wp:posOffset></wp:positionV>' +
        `<wp:extent cx="${cx}" cy="${cy}"/><wp:effectExtent l="0" t="0" r="0" b="0"/>` +
        `<wp:wrapSquare wrapText="bothSides"/>${graphic}</wp:anchor></w:drawing></w:r></w:p>`
      );
    }
    const centred = b.x0 > 0.3 * doc.width && b.x0 + b.w < 0.7 * doc.width;
    return (
      `<w:p><w:pPr><w:jc w:val="${centred ? 'center' : 'left'}"/></w:pPr>` +
      '<w:r><w:drawing><wp:inline distT="0" distB="0" distL="0" distR="0">' +
      `<wp:extent cx="${cx}" cy="${cy}"/>${graphic}</wp:inline></w:drawing></w:r></w:p>`
    );
  }
}

/** A Doc (after the page fit) as a DOCX Blob; the title goes into the core properties. */
export async function docx(doc, title) {
  const makeZip = zipper();
  const body = new DocxBody(doc);
  const out = [];
  body.walk(flow(doc), out);
  out.push(sectPr(doc, body.cols));
  const document =
    DECL +
    `<w:document xmlns:w="${NS.w}" xmlns:r="${NS.r}" xmlns:wp="${NS.wp}" xmlns:a="${NS.a}" xmlns:pic="${NS.pic}">` +
    `<w:body>${out.join('')}</w:body></w:document>`;
  const docRels =
    DECL +
    `<Relationships xmlns="${NS.rels}">` +
    `<Relationship Id="rIdStyles" Type="${REL.styles}" Target="styles.xml"/>${body.rels.join('')}` +
    `</Relationships>`;
  const zip = await makeZip([
    file('[Content_Types].xml', CONTENT_TYPES),
    file('_rels/.rels', PACKAGE_RELS),
    file('docProps/core.xml', coreXml(title)),
    file('word/_rels/document.xml.rels', docRels),
    file('word/document.xml', document),
    file('word/styles.xml', stylesXml(doc)),
    ...body.media,
  ]);
  return new Blob([zip], { type: DOCX_TYPE });
}
