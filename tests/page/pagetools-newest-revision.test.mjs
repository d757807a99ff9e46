// The tools that change a file in place (rotate, page numbers, watermark, remove metadata)
// write the document as its newest revision holds it: a page an update removed, with its note,
// and a metadata packet an update replaced are not written again.
import test from 'node:test';
import assert from 'node:assert/strict';
import { PDFLib, bytesOf, qpdfCheck } from '../fixtures/pagetools/util.mjs';
import { appendUpdate, docObjects, stream, writePdf } from '../fixtures/pagetools/rawpdf.mjs';
import { mutoolPages } from '../fixtures/pagetools/damaged.mjs';
import { runTool } from '../fixtures/pagetools/every-tool.mjs';

const xmp = (what) => stream(`<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?><x:xmpmeta xmlns:x="adobe:ns:meta/"><dc:title>${what}</dc:title></x:xmpmeta><?xpacket end="w"?>`, { dict: '/Type /Metadata /Subtype /XML' });

/**
 * Every object the file's body holds, reached or not, as text (streams decoded): qpdf and
 * mutool show only what the trailer reaches.
 */
async function everyObject(bytes) {
  const doc = await PDFLib.PDFDocument.load(bytes, { updateMetadata: false });
  const latin = new TextDecoder('latin1');
  return doc.context.enumerateIndirectObjects().map(([, obj]) => (obj instanceof PDFLib.PDFRawStream
    ? `${obj.dict} ${latin.decode(PDFLib.decodePDFRawStream(obj).decode())}` : String(obj))).join('\n');
}

/** Three pages, page 2 with a note; an update removes page 2 and replaces the XMP packet. */
function updatedPdf() {
  const objects = docObjects(['Kept one', 'Removed page secret', 'Kept three']);
  // Objects 4, 6, 8 are the pages, 5, 7, 9 their contents.
  objects.set(1, '<< /Type /Catalog /Pages 2 0 R /Metadata 10 0 R >>');
  objects.set(6, objects.get(6).replace(' >>', ' /Annots [11 0 R] >>'));
  objects.set(10, xmp('Old packet secret'));
  objects.set(11, '<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /Contents (Removed note secret) >>');
  const base = writePdf(objects);
  return appendUpdate(base, new Map([
    [1, '<< /Type /Catalog /Pages 2 0 R /Metadata 12 0 R >>'],
    [2, '<< /Type /Pages /Kids [4 0 R 8 0 R] /Count 2 >>'],
    [12, xmp('New packet')],
  ]), { objectsUpTo: 13 });
}

test('rotate, page numbers and watermark write only what the newest revision uses', async () => {
  const source = updatedPdf();
  const text = await everyObject(source);
  for (const s of ['Removed page secret', 'Removed note secret', 'Old packet secret']) assert.ok(text.includes(s), `the source holds ${s}`);
  for (const [id, options] of [['rotate', {}], ['numbers', {}], ['watermark', {}]]) {
    const [res] = await runTool(id, source, options);
    const bytes = await bytesOf(res.blob);
    qpdfCheck(bytes);
    const out = await everyObject(bytes);
    for (const s of ['Removed page secret', 'Removed note secret', 'Old packet secret']) assert.ok(!out.includes(s), `${id}: ${s}`);
    assert.ok(out.includes('New packet'), `${id}: the current packet stays`);
    assert.deepEqual(mutoolPages(bytes).map((t) => t.replace(/ ?\b\d+\b ?| ?WATERMARK ?/g, '')), ['Kept one', 'Kept three'], id);
  }
});
