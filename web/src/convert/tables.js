// Tables: ruled ones from grids of crossing rules, unruled ones from close
// lines whose pieces leave the same empty gutters. Both end in `finishTable`.
// Each finder has its file; this one is what the page and the tests import.

export { NUMERIC, MAX_CELLS, heldSegments, widestWord, uniq, mergeRules, finishTable } from './tables-cells.js';
export { detectTables } from './tables-unruled.js';
export { ruledTables } from './tables-ruled.js';
