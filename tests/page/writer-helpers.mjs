// What the writer tests share: model values built by hand, the DOCX package read back, and
// LibreOffice run headless on what the writer made.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync, mkdirSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { makeZip } from '../../web/src/tools/zip.js';
import { makeDoc, makePage } from '../../web/src/convert/model.js';

export const FIXTURES = join(dirname(fileURLToPath(import.meta.url)), '../fixtures/writers/docx');

// The writers reach the ZIP writer through the tools script's global, as in the page, where
// `window` is the global object itself.
globalThis.window ??= {};
globalThis.window.Tinkwell = { ...(globalThis.window.Tinkwell || {}), makeZip };
globalThis.Tinkwell = globalThis.window.Tinkwell;

export const run = (text, o = {}) => ({ text, b: false, i: false, family: 'Liberation Serif', size: 11, ...o });
export const para = (text, o = {}) => ({
  type: 'p', runs: [run(text, o.run)], align: 'left', size: 11, list: false, y0: 0, yEnd: 0, fx0: 72, fx1: 540, ...o,
});
export const heading = (level, text, o = {}) => para(text, { type: `h${level}`, run: { size: 20 - 2 * level, b: true }, ...o });
export const item = (text, ordered = false, o = {}) => para(text, { type: 'li', ordered, list: true, ...o });
export const cells = (...texts) => texts.map((t) => (t === '' ? [] : [run(t, { size: 10 })]));
export function table(rows, o = {}) {
  const n = rows[0].length;
  const x0 = o.x0 ?? 72;
  const step = o.step ?? 468 / n;
  return {
    type: 'table', rows, cols: Array.from({ length: n }, (_, i) => x0 + i * step), x0, x1: x0 + n * step,
    y0: 100, y1: 200, size: 10, header: true, align: Array(n).fill('left'), ruled: true, ...o,
  };
}
export const picture = (fixture, o = {}) => ({
  type: 'img', x0: 72, y0: 100, w: 120, h: 80,
  blob: new Blob([readFileSync(join(FIXTURES, fixture))]), ext: fixture.endsWith('.jpg') ? 'jpg' : 'png', ...o,
});
export const page = (blocks, n = 1, size = { width: 612, height: 792 }) => makePage({ n, ...size }, { blocks });
export const docOf = (pages, fields = {}) => makeDoc({ pages, marginTop: 54, marginBottom: 54, mainFont: 'Liberation Serif', ...fields });

export const tempDir = (tag) => mkdtempSync(join(tmpdir(), `ferrodoc-${tag}-`));

/** Writes a Blob to disk and returns the path. */
export async function save(blob, dir, name) {
  const path = join(dir, name);
  writeFileSync(path, Buffer.from(await blob.arrayBuffer()));
  return path;
}

/** Entry names of a ZIP file in order, and each entry's text. */
export function unpack(path) {
  const names = execFileSync('unzip', ['-Z1', path], { encoding: 'utf8' }).split('\n').filter(Boolean);
  const text = (name) => execFileSync('unzip', ['-p', path, name.replace(/[[\]*?]/g, '[$&]')], { encoding: 'utf8', maxBuffer: 1 << 28 });
  return { names, text };
}

/** `unzip -t` passes and every XML part parses (xmllint); throws with the tool's output otherwise. */
export function checkPackage(path) {
  execFileSync('unzip', ['-tq', path], { encoding: 'utf8' });
  const dir = mkdtempSync(join(tmpdir(), 'ferrodoc-unz-'));
  try {
    execFileSync('unzip', ['-q', path, '-d', dir]);
    const parts = [];
    const walk = (d) => {
      for (const e of readdirSync(d, { withFileTypes: true })) {
        if (e.isDirectory()) walk(join(d, e.name));
        else if (/\.(xml|rels)$/.test(e.name)) parts.push(join(d, e.name));
      }
    };
    walk(dir);
    execFileSync('xmllint', ['--noout', ...parts], { stdio: ['ignore', 'pipe', 'pipe'] });
    return parts.length;
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

/**
 * Converts files with LibreOffice headless into `format` ("pdf", "txt:Text (encoded):UTF8",
 * "fodt", "png"...) in its own fresh profile; returns the output folder.
 */
export function office(files, format, outDir, profile) {
  mkdirSync(outDir, { recursive: true });
  execFileSync('soffice', [
    `-env:UserInstallation=file://${profile}`, '--headless', '--norestore', '--convert-to', format,
    '--outdir', outDir, ...files,
  ], { stdio: ['ignore', 'pipe', 'pipe'], timeout: 180000 });
  return outDir;
}

/** The entries of a stored ZIP Blob, in archive order: [name, bytes]. */
export async function entries(blob) {
  const buf = new Uint8Array(await blob.arrayBuffer());
  const view = new DataView(buf.buffer);
  const out = [];
  let at = 0;
  while (view.getUint32(at, true) === 0x04034b50) {
    const size = view.getUint32(at + 18, true);
    const nameLen = view.getUint16(at + 26, true);
    const extra = view.getUint16(at + 28, true);
    const name = new TextDecoder().decode(buf.subarray(at + 30, at + 30 + nameLen));
    const start = at + 30 + nameLen + extra;
    out.push([name, buf.subarray(start, start + size)]);
    at = start + size;
  }
  return out;
}

/** The text of one entry of a package Blob. */
export async function part(blob, name) {
  const found = (await entries(blob)).find(([n]) => n === name);
  if (!found) throw new Error(`no entry ${name}`);
  return new TextDecoder('utf-8', { fatal: true }).decode(found[1]);
}

/** The body of word/document.xml, without the final section properties. */
export async function body(blob) {
  const doc = await part(blob, 'word/document.xml');
  return doc.slice(doc.indexOf('<w:body>') + 8, doc.lastIndexOf('<w:sectPr>'));
}

/** Checks that `text` is well-formed XML (xmllint reads it from standard input). */
export function wellFormed(text) {
  execFileSync('xmllint', ['--noout', '-'], { input: text, stdio: ['pipe', 'pipe', 'pipe'] });
}
