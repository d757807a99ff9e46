// Every page tool's saved bytes on small files, as digests: what the tools do around the engine
// for memory and speed (results kept as bytes, copies sharing their source's stream bytes,
// streams read as views of the file) changes no byte. Split's parts are saved without object
// streams; their objects are those they had with them (qpdf writes both alike, see
// bench/split-parts.mjs).
//
// The table is remade with `node tests/page/pagetools-pinned.test.mjs --print`, which prints it
// to paste over WANT. Remake it only for a change that is meant to write other bytes (a mend of
// what a tool writes, a new engine version, a changed input) and say in the commit why each
// changed digest is right; a change for memory or speed alone must leave every digest as it is.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { digests } from '../fixtures/pagetools/pinned.mjs';
import { TOOLS } from '../fixtures/pagetools/every-tool.mjs';

const WANT = {
  "two-column merge {}": ["90ea650b5e151c9e"],
  "two-column split {}": ["e9874429194cfaef"],
  "two-column split {\"mode\":\"ranges\",\"ranges\":\"1-, 1\"}": ["e9874429194cfaef", "e9874429194cfaef"],
  "two-column organize {\"reverse\":true}": ["504a09d1eaa69f10"],
  "two-column rotate {\"pages\":\"1\"}": ["5cb273a10009fe41"],
  "two-column numbers {\"format\":\"of\"}": ["c812359b826978fc"],
  "two-column watermark {}": ["c938a98079b03d20"],
  "two-column metadata {\"title\":\"Kept\"}": ["5b512dc460b52e88"],
  "rotated merge {}": ["ea0f8d7f0d993a7f"],
  "rotated split {}": ["2a9e1999cf220571"],
  "rotated split {\"mode\":\"ranges\",\"ranges\":\"1-, 1\"}": ["2a9e1999cf220571", "2a9e1999cf220571"],
  "rotated organize {\"reverse\":true}": ["4c0d4396e708736d"],
  "rotated rotate {\"pages\":\"1\"}": ["42aadb5d60a61dfc"],
  "rotated numbers {\"format\":\"of\"}": ["cf0e608029aec907"],
  "rotated watermark {}": ["aeb1f542b8e43e3d"],
  "rotated metadata {\"title\":\"Kept\"}": ["ff58c34ea4815cc6"],
  "freed merge {}": ["ade10733716ad3ba"],
  "freed split {}": ["eb128241240a1fc2", "31d6166c3ef9e07f"],
  "freed split {\"mode\":\"ranges\",\"ranges\":\"1-, 1\"}": ["c1b88b72b05af0b6", "eb128241240a1fc2"],
  "freed organize {\"reverse\":true}": ["3abfd546478acaef"],
  "freed rotate {\"pages\":\"1\"}": ["f3d33b11e6208290"],
  "freed numbers {\"format\":\"of\"}": ["695539dccd210a72"],
  "freed watermark {}": ["46a88e331e371f9b"],
  "freed metadata {\"title\":\"Kept\"}": ["fa77bee4fb762982"],
  "shared-contents merge {}": ["75df4a0509f6d041"],
  "shared-contents split {}": ["5037999ee8909867", "5037999ee8909867"],
  "shared-contents split {\"mode\":\"ranges\",\"ranges\":\"1-, 1\"}": ["93186968915fda2e", "5037999ee8909867"],
  "shared-contents organize {\"reverse\":true}": ["703ccb1dd727d789"],
  "shared-contents rotate {\"pages\":\"1\"}": ["90161e6e63328ad5"],
  "shared-contents numbers {\"format\":\"of\"}": ["f1bffa1e9cd0000b"],
  "shared-contents watermark {}": ["8ac11760fd0627e5"],
  "shared-contents metadata {\"title\":\"Kept\"}": ["1616f802028e751b"],
  "linked merge {}": ["9615ba5b5cac5f51"],
  "linked split {}": ["922390ff378160e9", "f26f120cb69b807f", "838205ab3c387836", "fd0c5ce120ff7d91"],
  "linked split {\"mode\":\"ranges\",\"ranges\":\"1-, 1\"}": ["120c09555e7a08f3", "922390ff378160e9"],
  "linked organize {\"reverse\":true}": ["334655157fbb126a"],
  "linked rotate {\"pages\":\"1\"}": ["2eed4e8b930ab173"],
  "linked numbers {\"format\":\"of\"}": ["3e24b24f831f9f42"],
  "linked watermark {}": ["e008745875de59b9"],
  "linked metadata {\"title\":\"Kept\"}": ["3737f8955d5767db"],
  "tied merge {}": ["61f1b7dc227faa41"],
  "tied split {}": ["fd9150f51e55efa5", "0437d53faf2e707c"],
  "tied split {\"mode\":\"ranges\",\"ranges\":\"1-, 1\"}": ["84bd67aa3d36c702", "fd9150f51e55efa5"],
  "tied organize {\"reverse\":true}": ["e44b4c43d94a1af6"],
  "tied rotate {\"pages\":\"1\"}": ["e3263e4340567812"],
  "tied numbers {\"format\":\"of\"}": ["6c8c87cf34d320ca"],
  "tied watermark {}": ["e50642fcade2b400"],
  "tied metadata {\"title\":\"Kept\"}": ["d8fa94adc330b057"],
  "layered merge {}": ["214581d08c6e1e6f"],
  "layered split {}": ["f12893aaf915793f", "4dd7aaf35cf9f81c"],
  "layered split {\"mode\":\"ranges\",\"ranges\":\"1-, 1\"}": ["71f88739cb2e5fc1", "f12893aaf915793f"],
  "layered organize {\"reverse\":true}": ["42fc672a504a2228"],
  "layered rotate {\"pages\":\"1\"}": ["3926be22cacc563d"],
  "layered numbers {\"format\":\"of\"}": ["e6c6d5b5556c93d9"],
  "layered watermark {}": ["b699e66e85ff6624"],
  "layered metadata {\"title\":\"Kept\"}": ["e6fb6e32f729fc28"],
  "form merge {}": ["be309b9cc88a6638"],
  "form split {}": ["552c3d037447e848", "baaa9750b9f8ce0d"],
  "form split {\"mode\":\"ranges\",\"ranges\":\"1-, 1\"}": ["8bb10670ee365f33", "552c3d037447e848"],
  "form organize {\"reverse\":true}": ["1e581ceb5ed14590"],
  "form rotate {\"pages\":\"1\"}": ["973a72217f12a215"],
  "form numbers {\"format\":\"of\"}": ["a5efc6dbbc74e904"],
  "form watermark {}": ["8b883926f11b52af"],
  "form metadata {\"title\":\"Kept\"}": ["83579f7284fcfaa9"],
};

/** The table of `got` as it is written above. */
const table = (got) => `const WANT = {\n${Object.entries(got).map(([job, d]) => `  ${JSON.stringify(job)}: ${JSON.stringify(d).replaceAll(',', ', ')},`).join('\n')}\n};`;

if (process.argv.includes('--print')) {
  console.log(table(await digests(TOOLS)));
} else {
  test('every page tool saves the same bytes as before, file by file and part by part', async () => {
    const got = await digests(TOOLS);
    assert.deepEqual(Object.keys(got), Object.keys(WANT), 'the same jobs');
    for (const [job, want] of Object.entries(WANT)) assert.deepEqual(got[job], want, job);
  });
}
