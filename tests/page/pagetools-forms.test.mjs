// Forms and notes through reorder and merge: a page listed twice gets its own annotations, and
// the fields of merged files stay fields of their own.
import test from 'node:test';
import assert from 'node:assert/strict';
import { PDFLib, bytesOf, qpdfCheck } from '../fixtures/pagetools/util.mjs';
import { formPdf, pdfjsFields } from '../fixtures/pagetools/forms.mjs';
import organize from '../../web/src/tools/tool-organize-pdf.js';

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
