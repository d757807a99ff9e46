// Font families a word processor can find, and weight and slant from the
// usual font-name conventions.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { familyName, fontStyle } from '../../web/src/convert/text.js';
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
