// The page tools work on the document the file's cross-reference data describes: objects no
// entry names (after %%EOF, or second definitions in the body) never reach an output, updates
// with their own section do, and every stream keeps all of its bytes.
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { PDFLib, bytesOf, qpdfCheck } from '../fixtures/pagetools/util.mjs';
import {
  appendUpdate, deflatedEndingIn, docObjects, hybridPdf, showText, stream, writePdf,
} from '../fixtures/pagetools/rawpdf.mjs';
import { TOOLS, runTool } from '../fixtures/pagetools/every-tool.mjs';
import { contextFromXref } from '../../web/src/tools/pdf-xref.js';

const ORIGINAL = ['Original one', 'Original two'];
const shadowStream = (num, text = 'Shadow') => `${num} 0 obj\n${stream(showText(text))}\nendobj\n`;
const texts = (bytes) => execFileSync('pdftotext', ['-', '-'], { input: bytes, encoding: 'utf8' });

/** Files whose viewers show ORIGINAL (or `shows`), each hiding other text the engine would take. */
function sources() {
  const objects = docObjects(ORIGINAL);
  const shadowPage = objects.get(4).replace('/Contents 5 0 R', '/Contents 99 0 R');
  // Page 1 draws the form X1, object 99, which no entry names and /Size leaves out.
  const past = docObjects(ORIGINAL);
  past.set(4, past.get(4).replace('/Font << /F1 3 0 R >>', '/Font << /F1 3 0 R >> /XObject << /X1 99 0 R >>'));
  past.set(5, stream(`${showText(ORIGINAL[0])} /X1 Do`));
  const form = `99 0 obj\n${stream(showText('Shadow', 500), { dict: '/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >>' })}\nendobj\n`;
  const damaged = Buffer.from(writePdf(objects).bytes);
  damaged.write('startxref\n9', damaged.lastIndexOf('startxref'), 'latin1');
  return [
    ['an object after %%EOF', writePdf(objects, { after: shadowStream(5) }).bytes],
    ['a second definition no entry names', writePdf(objects, { hidden: [[5, stream(showText('Hidden'))]] }).bytes],
    ['an xref stream, an object after %%EOF', writePdf(objects, { xref: 'stream', after: shadowStream(5) }).bytes],
    ['a hybrid file, its page object redone after %%EOF', Buffer.concat([
      hybridPdf(ORIGINAL), Buffer.from(`4 0 obj\n${shadowPage}\nendobj\n${shadowStream(99)}`, 'latin1')])],
    ['a reference past /Size (null to readers), its object after %%EOF', writePdf(past, { after: form }).bytes],
    ['offsets counted from a header after leading bytes', writePdf(objects, { head: 'junk\n', after: shadowStream(5) }).bytes],
    ['an update with its own section', appendUpdate(writePdf(objects), new Map([[5, stream(showText('Updated one'))]])),
      ['Updated one', 'Original two']],
    ['a damaged cross-reference, read from the body as before', new Uint8Array(damaged)],
  ];
}

test('no page tool writes what the cross-reference data does not name', async (t) => {
  for (const [what, bytes, shows = ORIGINAL] of sources()) {
    await t.test(what, async () => {
      for (const id of Object.keys(TOOLS)) {
        const results = await runTool(id, bytes);
        const all = [];
        for (const r of results) {
          const out = await bytesOf(r.blob);
          qpdfCheck(out);
          all.push(texts(out));
        }
        const text = all.join('\n');
        for (const line of shows) assert.ok(text.includes(line), `${id}: shows "${line}"`);
        assert.doesNotMatch(text, /Shadow|Hidden/, `${id}: nothing hidden comes out`);
      }
    });
  }
});

test('where nothing is hidden, the document is the one the engine reads', async () => {
  const files = [
    ...['report', 'article', 'rotated', 'scan'].map((n) => readFileSync(new URL(`../fixtures/documents/${n}.pdf`, import.meta.url))),
    ...['chart', 'ruled', 'two-column'].map((n) => readFileSync(new URL(`../fixtures/layouts/${n}.pdf`, import.meta.url))),
    writePdf(docObjects(ORIGINAL), { xref: 'stream' }).bytes,
    hybridPdf(ORIGINAL),
  ];
  // As qpdf writes them: linearized (a first-page section whose /Prev is the main one), and
  // with object streams and a predicted xref stream.
  const dir = mkdtempSync(join(tmpdir(), 'pagetools-'));
  try {
    writeFileSync(join(dir, 'in.pdf'), readFileSync(new URL('../fixtures/documents/article.pdf', import.meta.url)));
    for (const how of ['--linearize', '--object-streams=generate']) {
      execFileSync('qpdf', [how, join(dir, 'in.pdf'), join(dir, 'out.pdf')]);
      files.push(readFileSync(join(dir, 'out.pdf')));
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
  const made = await PDFLib.PDFDocument.create();
  for (let i = 0; i < 3; i++) made.addPage().drawText(`Made ${i}`);
  files.push(await made.save()); // object streams and an xref stream
  for (const file of files) {
    const bytes = new Uint8Array(file);
    const context = await contextFromXref(bytes, PDFLib);
    assert.ok(context, 'the cross-reference data is followed');
    const engine = (await PDFLib.PDFDocument.load(bytes, { updateMetadata: false })).context;
    // The same objects; new ones would be numbered from /Size here, so that is left out.
    const objects = (ctx) => ctx.enumerateIndirectObjects().map(([ref, obj]) => `${ref} ${obj}`);
    assert.deepEqual(objects(context), objects(engine), 'the same objects');
    for (const k of ['Root', 'Info', 'ID']) assert.equal(String(context.trailerInfo[k]), String(engine.trailerInfo[k]), k);
    assert.ok(context.largestObjectNumber >= engine.largestObjectNumber);
  }
});

test('a stream with an indirect /Length keeps a last CR or LF', async (t) => {
  const cases = [
    ['data ending in LF, "endstream" right after it', 0x0a, ''],
    ['data ending in CR, then the line end', 0x0d, '\n'],
    ['data ending in LF, then CR LF', 0x0a, '\r\n'],
  ];
  for (const [what, last, eol] of cases) {
    await t.test(what, async () => {
      const data = deflatedEndingIn(showText('Every byte'), last);
      const objects = docObjects(['x']);
      objects.set(5, stream(data, { dict: '/Filter /FlateDecode', length: '9 0 R', eol }));
      objects.set(9, String(data.length));
      const { bytes } = writePdf(objects);
      qpdfCheck(bytes);
      const whole = Buffer.concat([data, Buffer.from('\nendstream')]);
      for (const id of Object.keys(TOOLS)) {
        for (const r of await runTool(id, bytes)) {
          const out = await bytesOf(r.blob);
          qpdfCheck(out);
          assert.ok(Buffer.from(out).includes(whole), `${id}: the stream's bytes, all of them`);
          assert.match(texts(out), /Every byte/, id);
        }
      }
    });
  }
});
