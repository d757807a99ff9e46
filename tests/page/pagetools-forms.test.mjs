// Forms and notes through reorder and merge: a page listed twice gets its own annotations, and
// the fields of merged files stay fields of their own.
import test from 'node:test';
import assert from 'node:assert/strict';
import { PDFLib, bytesOf, qpdfCheck } from '../fixtures/pagetools/util.mjs';
import { formPdf, pdfjsFields } from '../fixtures/pagetools/forms.mjs';
import { writePdf } from '../fixtures/pagetools/rawpdf.mjs';
import organize from '../../web/src/tools/tool-organize-pdf.js';
import merge from '../../web/src/tools/tool-merge-pdf.js';

const { PDFDocument, PDFName, PDFArray, PDFRef, PDFDict } = PDFLib;
const N = (k) => PDFName.of(k);

/** Each page's annotations: [{ ref, subtype, p, parent, popup, field }] as written. */
function annotsByPage(doc) {
  const ctx = doc.context;
  return doc.getPages().map((page) => {
    const list = ctx.lookup(page.node.get(N('Annots')));
    return (list instanceof PDFArray ? list.asArray() : []).map((ref) => {
      const a = ctx.lookup(ref);
      return { ref: ref.toString(), subtype: a.get(N('Subtype')).toString(), p: a.get(N('P'))?.toString(), page: page.ref.toString(), parent: a.get(N('Parent'))?.toString(), popup: a.get(N('Popup'))?.toString() };
    });
  });
}

test('a page listed more than once gets its own widgets, notes and popups', async () => {
  const cases = [
    ['a form, 1,1,1', await formPdf({ values: { name: 'Ann', choice: 'b', ok: true } }), '1,1,1', 3],
    ['notes, 1,4,4', await formPdf({ pages: 4, values: { name: 'Bo' }, notePage: 4 }), '1,4,4', 1],
  ];
  for (const [what, file, order, formCopies] of cases) {
    const [res] = await organize.each(file, { order, remove: '', reverse: false });
    const bytes = await bytesOf(res.blob);
    qpdfCheck(bytes);
    const doc = await PDFDocument.load(bytes);
    const pages = annotsByPage(doc);
    const all = pages.flat();
    assert.equal(new Set(all.map((a) => a.ref)).size, all.length, `${what}: no annotation is shared`);
    for (const a of all) assert.equal(a.p, a.page, `${what}: /P names its own page`);
    const byRef = new Map(all.map((a) => [a.ref, a]));
    for (const a of all.filter((x) => x.subtype === '/Popup')) {
      assert.equal(byRef.get(a.parent)?.page, a.page, `${what}: a popup's note is on its page`);
      assert.equal(byRef.get(a.parent).popup, a.ref, `${what}: the note names that popup`);
    }
    // pdf.js sees each field once, with one widget per listing of page 1, values kept.
    const fields = await pdfjsFields(bytes);
    const pagesOf = (name) => fields[name].map((w) => w.page);
    const firstPages = order.split(',').map((p, i) => (p === '1' ? i : -1)).filter((i) => i >= 0);
    assert.equal(firstPages.length, formCopies);
    for (const name of ['name', 'choice', 'ok']) assert.deepEqual(pagesOf(name), firstPages, `${what}: ${name}`);
    assert.equal(fields.name[0].value, what.startsWith('a form') ? 'Ann' : 'Bo');
    // A copied widget stays a widget of its field: the field's /Kids hold every copy.
    const ctx = doc.context;
    const widgets = all.filter((a) => a.subtype === '/Widget');
    assert.equal(widgets.length, 3 * formCopies);
    for (const w of widgets) {
      if (!w.parent) {
        assert.equal(formCopies, 1, `${what}: a field that is its own widget is listed once`);
        assert.ok(ctx.lookup(PDFRef.of(Number(w.ref.split(' ')[0]))).has(N('T')));
        continue;
      }
      const field = ctx.lookup(PDFRef.of(Number(w.parent.split(' ')[0])));
      assert.ok(field instanceof PDFDict && field.has(N('T')), `${what}: widget has a field`);
      assert.ok(field.lookup(N('Kids'), PDFArray).asArray().some((k) => k.toString() === w.ref), `${what}: in its field's /Kids`);
    }
  }
});

test('annotations written inline in /Annots: each listing gets its own, naming its page', async () => {
  const o = new Map();
  o.set(1, '<< /Type /Catalog /Pages 2 0 R >>');
  o.set(2, '<< /Type /Pages /Kids [3 0 R] /Count 1 >>');
  o.set(3, '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots ['
    + '<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /Contents (Note) /P 3 0 R >> '
    + '<< /Type /Annot /Subtype /Link /Rect [40 40 90 60] /A << /S /URI /URI (https://example.com/) >> /P 3 0 R >>] >>');
  const file = new File([writePdf(o).bytes], 'inline.pdf', { type: 'application/pdf' });
  const [res] = await organize.each(file, { order: '1,1', remove: '', reverse: false });
  const bytes = await bytesOf(res.blob);
  qpdfCheck(bytes);
  const doc = await PDFDocument.load(bytes);
  const ctx = doc.context;
  const lists = doc.getPages().map((page) => ctx.lookup(page.node.get(N('Annots'))).asArray().map((a) => ctx.lookup(a)));
  assert.deepEqual(lists.map((l) => l.map((a) => a.get(N('Subtype')).toString())), [['/Text', '/Link'], ['/Text', '/Link']]);
  doc.getPages().forEach((page, i) => {
    for (const a of lists[i]) assert.equal(a.get(N('P')).toString(), page.ref.toString(), `page ${i + 1}: /P names its own page`);
  });
  assert.equal(lists[1][0].get(N('Contents')).decodeText(), 'Note');
});

test('merged forms keep each file\'s fields apart: a clashing top-level name takes a suffix', async () => {
  const a = await formPdf({ values: { name: 'Ann', choice: 'a', ok: true }, name: 'a.pdf' });
  const b = await formPdf({ values: { name: 'Bo', choice: 'b', ok: false, name_2: 'own' }, extra: ['name_2'], name: 'b.pdf' });
  const c = await formPdf({ values: { name: 'Cy', choice: 'c', ok: true }, name: 'c.pdf' });
  const cases = [
    ['two filled copies', [a, c], {
      name: [['Ann', 0]], choice: [['a', 0]], ok: [['Yes', 0]],
      name_2: [['Cy', 1]], choice_2: [['c', 1]], ok_2: [['Yes', 1]],
    }],
    // b holds a "name_2" of its own, so its "name" skips to "name_3"; c's takes the next free one.
    ['three, one with a field named like a suffix', [a, b, c], {
      name: [['Ann', 0]], choice: [['a', 0]], ok: [['Yes', 0]],
      name_3: [['Bo', 1]], name_2: [['own', 1]], choice_2: [['b', 1]], ok_2: [['Off', 1]],
      name_4: [['Cy', 2]], choice_3: [['c', 2]], ok_3: [['Yes', 2]],
    }],
    ['the same file twice', [a, a], {
      name: [['Ann', 0]], choice: [['a', 0]], ok: [['Yes', 0]],
      name_2: [['Ann', 1]], choice_2: [['a', 1]], ok_2: [['Yes', 1]],
    }],
  ];
  for (const [what, files, want] of cases) {
    const [res] = await merge.run(files, {});
    const bytes = await bytesOf(res.blob);
    qpdfCheck(bytes);
    const fields = await pdfjsFields(bytes);
    const got = Object.fromEntries(Object.entries(fields).map(([k, ws]) => [k, ws.map((w) => [Array.isArray(w.value) ? w.value[0] : w.value, w.page])]));
    assert.deepEqual(got, want, what);
  }
});

test('reorder and split keep field names as they are', async () => {
  const file = await formPdf({ pages: 2, values: { name: 'Ann' } });
  const [res] = await organize.each(file, { order: '1, 2, 1', remove: '', reverse: false });
  assert.deepEqual(Object.keys(await pdfjsFields(await bytesOf(res.blob))).sort(), ['choice', 'name', 'ok']);
});
