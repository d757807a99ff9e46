// Page numbers and watermark on pages whose content does not pair its q and Q: a Q with
// nothing saved (viewers ignore it) or a q left open must neither move nor scale the stamp,
// and the page's own content looks as it did.
import test from 'node:test';
import assert from 'node:assert/strict';
import { deflateSync } from 'node:zlib';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { bytesOf, qpdfCheck, textRuns } from '../fixtures/pagetools/util.mjs';
import { stream, writePdf } from '../fixtures/pagetools/rawpdf.mjs';
import { runTool } from '../fixtures/pagetools/every-tool.mjs';

const BODY = 'BT /F1 12 Tf 30 100 Td (Body) Tj ET';
const DOUBLE = '2 0 0 2 0 0 cm';

/** A one-page Letter file whose /Contents are the given streams (one: the stream itself). */
function pagePdf(streams) {
  const o = new Map();
  o.set(1, '<< /Type /Catalog /Pages 2 0 R >>');
  o.set(2, '<< /Type /Pages /Kids [4 0 R] /Count 1 >>');
  o.set(3, '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>');
  const refs = streams.map((_, k) => `${10 + k} 0 R`);
  o.set(4, `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents ${refs.length === 1 ? refs[0] : `[${refs.join(' ')}]`} >>`);
  streams.forEach((s, k) => o.set(10 + k, stream(deflateSync(Buffer.from(s)), { dict: '/Filter /FlateDecode' })));
  return writePdf(o).bytes;
}

const CASES = [
  ['a surplus Q before a transformation', [`q Q Q ${DOUBLE} ${BODY}`]],
  ['a surplus Q with nothing after it', [`${DOUBLE} ${BODY} Q Q`]],
  ['a q left open after a transformation', [`${DOUBLE} q ${BODY}`]],
  ['two q left open, one closed', [`q ${DOUBLE} q q ${BODY} Q`]],
  ['surplus Q across two streams', [`q ${DOUBLE}`, `Q Q ${DOUBLE} ${BODY} Q`]],
  ['Q and q inside strings and inline images', [`Q ${DOUBLE} BT /F1 12 Tf 30 100 Td (Body Q q) Tj ET BI /W 1 /H 1 /BPC 8 /CS /G ID \x51 EI ${BODY.replace('Body', 'Q')}`]],
  ['content that does not parse', [`Q ${DOUBLE} ${BODY} )`]],
];

/** Each line mutool finds on page 1: its text and its box, rounded to hundredths. */
function mutoolLines(bytes) {
  const dir = mkdtempSync(join(tmpdir(), 'pagetools-enclosure-'));
  let xml;
  try {
    writeFileSync(join(dir, 'in.pdf'), bytes);
    xml = execFileSync('mutool', ['draw', '-q', '-F', 'stext', '-o', '-', join(dir, 'in.pdf')], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
  } catch (err) {
    // On content it cannot parse mutool draws what it can and ends with status 1.
    if (err.status !== 1 || !err.stdout) throw err;
    xml = err.stdout;
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
  return [...xml.matchAll(/<line bbox="([^"]+)"[^>]*>([\s\S]*?)<\/line>/g)].map(([, box, body]) => ({
    text: [...body.matchAll(/ c="([^"]*)"/g)].map((m) => m[1]).join(''),
    box: box.split(' ').map((v) => Math.round(Number(v) * 100) / 100),
  })).sort((a, b) => a.text.localeCompare(b.text));
}

const stamps = {
  numbers: { options: { format: 'of', pos: 'bl' }, text: 'Page 1 of 1' },
  watermark: { options: { text: 'DRAFT', angle: '0' }, text: 'DRAFT' },
};

test('stamps stay in the page\'s default space whatever q and Q the content leaves', async (t) => {
  const plain = {};
  const plainLines = {};
  for (const [id, s] of Object.entries(stamps)) {
    const [res] = await runTool(id, pagePdf(['']), s.options);
    const bytes = await bytesOf(res.blob);
    plain[id] = (await textRuns(bytes))[0].find((r) => r.str === s.text);
    [plainLines[id]] = mutoolLines(bytes);
  }
  for (const [what, streams] of CASES) {
    await t.test(what, async () => {
      const source = pagePdf(streams);
      const readable = what !== 'content that does not parse';
      const before = (await textRuns(source))[0];
      for (const [id, s] of Object.entries(stamps)) {
        const [res] = await runTool(id, source, s.options);
        const bytes = await bytesOf(res.blob);
        if (id === 'numbers') assert.equal(res.note, '1 page numbered');
        // mutool reads past what it cannot parse; pdf.js gives up on such a page.
        const lines = mutoolLines(bytes);
        assert.deepEqual(lines.find((l) => l.text === s.text), plainLines[id], `${id}: where mutool draws the stamp`);
        assert.deepEqual(lines.filter((l) => !plainLines[id] || l.text !== plainLines[id].text), mutoolLines(source), `${id}: where mutool draws the page's own text`);
        if (!readable) continue;
        qpdfCheck(bytes);
        const runs = (await textRuns(bytes))[0];
        const stamp = runs.find((r) => r.str === s.text);
        assert.ok(stamp, `${id}: the stamp is there`);
        for (const k of ['x', 'y', 'width']) assert.ok(Math.abs(stamp[k] - plain[id][k]) < 0.01, `${id}: ${k} ${stamp[k]} vs ${plain[id][k]}`);
        assert.deepEqual(runs.filter((r) => r.str !== s.text), before, `${id}: the page's own text is where it was`);
      }
    });
  }
});
