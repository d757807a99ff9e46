// Table cells in every writer: a line break kept inside a cell stays a line break
// of that cell, a table found without rules is written without borders, and one the
// source only frames keeps that frame.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { docx } from '../../web/src/convert/writer-docx.js';
import { odt } from '../../web/src/convert/writer-odt.js';
import { rtf } from '../../web/src/convert/writer-rtf.js';
import { html } from '../../web/src/convert/writer-html.js';
import { markdown, plain } from '../../web/src/convert/writer-md.js';
import { makeZip } from '../../web/src/tools/zip.js';
import { R, T, docOf } from './writer-model.mjs';
import { part } from './writer-helpers.mjs';

globalThis.Tinkwell = { makeZip };

const ADDRESS = 'Marsh & Reed Boatyard\nUnit 4, Slipway Lane\nEastmoor';
const rows = [['Billed to', ADDRESS], ['Date', '8 March']];
const text = (b) => b.text();

test('a cell of three lines keeps its line breaks in every writer', async () => {
  const doc = () => docOf([T(rows.map((r) => r.slice()))]);
  const cases = [
    ['docx', async () => part(await docx(doc(), 't'), 'word/document.xml'),
      /<w:t xml:space="preserve">Marsh &amp; Reed Boatyard<\/w:t><w:br\/><w:t xml:space="preserve">Unit 4, Slipway Lane<\/w:t><w:br\/><w:t xml:space="preserve">Eastmoor<\/w:t>/],
    ['odt', async () => part(await odt(doc(), 't'), 'content.xml'), /Marsh &amp; Reed Boatyard<text:line-break\/>Unit 4, Slipway Lane<text:line-break\/>Eastmoor/],
    ['rtf', async () => text(await rtf(doc())), /Marsh & Reed Boatyard\\line Unit 4, Slipway Lane\\line Eastmoor\}\\cell/],
    ['html', async () => text(await html(doc(), 't')), /<td>Marsh &amp; Reed Boatyard<br>Unit 4, Slipway Lane<br>Eastmoor<\/td>/],
    ['md', async () => text(markdown(doc())), /\| Billed to \| Marsh \\& Reed Boatyard<br>Unit 4, Slipway Lane<br>Eastmoor \|\n/],
    // plain text: the cell's further lines go on under its column
    ['txt', async () => text(plain(doc())), /^Billed to\tMarsh & Reed Boatyard\n\tUnit 4, Slipway Lane\n\tEastmoor\nDate\t8 March\n$/],
  ];
  for (const [name, make, want] of cases) assert.match(await make(), want, name);
});

test('a table without rules has no borders; a ruled one keeps its grid', async () => {
  const ruled = () => docOf([T([['a', 'b'], ['c', 'd']])]);
  const open = () => docOf([T([['a', 'b'], ['c', 'd']], { ruled: undefined, header: true })]);
  const cases = [
    ['docx', async (d) => part(await docx(d, 't'), 'word/document.xml'), /<w:tblBorders><w:top w:val="single"/, /<w:tblBorders><w:top w:val="nil"\/>.*<w:insideV w:val="nil"\/><\/w:tblBorders>/],
    ['odt', async (d) => part(await odt(d, 't'), 'content.xml'), /table:style-name="Cell" /, /<style:style style:name="CellOpen" style:family="table-cell"><style:table-cell-properties fo:border="none".*table:style-name="CellHeadOpen" .*table:style-name="CellOpen" /s],
    ['rtf', async (d) => text(await rtf(d)), /\\clbrdrt\\brdrs/, /\\trowd\\trgaph80\\trhdr\\cellx\d+\\cellx\d+\n/],
    ['html', async (d) => text(await html(d, 't')), /<table><tbody>/, /<table class="open"><thead>/],
  ];
  for (const [name, make, grid, none] of cases) {
    assert.match(await make(ruled()), grid, `${name}: ruled`);
    const out = await make(open());
    assert.match(out, none, `${name}: without rules`);
    if (name === 'rtf') assert.doesNotMatch(out, /brdrs/);
    if (name === 'odt') assert.doesNotMatch(out, /table:style-name="Cell" /);
  }
});

test('a table framed without rules inside keeps its frame alone in every writer', async () => {
  // three by three: the middle cell touches no side of the frame
  const framed = () => docOf([T([['a', 'b', 'c'], ['d', 'e', 'f'], ['g', 'h', 'i']], { ruled: undefined, frame: true, header: true })]);
  const EDGE = (s) => `\\\\clbrdr${s}\\\\brdrs\\\\brdrw10`;
  const cases = [
    ['docx', async () => part(await docx(framed(), 't'), 'word/document.xml'),
      /<w:tblBorders><w:top w:val="single"[^>]*\/><w:left w:val="single"[^>]*\/><w:bottom w:val="single"[^>]*\/><w:right w:val="single"[^>]*\/><w:insideH w:val="nil"\/><w:insideV w:val="nil"\/><\/w:tblBorders>/],
    // the cells on the frame draw its sides, the middle one nothing
    ['odt', async () => part(await odt(framed(), 't'), 'content.xml'),
      /style:name="CellHeadFrame-tl" style:family="table-cell"><style:table-cell-properties fo:border-top="0.5pt solid #a0a0a0" fo:border-bottom="none" fo:border-left="0.5pt solid #a0a0a0" fo:border-right="none".*<table:table-row><table:table-cell table:style-name="CellFrame-l" [^]*?<\/table:table-cell><table:table-cell table:style-name="CellOpen" [^]*?<\/table:table-cell><table:table-cell table:style-name="CellFrame-r" /s],
    ['rtf', async () => text(await rtf(framed())),
      new RegExp(`\\\\trowd\\\\trgaph80${EDGE('l')}\\\\cellx\\d+\\\\cellx\\d+${EDGE('r')}\\\\cellx\\d+\\n.*\\\\trowd\\\\trgaph80${EDGE('b')}${EDGE('l')}\\\\cellx\\d+${EDGE('b')}\\\\cellx\\d+${EDGE('b')}${EDGE('r')}\\\\cellx\\d+\\n`, 's')],
    ['html', async () => text(await html(framed(), 't')), /<table class="open" style="border:1px solid #aaa"><thead>/],
  ];
  for (const [name, make, want] of cases) assert.match(await make(), want, name);
});
