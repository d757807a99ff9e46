// The DOCX writer's package read back: parts and their order, units and rounding, paragraph,
// run, table, box, picture and section markup, and text that XML cannot carry.
import test from 'node:test';
import assert from 'node:assert/strict';
import { docx, DOCX_TYPE } from '../../web/src/convert/writer-docx.js';
import { docOf, page, para, run, heading, item, table, cells, picture, entries, part, body, wellFormed } from './writer-helpers.mjs';

const DECL = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n';
const count = (s, re) => (s.match(re) || []).length;
const SECTION_END = (cols) => `<w:p><w:pPr><w:spacing w:before="0" w:after="0"/><w:sectPr><w:type w:val="continuous"/>`;

test('package: six parts in order, each a well-formed XML part with the declaration', async () => {
  const blob = await docx(docOf([page([para('Hello')])]), 'Q&A "report"');
  assert.equal(blob.type, DOCX_TYPE);
  const list = await entries(blob);
  assert.deepEqual(list.map(([n]) => n), [
    '[Content_Types].xml', '_rels/.rels', 'docProps/core.xml', 'word/_rels/document.xml.rels', 'word/document.xml', 'word/styles.xml',
  ]);
  for (const [name, bytes] of list) {
    const text = new TextDecoder().decode(bytes);
    assert.ok(text.startsWith(DECL), name);
    assert.ok(!text.slice(DECL.length).includes('\n'), `${name} has one line after the declaration`);
    wellFormed(text);
  }
  const types = await part(blob, '[Content_Types].xml');
  for (const ext of ['rels', 'xml', 'png', 'jpg']) assert.match(types, new RegExp(`<Default Extension="${ext}"`));
  assert.equal(count(types, /<Override /g), 3);
  assert.equal(await part(blob, 'word/_rels/document.xml.rels'),
    `${DECL}<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">` +
    '<Relationship Id="rIdStyles" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/></Relationships>');
  const core = await part(blob, 'docProps/core.xml');
  assert.match(core, /<dc:title>Q&amp;A &quot;report&quot;<\/dc:title>/);
  assert.match(core, /<dcterms:created xsi:type="dcterms:W3CDTF">\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ<\/dcterms:created>/);
});

test('styles: main font, body size and the four heading sizes', async () => {
  const styles = await part(await docx(docOf([], { body: 11, mainFont: 'Ae & Be' }), 't'), 'word/styles.xml');
  assert.match(styles, /<w:rFonts w:ascii="Ae &amp; Be" w:hAnsi="Ae &amp; Be" w:cs="Ae &amp; Be" w:eastAsia="Ae &amp; Be"\/><w:sz w:val="22"\/><w:szCs w:val="22"\/><w:lang w:val="en-US"\/>/);
  const sizes = [...styles.matchAll(/w:styleId="Heading(\d)">.*?<w:outlineLvl w:val="(\d)"\/>.*?<w:sz w:val="(\d+)"\/>/g)].map((m) => m.slice(1).join(':'));
  assert.deepEqual(sizes, ['1:0:44', '2:1:33', '3:2:28', '4:3:23']);
  assert.match(styles, /w:styleId="Heading1"><w:name w:val="heading 1"\/>.*?<w:spacing w:before="360" w:after="120"\/>/);
  assert.match(styles, /w:styleId="ListParagraph"><w:name w:val="List Paragraph"\/>/);
});

test('page size and margins in twips', async (t) => {
  const cases = [
    ['letter', { width: 612, height: 792, margin: 54, marginTop: 36, marginBottom: 40.5 },
      '<w:pgSz w:w="12240" w:h="15840"/><w:pgMar w:top="720" w:right="1080" w:bottom="810" w:left="1080" w:header="360" w:footer="360" w:gutter="0"/>'],
    ['landscape', { width: 792, height: 612, margin: 72, marginTop: 72, marginBottom: 72 },
      '<w:pgSz w:w="15840" w:h="12240" w:orient="landscape"/>'],
    ['square', { width: 600, height: 600, margin: 72 }, '<w:pgSz w:w="12000" w:h="12000"/>'],
    ['halves round upward', { width: 612.025, height: 792.075, margin: 30.025 }, '<w:pgSz w:w="12241" w:h="15842"/>'],
  ];
  for (const [name, fields, want] of cases) {
    await t.test(name, async () => {
      const doc = await part(await docx(docOf([], fields), 't'), 'word/document.xml');
      assert.ok(doc.includes(want), doc);
      assert.match(doc, /<w:body><w:sectPr><w:type w:val="continuous"\/>.*<w:cols w:space="708"\/><\/w:sectPr><\/w:body><\/w:document>$/,
        'a Doc without blocks gives a body holding only the final section properties');
    });
  }
});

test('paragraphs and runs', async (t) => {
  const cases = [
    ['plain paragraph has no pPr', para('a'), '<w:p><w:r><w:rPr><w:rFonts w:ascii="Liberation Serif" w:hAnsi="Liberation Serif" w:cs="Liberation Serif" w:eastAsia="Liberation Serif"/><w:sz w:val="22"/><w:szCs w:val="22"/></w:rPr><w:t xml:space="preserve">a</w:t></w:r></w:p>'],
    ['pitch 14', para('a', { pitch: 14 }), '<w:pPr><w:spacing w:after="126" w:line="280" w:lineRule="exact"/></w:pPr>'],
    ['heading with pitch gets no spacing', heading(2, 'H', { pitch: 14 }), '<w:p><w:pPr><w:pStyle w:val="Heading2"/></w:pPr>'],
    ['heading level 4', heading(4, 'H'), '<w:pStyle w:val="Heading4"/>'],
    ['centred', para('a', { align: 'center' }), '<w:pPr><w:jc w:val="center"/></w:pPr>'],
    ['right', para('a', { align: 'right' }), '<w:pPr><w:jc w:val="right"/></w:pPr>'],
    ['list item', item('• a'), '<w:pPr><w:pStyle w:val="ListParagraph"/><w:ind w:left="720" w:hanging="360"/></w:pPr>'],
    // Schema order puts spacing before the indent.
    ['list item with pitch and alignment', item('1. a', true, { pitch: 12, align: 'center' }),
      '<w:pPr><w:pStyle w:val="ListParagraph"/><w:spacing w:after="108" w:line="240" w:lineRule="exact"/><w:ind w:left="720" w:hanging="360"/><w:jc w:val="center"/></w:pPr>'],
    ['size 9.5', para('a', { run: { size: 9.5 } }), '<w:sz w:val="19"/><w:szCs w:val="19"/>'],
    ['size 10.74', para('a', { run: { size: 10.74 } }), '<w:sz w:val="21"/><w:szCs w:val="21"/>'],
    ['size 10.25 rounds half upward', para('a', { run: { size: 10.25 } }), '<w:sz w:val="21"/>'],
    ['bold italic', para('a', { run: { b: true, i: true } }), '"/><w:b/><w:i/><w:sz w:val="22"/>'],
    ['tab and line feed', para('a\tb\nc'),
      '<w:t xml:space="preserve">a</w:t><w:tab/><w:t xml:space="preserve">b</w:t><w:br/><w:t xml:space="preserve">c</w:t>'],
    ['empty pieces stay', para('\t\n'),
      '<w:t xml:space="preserve"></w:t><w:tab/><w:t xml:space="preserve"></w:t><w:br/><w:t xml:space="preserve"></w:t>'],
    ['escaped text and family', para('<b> & "q"', { run: { family: 'A&B' } }), 'w:ascii="A&amp;B"'],
    ['control characters vanish', para('a\u0001b\u000Cc\u001Fd'), '<w:t xml:space="preserve">abcd</w:t>'],
  ];
  for (const [name, block, want] of cases) {
    await t.test(name, async () => {
      const xml = await body(await docx(docOf([page([block])]), 't'));
      assert.ok(xml.includes(want), xml);
      wellFormed(`<w:body xmlns:w="w">${xml}</w:body>`);
    });
  }
  await t.test('several runs keep their own styles', async () => {
    const b = para('x');
    b.runs = [run('Bold ', { b: true, size: 12 }), run('plain', { family: 'Liberation Sans' })];
    const xml = await body(await docx(docOf([page([b])]), 't'));
    assert.equal(count(xml, /<w:r>/g), 2);
    assert.match(xml, /<w:b\/><w:sz w:val="24"\/>.*Bold .*w:ascii="Liberation Sans".*plain/);
  });
});

test('unpaired surrogates reach the file as U+FFFD and the part stays valid UTF-8', async () => {
  const blob = await docx(docOf([page([para('a\uD800b\uDFFFc \uD83D\uDE00')])], { mainFont: 'F\uDC00' }), 'T\uD800');
  const doc = await part(blob, 'word/document.xml'); // fatal decoder: throws on bad UTF-8
  assert.ok(doc.includes('a\uFFFDb\uFFFDc \uD83D\uDE00'));
  assert.ok((await part(blob, 'word/styles.xml')).includes('F\uFFFD'));
  assert.ok((await part(blob, 'docProps/core.xml')).includes('T\uFFFD'));
  wellFormed(doc);
});

test('page breaks and column sections', async (t) => {
  const long = (id, side) => para(`${id} ${'w '.repeat(300)}`, { grp: 1, side, sides: 2 });
  const cases = [
    ['a page break between pages', [[para('a')], [para('b')]], true,
      /^<w:p>.*?a<\/w:t><\/w:r><\/w:p><w:p><w:pPr><w:spacing w:before="0" w:after="0" w:line="20" w:lineRule="exact"\/><\/w:pPr><w:r><w:br w:type="page"\/><\/w:r><\/w:p><w:p>.*b<\/w:t><\/w:r><\/w:p>$/],
    ['a section between text closes the text before it', [[para('a'), long('L', 0), long('R', 1), para('z')]], true,
      /^<w:p>.*?a<\/w:t>.*?<\/w:p><w:p><w:pPr><w:spacing w:before="0" w:after="0"\/><w:sectPr>.*?<w:cols w:space="708"\/><\/w:sectPr><\/w:pPr><\/w:p><w:p>.*?L w.*?<w:p>.*?R w.*?<\/w:p><w:p><w:pPr><w:spacing w:before="0" w:after="0"\/><w:sectPr>.*?<w:cols w:num="2" w:space="432"\/><\/w:sectPr><\/w:pPr><\/w:p><w:p>.*?z<\/w:t>.*$/],
    ['a document starting with a section writes no section end before it', [[long('L', 0), long('R', 1)]], true,
      /^<w:p>.*?L w.*<w:cols w:num="2" w:space="432"\/><\/w:sectPr><\/w:pPr><\/w:p>$/],
    ['a page break is not a section\'s content', [[long('L', 0), long('R', 1)], [long('L', 0), long('R', 1)]], true,
      /^(?!.*w:space="708").*<w:br w:type="page"\/>/],
  ];
  for (const [name, pages, breaks, want] of cases) {
    await t.test(name, async () => {
      const doc = docOf(pages.map((b, i) => page(b, i + 1)), { breaks });
      const xml = await body(await docx(doc, 't'));
      assert.match(xml, want);
      const full = await part(await docx(doc, 't'), 'word/document.xml');
      assert.match(full, /<w:sectPr><w:type w:val="continuous"\/>[^]*<w:cols w:space="708"\/><\/w:sectPr><\/w:body>/);
    });
  }
  await t.test('section counts', async () => {
    const doc = docOf([page([para('a'), long('L', 0), long('R', 1), para('z')]), page([long('L', 0), long('R', 1)], 2)], { breaks: true });
    const full = await part(await docx(doc, 't'), 'word/document.xml');
    // before the first section, the first section, the second section (nothing between page 1's
    // end and page 2's section but the page break, which does not count), then the body's last
    assert.equal(count(full, /<w:sectPr>/g), 5);
    assert.equal(count(full, /<w:cols w:num="2"/g), 2);
  });
});

test('tables: widths, header row, alignment, split parts', async (t) => {
  await t.test('grid markup', async () => {
    const tb = table([cells('Name', 'Amount'), cells('Tea', '12'), cells('', '3')], { cols: [72, 272], x1: 372, align: ['left', 'right'] });
    const xml = await body(await docx(docOf([page([tb])]), 't'));
    assert.match(xml, /^<w:tbl><w:tblPr><w:tblW w:w="6000" w:type="dxa"\/><w:tblBorders><w:top w:val="single" w:sz="4" w:space="0" w:color="A0A0A0"\/>.*<w:insideV w:val="single" w:sz="4" w:space="0" w:color="A0A0A0"\/><\/w:tblBorders><w:tblLayout w:type="fixed"\/><w:tblCellMar><w:left w:w="80" w:type="dxa"\/><w:right w:w="80" w:type="dxa"\/><\/w:tblCellMar><\/w:tblPr><w:tblGrid><w:gridCol w:w="4000"\/><w:gridCol w:w="2000"\/><\/w:tblGrid>/);
    assert.ok(xml.endsWith('</w:tbl><w:p/>'));
    assert.equal(count(xml, /<w:tr>/g), 3);
    assert.equal(count(xml, /<w:tblHeader\/>/g), 1);
    assert.equal(count(xml, /w:fill="F2F2F2"/g), 2);
    assert.equal(count(xml, /<w:jc w:val="right"\/>/g), 3);
    assert.ok(xml.includes('<w:tc><w:tcPr><w:tcW w:w="4000" w:type="dxa"/></w:tcPr><w:p><w:pPr><w:spacing w:before="40" w:after="40"/></w:pPr></w:p></w:tc>'),
      'an empty cell gives a paragraph without runs');
  });
  await t.test('no header row when header is false; wide tables are fitted', async () => {
    const tb = table([cells('a', 'b')], { cols: [0, 600], x1: 936, header: false });
    const xml = await body(await docx(docOf([page([tb])]), 't'));
    assert.ok(!xml.includes('tblHeader') && !xml.includes('F2F2F2'));
    assert.match(xml, /<w:tblW w:w="9360" w:type="dxa"\/>.*<w:gridCol w:w="6000"\/><w:gridCol w:w="3360"\/>/);
  });
  await t.test('70 columns: two captioned parts, each followed by an empty paragraph', async () => {
    const row = (r) => cells(...Array.from({ length: 70 }, (_, c) => `r${r}c${c + 1}`));
    const xml = await body(await docx(docOf([page([table([row(0), row(1)], { step: 5 })])]), 't'));
    const captions = [...xml.matchAll(/<w:p><w:pPr><w:keepNext\/><\/w:pPr><w:r><w:rPr><w:i\/><w:sz w:val="18"\/><\/w:rPr><w:t xml:space="preserve">([^<]*)<\/w:t><\/w:r><\/w:p><w:tbl>/g)].map((m) => m[1]);
    assert.deepEqual(captions, ['Columns 2-63 of 70 (first column repeated)', 'Columns 64-70 of 70 (first column repeated)']);
    assert.equal(count(xml, /<\/w:tbl><w:p\/>/g), 2);
    const second = xml.slice(xml.lastIndexOf('<w:tbl>'));
    const texts = [...second.matchAll(/<w:tr>.*?<\/w:tr>/g)][0][0].match(/r0c\d+/g);
    assert.deepEqual(texts, ['r0c1', 'r0c64', 'r0c65', 'r0c66', 'r0c67', 'r0c68', 'r0c69', 'r0c70']);
    assert.equal(count(second.slice(0, second.indexOf('</w:tblGrid>')), /<w:gridCol/g), 8);
  });
});

test('boxes: borderless one-row tables with a spacer, each cell ending in a paragraph', async () => {
  const side = (s, o) => para(`side ${s}`, { grp: 4, side: s, sides: 3, ...o });
  const doc = docOf([page([
    side(0, { fx0: 72, fx1: 272 }),
    { ...table([cells('t')]), grp: 4, side: 1, sides: 3 },
  ])]);
  // third side is empty; side 0 measured 200 wide, the others take that mean: 3 x 156 pt
  const xml = await body(await docx(doc, 't'));
  assert.match(xml, /^<w:tbl><w:tblPr><w:tblW w:w="9360" w:type="dxa"\/><w:tblBorders><w:top w:val="nil"\/><w:left w:val="nil"\/><w:bottom w:val="nil"\/><w:right w:val="nil"\/><w:insideH w:val="nil"\/><w:insideV w:val="nil"\/><\/w:tblBorders><w:tblLayout w:type="fixed"\/><w:tblCellMar><w:left w:w="0" w:type="dxa"\/><w:right w:w="216" w:type="dxa"\/><\/w:tblCellMar><\/w:tblPr><w:tblGrid>(<w:gridCol w:w="3120"\/>){3}<\/w:tblGrid><w:tr>/);
  const tcs = [...xml.matchAll(/<w:tc><w:tcPr><w:tcW w:w="3120" w:type="dxa"\/><\/w:tcPr>/g)];
  assert.equal(tcs.length, 3);
  assert.ok(xml.includes('</w:tbl><w:p/><w:p/></w:tc>'), 'a side ending in a table gets an empty paragraph');
  assert.ok(xml.includes('<w:tc><w:tcPr><w:tcW w:w="3120" w:type="dxa"/></w:tcPr><w:p/></w:tc></w:tr></w:tbl>'), 'an empty side holds one empty paragraph');
  assert.ok(xml.endsWith('</w:tr></w:tbl><w:p><w:pPr><w:spacing w:before="0" w:after="0"/></w:pPr></w:p>'));
});

test('pictures: ids, relationships, media entries, fitted extents, inline and floating', async () => {
  const inBox = { ...picture('red-dot.png', { w: 600, h: 300 }), grp: 2, side: 1, sides: 2 };
  const doc = docOf([page([
    para('left', { grp: 2, side: 0, sides: 2 }), inBox,
    picture('gradient.jpg', { x0: 250, w: 100, h: 50 }),
    picture('red-dot.png', { x0: 72, w: 100, h: 50, float: 'right' }),
    picture('red-dot.png', { x0: 250, w: 200, h: 50 }),
  ])]);
  const blob = await docx(doc, 't');
  const list = await entries(blob);
  assert.deepEqual(list.slice(5).map(([n]) => n), ['word/styles.xml', 'word/media/image1.png', 'word/media/image2.jpg', 'word/media/image3.png', 'word/media/image4.png']);
  assert.deepEqual(Buffer.from(list[7][1]), Buffer.from(await doc.pages[0].blocks[2].blob.arrayBuffer()), 'bytes go in unchanged');
  const rels = await part(blob, 'word/_rels/document.xml.rels');
  assert.deepEqual([...rels.matchAll(/Id="(rIdImg\d)" Type="http:\/\/schemas.openxmlformats.org\/officeDocument\/2006\/relationships\/image" Target="(media\/[^"]+)"/g)].map((m) => `${m[1]} ${m[2]}`),
    ['rIdImg1 media/image1.png', 'rIdImg2 media/image2.jpg', 'rIdImg3 media/image3.png', 'rIdImg4 media/image4.png']);
  const xml = await body(blob);
  // 600 pt wide on a 612 pt page with margin 72 is written 468 pt wide, its height scaled alike
  assert.ok(xml.includes('<wp:extent cx="5943600" cy="2971800"/>'));
  assert.ok(xml.includes('<a:ext cx="5943600" cy="2971800"/>'));
  assert.ok(xml.includes('<wp:docPr id="1" name="Picture 1"/>'));
  assert.ok(xml.includes('<pic:cNvPr id="2" name="image2.jpg"/>'));
  assert.ok(xml.includes('<a:blip r:embed="rIdImg3"/>'));
  const paras = [...xml.matchAll(/<w:p><w:pPr><w:jc w:val="(\w+)"\/><\/w:pPr><w:r><w:drawing><wp:inline distT="0" distB="0" distL="0" distR="0">/g)].map((m) => m[1]);
  // in the box (x0 72), centred (250..350 on 612), not centred (250..450 passes 0.7 x 612)
  assert.deepEqual(paras, ['left', 'center', 'left']);
  assert.ok(xml.includes('<w:p><w:pPr><w:spacing w:before="0" w:after="0" w:line="20" w:lineRule="exact"/></w:pPr><w:r><w:drawing><wp:anchor distT="57150" distB="57150" distL="114300" distR="114300" simplePos="0" relativeHeight="4" behindDoc="0" locked="0" layoutInCell="1" allowOverlap="0"><wp:simplePos x="0" y="0"/><wp:positionH relativeFrom="column"><wp:align>right</wp:align></wp:positionH><wp:positionV relativeFrom="paragraph"><wp:posOffset>0</wp:posOffset></wp:positionV><wp:extent cx="1270000" cy="635000"/><wp:effectExtent l="0" t="0" r="0" b="0"/><wp:wrapSquare wrapText="bothSides"/><wp:docPr id="3" name="Picture 3"/>'));
  const docXml = await part(blob, 'word/document.xml');
  assert.ok(docXml.startsWith(`${DECL}<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture"><w:body>`));
  wellFormed(docXml);
});

test('a picture whose bytes cannot be read fails the whole package', async () => {
  const bad = picture('red-dot.png');
  bad.blob = { size: 3, arrayBuffer: () => Promise.reject(new Error('The picture could not be read.')) };
  await assert.rejects(docx(docOf([page([bad])]), 't'), /could not be read/);
});

test('without the tools script the writer says so', async () => {
  const saved = globalThis.Tinkwell;
  globalThis.Tinkwell = undefined;
  try {
    await assert.rejects(docx(docOf([]), 't'), { message: 'The tools script did not load. Reload the page and try again.' });
  } finally {
    globalThis.Tinkwell = saved;
  }
});
