// The tool panel: drop zone, file list, option form, run, status line, results and the ZIP.
import { $, esc, fmtBytes, tick } from './helpers.js';
import { zipPieces } from './zip.js';
import { blobOf } from './bytes.js';
import { savesToDisk as nativeSaves } from '../frame/save.js';
import { optionHtml, readOptions, syncVisibility } from './options.js';
import { PDF } from './pdf.js';

const PDF_TYPE = 'application/pdf';

/**
 * Saves `data` (a Blob, bytes, or a list of both joined in order) through the frame, or as a
 * browser download where the page has no frame.
 */
export function save(data, name) {
  const app = globalThis.TinkwellApp;
  if (app && typeof app.save === 'function') return app.save(data, name);
  const url = URL.createObjectURL(blobOf(data));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
  return Promise.resolve();
}

/** Whether a File fits a tool of this accept string. */
export function fits(file, accept) {
  const type = String(file.type || '').toLowerCase();
  const name = String(file.name || '').toLowerCase();
  if (accept === PDF) return type.endsWith('pdf') || name.endsWith('.pdf');
  return type.startsWith('image/') || name.endsWith('.heic') || name.endsWith('.heif');
}

// In the shell a Download link saves the row's own bytes to disk; in a browser it is a real
// download link, which needs an object URL, so a Blob, at once. The frame publishes only its
// save, so the panel asks the shell's page object the frame's own question.
const savesToDisk = () => nativeSaves(globalThis.nativeApi);

// A row holds its bytes (and makes its Blob only when asked), or a Blob alone. A save to disk
// writes the bytes; a download takes the Blob that the row's link already shows.
const typeOf = (row) => row.type ?? row.blob.type;
const sizeOf = (row) => row.size ?? row.blob.size;
const dataOf = (row) => (savesToDisk() && row.bytes) || row.blob;

/** The badge of a result without a thumbnail. */
function badge(row) {
  if (typeOf(row) === PDF_TYPE) return 'PDF';
  const m = /\.([A-Za-z0-9]{1,4})$/.exec(row.name);
  return m ? m[1].toUpperCase() : 'FILE';
}

const progressText = (i, n) => (n > 1 ? `Working on ${i + 1} of ${n}…` : 'Working…');
const messageOf = (err) => (err && err.message ? err.message : String(err));

/**
 * Builds a panel for `tool` in `root` (data-tool: the tool id, data-verb: the run label),
 * sharing its file list through `ws` ({ files, setFiles, chain }). Returns a function that
 * the workspace calls when it replaces the panel: it releases the rows' object URLs.
 */
export function mountFiles(root, tool, ws) {
  const min = tool.min || 1;
  const isPdf = tool.accept === PDF;
  const opts = tool.options && tool.options.length ? `<div class="opts">${tool.options.map(optionHtml).join('')}</div>` : '';
  root.innerHTML =
    '<div class="tool-body">' +
    `<label class="drop" tabindex="0"><input type="file" accept="${esc(tool.accept)}" multiple hidden>` +
    `<strong>${isPdf ? 'Drop PDF files here' : 'Drop images here'}</strong>` +
    '<span>or <u>choose from your device</u></span>' +
    '<small>Files stay on this device. Nothing is uploaded.</small></label>' +
    '<ol class="files" hidden></ol>' +
    opts +
    '<div class="actions">' +
    `<button type="button" class="btn accent" data-act="run" disabled>${esc(root.dataset.verb || '')}</button>` +
    '<button type="button" class="btn secondary" data-act="clear" hidden>Start over</button></div>' +
    '<p class="run-status" role="status" aria-live="polite"></p>' +
    '<ul class="results" hidden></ul>' +
    '<div class="zip" hidden></div>' +
    '</div>';

  const drop = $('.drop', root);
  const input = $('input[type=file]', root);
  const list = $('.files', root);
  const runBtn = $('[data-act=run]', root);
  const clearBtn = $('[data-act=clear]', root);
  const status = $('.run-status', root);
  const results = $('.results', root);
  const zip = $('.zip', root);

  let files = [...ws.files];
  let urls = [];
  let outputs = [];
  let running = false;
  let gone = false;

  const say = (text) => {
    status.textContent = text;
  };

  function render() {
    list.hidden = files.length === 0;
    const many = files.length > 1;
    list.innerHTML = files
      .map((f, i) => {
        const name = esc(f.name);
        const moves = many
          ? `<button type="button" class="icon-btn" data-move="${i}:-1" aria-label="Move ${name} up"${i === 0 ? ' disabled' : ''}>↑</button>` +
            `<button type="button" class="icon-btn" data-move="${i}:1" aria-label="Move ${name} down"${i === files.length - 1 ? ' disabled' : ''}>↓</button>`
          : '';
        return `<li><span class="fname">${name}</span><span class="fsize">${fmtBytes(f.size)}</span>${moves}` +
          `<button type="button" class="icon-btn" data-remove="${i}" aria-label="Remove ${name}">✕</button></li>`;
      })
      .join('');
    runBtn.disabled = running || files.length < min;
    clearBtn.hidden = files.length === 0 && outputs.length === 0;
    say(min > 1 && files.length === 1 ? `Add at least ${min} files.` : '');
  }

  const changed = () => {
    ws.setFiles(files);
    dropGoneErrors();
    render();
  };

  // Error rows that name one file of a batch, with the file: each goes once its file has left
  // the list.
  let fileErrors = [];
  function dropGoneErrors() {
    fileErrors = fileErrors.filter(({ file, li }) => {
      if (files.includes(file)) return true;
      li.remove();
      return false;
    });
    if (!results.children.length) results.hidden = true;
  }

  // `unreadable`: items of a drop that never became files (folders, files that could not be
  // read); they count as skipped like files of the wrong type.
  function add(given, unreadable = 0, tooLarge = 0) {
    const all = [...given];
    const kept = all.filter((f) => fits(f, tool.accept));
    files = files.concat(kept);
    changed();
    // The shell counts the files too large for the page among the unreadable ones.
    const large = Math.min(tooLarge, unreadable);
    const skipped = all.length - kept.length + unreadable - large;
    const lines = [];
    if (skipped) lines.push(`${skipped} ${skipped === 1 ? 'file was' : 'files were'} skipped (wrong type).`);
    if (large) lines.push(`${large} ${large === 1 ? 'file was' : 'files were'} skipped (too large to open here).`);
    if (lines.length) say(lines.join(' '));
  }

  function clearResults() {
    for (const url of urls) URL.revokeObjectURL(url);
    urls = [];
    outputs = [];
    fileErrors = [];
    results.innerHTML = '';
    results.hidden = true;
    zip.hidden = true;
    zip.innerHTML = '';
  }

  function addRow(row) {
    // A replaced panel is never seen again: its late rows get no object URL at all.
    if (gone) return;
    outputs.push(row);
    const li = document.createElement('li');
    if (row.error !== undefined) {
      li.innerHTML = `<span class="err">${esc(row.source)}: ${esc(row.error)}</span>`;
      if (row.file) fileErrors.push({ file: row.file, li });
    } else {
      // Where every click saves through the shell, the link's address is never followed.
      const url = row.preview || !savesToDisk() ? URL.createObjectURL(row.blob) : '';
      if (url) urls.push(url);
      const size = fmtBytes(sizeOf(row)) + (row.note ? ` · ${esc(row.note)}` : '');
      li.innerHTML =
        (row.preview ? `<img src="${esc(url)}" alt="" loading="lazy">` : `<span class="doc-ico" aria-hidden="true">${esc(badge(row))}</span>`) +
        `<span class="rinfo"><strong>${esc(row.name)}</strong><small>${size}</small></span>` +
        `<a class="btn sm" href="${esc(url || '#')}" download="${esc(row.name)}">Download</a>` +
        (typeOf(row) === PDF_TYPE ? '<button type="button" class="btn sm secondary" data-chain>Keep working on this</button>' : '');
      let saving = false;
      li.querySelector('a').addEventListener('click', (e) => {
        // The second click of a double click, or any press while this row's save is
        // pending, would open a second dialog (or start a second download).
        if (e.detail > 1 || saving) {
          e.preventDefault();
          return;
        }
        const app = globalThis.TinkwellApp;
        if (app && typeof app.save === 'function') {
          e.preventDefault();
          saving = true;
          Promise.resolve(app.save(dataOf(row), row.name)).finally(() => {
            saving = false;
          });
        }
      });
      const chain = li.querySelector('[data-chain]');
      if (chain) chain.addEventListener('click', () => ws.chain(new File([row.blob], row.name, { type: PDF_TYPE })));
    }
    results.appendChild(li);
    results.hidden = false;
  }

  // A batch tool's error may name the file it came from (`source`, `file`): the row names it.
  const errorRow = (source, err) => ({
    name: err?.source ?? source, error: messageOf(err), source: err?.source ?? source, file: err?.file,
  });

  async function run() {
    if (running || files.length < min) return;
    clearResults();
    const options = readOptions(tool, root);
    const batch = [...files];
    const n = batch.length;
    running = true;
    runBtn.disabled = true;
    const started = performance.now();
    let made = 0;
    const addAll = (rows) => {
      for (const row of rows || []) {
        addRow(row);
        made++;
      }
    };
    say(progressText(0, n));
    await tick();
    if (tool.run) {
      try {
        addAll(await tool.run(batch, options, (i) => say(progressText(i, n))));
      } catch (err) {
        addRow(errorRow(n > 1 ? 'These files' : batch[0].name, err));
      }
    } else {
      for (let i = 0; i < n; i++) {
        say(progressText(i, n));
        const prefix = n > 1 ? `File ${i + 1} of ${n}: ` : '';
        try {
          addAll(await tool.each(batch[i], options, (t) => say(prefix + t)));
        } catch (err) {
          addRow(errorRow(batch[i].name, err));
        }
        await tick();
      }
    }
    outputs = outputs.filter((row) => row.error === undefined);
    say(made > 0 ? `Done in ${((performance.now() - started) / 1000).toFixed(1)} s, without uploading anything.` : '');
    if (outputs.length >= 2 && !gone) {
      zip.innerHTML = `<button type="button" class="btn">Download all ${outputs.length} as one ZIP</button>`;
      zip.hidden = false;
    }
    running = false;
    runBtn.disabled = files.length < min;
    clearBtn.hidden = false;
  }

  // The ZIP button's save in progress: a second press meanwhile does nothing.
  let zipping = false;

  async function downloadAll(button) {
    zipping = true;
    button.disabled = true;
    let saved = null;
    try {
      // To disk, the archive's pieces are written one after another, the rows' own bytes among
      // them, so it is never one more copy; a download takes one Blob sharing the rows' Blobs.
      const disk = savesToDisk();
      const pieces = await zipPieces(disk ? outputs : outputs.map((row) => ({ name: row.name, blob: row.blob })));
      const archive = disk ? pieces : blobOf(pieces, 'application/zip');
      saved = save(archive, `tinkwell-${root.dataset.tool}.zip`);
    } catch (err) {
      say(messageOf(err));
    }
    button.disabled = false;
    try {
      await saved;
    } finally {
      zipping = false;
    }
  }

  // Drop zone: the label opens the chooser on a click; Enter and Space do the same.
  drop.addEventListener('keydown', (e) => {
    if (e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      input.click();
    }
  });
  for (const type of ['dragenter', 'dragover']) {
    drop.addEventListener(type, (e) => {
      e.preventDefault();
      drop.classList.add('over');
    });
  }
  drop.addEventListener('dragleave', () => drop.classList.remove('over'));
  drop.addEventListener('drop', (e) => {
    e.preventDefault();
    drop.classList.remove('over');
    const transfer = e.dataTransfer;
    if (!transfer) return;
    // The shell's count of dropped items it could not read, beside the files it could.
    const unreadable = Number.parseInt(transfer.getData('application/x-ferrodoc-unreadable'), 10);
    const tooLarge = Number.parseInt(transfer.getData('application/x-ferrodoc-too-large'), 10);
    add(transfer.files || [], unreadable > 0 ? unreadable : 0, tooLarge > 0 ? tooLarge : 0);
  });
  input.addEventListener('change', () => {
    add(input.files || []);
    input.value = '';
  });

  list.addEventListener('click', (e) => {
    const move = e.target.closest('[data-move]');
    const remove = e.target.closest('[data-remove]');
    if (move && !move.disabled) {
      const [i, d] = move.dataset.move.split(':').map(Number);
      const j = i + d;
      if (j < 0 || j >= files.length) return;
      [files[i], files[j]] = [files[j], files[i]];
      changed();
      // The list was rebuilt: keep the keyboard on the moved file, on the same button
      // unless it has just become disabled (first or last row), then on its other one.
      focusFirst([`[data-move="${j}:${d}"]`, `[data-move="${j}:${-d}"]`, `[data-remove="${j}"]`]);
    } else if (remove) {
      const i = Number(remove.dataset.remove);
      files.splice(i, 1);
      changed();
      // The next file's ✕ takes its place (the one before it after the last file).
      focusFirst([`[data-remove="${i}"]`, `[data-remove="${i - 1}"]`]);
    }
  });

  /** Focuses the first enabled match in the file list, else the drop zone. */
  function focusFirst(selectors) {
    for (const sel of selectors) {
      const el = list.querySelector(sel);
      if (el && !el.disabled) {
        el.focus();
        return;
      }
    }
    drop.focus();
  }

  runBtn.addEventListener('click', run);
  clearBtn.addEventListener('click', () => {
    files = [];
    ws.setFiles(files);
    clearResults();
    render();
    // The button hides itself: the keyboard starts again where files are added.
    drop.focus();
  });
  zip.addEventListener('click', (e) => {
    const button = e.target.closest('button');
    if (button && !button.disabled && !zipping && e.detail <= 1) downloadAll(button);
  });

  root.addEventListener('change', () => syncVisibility(root));
  root.addEventListener('input', (e) => {
    if (e.target.type === 'range') syncVisibility(root);
  });

  render();
  syncVisibility(root);

  return () => {
    gone = true;
    clearResults();
  };
}
