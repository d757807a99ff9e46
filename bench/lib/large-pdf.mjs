// Large PDFs for the memory benchmark, written straight to disk in pieces so that making a
// 500 MB file needs no 500 MB in memory: picture pages (one JPEG each, the photos cycling
// through a few distinct ones) and plain text pages.
import { execFileSync } from 'node:child_process';
import { closeSync, existsSync, openSync, readFileSync, writeSync } from 'node:fs';
import { join } from 'node:path';

class Writer {
  constructor(path) {
    this.fd = openSync(path, 'w');
    this.pos = 0;
    this.offsets = [0];
  }

  raw(data) {
    const buf = typeof data === 'string' ? Buffer.from(data, 'latin1') : data;
    writeSync(this.fd, buf);
    this.pos += buf.length;
  }

  /** Object number n (1-based, in order): `body` is a string, or [head, bytes, tail]. */
  obj(n, ...parts) {
    this.offsets[n] = this.pos;
    this.raw(`${n} 0 obj\n`);
    for (const p of parts) this.raw(p);
    this.raw('\nendobj\n');
  }

  end(count) {
    const xref = this.pos;
    let table = `xref\n0 ${count + 1}\n0000000000 65535 f \n`;
    for (let i = 1; i <= count; i++) table += `${String(this.offsets[i]).padStart(10, '0')} 00000 n \n`;
    this.raw(table);
    this.raw(`trailer\n<< /Size ${count + 1} /Root 1 0 R /Info 2 0 R >>\nstartxref\n${xref}\n%%EOF\n`);
    closeSync(this.fd);
  }
}

/** A few distinct photos of about `bytes` each, made once in `dir`. */
function photos(dir, bytes) {
  const out = [];
  // 2400 × 1800 plasma at quality 90 gives about 1.34 MB; the side scales with the root of it.
  const side = Math.max(200, Math.round(2400 * Math.sqrt(bytes / 1340000)));
  for (let k = 0; k < 4; k++) {
    const file = join(dir, `photo-${side}-${k}.jpg`);
    if (!existsSync(file)) {
      execFileSync('convert', ['-size', `${side}x${Math.round(side * 0.75)}`, '-seed', String(k + 3), 'plasma:fractal', '-quality', '90', file]);
    }
    const data = readFileSync(file);
    out.push({ data, w: side, h: Math.round(side * 0.75) });
  }
  return out;
}

/** A PDF of picture pages of about `mb` megabytes (`pages` pages); returns its page count. */
export function picturePdf(path, { mb, pages, dir }) {
  const each = (mb * 1048576) / pages;
  const pics = photos(dir, each);
  const w = new Writer(path);
  w.raw('%PDF-1.7\n%\xe2\xe3\xcf\xd3\n');
  // 1 catalog, 2 info, 3 pages, then per page: page, content, image.
  const kids = [];
  for (let i = 0; i < pages; i++) kids.push(`${4 + i * 3} 0 R`);
  w.obj(1, '<< /Type /Catalog /Pages 3 0 R >>');
  w.obj(2, '<< /Title (Picture pages) /Author (Bench) /Producer (bench) >>');
  w.obj(3, `<< /Type /Pages /Count ${pages} /Kids [${kids.join(' ')}] >>`);
  for (let i = 0; i < pages; i++) {
    const pic = pics[i % pics.length];
    const n = 4 + i * 3;
    const content = 'q 595 0 0 446 0 198 cm /Im0 Do Q';
    w.obj(n, `<< /Type /Page /Parent 3 0 R /MediaBox [0 0 595 842] /Resources << /XObject << /Im0 ${n + 2} 0 R >> >> /Contents ${n + 1} 0 R >>`);
    w.obj(n + 1, `<< /Length ${content.length} >>\nstream\n${content}\nendstream`);
    w.obj(n + 2, `<< /Type /XObject /Subtype /Image /Width ${pic.w} /Height ${pic.h} /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length ${pic.data.length} >>\nstream\n`, pic.data, '\nendstream');
  }
  w.end(3 + pages * 3);
  return pages;
}

/** A PDF of `pages` pages of plain Helvetica text, uncompressed (about 7 KB a page). */
export function textPdf(path, { pages }) {
  const w = new Writer(path);
  w.raw('%PDF-1.7\n%\xe2\xe3\xcf\xd3\n');
  const kids = [];
  for (let i = 0; i < pages; i++) kids.push(`${5 + i * 2} 0 R`);
  w.obj(1, '<< /Type /Catalog /Pages 3 0 R >>');
  w.obj(2, '<< /Title (Text pages) /Author (Bench) /Producer (bench) >>');
  w.obj(3, `<< /Type /Pages /Count ${pages} /Kids [${kids.join(' ')}] >>`);
  w.obj(4, '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>');
  const words = 'the quick brown fox jumps over a lazy dog while seven pale ravens watch from an old stone wall'.split(' ');
  for (let i = 0; i < pages; i++) {
    let body = 'BT /F1 10 Tf 12 TL 56 790 Td\n';
    for (let line = 0; line < 58; line++) {
      let text = `${i + 1}.${line + 1} `;
      for (let k = 0; text.length < 100; k++) text += words[(i * 7 + line * 3 + k) % words.length] + ' ';
      body += `(${text.trim()}) '\n`;
    }
    body += 'ET';
    const n = 5 + i * 2;
    w.obj(n, `<< /Type /Page /Parent 3 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 4 0 R >> >> /Contents ${n + 1} 0 R >>`);
    w.obj(n + 1, `<< /Length ${body.length} >>\nstream\n${body}\nendstream`);
  }
  w.end(4 + pages * 2);
  return pages;
}
