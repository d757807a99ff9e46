// The tools script: publishes window.Tinkwell for the converter at once, and mounts the
// workspace on #tool once the document has been parsed.
import { parseRanges } from './helpers.js';
import { makeZip } from './zip.js';
import { TOOLS } from './tools.js';
import { mountWorkspace } from './workspace.js';

window.Tinkwell = { parseRanges, makeZip, TOOLS };

if (typeof document !== 'undefined') {
  document.addEventListener('DOMContentLoaded', () => {
    const root = document.getElementById('tool');
    if (root) mountWorkspace(root);
  });
}
