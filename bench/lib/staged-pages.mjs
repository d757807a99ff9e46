// The staged page of this checkout, and with BENCH_BASE=<commit> that commit's page beside it
// (its tree with this checkout's packages), for benchmarks that time both in the same rounds.
import { execFileSync } from 'node:child_process';
import { mkdirSync, symlinkSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { stageWeb } from '../../tools/stage-web.mjs';

const ROOT = resolve(import.meta.dirname, '../..');

/** { ours, before? }: folders under `dir` holding the staged pages. */
export async function stagedPages(dir, base = process.env.BENCH_BASE) {
  const pages = { ours: join(dir, 'web') };
  await stageWeb({ out: pages.ours });
  if (base) {
    const tree = join(dir, 'base');
    mkdirSync(tree);
    execFileSync('sh', ['-c', `git -C "${ROOT}" archive "${base}" web tools package.json | tar -x -C "${tree}"`]);
    symlinkSync(join(ROOT, 'node_modules'), join(tree, 'node_modules'));
    pages.before = join(dir, 'web-before');
    const { stageWeb: stageBase } = await import(join(tree, 'tools/stage-web.mjs'));
    await stageBase({ root: tree, out: pages.before });
  }
  return pages;
}
