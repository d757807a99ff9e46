// The document model's records and the fault check the other layers' tests use.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { makeDoc, makePage, makePicture, modelFaults, isParagraph, isTable, isPicture } from '../../web/src/convert/model.js';

const run = (text) => ({ text, b: false, i: false, family: 'Calibri', size: 11 });

test('a document without pages has the empty values', () => {
  assert.deepEqual(makeDoc(), {
    pages: [], body: 11, margin: 72, marginTop: 72, marginBottom: 72,
    width: 612, height: 792, mainFont: 'Calibri', scanned: [], total: 0,
  });
  assert.equal(makeDoc({ pages: [makePage({ n: 2, width: 1, height: 1 })] }).total, 1);
  assert.deepEqual(makePage({ n: 3, width: 792, height: 612 }), { n: 3, width: 792, height: 612, segs: [], pics: [], scanned: false, blocks: [] });
  assert.deepEqual(makePicture({ x0: 10, y0: 20, x1: 110, y1: 70 }, null, 'png'), { type: 'img', y0: 20, x0: 10, w: 100, h: 50, blob: null, ext: 'png' });
});

test('block kinds and the fault check', () => {
  assert.ok(isParagraph({ type: 'h3' }) && isTable({ type: 'table' }) && isPicture({ type: 'img' }));
  assert.ok(!isParagraph({ type: 'table' }) && !isParagraph(null));
  const table = { type: 'table', rows: [[[run('a')], []], [[run('b')], [run('1')]]], cols: [0, 50], x0: 0, x1: 100, y0: 0, y1: 20, size: 10, header: false, align: ['left', 'right'] };
  const para = { type: 'p', runs: [run('Hi')], align: 'left' };
  const good = makeDoc({ pages: [makePage({ n: 1, width: 612, height: 792 }, { blocks: [para, table] })] });
  assert.deepEqual(modelFaults(good), []); // an empty cell is an empty run list
  const cases = [
    [{ ...table, rows: [[[run('a')]]] }, /wrong length/],
    [{ ...table, align: ['left'] }, /align/],
    [{ ...para, runs: [] }, /no runs/],
    [{ ...para, runs: [run('')] }, /bad run/],
    [{ type: 'img', w: 0, h: 5, ext: 'png' }, /empty picture/],
    [{ type: 'quote' }, /unknown kind/],
  ];
  for (const [block, fault] of cases) {
    const doc = makeDoc({ pages: [makePage({ n: 1, width: 1, height: 1 }, { blocks: [block] })] });
    assert.match(modelFaults(doc).join('; '), fault);
  }
  assert.deepEqual(modelFaults(null), ['no page list']);
});
