// The option form: markup from a tool's OptionSpecs, visibility rules, and reading it back.
import { esc } from './helpers.js';

/** Markup of one option. Words are escaped; ids, bounds and rule attributes are ours. */
export function optionHtml(spec) {
  const id = `opt-${spec.id}`;
  const help = spec.help ? `<small>${esc(spec.help)}</small>` : '';
  const rule = spec.show ? ` data-show-key="${spec.show[0]}" data-show-in="${spec.show[1].join('|')}"` : '';
  if (spec.type === 'checkbox') {
    return `<label class="opt check"${rule}><input type="checkbox" id="${id}"${spec.value === true ? ' checked' : ''}> <span>${esc(spec.label)}</span>${help}</label>`;
  }
  let control;
  if (spec.type === 'select') {
    const opts = spec.choices
      .map(([value, label]) => `<option value="${esc(value)}"${value === spec.value ? ' selected' : ''}>${esc(label)}</option>`)
      .join('');
    control = `<select id="${id}">${opts}</select>`;
  } else if (spec.type === 'range') {
    control = `<span class="range"><input type="range" id="${id}" min="${spec.min}" max="${spec.max}" step="1" value="${spec.value}"><output for="${id}">${spec.value}%</output></span>`;
  } else if (spec.type === 'number') {
    control = `<input type="number" id="${id}" value="${spec.value}" min="${spec.min}" max="${spec.max}" inputmode="numeric">`;
  } else {
    control = `<input type="text" id="${id}" value="${esc(spec.value ?? '')}">`;
  }
  return `<label class="opt"${rule}><span>${esc(spec.label)}</span>${control}${help}</label>`;
}

// Controls are looked up inside the panel: ids repeat across the tools, but one panel is shown.
const control = (root, id) => root.querySelector(`#opt-${id}`);

/** The ToolOptions of `tool`, hidden options included. */
export function readOptions(tool, root) {
  const out = {};
  for (const spec of tool.options || []) {
    const el = control(root, spec.id);
    if (spec.type === 'checkbox') out[spec.id] = el.checked;
    else if (spec.type === 'number' || spec.type === 'range') {
      const text = el.value.trim();
      const n = Number(text);
      out[spec.id] = text === '' || !Number.isFinite(n) ? '' : Math.min(spec.max, Math.max(spec.min, n));
    } else out[spec.id] = el.value;
  }
  return out;
}

/** Applies every visibility rule in `root` and refreshes the number beside each range. */
export function syncVisibility(root) {
  for (const el of root.querySelectorAll('[data-show-key]')) {
    const ctl = control(root, el.dataset.showKey);
    el.hidden = !(ctl && el.dataset.showIn.split('|').includes(ctl.value));
  }
  for (const input of root.querySelectorAll('input[type=range]')) {
    const out = input.nextElementSibling;
    if (out) out.textContent = `${input.value}%`;
  }
}
