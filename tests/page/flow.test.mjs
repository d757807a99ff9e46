// The document flow and its helpers: column sections against boxes, page events, wide-table
// parts, table and picture fitting, the 22-inch page fit, text cleaning and the summary note;
// side-by-side groups in the flow: short ones become a box, running text never does.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { flow, flat, boxWidths } from '../../web/src/convert/flow-stream.js';
import { splitWide, rawWidths, colWidths, fitWidth } from '../../web/src/convert/flow-geometry.js';
import { clean, xml, file, cellText } from '../../web/src/convert/flow-text.js';
import { fitPage, summary, pickWriter, writeDoc } from '../../web/src/convert/flow-convert.js';
import { docOf, page, para, run, table, picture, heading, item } from './writer-helpers.mjs';
import { readFileSync } from 'node:fs';
import { stubIo } from './analyse-node.mjs';
import { open } from '../../web/src/convert/pdf.js';
import { analyseOpened } from '../../web/src/convert/analyse.js';

// A paragraph named `id` of `chars` characters, in column `side` of group `grp`.
const col = (id, grp, side, sides, chars, o = {}) =>
  para('x'.repeat(chars), { id, grp, side, sides, fx0: 72 + side * 100, fx1: 160 + side * 100, ...o });
const txt = (id, chars = 10) => para('y'.repeat(chars), { id });
const tbl = (id, grp, side, sides) => ({ ...table([[[run('t')]]]), id, grp, side, sides });
const pic = (id, grp, side, sides) => ({ ...picture('red-dot.png'), id, grp, side, sides });

// Short form of a stream: block ids, "/" page, "[n" enter, "]" leave, "{a b|c}" box sides.
const sig = (events) =>
  events
    .map((e) =>
      e.kind === 'block' ? e.b.id
        : e.kind === 'page' ? '/'
          : e.kind === 'enter' ? `[${e.cols}`
            : e.kind === 'leave' ? ']'
              : `{${e.sides.map((s) => s.map((b) => b.id).join(' ')).join('|')}}`,
    )
    .join(' ');

test('flow: column sections, boxes and page events', async (t) => {
  const cases = [
    ['two pages with breaks', [[txt('a')], [txt('b')]], true, 'a / b'],
    ['two pages without breaks', [[txt('a')], [txt('b')]], false, 'a b'],
    ['one page never breaks', [[txt('a'), txt('b')]], true, 'a b'],
    ['499 characters in the thinnest column beside running text make no box',
      [[txt('a'), col('l', 1, 0, 2, 800), col('r', 1, 1, 2, 499), txt('z')]], true, 'a l r z'],
    ['500 characters make a section',
      [[txt('a'), col('l', 1, 0, 2, 800), col('r', 1, 1, 2, 500), txt('z')]], true, 'a [2 l r ] z'],
    ['characters add up over a column',
      [[col('l1', 1, 0, 2, 300), col('l2', 1, 0, 2, 300), col('r', 1, 1, 2, 600)]], true, '[2 l1 l2 r ]'],
    ['six full columns become four-column sections',
      [[0, 1, 2, 3, 4, 5].map((s) => col(`c${s}`, 7, s, 6, 600))], true, '[4 c0 c1 c2 c3 c4 c5 ]'],
    ['a column of only a picture makes a box',
      [[col('l', 2, 0, 2, 2000), pic('p', 2, 1, 2)]], true, '{l|p}'],
    ['a table weighs 200 characters',
      [[col('l', 3, 0, 2, 900), tbl('t1', 3, 1, 2), tbl('t2', 3, 1, 2)]], true, '{l|t1 t2}'],
    ['three tables weigh 600',
      [[col('l', 3, 0, 2, 900), tbl('t1', 3, 1, 2), tbl('t2', 3, 1, 2), tbl('t3', 3, 1, 2)]], true, '[2 l t1 t2 t3 ]'],
    ['a page ending inside a section leaves before the break',
      [[txt('a'), col('l', 4, 0, 2, 600), col('r', 4, 1, 2, 600)], [txt('b')]], true, 'a [2 l r ] / b'],
    ['a page ending inside a box emits the box before the break',
      [[col('l', 4, 0, 2, 60), col('r', 4, 1, 2, 60)], [txt('b')]], true, '{l|r} / b'],
    ['a group met twice opens two containers',
      [[col('l', 5, 0, 2, 60), txt('m'), col('r', 5, 1, 2, 60)]], true, '{l|} m {|r}'],
    ['two groups in a row', [[col('a', 5, 0, 2, 600), col('b', 5, 1, 2, 600), col('c', 6, 0, 2, 9), col('d', 6, 1, 2, 9)]],
      true, '[2 a b ] {c|d}'],
    ['sides of 1 is no group', [[col('a', 5, 0, 1, 9), txt('b')]], true, 'a b'],
    ['a side beyond the column count goes to the last column',
      [[col('a', 8, 0, 2, 9), col('b', 8, 5, 2, 9)]], true, '{a|b}'],
    ['group id 0 is a group', [[col('a', 0, 0, 2, 9), col('b', 0, 1, 2, 9)]], true, '{a|b}'],
    ['no pages', [], true, ''],
  ];
  for (const [name, pages, breaks, want] of cases) {
    await t.test(name, () => {
      const doc = docOf(pages.map((blocks, i) => page(blocks, i + 1)), { breaks });
      const events = flow(doc);
      assert.equal(sig(events), want);
      // Stream rules: pairs never nested, no page inside a container.
      let inside = false;
      for (const e of events) {
        if (e.kind === 'enter') { assert.ok(!inside); inside = true; }
        if (e.kind === 'leave') { assert.ok(inside); inside = false; }
        if (e.kind === 'page' || e.kind === 'box') assert.ok(!inside);
      }
      assert.ok(!inside);
    });
  }
});

test('flow: box widths are measured per column, then fill the text width', () => {
  const doc = docOf([page([
    col('l', 1, 0, 3, 50, { fx0: 72, fx1: 272 }),
    col('m', 1, 1, 3, 50, { fx0: 300, fx1: 400 }),
    pic('p', 1, 2, 3),
  ])]);
  const [box] = flow(doc);
  assert.deepEqual(box.widths, [200, 100, 0]);
  assert.equal(box.grp, 1);
  // The unmeasured side takes the mean (150); 450 in all is scaled to the text width 468.
  assert.deepEqual(boxWidths(doc, box).map((w) => +w.toFixed(6)), [208, 104, 156]);
  assert.deepEqual(boxWidths(doc, { widths: [0, 0, 0, 0] }), [117, 117, 117, 117]);
  // Wider boxes are scaled down just the same.
  assert.deepEqual(boxWidths(docOf([], { width: 200, margin: 50 }), { widths: [300, 100] }), [75, 25]);
});

test('flat unrolls boxes side after side and keeps everything else', () => {
  const doc = docOf([page([txt('a'), col('l1', 1, 0, 2, 9), col('r', 1, 1, 2, 9), col('l2', 1, 0, 2, 9)]), page([txt('b')])], { breaks: true });
  assert.equal(sig(flow(doc)), 'a {l1 l2|r} / b');
  assert.equal(sig(flat(flow(doc))), 'a l1 l2 r / b');
  const sections = docOf([page([col('l', 1, 0, 2, 600), col('r', 1, 1, 2, 600)])]);
  assert.equal(sig(flat(flow(sections))), '[2 l r ]');
});

test('splitWide: parts repeat the first column and say which columns they hold', async (t) => {
  const wide = (n, o) => {
    const rows = [0, 1].map((r) => Array.from({ length: n }, (_, c) => [run(`r${r}c${c + 1}`)]));
    return table(rows, { step: 10, x0: 0, grp: 9, side: 0, sides: 2, ...o });
  };
  const cases = [
    [63, null],
    [64, [['Columns 2-63 of 64 (first column repeated)', 63, 63], ['Columns 64-64 of 64 (first column repeated)', 2, 64]]],
    [70, [['Columns 2-63 of 70 (first column repeated)', 63, 63], ['Columns 64-70 of 70 (first column repeated)', 8, 70]]],
    [125, [['Columns 2-63 of 125 (first column repeated)', 63, 63], ['Columns 64-125 of 125 (first column repeated)', 63, 125]]],
  ];
  for (const [n, want] of cases) {
    await t.test(`${n} columns`, () => {
      const tb = wide(n);
      const parts = splitWide(tb, 63);
      if (!want) {
        assert.equal(parts.length, 1);
        assert.equal(parts[0], tb);
        assert.equal(parts[0].caption, undefined);
        return;
      }
      assert.deepEqual(parts.map((p) => [p.caption, p.cols.length, cellText(p.rows[1].at(-1)).replace('r1c', '') * 1]), want);
      for (const p of parts) {
        assert.equal(cellText(p.rows[0][0]), 'r0c1');
        assert.equal(p.rows.length, 2);
        assert.ok(p.rows.every((row) => row.length === p.cols.length));
        assert.deepEqual(p.raw, Array(p.cols.length).fill(10));
        assert.equal(p.header, true);
        assert.deepEqual([p.grp, p.side, p.sides, p.x0, p.x1], [9, 0, 2, 0, n * 10]);
      }
      assert.equal(tb.caption, undefined, 'the table itself is left alone');
    });
  }
  await t.test('missing cells become empty, missing alignments stay absent', () => {
    const tb = wide(65);
    tb.rows[1].length = 63;
    tb.align = ['right'];
    const [, second] = splitWide(tb, 63);
    assert.deepEqual(second.rows[1], [[run('r1c1')], [], []]);
    assert.deepEqual(second.align, ['right', undefined, undefined]);
    delete tb.align;
    assert.equal(splitWide(tb, 63)[0].align, undefined);
  });
  await t.test('uneven columns keep their raw widths in the parts', () => {
    const tb = wide(66);
    tb.cols = tb.cols.map((x, i) => x + i * i * 0.1);
    const raw = rawWidths(tb);
    const [a, b] = splitWide(tb, 63);
    assert.deepEqual(b.raw, [raw[0], raw[63], raw[64], raw[65]]);
    assert.deepEqual(rawWidths(b), b.raw);
    assert.equal(a.raw.length, 63);
  });
});

test('rawWidths, colWidths and fitWidth', async (t) => {
  const doc = docOf([], { width: 612, margin: 72 }); // text width 468
  const cases = [
    ['narrow table keeps its widths', { cols: [72, 172, 222], x1: 322 }, [100, 50, 100], [100, 50, 100]],
    ['exactly the text width stays', { cols: [0, 400], x1: 468 }, [400, 68], [400, 68]],
    ['wider table is scaled down', { cols: [0, 600], x1: 936 }, [600, 336], [300, 168]],
    ['part widths come from raw', { cols: [0, 1], x1: 2, raw: [700, 236] }, [700, 236], [350, 118]],
  ];
  for (const [name, tb, raw, fitted] of cases) {
    await t.test(name, () => {
      assert.deepEqual(rawWidths(tb), raw);
      assert.deepEqual(colWidths(doc, tb), fitted);
    });
  }
  await t.test('pictures', () => {
    assert.deepEqual(fitWidth(doc, 600, 300), [468, 234]);
    assert.deepEqual(fitWidth(doc, 468, 300), [468, 300]);
    assert.deepEqual(fitWidth(doc, 100, 2000), [100, 2000], 'never enlarged, height alone is left');
  });
});

test('22-inch fit: no page side above 1584 pt, side margins at least 18 pt', async (t) => {
  const cases = [
    [[1584, 1584, 72], [1584, 1584, 72]],
    [[612, 792, 72], [612, 792, 72]],
    [[3168, 1000, 72], [1584, 500, 36]],
    [[3168, 1000, 30], [1584, 500, 18]],
    [[1000, 6336, 100], [250, 1584, 25]],
    [[20000, 20000, 108], [1584, 1584, 18]],
    // margins that would leave less than an inch of text give way
    [[252, 144, 108], [252, 144, 90]],
    [[150, 100, 30], [150, 100, 30]],
    [[150, 100, 40], [150, 100, 39]],
    [[50, 100, 30], [50, 100, 0]],
  ];
  for (const [[width, height, margin], want] of cases) {
    await t.test(`${width} x ${height}, margin ${margin}`, () => {
      const b = para('kept');
      const doc = docOf([page([b])], { width, height, margin, marginTop: 40, marginBottom: 50, body: 12 });
      fitPage(doc);
      assert.deepEqual([doc.width, doc.height, doc.margin].map((v) => +v.toFixed(9)), want);
      assert.deepEqual([doc.marginTop, doc.marginBottom, doc.body, b.runs[0].size, b.fx0], [40, 50, 12, 11, 72]);
      assert.ok(doc.width <= 1584 && doc.height <= 1584 && doc.width - 2 * doc.margin >= Math.min(72, doc.width));
    });
  }
});

test('clean and xml keep only what XML can carry', async (t) => {
  const cases = [
    ['a\u0001b\u000Cc', 'abc', 'abc'],
    ['tab\tline\nreturn\r', 'tab\tline\nreturn\r', 'tab\tline\nreturn\r'],
    ['\u0000\u0008\u000B\u000E\u001F\uFFFE\uFFFF', '', ''],
    ['<a href="x">Tom & Jerry\'s</a>', '<a href="x">Tom & Jerry\'s</a>', '&lt;a href=&quot;x&quot;&gt;Tom &amp; Jerry\'s&lt;/a&gt;'],
    ['lone \uD800 high, lone \uDC00 low', 'lone \uFFFD high, lone \uFFFD low', 'lone \uFFFD high, lone \uFFFD low'],
    ['pair \uD83D\uDE00 stays', 'pair \uD83D\uDE00 stays', 'pair \uD83D\uDE00 stays'],
    [42, '42', '42'],
    [null, '', ''],
  ];
  for (const [input, cleaned, escaped] of cases) {
    await t.test(JSON.stringify(input), () => {
      assert.equal(clean(input), cleaned);
      assert.equal(xml(input), escaped);
    });
  }
  await t.test('file items and cell text', async () => {
    const a = file('a.xml', 'é<');
    assert.equal(a.name, 'a.xml');
    assert.equal(a.blob.type, '');
    assert.deepEqual([...new Uint8Array(await a.blob.arrayBuffer())], [0xc3, 0xa9, 0x3c]);
    const blob = new Blob(['x'], { type: 'image/png' });
    assert.equal(file('p.png', blob).blob, blob);
    assert.equal(cellText([run('  a '), run('b  ')]), 'a b');
    assert.equal(cellText([]), '');
  });
});

test('summary note', async (t) => {
  const scans = (list) => list.map((n) => page([picture('red-dot.png')], n));
  const cases = [
    ['one paragraph', 'docx', docOf([page([para('a')])]), '1 page, 1 paragraph, 0 headings, 0 tables, 0 pictures'],
    ['every kind counts', 'docx',
      docOf([page([heading(1, 'T'), para('a'), item('b'), table([[[run('c')]]]), picture('red-dot.png')]),
        page([heading(2, 'U'), table([[[run('d')]]])], 2), page([para('e')], 3)]),
      '3 pages, 5 paragraphs, 2 headings, 2 tables, 1 picture'],
    ['a table split by a writer still counts once', 'docx',
      docOf([page([table([Array.from({ length: 70 }, () => [])])])]), '1 page, 0 paragraphs, 0 headings, 1 table, 0 pictures'],
    ['no pages', 'docx', docOf([]), '0 pages, 0 paragraphs, 0 headings, 0 tables, 0 pictures'],
    ['markdown with a scan', 'md',
      docOf([page([para('a')]), ...scans([2])], { scanned: [2] }),
      '2 pages, 1 paragraph, 0 headings, 0 tables, 1 picture. Page 2 is a scan (a photo of text), so it was added as a picture and left out here. Pictures are kept in Word, ODT, RTF and HTML'],
    ['nine scans in Word', 'docx', docOf(scans([1, 2, 3, 4, 5, 6, 7, 8, 9]), { scanned: [1, 2, 3, 4, 5, 6, 7, 8, 9] }),
      '9 pages, 0 paragraphs, 0 headings, 0 tables, 9 pictures. Pages 1, 2, 3, 4, 5, 6, 7, 8\u2026 are scans (a photo of text), so they were added as a picture'],
    ['eight scans, no ellipsis, plain text', 'txt', docOf(scans([1, 2, 3, 4, 5, 6, 7, 8]), { scanned: [1, 2, 3, 4, 5, 6, 7, 8] }),
      '8 pages, 0 paragraphs, 0 headings, 0 tables, 8 pictures. Pages 1, 2, 3, 4, 5, 6, 7, 8 are scans (a photo of text), so they were added as a picture and left out here. Pictures are kept in Word, ODT, RTF and HTML'],
    ['plain text without pictures has no picture sentence', 'txt', docOf([page([para('a')])]),
      '1 page, 1 paragraph, 0 headings, 0 tables, 0 pictures'],
    ['HTML with pictures has no picture sentence', 'html', docOf([page([picture('red-dot.png')])]),
      '1 page, 0 paragraphs, 0 headings, 0 tables, 1 picture'],
  ];
  for (const [name, format, doc, want] of cases) await t.test(name, () => assert.equal(summary(doc, format), want));
});

test('writeDoc and the writer table', async (t) => {
  await t.test('one result: name, blob, note; breaks copied, page fitted before writing', async () => {
    const said = [];
    const doc = docOf([page([para('a')]), page([para('b')], 2)], { width: 3168, height: 1000 });
    let seen;
    const write = async (d, title) => {
      seen = { title, breaks: d.breaks, width: d.width, events: flow(d).map((e) => e.kind) };
      return new Blob(['x'], { type: 'text/plain' });
    };
    const out = await writeDoc(doc, 'annual.report', { format: 'odt', breaks: false }, (s) => said.push(s), write);
    assert.equal(out.length, 1);
    assert.deepEqual(Object.keys(out[0]), ['name', 'blob', 'note']);
    assert.equal(out[0].name, 'annual.report.odt');
    assert.equal(await out[0].blob.text(), 'x');
    assert.equal(out[0].note, '2 pages, 2 paragraphs, 0 headings, 0 tables, 0 pictures');
    assert.deepEqual(seen, { title: 'annual.report', breaks: false, width: 1584, events: ['block', 'block'] });
    assert.deepEqual(said, ['Writing the document\u2026']);
  });
  await t.test('a writer failure passes through', async () => {
    const boom = async () => { throw new Error('The browser could not read a picture.'); };
    await assert.rejects(writeDoc(docOf([]), 't', { format: 'docx' }, () => {}, boom), /could not read a picture/);
  });
  await t.test('formats without a writer are refused with a sentence', () => {
    const writers = { docx: () => {} };
    assert.equal(pickWriter(writers, 'docx'), writers.docx);
    const cases = [
      ['odt', 'Converting to OpenDocument (.odt) is not available yet.'],
      ['rtf', 'Converting to Rich Text (.rtf) is not available yet.'],
      ['html', 'Converting to Web page (.html) is not available yet.'],
      ['md', 'Converting to Markdown (.md) is not available yet.'],
      ['txt', 'Converting to Plain text (.txt) is not available yet.'],
      ['pdf', 'There is no output format called "pdf".'],
      ['toString', 'There is no output format called "toString".'],
    ];
    for (const [format, message] of cases) assert.throws(() => pickWriter(writers, format), { message });
  });
});

// A paragraph of `chars` characters in one of two columns.
const half = (id, side, chars) => para('x'.repeat(chars), { id, grp: 1, side, sides: 2, fx0: 72 + side * 250, fx1: 300 + side * 250 });
const kinds = (events) => events.map((e) => (e.kind === 'block' ? e.b.id : e.kind)).join(' ');

test('flow: which side-by-side groups become a box', () => {
  const cases = [
    ['two short columns', [half('a', 0, 300), half('b', 1, 499)], 'box'],
    ['running text beside a short column of text', [half('a', 0, 2400), half('b', 1, 60)], 'a b'],
    ['running text beside a picture', [half('a', 0, 2400), { ...picture('red-dot.png'), id: 'p', grp: 1, side: 1, sides: 2 }], 'box'],
    ['running text in both columns', [half('a', 0, 600), half('b', 1, 600)], 'enter a b leave'],
  ];
  for (const [name, blocks, want] of cases) assert.equal(kinds(flow(docOf([page(blocks)]))), want, name);
});

test('a contents page flows as paragraphs, not as one box', async () => {
  const bytes = readFileSync(new URL('../fixtures/tables-lookalikes/contents.pdf', import.meta.url));
  const doc = await analyseOpened(await open(new File([bytes], 'contents.pdf')), { images: true, clean: true, imgdpi: 150, pages: '' }, null, stubIo());
  const events = flow(doc);
  assert.ok(events.length > 10);
  assert.ok(events.every((e) => e.kind === 'block'), kinds(events));
});
