// Files the panel tests feed the converters, made in code: a PDF written object by object (so
// a test can break exactly one thing), a small PDF holding one enormous image, a PNG of
// hundreds of megapixels, and a table of damaged PDFs with the sentence each must give.
import zlib from 'node:zlib';

/**
 * A PDF from object bodies (object i + 1 is bodies[i]; the catalogue is object 1), with a
 * correct cross-reference table unless `xref` changes the offsets. A body is text or a
 * Buffer; `stream` entries ({ dict, data }) get their /Length.
 */
export function rawPdf(bodies, { xref = (offsets) => offsets, trailer = '' } = {}) {
  const parts = [Buffer.from('%PDF-1.7\n%\xe2\xe3\xcf\xd3\n', 'latin1')];
  let at = parts[0].length;
  const offsets = [];
  bodies.forEach((body, i) => {
    offsets.push(at);
    let bytes;
    if (body && body.data) {
      const data = Buffer.from(body.data);
      bytes = Buffer.concat([
        Buffer.from(`${i + 1} 0 obj\n<< ${body.dict} /Length ${data.length} >>\nstream\n`, 'latin1'),
        data,
        Buffer.from('\nendstream\nendobj\n', 'latin1'),
      ]);
    } else {
      bytes = Buffer.from(`${i + 1} 0 obj\n${body}\nendobj\n`, 'latin1');
    }
    parts.push(bytes);
    at += bytes.length;
  });
  const table = xref(offsets);
  const lines = [`xref\n0 ${bodies.length + 1}\n`, '0000000000 65535 f \n'];
  for (const o of table) lines.push(`${String(o).padStart(10, '0')} 00000 n \n`);
  lines.push(`trailer\n<< /Size ${bodies.length + 1} /Root 1 0 R ${trailer}>>\nstartxref\n${at}\n%%EOF\n`);
  parts.push(Buffer.from(lines.join(''), 'latin1'));
  return Buffer.concat(parts);
}

/** One Letter page with a line of text; `extra` goes into the page dictionary. */
export function textPage({ text = 'Harbour report', extra = '', resources = '' } = {}) {
  const content = `BT /F1 18 Tf 72 700 Td (${text}) Tj ET`;
  return [
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> ${resources}>> ${extra}>>`,
    { dict: '', data: content },
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>',
  ];
}

/**
 * A zlib stream of `n` zero bytes without holding them: one fully flushed block of zeros,
 * repeated (a full flush leaves no back reference, so the copies decode alike), then the
 * final block and the checksum (of zeros: a = 1, b = n mod 65521).
 */
export function zeros(n) {
  const CHUNK = 1 << 22;
  const block = zlib.deflateRawSync(Buffer.alloc(CHUNK), { level: 9, finishFlush: zlib.constants.Z_FULL_FLUSH });
  const parts = [Buffer.from([0x78, 0xda])];
  let left = n;
  for (; left >= CHUNK; left -= CHUNK) parts.push(block);
  if (left) parts.push(zlib.deflateRawSync(Buffer.alloc(left), { level: 9, finishFlush: zlib.constants.Z_FULL_FLUSH }));
  parts.push(Buffer.from([0x03, 0x00]));
  const sum = Buffer.alloc(4);
  sum.writeUInt32BE((((n % 65521) << 16) | 1) >>> 0);
  parts.push(sum);
  return Buffer.concat(parts);
}

/**
 * A one-page PDF whose page is covered by one black w × h RGB image (30000 × 30000 makes a
 * file of about 2.6 MB), with a line of text above it.
 */
export function hugeImagePdf(w = 30000, h = 30000) {
  const bodies = textPage({
    resources: '/XObject << /Im1 6 0 R >> ',
  });
  bodies[3] = { dict: '', data: 'q 400 0 0 400 106 200 cm /Im1 Do Q BT /F1 18 Tf 72 700 Td (Harbour report) Tj ET' };
  bodies.push({
    dict: `/Type /XObject /Subtype /Image /Width ${w} /Height ${h} /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode`,
    data: zeros(w * h * 3),
  });
  return rawPdf(bodies);
}

function pngChunk(type, data) {
  const len = Buffer.alloc(4);
  len.writeUInt32BE(data.length);
  const td = Buffer.concat([Buffer.from(type, 'latin1'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(zlib.crc32(td));
  return Buffer.concat([len, td, crc]);
}

/** A black w × h greyscale PNG (25000 × 25000 is 625 megapixels in about 600 KB). */
export function hugePng(w = 25000, h = 25000) {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(w, 0);
  ihdr.writeUInt32BE(h, 4);
  ihdr.set([8, 0, 0, 0, 0], 8);
  // Every row is its filter byte 0 and w zero samples.
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    pngChunk('IHDR', ihdr),
    pngChunk('IDAT', zeros((w + 1) * h)),
    pngChunk('IEND', Buffer.alloc(0)),
  ]);
}

const PAGE_1 = 'Page 1 of this file could not be read.';
export const UNREADABLE = 'This file could not be read as a PDF.';
export const NO_PAGES = 'This PDF has no pages.';

/** Broken files, each with the one sentence the converters must give for it. */
export function damaged() {
  const withPages = (pages) => {
    const b = textPage();
    b[1] = pages;
    return b;
  };
  const kidIsNumber = withPages('<< /Type /Pages /Kids [5 0 R] /Count 1 >>');
  kidIsNumber[4] = '42';
  const strayParen = textPage();
  strayParen[2] = '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] ) /Contents 4 0 R >>';
  const deep = textPage({ extra: `/Deep ${'['.repeat(100000)}${']'.repeat(100000)} ` });
  return [
    ['not a PDF at all', Buffer.from('hello, this is not a PDF'), UNREADABLE],
    ['an empty file', Buffer.alloc(0), UNREADABLE],
    ['a page tree that contains itself', rawPdf(withPages('<< /Type /Pages /Kids [2 0 R] /Count 1 >>')), PAGE_1],
    ['a page kid that is a number', rawPdf(kidIsNumber), PAGE_1],
    // The contents' entry points at the font object.
    ['a cross-reference entry naming another object', rawPdf(textPage(), { xref: (o) => o.map((x, i) => (i === 3 ? o[4] : x)) }), PAGE_1],
    ['a stray character in the page dictionary', rawPdf(strayParen), PAGE_1],
    ['a page dictionary nested 100000 arrays deep', rawPdf(deep), PAGE_1],
    ['a page tree without pages', rawPdf(withPages('<< /Type /Pages /Kids [] /Count 0 >>')), NO_PAGES],
  ];
}
