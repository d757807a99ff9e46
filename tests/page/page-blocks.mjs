// The fixtures of tests/fixtures/headings-scripts analysed in Node, and their blocks page by page.
import { readFileSync } from 'node:fs';
import { stubIo } from './analyse-node.mjs';
import { open } from '../../web/src/convert/pdf.js';
import { analyseOpened } from '../../web/src/convert/analyse.js';
import { runsText } from '../../web/src/convert/text.js';

export { line, seg, run, table, picture, texts } from './analyse-node.mjs';

/** A fixture of this area as a File. */
export function fixture(name) {
  const url = new URL(`../fixtures/headings-scripts/${name}`, import.meta.url);
  return new File([readFileSync(url)], name, { type: 'application/pdf' });
}

/** The Doc of a fixture, pictures looked for only when asked (no pixels needed). */
export async function analyseFixture(name, o = {}) {
  return analyseOpened(await open(fixture(name)), { pages: '', imgdpi: 150, images: false, clean: true, ...o }, null, stubIo());
}

/** A block's text: its runs joined, tables and pictures by their kind. */
export const blockText = (b) => (b.type === 'table' ? '[table]' : b.type === 'img' ? '[img]' : runsText(b.runs));

/** The blocks of a page as [type, text] pairs. */
export const kinds = (page) => page.blocks.map((b) => [b.type, blockText(b)]);
