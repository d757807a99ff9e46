// Lines that fill their source line exactly must still fit one line in a word processor
// whose faces are wider: contents entries get their page number on a right tab stop with
// dot leader, and a narrow typewriter face (TeX's, 0.525 em a character) keeps its pitch
// through the wider monospace stand-in (0.6 em) by a width scale.
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { readPageText, monoScale } from '../../web/src/convert/text.js';
import { segmentsOf } from '../../web/src/convert/segments.js';
import { leaderRuns } from '../../web/src/convert/flow-text.js';
import { docx } from '../../web/src/convert/writer-docx.js';
import { odt } from '../../web/src/convert/writer-odt.js';
import { rtf } from '../../web/src/convert/writer-rtf.js';
import { makeZip } from '../../web/src/tools/zip.js';
import { docOf, page, para, run, part, save, office, tempDir } from './writer-helpers.mjs';

globalThis.Tinkwell = { ...(globalThis.Tinkwell || {}), makeZip };

const VP = { width: 612, height: 792, transform: [1, 0, 0, -1, 0, 792] };
const MONO = 'Courier New';

test('a stand-in monospace face is scaled to the source face pitch', () => {
  assert.deepEqual([0.525, 0.5, 0.55, 0.6, 0.602, 0.2, NaN].map(monoScale), [88, 83, 92, undefined, undefined, undefined, undefined]);
  const cases = [
    // [font family as pdf.js reports it, advance per character in ems, expected scale]
    ['monospace', 0.525, 88],
    ['monospace', 0.6, undefined],
    ['serif', 0.525, undefined], // only the monospace stand-in has a known pitch
  ];
  for (const [generic, em, want] of cases) {
    const str = 'memcpy(dst, src, n);';
    const content = {
      items: [
        { str, transform: [10, 0, 0, 10, 72, 700], width: str.length * em * 10, fontName: 'f1' },
        { str: ' ', transform: [10, 0, 0, 10, 300, 700], width: 1.4, fontName: 'f1' }, // a filler space says nothing
        { str: 'next', transform: [10, 0, 0, 10, 72, 688], width: 4 * em * 10, fontName: 'f1' },
      ],
      styles: { f1: { fontFamily: generic } },
    };
    const { items } = readPageText(content, VP, null);
    assert.deepEqual(items.map((i) => i.scale), [want, want, want], `${generic} ${em}`);
    const runs = segmentsOf(items, 0.8).flatMap((s) => s.runs);
    assert.ok(runs.length > 0 && runs.every((r) => r.scale === want), `runs keep it: ${generic} ${em}`);
    if (generic === 'monospace') assert.equal(items[0].family, MONO);
  }
});

test('leaderRuns: a contents entry becomes title, tab, page number', () => {
  const R = (text, o) => run(text, o);
  const texts = (runs) => runs && runs.map((r) => r.text);
  const cases = [
    ['spaced dots', [R('1.2 Simple Examples . . . . . . . . . '), R('7', { b: true })], ['1.2 Simple Examples\t', '7']],
    ['close dots and a roman number', [R('Preface ............ xiv')], ['Preface\txiv']],
    ['an ellipsis character leader', [R('Index \u2026\u2026\u2026 120')], ['Index\t120']],
    ['dots over several runs', [R('Intro'), R(' . . . . . 1', { i: true }), R('2')], ['Intro', '\t1', '2']],
    ['three dots are an ellipsis', [R('count 1, 2, ... 12')], null],
    ['no title', [R('. . . . . 12')], null],
    ['no page number', [R('Wait . . . . . now')], null],
    ['a paragraph over lines', [R('First line\nIntro . . . . . 3')], null],
    ['prose ending that way', [R(`${'word '.repeat(40)}. . . . . 3`)], null],
  ];
  for (const [name, runs, want] of cases) assert.deepEqual(texts(leaderRuns(runs)), want, name);
  const [, number] = leaderRuns(cases[0][1]);
  assert.equal(number.b, true, 'the number keeps its own style');
});

const ENTRY = '2.4 Command Line Editing . . . . . . . . . . . . . . . . . 25';
const CODE = 'int x = 1;';

async function written() {
  const doc = docOf([
    page([
      para(ENTRY),
      para(CODE, { run: { family: MONO, scale: 88 } }),
      para(ENTRY, { grp: 1, side: 0, sides: 2, fx0: 72, fx1: 290 }),
      para('right column', { grp: 1, side: 1, sides: 2, fx0: 320, fx1: 540 }),
    ]),
  ]);
  return {
    docx: await part(await docx(doc, 't'), 'word/document.xml'),
    odt: await part(await odt(doc, 't'), 'content.xml'),
    rtf: await (await rtf(doc)).text(),
  };
}

test('the writers set the tab stop at the column end and the width scale', async () => {
  const out = await written();
  // 612 − 2 × 72 = 468 pt of text; the entry beside another column ends in its own column
  const stops = [...out.docx.matchAll(/<w:tab w:val="right" w:leader="dot" w:pos="(\d+)"\/>/g)].map((m) => Number(m[1]));
  assert.equal(stops.length, 2);
  assert.equal(stops[0], 9360);
  assert.ok(stops[1] > 4000 && stops[1] < 4680, `column stop ${stops[1]}`);
  assert.match(out.docx, /<w:t xml:space="preserve">2\.4 Command Line Editing<\/w:t><w:tab\/><w:t xml:space="preserve">25<\/w:t><\/w:r><\/w:p>/);
  assert.doesNotMatch(out.docx, /\. \. \./);
  assert.match(out.docx, /<w:w w:val="88"\/><w:sz w:val="22"\/>/);
  assert.match(out.odt, /<style:tab-stop style:position="468pt" style:type="right" style:leader-style="dotted" style:leader-text="\."\/>/);
  assert.match(out.odt, /<style:tab-stop style:position="2\d\d(\.5)?pt"/);
  assert.match(out.odt, /style:text-scale="88%"/);
  assert.match(out.rtf, /\\tqr\\tldot\\tx9360\\sa120 \{[^}]* 2\.4 Command Line Editing\\tab 25\}\\par/);
  assert.match(out.rtf, /\\charscalex88 int x = 1;/);
});

test('LibreOffice keeps a full page of entries and typewriter lines on one page', async () => {
  const dir = tempDir('entries');
  // 56 lines 12 pt apart fill the 684 pt text height: contents entries whose dots, in the
  // reader's face, run past the line, and lines of 80 typewriter characters that take
  // 420 pt of the 468 at 0.525 em but 480 pt at the stand-in's 0.6 em
  const entries = Array.from({ length: 44 }, (_, k) => para(`${k + 1}.1 Section title number ${k + 1} ${'. '.repeat(70)}${k + 10}`, { lead: 12 }));
  const code = Array.from({ length: 12 }, (_, k) => para(`${String(k).padStart(2, '0')} ${'x = y + z; '.repeat(7)}`, { lead: 12, run: { family: MONO, size: 10, scale: 88 } }));
  const doc = docOf([page([...entries, ...code])], { margin: 72 });
  const file = await save(await docx(doc, 'entries'), dir, 'entries.docx');
  const outDir = office([file], 'pdf', join(dir, 'out'), join(dir, 'profile'));
  const pdf = join(outDir, 'entries.pdf');
  const pages = Number(/Pages:\s+(\d+)/.exec(execFileSync('pdfinfo', [pdf], { encoding: 'utf8' }))[1]);
  assert.equal(pages, 1);
  const lines = execFileSync('pdftotext', ['-layout', pdf, '-'], { encoding: 'utf8' }).split('\n').filter((l) => l.trim());
  assert.equal(lines.length, entries.length + code.length, 'no entry or code line wraps');
  assert.match(lines[0], /^1\.1 Section title number 1 ?\.{10,} *10$/, 'the page number ends the line after the leader');
});
