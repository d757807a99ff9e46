// Prints the score's documents (content.mjs) to bench/docs/pdf/NAME.pdf:
//   node bench/docs/make.mjs [name...]
// Needs soffice (Writer), chromium, groff with gropdf and pdflatex (texlive-latex-base,
// texlive-latex-recommended, texlive-fonts-recommended). The PDFs are kept in the
// repository, so the score runs without any of these.
import { mkdtempSync, mkdirSync, writeFileSync, copyFileSync, rmSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { DOCS } from './content.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const out = join(here, 'pdf');
mkdirSync(out, { recursive: true });
const tmp = mkdtempSync(join(tmpdir(), 'doc-score-'));
const only = process.argv.slice(2);
const wanted = DOCS.filter((d) => !only.length || only.some((n) => d.name.includes(n)));

const isNum = (s) => /^[-\d.,]+$/.test(s);
/** A table as lines of monospace text: numbers set right, text left, two spaces between. */
function monoLines(rows) {
  const w = rows[0].map((_, k) => Math.max(...rows.map((r) => r[k].length)));
  return rows.map((r, i) => r.map((c, k) => (i > 0 && isNum(c) || (i === 0 && k > 0) ? c.padStart(w[k]) : c.padEnd(w[k]))).join('  ').trimEnd());
}

// --- LibreOffice Writer (flat OpenDocument) -------------------------------------------

const esc = (s) => String(s).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
const NS = ['office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"', 'style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"',
  'text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"', 'table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"',
  'fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"', 'svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"']
  .map((n) => `xmlns:${n}`).join(' ');

function fodt(doc) {
  const pt = (k) => `${(doc.size * k).toFixed(1)}pt`;
  const auto = [];
  let sect = 0, tab = 0, note = 0;
  const spaces = (s) => esc(s).replace(/ {2,}/g, (m) => `<text:s text:c="${m.length}"/>`);
  const para = (style, s) => `<text:p text:style-name="${style}">${s}</text:p>`;
  const bold = (s) => `<text:span text:style-name="B">${esc(s)}</text:span>`;
  function table(b) {
    const rows = b.table;
    const n = rows[0].length;
    const widths = b.widths || rows[0].map(() => 6.5 / n);
    const name = `T${++tab}`;
    auto.push(`<style:style style:name="${name}" style:family="table"><style:table-properties style:width="${widths.reduce((a, w) => a + w, 0)}in" table:align="left"/></style:style>`);
    widths.forEach((w, k) => auto.push(`<style:style style:name="${name}C${k}" style:family="table-column"><style:table-column-properties style:column-width="${w}in"/></style:style>`));
    const cell = (r) => (b.rule === 'grid' ? 'TDgrid' : b.rule === 'head' && r === 0 ? 'TDhead' : 'TDnone');
    const body = rows.map((row, r) => `<table:table-row>${row.map((c) => `<table:table-cell table:style-name="${cell(r)}" office:value-type="string">${para(r === 0 && b.head ? 'CellHead' : isNum(c) ? 'CellNum' : 'Cell', esc(c))}</table:table-cell>`).join('')}</table:table-row>`);
    const head = b.head ? `<table:table-header-rows>${body.shift()}</table:table-header-rows>` : '';
    return `<table:table table:name="${name}" table:style-name="${name}">${widths.map((_, k) => `<table:table-column table:style-name="${name}C${k}"/>`).join('')}${head}${body.join('')}</table:table>`;
  }
  function blocks(list) {
    return list.map((b) => {
      if (b.cols) {
        const name = `S${++sect}`;
        auto.push(`<style:style style:name="${name}" style:family="section"><style:section-properties><style:columns fo:column-count="${b.cols}" fo:column-gap="0.375in"/></style:section-properties></style:style>`);
        return `<text:section text:style-name="${name}" text:name="${name}">${blocks(b.blocks)}</text:section>`;
      }
      if (b.h !== undefined) return para(`H${b.level}`, esc(b.h));
      if (b.p !== undefined) {
        const n = b.note ? `<text:note text:id="ftn${++note}" text:note-class="footnote"><text:note-citation text:label="*">*</text:note-citation><text:note-body>${para('Foot', esc(b.note))}</text:note-body></text:note>` : '';
        return para('P', esc(b.p) + n);
      }
      if (b.line !== undefined) return para('Line', spaces(b.line));
      if (b.ul) return b.ul.map((t) => para('Li', `•<text:tab/>${esc(t)}`)).join('');
      if (b.ol) return b.ol.map((t) => para('Li', t.replace(/^(\S+) /, (m, n) => `${esc(n)}<text:tab/>`).replace(/(<text:tab\/>)(.*)$/, (m, t1, rest) => t1 + esc(rest)))).join('');
      if (b.dl) {
        if (b.mode === 'tab') return b.dl.map(([t, d]) => para('DT', `${bold(t)}<text:tab/>${esc(d)}`)).join('');
        return b.dl.map(([t, d]) => para('DTb', bold(t)) + para('DD', esc(d))).join('');
      }
      if (b.table && b.form === 'pre') return monoLines(b.table).map((l) => para('Mono', spaces(l))).join('');
      if (b.table && b.form === 'tab') return b.table.map(([c, m]) => para('Code', `${esc(c)}<text:tab/>${esc(m)}`)).join('');
      if (b.table) return table(b);
      throw new Error(`${doc.name}: no Writer form for ${JSON.stringify(b).slice(0, 40)}`);
    }).join('\n');
  }
  const body = blocks(doc.blocks);
  const font = doc.font;
  return `<?xml version="1.0" encoding="UTF-8"?>
<office:document ${NS} office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
<office:font-face-decls><style:font-face style:name="F" svg:font-family="'${font}'"/><style:font-face style:name="M" svg:font-family="'Liberation Mono'"/></office:font-face-decls>
<office:styles>
<style:default-style style:family="paragraph"><style:paragraph-properties fo:margin-top="0in" fo:margin-bottom="${pt(0.5)}"/><style:text-properties style:font-name="F" fo:font-size="${pt(1)}" fo:language="${doc.lang}" fo:country="${{ en: 'GB', de: 'DE', fr: 'FR' }[doc.lang]}" fo:hyphenate="false"/></style:default-style>
<style:style style:name="P" style:family="paragraph"><style:paragraph-properties fo:text-align="justify"/></style:style>
<style:style style:name="Line" style:family="paragraph"/>
<style:style style:name="H1" style:family="paragraph"><style:paragraph-properties fo:margin-bottom="${pt(1)}" fo:keep-with-next="always"/><style:text-properties fo:font-size="${pt(1.7)}" fo:font-weight="bold"/></style:style>
<style:style style:name="H2" style:family="paragraph"><style:paragraph-properties fo:margin-top="${pt(0.8)}" fo:keep-with-next="always"/><style:text-properties fo:font-size="${pt(1.3)}" fo:font-weight="bold"/></style:style>
<style:style style:name="H3" style:family="paragraph"><style:paragraph-properties fo:margin-top="${pt(0.6)}" fo:keep-with-next="always"/><style:text-properties fo:font-size="${pt(1.1)}" fo:font-weight="bold"/></style:style>
<style:style style:name="Foot" style:family="paragraph"><style:paragraph-properties fo:text-align="justify"/><style:text-properties fo:font-size="${pt(0.8)}"/></style:style>
<style:style style:name="Li" style:family="paragraph"><style:paragraph-properties fo:margin-left="0.3in" fo:text-indent="-0.3in"><style:tab-stops><style:tab-stop style:position="0in"/></style:tab-stops></style:paragraph-properties></style:style>
<style:style style:name="DT" style:family="paragraph"><style:paragraph-properties fo:margin-left="1.4in" fo:text-indent="-1.4in"><style:tab-stops><style:tab-stop style:position="0in"/></style:tab-stops></style:paragraph-properties></style:style>
<style:style style:name="DTb" style:family="paragraph"><style:paragraph-properties fo:margin-bottom="0in" fo:keep-with-next="always"/></style:style>
<style:style style:name="DD" style:family="paragraph"><style:paragraph-properties fo:margin-left="0.4in"/></style:style>
<style:style style:name="Code" style:family="paragraph"><style:paragraph-properties fo:margin-bottom="0in"><style:tab-stops><style:tab-stop style:position="1in"/></style:tab-stops></style:paragraph-properties></style:style>
<style:style style:name="Mono" style:family="paragraph"><style:paragraph-properties fo:margin-bottom="0in"/><style:text-properties style:font-name="M"/></style:style>
<style:style style:name="Cell" style:family="paragraph"><style:paragraph-properties fo:margin-bottom="0in"/></style:style>
<style:style style:name="CellNum" style:family="paragraph"><style:paragraph-properties fo:margin-bottom="0in" fo:text-align="end"/></style:style>
<style:style style:name="CellHead" style:family="paragraph"><style:paragraph-properties fo:margin-bottom="0in"/><style:text-properties fo:font-weight="bold"/></style:style>
<style:style style:name="B" style:family="text"><style:text-properties fo:font-weight="bold"/></style:style>
</office:styles>
<office:automatic-styles>
<style:page-layout style:name="pm1"><style:page-layout-properties fo:page-width="8.5in" fo:page-height="11in" fo:margin-top="0.8in" fo:margin-bottom="0.8in" fo:margin-left="1in" fo:margin-right="1in"/><style:footnote-sep style:width="0.01in" style:rel-width="25%" style:color="#000000" style:adjustment="left" style:distance-before-sep="0.04in" style:distance-after-sep="0.04in"/></style:page-layout>
<style:style style:name="TDgrid" style:family="table-cell"><style:table-cell-properties fo:padding="0.04in" fo:border="0.75pt solid #000000"/></style:style>
<style:style style:name="TDhead" style:family="table-cell"><style:table-cell-properties fo:padding="0.04in" fo:border="none" fo:border-bottom="0.75pt solid #000000"/></style:style>
<style:style style:name="TDnone" style:family="table-cell"><style:table-cell-properties fo:padding="0.04in" fo:border="none"/></style:style>
${auto.join('\n')}
</office:automatic-styles>
<office:master-styles><style:master-page style:name="Standard" style:page-layout-name="pm1"/></office:master-styles>
<office:body><office:text>
${body}
</office:text></office:body></office:document>
`;
}

// --- Chromium (HTML printed to PDF) ----------------------------------------------------

function html(doc) {
  const blocks = (list) => list.map((b) => {
    if (Array.isArray(b)) return `<div>${blocks(b)}</div>`;
    if (b.cols && b.widths) return `<div style="display:flex;gap:24pt;align-items:flex-start">${b.blocks.map((side, k) => `<div style="width:${b.widths[k]}pt;flex:none">${blocks(side)}</div>`).join('')}</div>`;
    if (b.cols) return `<div style="column-count:${b.cols};column-gap:18pt">${blocks(b.blocks)}</div>`;
    if (b.h !== undefined) return `<h${b.level}${b.span ? ' style="column-span:all"' : ''}>${esc(b.h)}</h${b.level}>`;
    if (b.p !== undefined) return `<p>${esc(b.p)}</p>`;
    if (b.line !== undefined) return `<div class="line">${esc(b.line)}</div>`;
    if (b.ul) return `<ul>${b.ul.map((t) => `<li>${esc(t)}</li>`).join('')}</ul>`;
    if (b.ol) return `<ol>${b.ol.map((t) => `<li>${esc(t.replace(/^\d+\. /, ''))}</li>`).join('')}</ol>`;
    if (b.dl) return `<dl${b.mode === 'tab' ? ' class="beside"' : ''}>${b.dl.map(([t, d]) => `<dt><b>${esc(t)}</b></dt><dd>${esc(d)}</dd>`).join('')}</dl>`;
    if (b.table && b.form === 'pre') return `<pre>${monoLines(b.table).map(esc).join('\n')}</pre>`;
    if (b.table) {
      const [first, ...rest] = b.table;
      const cls = `rule-${b.rule}`;
      const cell = (tag, c) => `<${tag}${isNum(c) ? ' class="num"' : ''}>${esc(c)}</${tag}>`;
      const head = b.head ? `<thead><tr>${first.map((c) => cell('th', c)).join('')}</tr></thead>` : '';
      const body = (b.head ? rest : b.table).map((r, k) => `<tr${b.pageRows && k && k % b.pageRows === 0 ? ' style="break-before:page"' : ''}>${r.map((c) => cell('td', c)).join('')}</tr>`).join('');
      return `<table class="${cls}">${head}<tbody>${body}</tbody></table>`;
    }
    throw new Error(`${doc.name}: no HTML form for ${JSON.stringify(b).slice(0, 40)}`);
  }).join('\n');
  return `<!doctype html><html lang="${doc.lang}"><head><meta charset="utf-8"><style>
@page { size: Letter; margin: 0.75in; }
body { font-family: '${doc.font}'; font-size: ${doc.size}pt; line-height: 1.25; margin: 0; }
p { text-align: justify; margin: 0 0 0.5em; }
h1 { font-size: 1.7em; margin: 0 0 0.4em; } h2 { font-size: 1.3em; margin: 0.8em 0 0.3em; } h3 { font-size: 1.1em; margin: 0.6em 0 0.2em; break-after: avoid; }
.line { margin: 0 0 0.6em; }
pre { font-family: '${doc.font}'; font-size: 1em; }
table { border-collapse: collapse; margin: 0.5em 0; }
td, th { padding: 2pt 8pt 2pt 0; text-align: left; vertical-align: top; } .num { text-align: right; }
.rule-grid td, .rule-grid th { border: 0.75pt solid #000; padding: 2pt 4pt; }
.rule-head th { border-bottom: 0.75pt solid #000; }
dd { margin: 0 0 0.4em 2em; } li { margin: 0 0 0.2em; }
dl.beside dt { float: left; clear: left; width: 8em; } dl.beside dd { margin-left: 9em; }
</style></head><body>
${blocks(doc.blocks)}
</body></html>`;
}

// --- groff -ms --------------------------------------------------------------------------

const troff = (s) => String(s).replace(/\\/g, '\\e').replace(/^([.'])/, '\\&$1');
function ms(doc) {
  const out = [`.nr PS ${doc.size}`, `.nr VS ${doc.size + 2}`, `.fam ${doc.font}`, '.ds CH', '.nr HM 0.8i', '.nr FM 0.8i', '.LP'];
  const walk = (list) => {
    for (const b of list) {
      if (b.cols) {
        out.push(b.cols === 2 ? '.2C' : `.MC ${((6 - 0.3 * (b.cols - 1)) / b.cols - 0.05).toFixed(2)}i 0.3i`);
        walk(b.blocks);
      } else if (b.h !== undefined) out.push(b.level === 1 ? `.LP\n\\s[+4]\\fB${troff(b.h)}\\fP\\s0\n.sp 0.5` : `.SH\n${troff(b.h)}`);
      else if (b.p !== undefined) out.push(`.PP\n${troff(b.p)}`);
      else if (b.line !== undefined) out.push(`.LP\n${troff(b.line)}`);
      else if (b.ul) for (const t of b.ul) out.push(`.IP \\(bu 2\n${troff(t)}`);
      else if (b.ol) for (const t of b.ol) { const [n, ...rest] = t.split(' '); out.push(`.IP "${n}" 4\n${troff(rest.join(' '))}`); }
      else if (b.dl) for (const [t, d] of b.dl) out.push(`.IP "\\fB${troff(t)}\\fP" 14n\n${troff(d)}`);
      else if (b.table && b.form === 'pre') out.push('.LP\n.nf\n.ft CR', ...monoLines(b.table).map(troff), '.ft\n.fi');
      else if (b.table && b.form === 'tab') out.push('.LP\n.nf\n.ta 1i', ...b.table.map(([c, m]) => `${troff(c)}\t${troff(m)}`), '.fi');
      else if (b.table) {
        const n = b.table[0].length;
        const opt = { grid: 'allbox ', box: 'box ', head: '', none: '' }[b.rule];
        const rows = b.table.map((r) => r.map(troff).join('@'));
        if (b.head && (b.rule === 'head' || b.rule === 'box')) rows.splice(1, 0, '_');
        out.push('.TS', `${opt}tab(@);`, Array(n).fill('lb').join(' '), `${Array(n).fill('l').join(' ')}.`, ...rows, '.TE');
      } else throw new Error(`${doc.name}: no groff form for ${JSON.stringify(b).slice(0, 40)}`);
    }
  };
  walk(doc.blocks);
  return out.join('\n') + '\n';
}

// --- LaTeX -------------------------------------------------------------------------------

const tex = (s) => String(s).replace(/[\\{}$&#%_^~]/g, (c) => ({ '\\': '\\textbackslash{}', '~': '\\textasciitilde{}', '^': '\\textasciicircum{}' }[c] || `\\${c}`));
function latex(doc) {
  const two = doc.blocks.some((b) => b.cols === 2);
  const out = [];
  const walk = (list) => {
    for (const b of list) {
      if (b.cols === 2) walk(b.blocks);
      else if (b.cols) {
        out.push(`\\begin{multicols}{${b.cols}}`);
        walk(b.blocks);
        out.push('\\end{multicols}');
      } else if (b.h !== undefined) {
        if (b.level === 1) out.push(two ? `\\twocolumn[{\\centering\\Large\\bfseries ${tex(b.h)}\\par\\bigskip}]` : `{\\centering\\Large\\bfseries ${tex(b.h)}\\par\\bigskip}`);
        else out.push(`\\${b.level === 2 ? 'section' : 'subsection'}*{${tex(b.h)}}`);
      } else if (b.p !== undefined) out.push(`${tex(b.p)}${b.note ? `\\footnote{${tex(b.note)}}` : ''}\n`);
      else if (b.line !== undefined) out.push(`\\noindent ${tex(b.line)}\n`);
      else if (b.ul) out.push('\\begin{itemize}', ...b.ul.map((t) => `\\item ${tex(t)}`), '\\end{itemize}');
      else if (b.ol) out.push('\\begin{enumerate}', ...b.ol.map((t) => `\\item ${tex(t.replace(/^\d+\. /, ''))}`), '\\end{enumerate}');
      else if (b.dl) out.push('\\begin{description}', ...b.dl.map(([t, d]) => `\\item[${tex(t)}] ${tex(d)}`), '\\end{description}');
      else if (b.eq) out.push(`\\begin{equation}\n${b.eq}\n\\end{equation}`);
      else if (b.align) {
        out.push(`\\setcounter{equation}{${b.first - 1}}`, '\\begin{align}',
          b.align.map(([eq, , why]) => `${eq} && \\text{${tex(why)}}`).join(' \\\\\n'), '\\end{align}');
      }
      else if (b.table && b.form === 'pre') out.push('\\begin{verbatim}', ...monoLines(b.table), '\\end{verbatim}');
      else if (b.table) {
        const n = b.table[0].length;
        const grid = b.rule === 'grid';
        const spec = grid ? `|${Array(n).fill('l').join('|')}|` : Array(n).fill('l').join(' ');
        const rows = b.table.map((r, k) => `${r.map((c) => (k === 0 && b.head ? `\\textbf{${tex(c)}}` : tex(c))).join(' & ')} \\\\${grid || (k === 0 && b.rule === 'head') ? ' \\hline' : ''}`);
        out.push('\\par\\medskip\\noindent', `\\begin{tabular}{${spec}}`, ...(grid ? ['\\hline'] : []), ...rows, '\\end{tabular}\\par\\medskip');
      } else throw new Error(`${doc.name}: no LaTeX form for ${JSON.stringify(b).slice(0, 40)}`);
    }
  };
  walk(doc.blocks);
  // Computer Modern unless a font is named; accented text needs the T1 encoding's single glyphs
  const font = doc.font || (doc.lang === 'en' ? '' : 'mathptmx');
  const lang = font ? `\\usepackage[T1]{fontenc}\n\\usepackage{${font}}\n${font === 'helvet' ? '\\renewcommand{\\familydefault}{\\sfdefault}\n' : ''}` : '';
  return `\\documentclass[${doc.size}pt${two ? ',twocolumn' : ''}]{article}
\\usepackage[utf8]{inputenc}
${lang}\\usepackage{multicol}
\\usepackage{amsmath}
\\renewcommand{\\theequation}{${(doc.blocks.find((b) => b.align) || { chapter: '' }).chapter}${doc.blocks.some((b) => b.align) ? '.' : ''}\\arabic{equation}}
\\usepackage[margin=0.9in]{geometry}
\\pagestyle{empty}
\\renewcommand{\\thefootnote}{\\fnsymbol{footnote}}
\\begin{document}
${out.join('\n')}
\\end{document}
`;
}

// --- printing -----------------------------------------------------------------------------

// a fixed date (and so id) for the tools that take one, so a remade PDF is the same file
const fixedDate = { ...process.env, SOURCE_DATE_EPOCH: '1700000000', FORCE_SOURCE_DATE: '1' };
const run = (cmd, args, opts = {}) => execFileSync(cmd, args, { stdio: ['ignore', 'pipe', 'pipe'], ...opts });
const writerDocs = [];
try {
for (const doc of wanted) {
  const src = join(tmp, doc.name);
  const pdf = join(out, `${doc.name}.pdf`);
  if (doc.gen === 'writer') {
    writeFileSync(`${src}.fodt`, fodt(doc));
    writerDocs.push(doc);
  } else if (doc.gen === 'chromium') {
    writeFileSync(`${src}.html`, html(doc));
    run('chromium', ['--headless', '--no-sandbox', '--disable-gpu', '--no-pdf-header-footer', `--user-data-dir=${join(tmp, 'chromium')}`, `--print-to-pdf=${pdf}`, `file://${src}.html`]);
  } else if (doc.gen === 'groff') {
    writeFileSync(`${src}.ms`, ms(doc));
    writeFileSync(pdf, run('groff', ['-k', '-t', '-ms', '-Tpdf', `${src}.ms`], { env: fixedDate }));
  } else if (doc.gen === 'latex') {
    writeFileSync(`${src}.tex`, latex(doc));
    run('pdflatex', ['-interaction=nonstopmode', '-halt-on-error', `${doc.name}.tex`], { cwd: tmp, env: fixedDate });
    copyFileSync(`${src}.pdf`, pdf);
  }
  if (doc.gen !== 'writer') console.log(`${doc.name}.pdf`);
}
if (writerDocs.length) {
  // one LibreOffice for all, with a profile of its own so a running one elsewhere does not take the job
  run('soffice', [`-env:UserInstallation=file://${join(tmp, 'profile')}`, '--headless', '--convert-to', 'pdf', '--outdir', tmp, ...writerDocs.map((d) => join(tmp, `${d.name}.fodt`))]);
  for (const d of writerDocs) {
    copyFileSync(join(tmp, `${d.name}.pdf`), join(out, `${d.name}.pdf`));
    console.log(`${d.name}.pdf`);
  }
}
} finally {
  rmSync(tmp, { recursive: true, force: true });
}
// the ground truth puts footnotes at the document's end: each must stand on the last page
const notes = (list) => list.flatMap((b) => (b.note ? [b.note] : b.blocks ? notes(b.blocks.flat()) : []));
for (const doc of wanted) {
  const pdf = join(out, `${doc.name}.pdf`);
  const pages = /Pages:\s+(\d+)/.exec(run('pdfinfo', [pdf], { encoding: 'utf8' }))[1];
  const last = run('pdftotext', ['-f', pages, '-l', pages, pdf, '-'], { encoding: 'utf8' }).replace(/\s+/g, ' ');
  for (const n of notes(doc.blocks)) if (!last.includes(n.split(' ').slice(0, 3).join(' '))) console.error(`${doc.name}.pdf: a footnote is not on the last page`);
}
