// Font families a word processor can find, and weight and slant from the
// usual font-name conventions; the loaded fonts by id.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { familyName, fontStyle, fontCache } from '../../web/src/convert/font-style.js';
import { familyClass } from '../../web/src/convert/font-names.js';

test('family names: the font\u2019s own family, the usual installed one for standard, TeX and URW fonts', () => {
  const cases = [
    // as the font names itself
    ['BAAAAA+DejaVuSerif', 'serif', 'DejaVu Serif'],
    ['DejaVuSans-BoldOblique', 'sans-serif', 'DejaVu Sans'],
    ['DejaVuSansMono', 'monospace', 'DejaVu Sans Mono'],
    ['WenQuanYiMicroHei', 'sans-serif', 'WenQuanYi Micro Hei'],
    ['NotoSansCJKsc-Regular', 'sans-serif', 'Noto Sans CJK SC'],
    ['NotoSansCJKjp-Regular-VKana', 'sans-serif', 'Noto Sans CJK JP'],
    ['MicrosoftYaHei', 'sans-serif', 'Microsoft YaHei'],
    ['SimSun', 'serif', 'SimSun'],
    ['NotoNaskhArabic-Bold', 'serif', 'Noto Naskh Arabic'],
    ['LiberationSerif-Italic', 'serif', 'Liberation Serif'],
    ['NimbusRomanRegular', 'serif', 'Times New Roman'],
    ['Arial Bold', 'sans-serif', 'Arial'],
    // the standard PDF fonts
    ['Times-Roman', 'serif', 'Times New Roman'],
    ['Times-BoldItalic', 'serif', 'Times New Roman'],
    ['Helvetica-Oblique', 'sans-serif', 'Arial'],
    ['Courier-Bold', 'monospace', 'Courier New'],
    ['Symbol', 'serif', 'Symbol'],
    // TeX
    ['CMR10', 'serif', 'Times New Roman'],
    ['ABCDEF+CMBX12', 'serif', 'Times New Roman'],
    ['cmbx12', 'serif', 'Times New Roman'],
    ['CMTT10', 'monospace', 'Courier New'],
    ['CMSS10', 'sans-serif', 'Arial'],
    ['SFRM1000', 'serif', 'Times New Roman'],
    ['LMRoman10-Bold', 'serif', 'Times New Roman'],
    ['LMSans10-Oblique', 'sans-serif', 'Arial'],
    ['LMMono10-Regular', 'monospace', 'Courier New'],
    ['TeXGyrePagella-Regular', 'serif', 'Palatino Linotype'],
    // URW
    ['NimbusRoman-Regular', 'serif', 'Times New Roman'],
    ['NimbusRomNo9L-Medi', 'serif', 'Times New Roman'],
    ['NimbusSanL-Regu', 'sans-serif', 'Arial'],
    ['NimbusMonoPS-Regular', 'monospace', 'Courier New'],
    ['URWPalladioL-Roma', 'serif', 'Palatino Linotype'],
    ['C059-Roman', 'serif', 'Century Schoolbook'],
    // others keep the rule for names nobody knows
    ['MyriadPro-Regular', 'sans-serif', 'Myriad Pro'],
    ['Helvetica  Neue', 'sans-serif', 'Helvetica Neue'],
    ['CMXYZ10', 'serif', 'CMXYZ10'],
  ];
  for (const [real, generic, want] of cases) assert.equal(familyName(real, generic), want, real);
});

test('bold and italic from the name: TeX codes, Latin Modern, URW short styles and the usual words', () => {
  const cases = [
    ['CMBX10', true, false], ['CMB10', true, false], ['cmbx12', true, false], ['CMTI10', false, true],
    ['CMSL10', false, true], ['CMBXTI10', true, true], ['CMR10', false, false], ['CMTT10', false, false],
    ['CMSLTT10', false, true], ['CMSSBX10', true, false], ['CMMI10', false, true], ['ECBX1200', true, false],
    ['LMRoman10-Bold', true, false], ['LMRomanDemi10-Regular', true, false], ['LMRomanSlant10-Regular', false, true],
    ['LMSans10-Oblique', false, true], ['NimbusRomNo9L-Medi', true, false], ['NimbusRomNo9L-ReguItal', false, true],
    ['NimbusMonL-ReguObli', false, true], ['URWChanceryL-MediItal', false, true],
    ['Foo-Semibold', true, false], ['Foo-Black', true, false], ['Foo-Slanted', false, true], ['Foo-Regular', false, false],
    ['DigitalSans-Regular', false, false],
  ];
  for (const [name, b, i] of cases) {
    const st = fontStyle({ name: `ABCDEF+${name}` }, 'serif');
    assert.deepEqual([st.b, st.i], [b, i], name);
  }
});

test('family classes for the heading test', () => {
  const cases = [
    ['Arial', 'sans'], ['DejaVu Sans', 'sans'], ['Calibri', 'sans'], ['WenQuanYi Micro Hei', 'sans'],
    ['Times New Roman', 'serif'], ['DejaVu Serif', 'serif'], ['Palatino Linotype', 'serif'],
    ['Courier New', 'mono'], ['DejaVu Sans Mono', 'mono'], ['Zapf Dingbats', ''],
  ];
  for (const [family, want] of cases) assert.equal(familyClass(family), want, family);
});

test('familyName: the name examples and generated names', () => {
  const cases = [
    ['ABCDEF+Calibri-Bold', 'sans-serif', 'Calibri'],
    ['QWERTY+TimesNewRomanPS-BoldItalicMT', 'serif', 'Times New Roman'],
    ['Arial,Bold', 'sans-serif', 'Arial'],
    ['ArialMT', 'sans-serif', 'Arial'],
    ['CourierNewPSMT', 'monospace', 'Courier New'],
    ['MyriadPro-Regular', 'sans-serif', 'Myriad Pro'],
    ['SegoeUI', 'sans-serif', 'Segoe UI'],
    ['F1', 'monospace', 'Courier New'],
    ['T3', 'serif', 'Times New Roman'],
    ['f12', 'sans-serif', 'Calibri'],
    ['g_d0_f1', 'serif', 'Times New Roman'],
    ['', 'sans-serif', 'Calibri'],
    ['ABCDE+Foo', 'serif', 'ABCDE+Foo'], // five letters: no subset tag
    ['Fira', 'serif', 'Fira'], // F not followed by a digit
    ['Helvetica  Neue', 'sans-serif', 'Helvetica Neue'],
  ];
  for (const [real, generic, want] of cases) assert.equal(familyName(real, generic), want, real);
  assert.equal(familyName(undefined, 'serif'), 'Times New Roman');
});

test('font style: bold and italic from the name or the loaded font', () => {
  const cases = [
    [{ name: 'ABCDEF+Arial-BoldMT' }, true, false],
    [{ name: 'Foo-Black' }, true, false],
    [{ name: 'Foo-HeavyOblique' }, true, true],
    [{ name: 'Foo-SemiboldItalic' }, true, true],
    [{ name: 'Foo-Demi' }, true, false],
    [{ name: 'Foo-Regular', bold: true }, true, false],
    [{ name: 'Foo-Regular', black: true }, true, false],
    [{ name: 'Foo-Regular', italic: true }, false, true],
    [{ name: 'Foo-Regular' }, false, false],
    [null, false, false],
  ];
  for (const [font, b, i] of cases) {
    const st = fontStyle(font, 'sans-serif');
    assert.deepEqual([st.b, st.i], [b, i], JSON.stringify(font));
  }
});

test('font cache: loaded fonts by id, unloaded or refused ones fall back, once per id', () => {
  let gets = 0;
  const objs = {
    has: (id) => id !== 'missing',
    get: (id) => {
      gets++;
      if (id === 'pending') throw new Error('Requesting object that isn\'t resolved yet');
      return { name: 'ABCDEF+Georgia-Italic' };
    },
  };
  const styles = { f1: { fontFamily: 'serif' }, missing: { fontFamily: 'monospace' }, pending: { fontFamily: 'serif' } };
  const of = fontCache(objs, styles);
  assert.deepEqual(of('f1'), { b: false, i: true, family: 'Georgia' });
  of('f1');
  assert.equal(gets, 1);
  assert.deepEqual(of('missing'), { b: false, i: false, family: 'Courier New' });
  assert.deepEqual(of('pending'), { b: false, i: false, family: 'Times New Roman' });
  assert.deepEqual(fontCache(null, undefined)('x'), { b: false, i: false, family: 'Calibri' });
});
