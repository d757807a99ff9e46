// The fixtures converted to DOCX and read back by LibreOffice: every text of
// the source in its order, numbered and face headings as headings, the
// families the fonts stand for.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { toDocument } from '../../web/src/convert/flow.js';
import { COLUMNS, HEADINGS, FACES, ARABIC, CHINESE } from '../fixtures/headings-scripts/content.mjs';
import { save, office, tempDir } from './writer-helpers.mjs';
import { fixture } from './page-blocks.mjs';

const NAMES = ['columns', 'headings', 'faces', 'arabic', 'chinese'];
const dir = tempDir('headings-scripts-office');
const out = join(dir, 'out');
let text;
let fodt;

test.before(async () => {
  const files = [];
  for (const name of NAMES) {
    const [r] = await toDocument(fixture(`${name}.pdf`), { format: 'docx', pages: '', imgdpi: 150, images: false, breaks: true, clean: true });
    files.push(await save(r.blob, dir, r.name));
  }
  const profile = join(dir, 'profile');
  office(files, 'txt:Text (encoded):UTF8', out, profile);
  office(files, 'fodt', out, profile);
  const read = (name, ext) => readFileSync(join(out, `${name}.${ext}`), 'utf8');
  text = Object.fromEntries(NAMES.map((n) => [n, read(n, 'txt').replace(/\s+/g, ' ')]));
  fodt = Object.fromEntries(NAMES.map((n) => [n, read(n, 'fodt').replace(/\n\s*/g, '')]));
});

test.after(() => rmSync(dir, { recursive: true, force: true }));

/** Each piece occurs in the text, after the one before it. */
function inOrder(haystack, pieces, name) {
  let at = 0;
  for (const p of pieces) {
    const k = haystack.indexOf(p, at);
    assert.ok(k >= 0, `${name}: "${p.slice(0, 40)}" missing or out of order`);
    at = k + p.length;
  }
}

const strip = (s) => s.replace(/<[^>]+>/g, '');
const headingsOf = (xml) => [...xml.matchAll(/<text:h [^>]*>(.*?)<\/text:h>/g)].map((m) => strip(m[1]));

test('columns over a table: each column whole, then the table, then the closing text', () => {
  inOrder(text.columns, [COLUMNS.title, ...COLUMNS.paragraphs, ...COLUMNS.table.flat(), COLUMNS.after, COLUMNS.heading2, ...COLUMNS.paragraphs2, COLUMNS.caption], 'columns');
});

test('numbered headings are headings, the numbered list a list, the definition one paragraph', () => {
  inOrder(text.headings, [HEADINGS.first, HEADINGS.firstText, HEADINGS.second, ...HEADINGS.steps, HEADINGS.third, HEADINGS.fourth, `${HEADINGS.term} ${HEADINGS.definition}`, HEADINGS.after], 'headings');
  assert.deepEqual(headingsOf(fodt.headings), [HEADINGS.first, HEADINGS.second, `3. ${HEADINGS.third}`, HEADINGS.fourth]);
});

test('TeX faces: headings found, the body in a serif family LibreOffice knows', () => {
  inOrder(text.faces, [FACES.bold1, FACES.body2, FACES.bold2, FACES.body3, FACES.oblique, FACES.body4], 'faces');
  assert.deepEqual(headingsOf(fodt.faces), [FACES.bold1, FACES.bold2, FACES.oblique]);
  const names = [...fodt.faces.matchAll(/style:font-name="([^"]*)"/g)].map((m) => m[1]);
  assert.ok(names.includes('Times New Roman'), 'the body and the bold headings');
  assert.ok(names.includes('Arial'), 'the oblique sans heading');
  assert.doesNotMatch(fodt.faces, /CMR10|CMBX10/);
});

test('Arabic and Chinese text reads in its order, Chinese without spaces between its lines', () => {
  const arabicWords = (s) => s.split(' ').filter((w) => !/\u0644[\u0622\u0623\u0625\u0627]/.test(w));
  inOrder(text.arabic, [ARABIC.first, ...arabicWords(ARABIC.paragraph1).slice(0, 6), ARABIC.first2, ...arabicWords(ARABIC.paragraph2).slice(-4)], 'arabic');
  inOrder(text.chinese, [CHINESE.paragraph, CHINESE.japanese], 'chinese');
});
