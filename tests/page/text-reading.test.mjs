// Faults of the text's reading, each on a small document made the way it
// shows: lines of their own that never repeat, rows under columns,
// right-to-left headings and digits, footnotes, empty pages, drop caps,
// terms beside their text, a manual page and a slide.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { FIRSTLINES, DEPARTURES, RTL, FOOTNOTE, BLANK, DROPCAP, OPTIONS, MANPAGE, SLIDE } from '../fixtures/text-reading/content.mjs';
import { toDocument } from '../../web/src/convert/flow.js';
import { analyseFixture, kinds, docWords, sourceWords, inOrderShare, missingInOrder, fixturePath, blockText } from './doc-words.mjs';
import { fixture } from './analyse-node.mjs';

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
