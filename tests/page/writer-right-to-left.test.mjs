// Right-to-left paragraphs (`rtl: true`) in every writer that knows a direction, read back
// and opened in LibreOffice.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { execFileSync } from 'node:child_process';
import { docOf, page, para, run, body, part, tempDir, save, office } from './writer-helpers.mjs';
import { docx } from '../../web/src/convert/writer-docx.js';
import { odt } from '../../web/src/convert/writer-odt.js';
import { rtf } from '../../web/src/convert/writer-rtf.js';
import { html } from '../../web/src/convert/writer-html.js';

globalThis.Tinkwell = globalThis.window.Tinkwell;
const ar = (text, o = {}) => run(text, { family: 'DejaVu Sans', ...o });
const FIRST = 'مرحبا';
const REST = ' بكم في التقرير السنوي للشركة، الذي يعرض نتائج العام الماضي.';
// An Arabic paragraph with a bold first word, a short one (the PDF put it at the right), a
// centred one, and a left-to-right paragraph that must not change.
const model = () => docOf([page([
  { ...para(''), runs: [ar(FIRST, { b: true }), ar(REST)], rtl: true, align: 'left' },
  { ...para(''), runs: [ar('فقرة قصيرة')], rtl: true, align: 'right' },
  { ...para(''), runs: [ar('عنوان في الوسط')], rtl: true, align: 'center' },
  para('Left to right, aligned right.', { align: 'right' }),
])], { mainFont: 'DejaVu Sans' });

test('DOCX: w:bidi on the paragraph, w:rtl and the complex-script bold on Arabic runs', async () => {
  const xml = await body(await docx(model(), 'rtl'));
  const paras = xml.match(/<w:p>.*?<\/w:p>/g);
  assert.match(paras[0], /^<w:p><w:pPr><w:bidi\/><\/w:pPr>/, 'bidi, and the start (right) alignment needs no jc');
  assert.match(paras[0], /<w:b\/><w:bCs\/><w:sz w:val="22"\/><w:szCs w:val="22"\/><w:rtl\/><\/w:rPr><w:t xml:space="preserve">مرحبا/);
  assert.match(paras[1], /^<w:p><w:pPr><w:bidi\/><\/w:pPr>/);
  assert.match(paras[2], /^<w:p><w:pPr><w:bidi\/><w:jc w:val="center"\/><\/w:pPr>/);
  assert.match(paras[3], /^<w:p><w:pPr><w:jc w:val="right"\/><\/w:pPr>/);
  assert.ok(!/<w:rtl\/>|<w:bidi\/>|<w:bCs\/>/.test(paras[3]), 'a Latin paragraph is left as it was');
});

test('ODT, RTF and HTML: the paragraph direction', async () => {
  const doc = model();
  const content = await part(await odt(doc, 'rtl'), 'content.xml');
  const rtlStyles = content.match(/<style:style style:name="P\d+" style:family="paragraph"><style:paragraph-properties [^>]*style:writing-mode="rl-tb"\/>/g);
  assert.equal(rtlStyles.length, 2, 'one style for the right-starting paragraphs, one for the centred');
  assert.ok(rtlStyles.some((s) => s.includes('fo:text-align="right"')) && rtlStyles.some((s) => s.includes('fo:text-align="center"')));
  const text = await (await rtf(doc)).text();
  const pars = text.split('\n').filter((l) => l.startsWith('\\pard'));
  assert.match(pars[0], /^\\pard\\rtlpar\\qr\\sa120 \{\\rtlch\\af\d+\\afs22\\ab\\f\d+\\fs22\\b \\u1605\?/);
  assert.match(pars[2], /^\\pard\\rtlpar\\qc/);
  assert.match(pars[3], /^\\pard\\qr\\sa120 \{\\f\d+\\fs22 Left/);
  const page = await (await html(doc, 'rtl')).text();
  assert.match(page, /<p dir="rtl"><strong>مرحبا<\/strong>/);
  assert.match(page, /<p dir="rtl">فقرة قصيرة<\/p>/);
  assert.match(page, /<p dir="rtl" style="text-align:center">/);
  assert.match(page, /<p style="text-align:right">Left to right/);
});

test('LibreOffice sets the Arabic paragraphs from the right, the bold word first', { timeout: 600000 }, async () => {
  const doc = model();
  const dir = tempDir('writer-right-to-left');
  const files = [
    await save(await docx(doc, 'rtl'), dir, 'docx.docx'),
    await save(await odt(doc, 'rtl'), dir, 'odt.odt'),
    await save(await rtf(doc), dir, 'rtf.rtf'),
  ];
  const out = office(files, 'pdf', join(dir, 'pdf'), join(dir, 'profile'));
  for (const ext of ['docx', 'odt', 'rtf']) {
    const xml = execFileSync('pdftotext', ['-bbox', join(out, `${ext}.pdf`), '-'], { encoding: 'utf8' });
    const words = [...xml.matchAll(/<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)"[^>]*>([^<]*)<\/word>/g)]
      .map(([, x0, y0, x1, t]) => ({ x0: +x0, y0: +y0, x1: +x1, t }));
    const lineOf = (w) => words.filter((v) => Math.abs(v.y0 - w.y0) < 2);
    // pdftotext gives right-to-left words in the order their glyphs stand
    const is = (w, t) => w.t === t || w.t === [...t].reverse().join('');
    const first = words.find((w) => is(w, FIRST));
    assert.ok(first, `${ext}: the first word is there`);
    const line = lineOf(first);
    assert.ok(line.every((w) => w.x1 <= first.x1 + 0.5), `${ext}: the first word stands at the right end`);
    assert.ok(first.x1 > 500, `${ext}: the paragraph starts at the right margin`);
    const short = words.find((w) => is(w, 'قصيرة') || is(w, 'فقرة'));
    assert.ok(short.x0 > 400, `${ext}: the short paragraph sits at the right`);
    const latin = words.find((w) => w.t === 'Left');
    assert.ok(latin.x0 > 300, `${ext}: the right-aligned Latin paragraph stays right`);
  }
});
