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
function save(data, name) {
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
function fits(file, accept) {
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
  root.innerHTML = panelHtml(tool, root.dataset.verb || '');
  const panel = new FilesPanel(root, tool, ws);
  panel.listen();
  panel.render();
  syncVisibility(root);
  return () => panel.release();
}

/** The panel's markup: drop zone, file list, options, buttons, status line, results, ZIP. */
function panelHtml(tool, verb) {
  const isPdf = tool.accept === PDF;
  const opts = tool.options && tool.options.length ? `<div class="opts">${tool.options.map(optionHtml).join('')}</div>` : '';
  return '<div class="tool-body">' +
    `<label class="drop" tabindex="0"><input type="file" accept="${esc(tool.accept)}" multiple hidden>` +
    `<strong>${isPdf ? 'Drop PDF files here' : 'Drop images here'}</strong>` +
    '<span>or <u>choose from your device</u></span>' +
    '<small>Files stay on this device. Nothing is uploaded.</small></label>' +
    '<ol class="files" hidden></ol>' +
    opts +
    '<div class="actions">' +
    `<button type="button" class="btn accent" data-act="run" disabled>${esc(verb)}</button>` +
    '<button type="button" class="btn secondary" data-act="clear" hidden>Start over</button></div>' +
    '<p class="run-status" role="status" aria-live="polite"></p>' +
    '<ul class="results" hidden></ul>' +
    '<div class="zip" hidden></div>' +
    '</div>';
}

/** File `i` of `count` in the list: name, size, the move buttons when there are several, ✕. */
function fileRowHtml(f, i, count) {
  const name = esc(f.name);
  const moves = count > 1
    ? `<button type="button" class="icon-btn" data-move="${i}:-1" aria-label="Move ${name} up"${i === 0 ? ' disabled' : ''}>↑</button>` +
      `<button type="button" class="icon-btn" data-move="${i}:1" aria-label="Move ${name} down"${i === count - 1 ? ' disabled' : ''}>↓</button>`
    : '';
  return `<li><span class="fname">${name}</span><span class="fsize">${fmtBytes(f.size)}</span>${moves}` +
    `<button type="button" class="icon-btn" data-remove="${i}" aria-label="Remove ${name}">✕</button></li>`;
}

/** A result's row: thumbnail or badge, name and size, Download, and for a PDF its chain button. */
function resultHtml(row, url) {
  const size = fmtBytes(sizeOf(row)) + (row.note ? ` · ${esc(row.note)}` : '');
  return (row.preview ? `<img src="${esc(url)}" alt="" loading="lazy">` : `<span class="doc-ico" aria-hidden="true">${esc(badge(row))}</span>`) +
    `<span class="rinfo"><strong>${esc(row.name)}</strong><small>${size}</small></span>` +
    `<a class="btn sm" href="${esc(url || '#')}" download="${esc(row.name)}">Download</a>` +
    (typeOf(row) === PDF_TYPE ? '<button type="button" class="btn sm secondary" data-chain>Keep working on this</button>' : '');
}

/** The status line for the files an add left out; '' when it kept them all. */
function skippedText(all, kept, unreadable, tooLarge) {
  // The shell counts the files too large for the page among the unreadable ones.
  const large = Math.min(tooLarge, unreadable);
  const skipped = all - kept + unreadable - large;
  const lines = [];
  if (skipped) lines.push(`${skipped} ${skipped === 1 ? 'file was' : 'files were'} skipped (wrong type).`);
  if (large) lines.push(`${large} ${large === 1 ? 'file was' : 'files were'} skipped (too large to open here).`);
  return lines.join(' ');
}

/** A row's Download link saves through the frame where there is one, once at a time. */
function saveOnClick(link, row) {
  let saving = false;
  link.addEventListener('click', (e) => {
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
}

// A batch tool's error may name the file it came from (`source`, `file`): the row names it.
const errorRow = (source, err) => ({
  name: err?.source ?? source, error: messageOf(err), source: err?.source ?? source, file: err?.file,
});

/** One mounted panel: its elements, its files and results, and what each control does. */
class FilesPanel {
  constructor(root, tool, ws) {
    this.root = root;
    this.tool = tool;
    this.ws = ws;
    this.min = tool.min || 1;
    this.drop = $('.drop', root);
    this.input = $('input[type=file]', root);
    this.list = $('.files', root);
    this.runBtn = $('[data-act=run]', root);
    this.clearBtn = $('[data-act=clear]', root);
    this.status = $('.run-status', root);
    this.results = $('.results', root);
    this.zip = $('.zip', root);
    this.files = [...ws.files];
    this.urls = [];
    this.outputs = [];
    this.running = false;
    this.gone = false;
    // Error rows that name one file of a batch, with the file: each goes once its file has
    // left the list.
    this.fileErrors = [];
    // The ZIP button's save in progress: a second press meanwhile does nothing.
    this.zipping = false;
  }

  say(text) {
    this.status.textContent = text;
  }

  render() {
    const { files, min } = this;
    this.list.hidden = files.length === 0;
    this.list.innerHTML = files.map((f, i) => fileRowHtml(f, i, files.length)).join('');
    this.runBtn.disabled = this.running || files.length < min;
    this.clearBtn.hidden = files.length === 0 && this.outputs.length === 0;
    this.say(min > 1 && files.length === 1 ? `Add at least ${min} files.` : '');
  }

  changed() {
    this.ws.setFiles(this.files);
    this.dropGoneErrors();
    this.render();
  }

  dropGoneErrors() {
    this.fileErrors = this.fileErrors.filter(({ file, li }) => {
      if (this.files.includes(file)) return true;
      li.remove();
      return false;
    });
    if (!this.results.children.length) this.results.hidden = true;
  }

  // `unreadable`: items of a drop that never became files (folders, files that could not be
  // read); they count as skipped like files of the wrong type.
  add(given, unreadable = 0, tooLarge = 0) {
    const all = [...given];
    const kept = all.filter((f) => fits(f, this.tool.accept));
    this.files = this.files.concat(kept);
    this.changed();
    const text = skippedText(all.length, kept.length, unreadable, tooLarge);
    if (text) this.say(text);
  }

  clearResults() {
    for (const url of this.urls) URL.revokeObjectURL(url);
    this.urls = [];
    this.outputs = [];
    this.fileErrors = [];
    this.results.innerHTML = '';
    this.results.hidden = true;
    this.zip.hidden = true;
    this.zip.innerHTML = '';
  }

  addRow(row) {
    // A replaced panel is never seen again: its late rows get no object URL at all.
    if (this.gone) return;
    this.outputs.push(row);
    const li = document.createElement('li');
    if (row.error !== undefined) {
      li.innerHTML = `<span class="err">${esc(row.source)}: ${esc(row.error)}</span>`;
      if (row.file) this.fileErrors.push({ file: row.file, li });
    } else this.fillResult(li, row);
    this.results.appendChild(li);
    this.results.hidden = false;
  }

  fillResult(li, row) {
    // Where every click saves through the shell, the link's address is never followed.
    const url = row.preview || !savesToDisk() ? URL.createObjectURL(row.blob) : '';
    if (url) this.urls.push(url);
    li.innerHTML = resultHtml(row, url);
    saveOnClick(li.querySelector('a'), row);
    const chain = li.querySelector('[data-chain]');
    if (chain) chain.addEventListener('click', () => this.ws.chain(new File([row.blob], row.name, { type: PDF_TYPE })));
  }

  async run() {
    if (this.running || this.files.length < this.min) return;
    this.clearResults();
    const options = readOptions(this.tool, this.root);
    const batch = [...this.files];
    this.running = true;
    this.runBtn.disabled = true;
    const started = performance.now();
    const made = await this.work(batch, options);
    this.finish(made, started);
  }

  // The tool over the batch: all at once where it takes them so, else file by file, each
  // failure a row of its own. Gives the number of results made.
  async work(batch, options) {
    const { tool } = this;
    const n = batch.length;
    let made = 0;
    const addAll = (rows) => {
      for (const row of rows || []) {
        this.addRow(row);
        made++;
      }
    };
    this.say(progressText(0, n));
    await tick();
    if (tool.run) {
      try {
        addAll(await tool.run(batch, options, (i) => this.say(progressText(i, n))));
      } catch (err) {
        this.addRow(errorRow(n > 1 ? 'These files' : batch[0].name, err));
      }
    } else {
      for (let i = 0; i < n; i++) {
        this.say(progressText(i, n));
        const prefix = n > 1 ? `File ${i + 1} of ${n}: ` : '';
        try {
          addAll(await tool.each(batch[i], options, (t) => this.say(prefix + t)));
        } catch (err) {
          this.addRow(errorRow(batch[i].name, err));
        }
        await tick();
      }
    }
    return made;
  }

  finish(made, started) {
    this.outputs = this.outputs.filter((row) => row.error === undefined);
    this.say(made > 0 ? `Done in ${((performance.now() - started) / 1000).toFixed(1)} s, without uploading anything.` : '');
    if (this.outputs.length >= 2 && !this.gone) {
      this.zip.innerHTML = `<button type="button" class="btn">Download all ${this.outputs.length} as one ZIP</button>`;
      this.zip.hidden = false;
    }
    this.running = false;
    this.runBtn.disabled = this.files.length < this.min;
    this.clearBtn.hidden = false;
  }

  async downloadAll(button) {
    this.zipping = true;
    button.disabled = true;
    let saved = null;
    try {
      // To disk, the archive's pieces are written one after another, the rows' own bytes among
      // them, so it is never one more copy; a download takes one Blob sharing the rows' Blobs.
      const disk = savesToDisk();
      const pieces = await zipPieces(disk ? this.outputs : this.outputs.map((row) => ({ name: row.name, blob: row.blob })));
      const archive = disk ? pieces : blobOf(pieces, 'application/zip');
      saved = save(archive, `tinkwell-${this.root.dataset.tool}.zip`);
    } catch (err) {
      this.say(messageOf(err));
    }
    button.disabled = false;
    try {
      await saved;
    } finally {
      this.zipping = false;
    }
  }

  listen() {
    this.listenDrop();
    this.list.addEventListener('click', (e) => this.onListClick(e));
    this.runBtn.addEventListener('click', () => this.run());
    this.clearBtn.addEventListener('click', () => this.startOver());
    this.zip.addEventListener('click', (e) => {
      const button = e.target.closest('button');
      if (button && !button.disabled && !this.zipping && e.detail <= 1) this.downloadAll(button);
    });
    const root = this.root;
    root.addEventListener('change', () => syncVisibility(root));
    root.addEventListener('input', (e) => {
      if (e.target.type === 'range') syncVisibility(root);
    });
  }

  // Drop zone: the label opens the chooser on a click; Enter and Space do the same.
  listenDrop() {
    const { drop, input } = this;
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
      this.add(transfer.files || [], unreadable > 0 ? unreadable : 0, tooLarge > 0 ? tooLarge : 0);
    });
    input.addEventListener('change', () => {
      this.add(input.files || []);
      input.value = '';
    });
  }

  onListClick(e) {
    const move = e.target.closest('[data-move]');
    const remove = e.target.closest('[data-remove]');
    if (move && !move.disabled) {
      const [i, d] = move.dataset.move.split(':').map(Number);
      this.move(i, d);
    } else if (remove) this.remove(Number(remove.dataset.remove));
  }

  move(i, d) {
    const files = this.files;
    const j = i + d;
    if (j < 0 || j >= files.length) return;
    [files[i], files[j]] = [files[j], files[i]];
    this.changed();
    // The list was rebuilt: keep the keyboard on the moved file, on the same button
    // unless it has just become disabled (first or last row), then on its other one.
    this.focusFirst([`[data-move="${j}:${d}"]`, `[data-move="${j}:${-d}"]`, `[data-remove="${j}"]`]);
  }

  remove(i) {
    this.files.splice(i, 1);
    this.changed();
    // The next file's ✕ takes its place (the one before it after the last file).
    this.focusFirst([`[data-remove="${i}"]`, `[data-remove="${i - 1}"]`]);
  }

  /** Focuses the first enabled match in the file list, else the drop zone. */
  focusFirst(selectors) {
    for (const sel of selectors) {
      const el = this.list.querySelector(sel);
      if (el && !el.disabled) {
        el.focus();
        return;
      }
    }
    this.drop.focus();
  }

  startOver() {
    this.files = [];
    this.ws.setFiles(this.files);
    this.clearResults();
    this.render();
    // The button hides itself: the keyboard starts again where files are added.
    this.drop.focus();
  }

  release() {
    this.gone = true;
    this.clearResults();
  }
}
