// The tool definitions by tool id, one module per tool (its default export is the entry).
// A new tool is one line here.
export { default as 'merge-pdf' } from './tool-merge-pdf.js';
export { default as 'split-pdf' } from './tool-split-pdf.js';
export { default as 'organize-pdf' } from './tool-organize-pdf.js';
export { default as 'rotate-pdf' } from './tool-rotate-pdf.js';
export { default as 'pdf-page-numbers' } from './tool-pdf-page-numbers.js';
export { default as 'watermark-pdf' } from './tool-watermark-pdf.js';
export { default as 'remove-pdf-metadata' } from './tool-remove-pdf-metadata.js';
export { default as 'images-to-pdf' } from './tool-images-to-pdf.js';
export { default as 'pdf-to-word' } from './tool-pdf-to-word.js';
export { default as 'pdf-to-image' } from './tool-pdf-to-image.js';
