// Remove metadata: notes, what the saved file holds, and what its bytes no longer hold.
import test from 'node:test';
import assert from 'node:assert/strict';
import { inflateSync } from 'node:zlib';
import { PDFLib, bytesOf, qpdfCheck, pdfinfo, encryptedPdf, junkFile } from '../fixtures/pagetools/util.mjs';
import tool from '../../web/src/tools/tool-remove-pdf-metadata.js';

const { PDFDocument, PDFName, PDFString, PDFHexString, PDFDict } = PDFLib;
const N = (s) => PDFName.of(s);
const TEXT_KEYS = ['Title', 'Author', 'Subject', 'Keywords', 'Creator', 'Producer'];
const ID = ['0A1B2C3D4E5F60718293A4B5C6D7E8F9', '99887766554433221100FFEEDDCCBBAA'];

const xmpPacket = (marker) =>
  `<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?><x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"><rdf:Description dc:creator="${marker}" xmlns:dc="http://purl.org/dc/elements/1.1/"/></rdf:RDF></x:xmpmeta><?xpacket end="w"?>`;

/**
 * A PDF with the given information entries. Values are direct strings unless
 * listed in `indirect`; `xmp` adds a catalog XMP stream holding that marker,
 * `pageXmp` one of the page's own, `sharedXmp` one that the catalog and the page both name;
 * `info: false` leaves out the information dictionary.
 */
async function source({ info = {}, indirect = [], xmp, pageXmp, sharedXmp, info: none } = {}, name = 'plan.pdf') {
  const doc = await PDFDocument.create({ updateMetadata: false });
  const page = doc.addPage([300, 300]);
  const ctx = doc.context;
  if (none !== false) {
    const dict = ctx.obj({});
    for (const [k, v] of Object.entries(info)) {
      const value = typeof v === 'string' ? PDFString.of(v) : v;
      dict.set(N(k), indirect.includes(k) ? ctx.register(value) : value);
    }
    ctx.trailerInfo.Info = ctx.register(dict);
  }
  if (xmp) doc.catalog.set(N('Metadata'), ctx.register(ctx.stream(xmpPacket(xmp), { Type: 'Metadata', Subtype: 'XML' })));
  if (pageXmp) page.node.set(N('Metadata'), ctx.register(ctx.stream(xmpPacket(pageXmp), { Type: 'Metadata', Subtype: 'XML' })));
  if (sharedXmp) {
    const ref = ctx.register(ctx.stream(xmpPacket(sharedXmp), { Type: 'Metadata', Subtype: 'XML' }));
    doc.catalog.set(N('Metadata'), ref);
    page.node.set(N('Metadata'), ref);
  }
  doc.catalog.set(N('Lang'), PDFString.of('en-GB'));
  ctx.trailerInfo.ID = ctx.obj([PDFHexString.of(ID[0]), PDFHexString.of(ID[1])]);
  return new File([await doc.save({ useObjectStreams: false })], name, { type: 'application/pdf' });
}

// PDF 2.0 text strings in UTF-8, byte-order mark first, written as hex and as a literal.
const utf8Bytes = (text) => Buffer.concat([Buffer.from([0xef, 0xbb, 0xbf]), Buffer.from(text, 'utf8')]);
const utf8Hex = (text) => PDFHexString.of(utf8Bytes(text).toString('hex'));
const utf8Literal = (text) => PDFString.of(utf8Bytes(text).toString('latin1'));

/** The file's bytes with every Flate stream inflated beside them. */
function allBytes(bytes) {
  const buf = Buffer.from(bytes);
  const parts = [buf];
  let at = 0;
  for (;;) {
    const s = buf.indexOf('stream', at);
    if (s < 0) break;
    let start = s + 6;
    if (buf[start] === 0x0d) start++;
    if (buf[start] === 0x0a) start++;
    const e = buf.indexOf('endstream', start);
    if (e < 0) break;
    try { parts.push(inflateSync(buf.subarray(start, e))); } catch { /* not Flate */ }
    at = e + 9;
  }
  return Buffer.concat(parts);
}

/** Every form in which a text value can stand in a PDF. */
function holds(all, text) {
  const utf16 = Buffer.from(text, 'utf16le').swap16();
  return [Buffer.from(text, 'latin1'), utf16, Buffer.from(utf16.toString('hex').toUpperCase()), Buffer.from(utf16.toString('hex'))]
    .some((form) => all.includes(form));
}

async function clean(file, title = '') {
  const [res] = await tool.each(file, { title });
  const bytes = await bytesOf(res.blob);
  qpdfCheck(bytes);
  const doc = await PDFDocument.load(bytes, { updateMetadata: false });
  const info = doc.context.lookup(doc.context.trailerInfo.Info, PDFDict);
  return { res, bytes, doc, info };
}

test('notes and saved entries for each kind of source', async (t) => {
  const long = 'A'.repeat(35) + 'BCDEFGHIJKLMNOPQRSTUVWXYZ';
  const cases = [
    { what: 'title, author, producer and XMP', src: { info: { Title: 'Plan', Author: 'Kim', Producer: 'Kim' }, xmp: 'xmp-marker-1' },
      note: 'Removed: "Plan", "Kim" and hidden XMP data' },
    { what: 'equal values listed once', src: { info: { Title: 'Plan', Author: 'Kim', Producer: 'Kim' } }, note: 'Removed: "Plan", "Kim"' },
    { what: 'XMP only', src: { xmp: 'xmp-marker-2' }, note: 'Removed: hidden XMP data' },
    { what: 'nothing', src: {}, note: 'No metadata found' },
    { what: 'no information dictionary at all', src: { info: false }, note: 'No metadata found' },
    { what: 'keywords and dates only', src: { info: { Keywords: 'alpha beta', CreationDate: 'D:20200101000000Z', ModDate: 'D:20210101000000Z' } }, note: 'No metadata found' },
    { what: 'empty values left out', src: { info: { Title: '', Subject: 'Budget', Creator: 'Writer 9' } }, note: 'Removed: "Budget", "Writer 9"' },
    { what: 'a long title cut to 40', src: { info: { Title: long } }, note: `Removed: "${long.slice(0, 40)}"` },
    { what: 'a UTF-16 title', src: { info: { Title: PDFHexString.fromText('Übersicht – 東京') } }, note: 'Removed: "Übersicht – 東京"' },
    { what: 'old title equal to the new one', src: { info: { Title: 'Minutes' } }, title: '  Minutes  ', note: 'Removed: "Minutes"' },
    // The page keeps the stream it names as its own, so the note does not claim it gone.
    { what: 'XMP that page 1 names too', src: { info: { Title: 'Plan' }, sharedXmp: 'xmp-marker-3' }, note: 'Removed: "Plan"' },
    { what: 'only XMP that page 1 names too', src: { sharedXmp: 'xmp-marker-4' }, note: 'No metadata found' },
    { what: 'a UTF-8 author with its byte-order mark', src: { info: { Author: utf8Hex('Zoë Müller'), Title: utf8Literal('Ærø – 東京') } }, note: 'Removed: "Ærø – 東京", "Zoë Müller"' },
  ];
  for (const c of cases) {
    await t.test(c.what, async () => {
      const { res, info, doc } = await clean(await source(c.src, 'board.minutes.pdf'), c.title);
      assert.equal(res.name, 'board.minutes-clean.pdf');
      assert.equal(res.note, c.note);
      assert.equal(res.preview, undefined);
      for (const k of TEXT_KEYS) {
        const v = info.get(N(k));
        assert.ok(v instanceof PDFHexString, `${k} is a text string`);
        assert.equal(v.decodeText(), k === 'Title' ? (c.title || '').trim() : '');
      }
      assert.equal(info.get(N('Author')).asString(), 'FEFF', 'empty text is the byte-order mark alone');
      assert.equal(info.has(N('CreationDate')), false);
      assert.equal(info.has(N('ModDate')), false);
      assert.equal(doc.catalog.has(N('Metadata')), false);
      assert.equal(doc.catalog.lookup(N('Lang')).decodeText(), 'en-GB', 'other catalog entries stay');
      const ids = doc.context.trailerInfo.ID.asArray().map((h) => h.asString());
      assert.deepEqual(ids, ID, 'file identifier unchanged');
    });
  }
});

test('the saved bytes hold no removed value, custom entries and page XMP stay', async () => {
  const file = await source({
    info: { Title: 'Secret Title Q7', Author: 'Agent Zed', Subject: 'Direct Subject K4', Producer: 'Tool 8.1', Keywords: 'kw-hidden', Department: 'Sales Floor 3', CreationDate: 'D:20190304050607Z' },
    indirect: ['Title', 'Author', 'Producer'],
    xmp: 'xmp-packet-marker-77',
    pageXmp: 'page-xmp-marker-55',
  });
  const before = allBytes(await bytesOf(file));
  for (const s of ['Secret Title Q7', 'Agent Zed', 'xmp-packet-marker-77']) assert.ok(holds(before, s), `fixture holds ${s}`);
  const { res, bytes, info } = await clean(file, 'Public');
  assert.equal(res.note, 'Removed: "Secret Title Q7", "Agent Zed", "Direct Subject K4", "Tool 8.1" and hidden XMP data');
  const after = allBytes(bytes);
  for (const s of ['Secret Title Q7', 'Agent Zed', 'Direct Subject K4', 'Tool 8.1', 'kw-hidden', 'xmp-packet-marker-77', 'D:20190304050607Z']) {
    assert.ok(!holds(after, s), `saved bytes still hold ${s}`);
  }
  assert.ok(holds(after, 'page-xmp-marker-55'), 'page metadata stays');
  assert.equal(info.lookup(N('Department')).decodeText(), 'Sales Floor 3');
  assert.equal(pdfinfo(bytes).Title, 'Public');
});

test('values left behind by an earlier revision are not written', async () => {
  // Append an update that points the trailer at a new information dictionary.
  const base = Buffer.from(await bytesOf(await source({ info: { Title: 'Old Revision Title R1', Author: 'First Author A1' } })));
  const size = Number(/\/Size (\d+)/.exec(base.toString('latin1'))[1]);
  const prev = /startxref\s+(\d+)/.exec(base.toString('latin1').slice(base.lastIndexOf('startxref')))[1];
  const objAt = base.length + 1;
  const obj = `\n${size} 0 obj\n<< /Title (Current Title C2) >>\nendobj\n`;
  const xrefAt = base.length + obj.length;
  const root = /\/Root (\d+ \d+ R)/.exec(base.toString('latin1'))[1];
  const tail = `xref\n${size} 1\n${String(objAt).padStart(10, '0')} 00000 n \ntrailer\n<< /Size ${size + 1} /Root ${root} /Info ${size} 0 R /Prev ${prev} >>\nstartxref\n${xrefAt}\n%%EOF\n`;
  const file = new File([Buffer.concat([base, Buffer.from(obj + tail, 'latin1')])], 'rev.pdf');
  assert.equal(pdfinfo(await bytesOf(file)).Title, 'Current Title C2', 'readers see the update');
  assert.ok(holds(allBytes(await bytesOf(file)), 'First Author A1'));
  const { res, bytes } = await clean(file);
  assert.equal(res.note, 'Removed: "Current Title C2"');
  const after = allBytes(bytes);
  for (const s of ['Old Revision Title R1', 'First Author A1', 'Current Title C2']) assert.ok(!holds(after, s), `still holds ${s}`);
});

test('a second run on the output finds nothing', async () => {
  const first = await clean(await source({ info: { Title: 'Plan', Author: 'Kim', Keywords: 'x' }, xmp: 'm' }), 'Kept title');
  assert.equal(first.res.note, 'Removed: "Plan", "Kim" and hidden XMP data');
  const again = await clean(new File([first.bytes], 'plan-clean.pdf'));
  assert.equal(again.res.note, 'Removed: "Kept title"', 'a new title is a value the next run lists');
  const plain = await clean(await source({ info: { Title: 'Plan' }, xmp: 'm' }));
  const second = await clean(new File([plain.bytes], 'plan-clean.pdf'));
  assert.equal(second.res.note, 'No metadata found');
});

test('failures give their sentences', async (t) => {
  const cases = [
    ['encrypted', await encryptedPdf(), 'This PDF is password-protected. Open it, save a copy without a password, and try again.'],
    ['not a PDF', junkFile(), 'This file could not be read as a PDF.'],
  ];
  for (const [what, file, message] of cases) {
    await t.test(what, () => assert.rejects(tool.each(file, { title: '' }), { message }));
  }
  await t.test('a title that is not text is removed and named, not an engine message', async () => {
    const file = await source({ info: { Title: PDFName.of('NotText'), Author: 'Kim' } });
    const [r] = await tool.each(file, { title: '' });
    assert.equal(r.note, 'Removed: "Kim", a Title that was not text');
    assert.equal(pdfinfo(await bytesOf(r.blob)).Title ?? '', '');
  });
});
