// The workspace: the tool tabs, heading and note, the current panel, the shared file lists,
// "Keep working on this" and the address fragment.
import { $, esc } from './helpers.js';
import { mountFiles } from './panel.js';
import { IMG, PDF } from './pdf.js';
import { TOOLS } from './tools.js';

const NOT_AVAILABLE = 'This tool is not available in this version of Ferrodoc.';

// A catalogue entry whose definition is not built in: its tab shows, and a run says so.
const unavailable = (id) => ({
  accept: id === 'images-to-pdf' ? IMG : PDF,
  run() {
    throw new Error(NOT_AVAILABLE);
  },
});

const state = { root: null, actions: [], current: null, panel: null, release: null, pdfs: [], images: [] };

function fragment() {
  const raw = location.hash.replace(/^#/, '');
  try {
    return decodeURIComponent(raw);
  } catch {
    return raw;
  }
}

/** Builds the workspace in `root` (#tool) from the catalogue in its data-actions. */
export function mountWorkspace(root) {
  state.root = root;
  state.actions = JSON.parse(root.dataset.actions || '[]');
  state.pdfs = [];
  state.images = [];
  state.current = null;
  root.innerHTML =
    '<div class="ws">' +
    '<div class="ws-tabs" role="tablist" aria-label="Ferrodoc tools">' +
    state.actions
      .map((a) => `<button type="button" role="tab" data-id="${esc(a.id)}" aria-selected="false">${esc(a.name)}</button>`)
      .join('') +
    '</div>' +
    '<div class="ws-head"><h2></h2><p class="muted"></p></div>' +
    '<p class="ws-note small" role="status" aria-live="polite"></p>' +
    '<div class="ws-panel"></div>' +
    '</div>';
  state.panel = $('.ws-panel', root);
  root.addEventListener('click', (e) => {
    const tab = e.target.closest('.ws-tabs [data-id]');
    if (tab && tab.dataset.id !== state.current.id) select(tab.dataset.id);
  });
  window.addEventListener('hashchange', () => {
    const id = fragment();
    if (id !== state.current.id && state.actions.some((a) => a.id === id)) select(id);
  });
  select(fragment());
}

/** Shows the tool `id` (the first tool when the catalogue has no such id), with a note. */
function select(id, message) {
  const { root, actions } = state;
  const entry = actions.find((a) => a.id === id) || actions[0];
  state.current = entry;
  // Every tab stays an ordinary button in the Tab order; only the mark moves.
  for (const tab of root.querySelectorAll('.ws-tabs [data-id]')) tab.setAttribute('aria-selected', String(tab.dataset.id === entry.id));
  $('.ws-head h2', root).textContent = entry.name;
  $('.ws-head p', root).textContent = entry.line;
  $('.ws-note', root).textContent = message || '';

  if (state.release) state.release();
  const panel = document.createElement('div');
  panel.className = 'ws-panel';
  panel.dataset.tool = entry.id;
  panel.dataset.verb = entry.verb;
  state.panel.replaceWith(panel);
  state.panel = panel;

  const tool = TOOLS[entry.id] || unavailable(entry.id);
  const images = tool.accept === IMG;
  const list = images ? 'images' : 'pdfs';
  state.release = mountFiles(panel, tool, {
    files: state[list],
    setFiles(files) {
      state[list] = [...files];
    },
    chain(file) {
      chain(file, images || entry.id === 'merge-pdf' ? 'organize-pdf' : entry.id);
    },
  });

  const hash = fragment();
  if (!hash || actions.some((a) => a.id === hash)) {
    try {
      history.replaceState(history.state, '', `#${entry.id}`);
    } catch {
      // the tool is shown all the same
    }
  }
}

/** Feeds one PDF result to the next tool, with the only place in the PDF list. */
function chain(file, next) {
  state.pdfs = [file];
  select(next, `Now working on ${file.name}. Pick the next step, or change the settings and run this one again.`);
  state.root.scrollIntoView({ behavior: 'smooth', block: 'start' });
  // The pressed button went with the old panel: the keyboard goes on in the new one.
  const drop = state.panel.querySelector('.drop');
  if (drop) drop.focus({ preventScroll: true });
}
