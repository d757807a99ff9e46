// Markdown and plain-text writers: exact pieces for the documented cases, and
// every output read back by pandoc (GitHub-flavoured Markdown) to its structure.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { markdown, plain, mdRuns } from '../../web/src/convert/writer-md.js';
import { R, P, T, docOf } from './writer-model.mjs';

const IMG = { type: 'img', x0: 72, y0: 100, w: 100, h: 50, blob: new Blob([new Uint8Array(8)], { type: 'image/png' }), ext: 'png' };
const md = async (doc) => (await markdown(doc)).text();
const txt = async (doc) => (await plain(doc)).text();
const mdOf = async (...blocks) => (await md(docOf(blocks))).replace(/\n$/, '');

function pandoc(text) {
  return JSON.parse(execFileSync('pandoc', ['-f', 'gfm', '-t', 'json'], { input: text, encoding: 'utf8' })).blocks;
}
// The text of pandoc inlines; anything but text, breaks and the emphasis we
// asked for is markup that leaked out of the text.
function inlineText(list, leaks) {
  let s = '';
  for (const x of list) {
    if (x.t === 'Str') s += x.c;
    else if (x.t === 'Space') s += ' ';
    else if (x.t === 'SoftBreak' || x.t === 'LineBreak') s += '\n';
    else if (x.t === 'Strong' || x.t === 'Emph') { leaks.push(x.t); s += inlineText(x.c, leaks); }
    // A bare address that a reader links is still the same text.
    else if (x.t === 'Link' && inlineText(x.c[1], []) === x.c[2][0]) s += x.c[2][0];
    else { leaks.push(x.t); s += JSON.stringify(x.c); }
  }
  return s;
}

test('markdown pieces of the documented cases', async () => {
  const cases = [
    ['bold word inside a paragraph', [P('p', [R('Sum '), R('Total', { b: true })])], 'Sum **Total**'],
    ['a_b [c]', [P('p', 'a_b [c]')], 'a\\_b \\[c\\]'],
    ['bold italic', [P('p', [R('x', { b: true, i: true }), R(' y', { i: true })])], '***x*** *y*'],
    ['tab and kept line break', [P('p', [R('a\tb\nc')])], 'a b  \nc'],
    ['bold h2', [P('h2', [R('Results', { b: true })])], '## Results'],
    ['h3 partly bold keeps balanced emphasis', [P('h3', [R('Big', { b: true }), R(' deal')])], '### **Big** deal'],
    ['heading line break becomes a space', [P('h1', [R('Two', { b: true }), R('\n', { b: true }), R('lines', { b: true })])], '# Two lines'],
    ['heading ending in # keeps it', [P('h2', 'Issue #')], '## Issue \\#'],
    ['bullet •', [P('li', '• Milk', { ordered: false })], '- Milk'],
    ['bullet *', [P('li', '* Milk', { ordered: false })], '- Milk'],
    ['bullet without a space after', [P('li', '–Milk', { ordered: false })], '- Milk'],
    ['ordered keeps its number', [P('li', '2) Eggs', { ordered: true })], '2) Eggs'],
    ['paragraph # start', [P('p', '# 1 seller')], '\\# 1 seller'],
    // The backslash goes before the full stop: before a digit it is no escape and shows.
    ['paragraph number start', [P('p', '2024. A good year')], '2024\\. A good year'],
    ['paragraph > start', [P('p', '> quoted')], '\\> quoted'],
    ['picture', [IMG], '*(picture)*'],
    ['table without header, right column', [T([['a|b', '', '3'], ['x', 'y', '4']], { align: ['left', 'right', 'left'] })],
      '| a\\|b |   | 3 |\n| --- | ---: | --- |\n| x | y | 4 |'],
  ];
  for (const [name, blocks, want] of cases) assert.equal(await mdOf(...blocks), want, name);
  assert.equal(mdRuns([R(' Total ', { b: true })]), ' **Total** ');
  assert.equal(mdRuns([R('   ', { b: true })]), '   ');
});

test('page breaks, empty pages and empty documents', async () => {
  const two = docOf([P('p', 'A')], [P('p', 'B')]);
  two.breaks = true;
  assert.equal(await md(two), 'A\n\n---\n\nB\n');
  assert.equal(await txt(two), 'A\n\n\f\nB\n');
  const gap = docOf([P('p', 'A')], [], [P('p', 'C')]);
  gap.breaks = true;
  assert.equal(await txt(gap), 'A\n\n\f\n\f\n\nC\n');
  two.breaks = false;
  assert.equal(await md(two), 'A\n\nB\n');
  assert.equal(await md(docOf([])), '\n');
  assert.equal(await txt(docOf([])), '\n');
  const blob = await markdown(two);
  assert.equal(blob.type, 'text/markdown');
  assert.equal((await plain(two)).type, 'text/plain');
});

test('plain text is the source text: blocks, tables by tabs, no pictures', async () => {
  const doc = docOf(
    [P('h1', [R('Annual ', { b: true }), R('report', { b: true })]), P('p', [R('First line\nsecond\tpiece')]), IMG, P('li', '• one', { ordered: false })],
    [T([['Name', 'Qty'], ['Pear', ''], ['Fig 😀', '12']], { header: true })],
  );
  doc.breaks = true;
  assert.equal(await txt(doc), 'Annual report\n\nFirst line\nsecond\tpiece\n\n• one\n\n\f\nName\tQty\nPear\t\nFig 😀\t12\n');
  // UTF-8 on the way out, non-BMP characters whole
  const bytes = new Uint8Array(await (await plain(doc)).arrayBuffer());
  assert.equal(new TextDecoder('utf-8', { fatal: true }).decode(bytes).includes('😀'), true);
});

test('pandoc reads headings, lists and tables back as built', async () => {
  const doc = docOf(
    [P('h1', [R('Report', { b: true })]), P('p', [R('Intro with '), R('bold', { b: true }), R(' text.')]),
      P('li', '• Milk', { ordered: false }), P('li', '- Eggs', { ordered: false }),
      P('li', '1. First', { ordered: true }), P('li', '2. Second', { ordered: true }),
      P('h2', 'Figures')],
    [T([['Item', 'Price'], ['Pear', '1.20'], ['Fig', '']], { header: true, align: ['left', 'right'] }), P('h4', 'End')],
  );
  doc.breaks = true;
  const blocks = pandoc(await md(doc));
  assert.deepEqual(blocks.map((b) => b.t), ['Header', 'Para', 'BulletList', 'OrderedList', 'Header', 'HorizontalRule', 'Table', 'Header']);
  const leaks = [];
  assert.deepEqual([blocks[0].c[0], inlineText(blocks[0].c[2], leaks)], [1, 'Report']);
  assert.deepEqual([blocks[4].c[0], blocks[7].c[0]], [2, 4]);
  assert.equal(inlineText(blocks[1].c, leaks), 'Intro with bold text.');
  assert.deepEqual(leaks, ['Strong']);
  const items = (list) => list.map((item) => inlineText(item[0].c, []));
  assert.deepEqual(items(blocks[2].c), ['Milk', 'Eggs']);
  assert.deepEqual(items(blocks[3].c[1]), ['First', 'Second']);
  const [, , colspecs, head, bodies] = blocks[6].c;
  assert.deepEqual(colspecs.map((c) => c[0].t), ['AlignDefault', 'AlignRight']);
  const rowText = (row) => row[1].map((cell) => cell[4].map((b) => inlineText(b.c, [])).join(''));
  assert.deepEqual(head[1].map(rowText), [['Item', 'Price']]);
  assert.deepEqual(bodies[0][3].map(rowText), [['Pear', '1.20'], ['Fig', '']]);
});

// Text that looks like Markdown: each must come back from pandoc as the same text, never markup.
const HOSTILE = [
  '*not emphasis* and _this_ and **that**',
  '`code` and ``more`` and ```fence',
  '[link](http://x.y) and ![img](a.png) and [ref]: /url',
  '<b>bold</b> <script>alert(1)</script> <!-- c -->',
  '&amp; &lt; &#65; &copy;',
  '# not a heading', '###### nor this', '> not a quote', '- not a list', '+ not a list', '1. not a list', '12) not a list',
  '---', '***', '___', '===', '| a | b |', '~~strike~~ ~one~',
  'back\\slash\\ and \\* and \\',
  'line one\n# two\n- three\n> four\n===\n1) five\n    six',
  'emoji 😀 and 𝄞 and é',
  '\u0007bell \u001b[31m escape',
  '2024. A good year', '#hashtag', 'a\\', '\\\\',
];

test('hostile text stays text in paragraphs, headings, list items and cells', async () => {
  const blocks = HOSTILE.map((s) => P('p', s));
  const back = pandoc(await md(docOf(blocks)));
  assert.equal(back.length, HOSTILE.length, 'one paragraph per source paragraph');
  HOSTILE.forEach((s, k) => {
    const leaks = [];
    assert.equal(back[k].t, 'Para', s);
    assert.equal(inlineText(back[k].c, leaks), s.replace(/\n +/g, '\n'), s);
    assert.deepEqual(leaks, [], s);
  });

  for (const s of HOSTILE) {
    const one = s.replace(/\n/g, ' ').replace(/ {2,}/g, ' ');
    const out = pandoc(await md(docOf([P('h2', s), P('li', '• ' + s, { ordered: false }), T([['a', s], [s, 'b']], { header: true })])));
    assert.deepEqual(out.map((b) => b.t), ['Header', 'BulletList', 'Table'], s);
    const leaks = [];
    assert.equal(inlineText(out[0].c[2], leaks), one, 'heading ' + s);
    const item = out[1].c[0];
    assert.equal(item.length, 1, 'item ' + s);
    assert.equal(inlineText(item[0].c, leaks), s.replace(/\n +/g, '\n'), 'item ' + s);
    const [, , , head, bodies] = out[2].c;
    // a pipe table's cell keeps its line breaks as <br>
    const br = (list) => list.map((x) => (x.t === 'RawInline' && x.c[0] === 'html' && x.c[1] === '<br>' ? { t: 'LineBreak' } : x));
    const cells = [...head[1], ...bodies[0][3]].map((row) => row[1].map((c) => c[4].map((b) => inlineText(br(b.c), leaks)).join('')));
    const kept = s.replace(/\n +/g, '\n');
    assert.deepEqual(cells, [['a', kept], [kept, 'b']], 'cell ' + s);
    assert.deepEqual(leaks, [], s);
  }
});
