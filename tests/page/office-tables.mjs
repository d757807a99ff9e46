// What the table tests share: the tables LibreOffice reads back from a DOCX file.

/**
 * The tables of a flat ODT file: rows of cell texts (line breaks as "\n"), and their
 * borders: "grid" when a border runs between cells, "frame" when borders run only
 * round the table, false when there are none.
 */
export function fodtTables(xml) {
  const styles = new Map();
  for (const m of xml.matchAll(/<style:style style:name="([^"]+)" style:family="table-cell">(.*?)<\/style:style>/gs)) styles.set(m[1], m[2]);
  const text = (s) => s.replace(/<text:line-break\/>/g, '\n').replace(/<text:tab\/>/g, '\t').replace(/<text:s\/>/g, ' ')
    .replace(/<text:s text:c="(\d+)"\/>/g, (_, n) => ' '.repeat(Number(n))).replace(/<\/text:p><text:p[^>]*>/g, '\n').replace(/<[^>]+>/g, '')
    .replace(/&amp;/g, '&').replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"').replace(/&apos;/g, "'");
  return [...xml.matchAll(/<table:table [^>]*>(.*?)<\/table:table>/gs)].map((m) => {
    const sides = []; // per row, per cell: the sides drawn
    const rows = [...m[1].matchAll(/<table:table-row[^>]*>(.*?)<\/table:table-row>/gs)].map((r) => {
      const drawn = [];
      sides.push(drawn);
      return [...r[1].matchAll(/<table:table-cell([^>]*?)(?:\/>|>(.*?)<\/table:table-cell>)/gs)].map((c) => {
        const style = /table:style-name="([^"]+)"/.exec(c[1]);
        const props = (style && styles.get(style[1])) || '';
        drawn.push(/fo:border="[^"]*solid/.test(props) ? 'tblr'
          : ['top', 'bottom', 'left', 'right'].filter((side) => new RegExp(`fo:border-${side}="[^"]*solid`).test(props)).map((side) => side[0]).join(''));
        return text(c[2] || '').trim();
      });
    });
    const inner = sides.some((drawn, r) => drawn.some((d, k) => (r > 0 && d.includes('t')) || (r < sides.length - 1 && d.includes('b'))
      || (k > 0 && d.includes('l')) || (k < drawn.length - 1 && d.includes('r'))));
    const borders = inner ? 'grid' : sides.some((drawn) => drawn.some((d) => d)) ? 'frame' : false;
    return { rows, borders };
  });
}
