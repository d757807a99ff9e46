// Faults of the text's reading, each on a small document made the way it
// shows: lines of their own that never repeat, rows under columns,
// right-to-left headings and digits, footnotes, empty pages, drop caps,
// terms beside their text, a manual page and a slide; and the rules behind
// them on pieces laid out by hand: a line's pieces left to right, footnotes
// after the page's text, rows under columns.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { FIRSTLINES, DEPARTURES, RTL, FOOTNOTE, BLANK, DROPCAP, OPTIONS, MANPAGE, SLIDE } from '../fixtures/text-reading/content.mjs';
import { toDocument } from '../../web/src/convert/flow.js';
import { analyseFixture, kinds, docWords, sourceWords, inOrderShare, missingInOrder, fixturePath, blockText } from './doc-words.mjs';
import { fixture, seg, column, texts } from './analyse-node.mjs';
import { readingOrder } from '../../web/src/convert/order.js';
import { markFootnotes } from '../../web/src/convert/analyse-page.js';

const text = (doc) => kinds(doc).map((k) => k[1]).join(' ');

test('every source word in order, against pdftotext', async () => {
  // (departures and slide: pdftotext reads their columns across; rtl: it splits justified
  // Arabic words at their kashidas; their own tests check the source's order)
  for (const name of ['firstlines', 'footnote', 'dropcap', 'options', 'manpage']) {
    const doc = await analyseFixture(`${name}.pdf`, { clean: false });
    // with nothing left out, every word of the source is there in order
    const share = inOrderShare(sourceWords(fixturePath(`${name}.pdf`)), docWords(doc));
    assert.ok(share >= 0.97, `${name}: ${share.toFixed(3)} of the words in order`);
  }
});

test('a line of its own at the top of each page stays; the running header and the page numbers go', async () => {
  const doc = await analyseFixture('firstlines.pdf');
  assert.equal(doc.pages.length, 6);
  doc.pages.forEach((p, k) => {
    assert.deepEqual([p.blocks[0].type, blockText(p.blocks[0])], ['p', FIRSTLINES.notes[k]], `page ${k + 1}`);
    assert.ok(!p.blocks.some((b) => blockText(b).includes(FIRSTLINES.header)), `page ${k + 1}: header left`);
    assert.ok(!p.blocks.some((b) => blockText(b).trim() === String(k + 1)), `page ${k + 1}: page number left`);
  });
});

test('rows across the width under two columns end the columns, found as a table or not', async () => {
  for (const tables of [true, false]) {
    const doc = await analyseFixture('departures.pdf', tables ? {} : { tables: false });
    const all = text(doc);
    const want = [DEPARTURES.title, ...DEPARTURES.paragraphs, ...DEPARTURES.table.flat()];
    assert.deepEqual(missingInOrder(all, want), [], `tables ${tables}`);
    if (tables) assert.equal(kinds(doc).filter((k) => k[0] === 'table').length, 1);
  }
});

test('right to left: headings on their own lines, paragraphs whole, words whole, Arabic-Indic page numbers and the header gone', async () => {
  const doc = await analyseFixture('rtl.pdf');
  const [p1, p2, p3] = doc.pages.map((p) => p.blocks.map((b) => [b.type, blockText(b)]));
  assert.deepEqual(p1.map((b) => b[0]), ['h4', 'p', 'p']);
  assert.equal(p1[0][1], RTL.arHeading);
  assert.deepEqual(p2.map((b) => b[0]), ['h4', 'p', 'p']);
  assert.equal(p2[0][1], RTL.heHeading);
  assert.deepEqual(p2.slice(1).map((b) => b[1]), RTL.heParagraphs);
  assert.equal(p3[0][0], 'h4');
  // justified Arabic: no control character and no space inside a word (the lam-alef ligatures aside)
  const plain = (s) => s.split(' ').filter((w) => !/\u0644[\u0622\u0623\u0625\u0627]/.test(w));
  for (const [k, para] of [[1, 0], [2, 1]]) {
    const got = p1[k][1];
    assert.doesNotMatch(got, /[\u0000-\u001f]/);
    assert.deepEqual(missingInOrder(got, plain(RTL.arParagraphs[para])), [], `Arabic paragraph ${para + 1}`);
  }
  const all = text(doc);
  assert.ok(!all.includes(RTL.header), 'running header');
  assert.ok(!kinds(doc).some((k) => /^\s*[\u0661-\u0663]\s*$/.test(k[1])), 'page numbers');
});

test('text under a footnote rule comes after the page\u2019s other text', async () => {
  const doc = await analyseFixture('footnote.pdf');
  const list = kinds(doc);
  assert.match(list[list.length - 1][1], new RegExp(`^1?${FOOTNOTE.note.replace('.', '\\.')}$`));
  assert.deepEqual(list.filter((k) => k[0] === 'li').map((k) => k[1].replace(/^\u2022\s*/, '').replace(/1$/, '')), FOOTNOTE.items);
});

test('an empty page is no scan: no picture, no note of one', async () => {
  const doc = await analyseFixture('blank.pdf');
  assert.deepEqual(doc.pages.map((p) => [p.scanned, p.blocks.length]), [[false, 1], [false, 0], [false, 1]]);
  assert.deepEqual(doc.scanned, []);
  const [r] = await toDocument(fixture('../text-reading/blank.pdf'), { format: 'txt', pages: '', imgdpi: 150, images: true, breaks: true, clean: true });
  assert.doesNotMatch(r.note, /scan/i);
  const out = await r.blob.text();
  assert.deepEqual(missingInOrder(out, [BLANK.first, BLANK.last]), []);
});

test('a drop cap is the first letter of its first word', async () => {
  const doc = await analyseFixture('dropcap.pdf');
  const list = kinds(doc);
  assert.deepEqual(list.map((k) => k[0]), ['p', 'p']);
  assert.equal(list[0][1], `${DROPCAP.word} ${DROPCAP.rest}`);
  assert.equal(list[1][1], DROPCAP.after);
});

test('terms and their descriptions: one paragraph each, term first; a term is no heading', async () => {
  const options = kinds(await analyseFixture('options.pdf'));
  assert.deepEqual(options[0], ['h2', OPTIONS.heading]);
  const entries = options.slice(2, 2 + OPTIONS.entries.length);
  assert.deepEqual(entries.map((k) => [k[0], k[1].replace(/\s+/g, ' ')]), OPTIONS.entries.map(([t, d]) => ['p', `${t} ${d}`]));
  const man = kinds(await analyseFixture('manpage.pdf'));
  assert.deepEqual(man.filter((k) => k[0] !== 'p').map((k) => k[1]), ['NAME', 'DESCRIPTION', 'OPTIONS', 'SEE ALSO']);
  // each tag starts its entry: beside its text, or above it
  const flat = man.map((k) => k[1].replace(/\s+/g, ' '));
  for (const [tag, desc] of MANPAGE.options) {
    const at = flat.findIndex((t) => t.startsWith(tag));
    assert.ok(at >= 0, tag);
    const entry = flat[at] === tag ? `${flat[at]} ${flat[at + 1]}` : flat[at];
    assert.equal(entry, `${tag} ${desc}`, tag);
  }
});

test('a slide: each bullet and sub-bullet its own item, marker first; two bullet columns read column by column', async () => {
  // made by a word processor (markers in the text) and printed by a browser (discs drawn as shapes)
  for (const name of ['slide.pdf', 'slide-browser.pdf']) {
    const list = kinds(await analyseFixture(name));
    assert.deepEqual(list[0], ['h1', SLIDE.title], name);
    const items = SLIDE.bullets.flatMap(([t, subs]) => [`\u2022 ${t}`, ...subs.map((s) => `\u2013 ${s}`)]);
    const cols = [...SLIDE.left, ...SLIDE.right].map((t) => `\u2022 ${t}`);
    assert.deepEqual(list.slice(1).map((k) => [k[0], k[1].replace(/\s+/g, ' ')]), [...items, ...cols].map((t) => ['li', t]), name);
  }
});

test('a line\u2019s pieces read left to right, whatever their sizes', () => {
  const cases = [
    // a smaller marker: its top lies below the text's
    [[seg('Wheat before the rain', 120, 100, { size: 20 }), seg('\u2013', 100, 100, { size: 14 })], '\u2013 Wheat before the rain'],
    // a larger word after smaller ones
    [[seg('BIG', 200, 100, { size: 24 }), seg('small words first', 72, 100, { size: 10, x1: 160 })], 'small words first BIG'],
  ];
  for (const [segs, want] of cases) assert.deepEqual(texts(readingOrder(segs, [], 12)), [want]);
});

test('text under a footnote rule is read after the page\u2019s other text', () => {
  const vp = { width: 612, height: 792 };
  const page = () => [
    ...column(72, 290, 560, 12, 'left'),
    ...column(320, 540, 560, 12, 'right'),
    // the footnote sits close under the left column: by position it would be read inside it
    seg('1 The hinges are in the loft.', 72, 712, { size: 8, x1: 190 }),
  ];
  const rule = { y: 702, x0: 72, x1: 189 };
  const cases = [
    { name: 'under a short rule', lines: [rule], last: true },
    { name: 'no rule', lines: [], last: false },
    { name: 'a rule as wide as the page', lines: [{ ...rule, x1: 540 }], last: false },
    { name: 'a rule in the upper half', lines: [{ ...rule, y: 300 }], last: false },
  ];
  // the right column runs on below the left column's rule: its lines are no footnote
  const beside = () => [...page(), seg('right column text that runs on below the rule', 320, 740, { x1: 540 })];
  {
    const segs = beside();
    markFootnotes([rule], segs, [], vp);
    assert.deepEqual(segs.filter((s) => s.foot).map((s) => s.text), ['1 The hinges are in the loft.']);
  }
  for (const c of cases) {
    const segs = page();
    markFootnotes(c.lines, segs, [], vp);
    const seq = readingOrder(segs.filter((s) => !s.foot), [], 10, segs.filter((s) => s.foot));
    const at = texts(seq).indexOf('1 The hinges are in the loft.');
    assert.equal(at === seq.length - 1, c.last, c.name);
  }
});

test('rows across the width under two columns end the columns; two columns alone stay columns', () => {
  const left = column(72, 290, 100, 6, 'left');
  const right = column(320, 540, 100, 6, 'right');
  // close under the columns, and apart from them by a band (a region of rows alone)
  for (const top of [174, 190]) {
    const rows = [['Station', 'Arrivals', 'Departures'], ['Ashford', '1,204', '1,198'], ['Bexley', '310', '305'], ['Crayford', '2,877', '2,851']]
      .flatMap((r, k) => [seg(r[0], 72, top + 12 * k, { x1: 120 }), seg(r[1], 250, top + 12 * k, { x1: 290 }), seg(r[2], 480, top + 12 * k, { x1: 530 })]);
    const seq = texts(readingOrder([...left, ...right, ...rows], [], 10));
    assert.deepEqual(seq.slice(-4), ['Station\tArrivals\tDepartures', 'Ashford\t1,204\t1,198', 'Bexley\t310\t305', 'Crayford\t2,877\t2,851'], `rows at ${top}`);
    assert.deepEqual(seq.slice(0, 12), [...left, ...right].map((s) => s.text), `rows at ${top}`);
  }
  // two columns alone: their lines share only the gutter
  assert.deepEqual(texts(readingOrder([...left, ...right], [], 10)), [...left, ...right].map((s) => s.text));
});

test('the direction most of a page\u2019s text runs in, on the displayed page', async () => {
  const { textTurn } = await import('../../web/src/convert/text.js');
  const item = (str, [a, b]) => ({ str, transform: [a, b, -b, a, 100, 100] });
  const flat = { transform: [1, 0, 0, -1, 0, 792] }; // an unturned page
  const quarter = { transform: [0, 1, 1, 0, 0, 0] }; // /Rotate 90
  const cases = [
    ['upright text', flat, [item('a line of text', [10, 0])], 0],
    ['upright text with a short label up the side', flat, [item('a line of text', [10, 0]), item('axis', [0, 10])], 0],
    // in the page's y-up space, (0, -10) runs down; the display flips y
    ['text running down', flat, [item('a line of text', [0, -10])], 90],
    ['text running up', flat, [item('a line of text', [0, 10])], 270],
    ['upside down', flat, [item('a line of text', [-10, 0])], 180],
    ['upright text on a page turned a quarter', quarter, [item('a line of text', [10, 0])], 90],
    ['no direction has most of the text', flat, [item('abc', [10, 0]), item('abc', [0, 10]), item('ab', [0, -10])], 0],
    ['blank and empty items carry nothing', flat, [item('   ', [0, 10]), item('', [0, 10]), item('x', [10, 0])], 0],
  ];
  for (const [name, vp, items, want] of cases) assert.equal(textTurn({ items }, vp), want, name);
});

test('right-to-left lines: sentence marks, heading ends and page numbers of their own script', async () => {
  const { paragraphs } = await import('../../web/src/convert/paragraphs.js');
  const { line } = await import('./analyse-node.mjs');
  const rtl = (text, x0, y, o = {}) => ({ ...line(text, x0, y, { x1: 540, ...o }), rtl: true });
  const long = 'تعلن المكتبة العامة عن افتتاح قاعة جديدة للقراءة في الطابق الثاني';
  const kinds = (lines) => paragraphs(lines, 612, 10).map((b) => [b.type, b.runs.map((r) => r.text).join('')]);
  // a line ending in the Arabic question mark that stops short at its left end ends its paragraph
  assert.deepEqual(kinds([rtl(long, 72, 100), rtl('هل القاعة مفتوحة كل يوم؟', 130, 112), rtl(long, 72, 124)]).map((k) => k[0]), ['p', 'p']);
  // a bold line ending in the Arabic comma is the start of a sentence, no heading
  assert.deepEqual(kinds([rtl('وتضم القاعة مجموعة كبيرة،', 300, 100, { b: true })])[0][0], 'p');
  // a contents entry with its page number in Arabic-Indic digits after a tab is no heading
  // (the runs of a right-to-left line are in reading order: the number comes last)
  const entry = rtl('الفصل الأول\t\u0661\u0662', 72, 100, { b: true });
  assert.deepEqual(kinds([entry])[0][0], 'p');
});

test('a list marker drawn as a shape starts its line\u2019s item', async () => {
  const { drawnMarkers } = await import('../../web/src/convert/analyse-page.js');
  const disc = (x0, y0, d, c = 4) => ({ x0, y0, x1: x0 + d, y1: y0 + d, n: 5, c });
  // a 20-point line at baseline 100 starting at x 100
  const cases = [
    ['a disc level with the line\u2019s middle', disc(80, 89, 6), '\u2022 Freeze the features'],
    ['a square', disc(80, 89, 6, 0), '\u25AA Freeze the features'],
    ['an icon larger than the letters', disc(70, 80, 18), 'Freeze the features'],
    ['a dot far to the left', disc(20, 89, 6), 'Freeze the features'],
    ['a dot under the baseline', disc(80, 102, 6), 'Freeze the features'],
    ['a bar, not a dot', { x0: 80, y0: 91, x1: 92, y1: 93, n: 1, c: 0 }, 'Freeze the features'],
  ];
  for (const [name, shape, want] of cases) {
    const s = seg('Freeze the features', 100, 100, { size: 20 });
    drawnMarkers([shape], [s]);
    assert.equal(s.text, want, name);
    assert.equal(s.x0, want === s.text && want.startsWith('Freeze') ? 100 : shape.x0, name);
  }
  const marked = seg('\u2022 Already marked', 100, 100, { size: 20 });
  drawnMarkers([disc(80, 89, 6)], [marked]);
  assert.equal(marked.text, '\u2022 Already marked');
});
