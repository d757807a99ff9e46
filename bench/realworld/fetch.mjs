// Fetches the real-world set (bench/realworld/set.mjs) into bench/realworld/cache/, which
// stays out of git: each package is downloaded with apt-get download and unpacked with
// dpkg-deb -x (never installed), and each listed PDF is cut to its pages with qpdf.
//   node bench/realworld/fetch.mjs [name...]
// Needs apt's package lists (apt-get update once), qpdf and poppler-utils (pdfinfo).
import { existsSync, mkdirSync, readdirSync, writeFileSync, readFileSync, rmSync, lstatSync, readlinkSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { gunzipSync } from 'node:zlib';
import { join, dirname, resolve } from 'node:path';
import { SET, PAGES } from './set.mjs';

export const CACHE = new URL('cache/', import.meta.url).pathname;
const names = process.argv.slice(2);
const run = (cmd, args, opts = {}) => execFileSync(cmd, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'], ...opts });

/** Producer, Creator and page count as pdfinfo reads them. */
export function infoOf(file) {
  const text = run('pdfinfo', [file]);
  const field = (k) => (text.match(new RegExp(`^${k}:[ \\t]*(.*)$`, 'm')) || [])[1] || '';
  return { producer: field('Producer'), creator: field('Creator'), pages: Number(field('Pages')) };
}

function unpacked(pkg) {
  const dir = join(CACHE, 'pkgs', pkg);
  if (existsSync(join(dir, '.done'))) return dir;
  const debs = join(CACHE, 'debs');
  mkdirSync(debs, { recursive: true });
  let deb = readdirSync(debs).find((f) => f.startsWith(`${pkg}_`) && f.endsWith('.deb'));
  if (!deb) {
    console.log(`downloading ${pkg}`);
    try { run('apt-get', ['download', pkg], { cwd: debs }); } catch (e) {
      throw new Error(`apt-get download ${pkg} failed (are apt's lists there? apt-get update): ${String(e.stderr || e).trim()}`);
    }
    deb = readdirSync(debs).find((f) => f.startsWith(`${pkg}_`) && f.endsWith('.deb'));
  }
  rmSync(dir, { recursive: true, force: true });
  mkdirSync(dir, { recursive: true });
  run('dpkg-deb', ['-x', join(debs, deb), dir]);
  writeFileSync(join(dir, '.done'), `${deb}\n`);
  return dir;
}

/** A path in an unpacked package, following its links (absolute ones lead into the package). */
function inside(dir, path) {
  let at = join(dir, path);
  for (let hops = 0; hops < 8 && existsSync(dirname(at)); hops++) {
    let st;
    try { st = lstatSync(at); } catch { return at; }
    if (!st.isSymbolicLink()) return at;
    const to = readlinkSync(at);
    at = to.startsWith('/') ? join(dir, to) : resolve(dirname(at), to);
  }
  return at;
}

/** The pages of a range that the document has ("9-16" of a 12-page file: 9-12). */
function clip(range, count) {
  const [a, b] = range.split('-').map(Number);
  const from = Math.min(a, count), to = Math.min(b || a, count);
  return from === to ? `${from}` : `${from}-${to}`;
}

export function fetchSet(pick = []) {
  const out = join(CACHE, 'pdf');
  mkdirSync(out, { recursive: true });
  const infoFile = join(CACHE, 'info.json');
  const info = existsSync(infoFile) ? JSON.parse(readFileSync(infoFile, 'utf8')) : {};
  for (const [name, pkg, path, pages = PAGES] of SET) {
    if (pick.length && !pick.some((n) => name.includes(n))) continue;
    const dest = join(out, `${name}.pdf`);
    if (existsSync(dest) && info[name]) continue;
    const dir = unpacked(pkg);
    let src = inside(dir, path);
    if (!existsSync(src)) throw new Error(`${pkg} has no ${path}`);
    if (src.endsWith('.gz')) {
      const plain = join(out, `${name}.whole.pdf`);
      writeFileSync(plain, gunzipSync(readFileSync(src)));
      src = plain;
    }
    const whole = infoOf(src);
    const range = clip(pages, whole.pages);
    // "." keeps the source's document information (its Producer and Creator)
    try { run('qpdf', [src, '--pages', '.', range, '--', dest]); } catch (e) {
      if (e.status !== 3) throw e; // 3: warnings only, the file is written
    }
    if (src.endsWith('.whole.pdf')) rmSync(src);
    const deb = readFileSync(join(dir, '.done'), 'utf8').trim();
    info[name] = { pkg, deb, path, pages: range, of: whole.pages, producer: whole.producer, creator: whole.creator };
    console.log(`${name}: ${pkg} ${path} pages ${range} of ${whole.pages} (${whole.producer || '?'} / ${whole.creator || '?'})`);
    writeFileSync(infoFile, JSON.stringify(info, null, 1));
  }
  return info;
}

if (import.meta.url === `file://${process.argv[1]}`) fetchSet(names);
