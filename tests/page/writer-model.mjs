// Hand-built document models for the writers' tests: runs, paragraphs, tables, pictures, pages.
import { readFileSync } from 'node:fs';
import { makeDoc, makePage } from '../../web/src/convert/model.js';

const FIX = new URL('../fixtures/writers/html/', import.meta.url);
export const PNG = new Blob([readFileSync(new URL('pic.png', FIX))], { type: 'image/png' });
export const JPG = new Blob([readFileSync(new URL('pic.jpg', FIX))], { type: 'image/jpeg' });
export const R = (text, o = {}) => ({ text, b: false, i: false, family: 'Calibri', size: 11, ...o });
export const P = (type, runs, o = {}) => ({ type, runs: typeof runs === 'string' ? [R(runs)] : runs, align: 'left', ...o });
export const T = (rows, o = {}) => ({ type: 'table', rows: rows.map((r) => r.map((c) => (c === '' ? [] : [R(c)]))), cols: rows[0].map((_, k) => 72 + 100 * k), x0: 72, x1: 72 + 100 * rows[0].length, header: false, align: rows[0].map(() => 'left'), ruled: true, ...o });
export const IMG = (o = {}) => ({ type: 'img', x0: 72, y0: 100, w: 120, h: 60, blob: PNG, ext: 'png', ...o });
export const docOf = (...pages) => makeDoc({ pages: pages.map((blocks, k) => makePage({ n: k + 1, width: 612, height: 792 }, { blocks })) });
