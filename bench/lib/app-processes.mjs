// The application's processes below WebKitWebDriver and their resident memory, from /proc.
import { readFileSync, readdirSync, writeFileSync } from 'node:fs';

const LABELS = [
  ['shell', (comm) => comm === 'ferrodoc'],
  ['web', (comm) => comm.startsWith('WebKitWebProces')],
  ['network', (comm) => comm.startsWith('WebKitNetworkP')],
];

function status(pid, field) {
  const m = new RegExp(`${field}:\\s+(\\d+) kB`).exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
  return m ? Number(m[1]) / 1024 : 0;
}

/** The shell, web and network processes below `pid`, each { label, pid, rss(), hwm() }. */
export function processesOf(pid) {
  const children = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const m = /^\d+ \((.*)\) \S+ (\d+)/.exec(readFileSync(`/proc/${name}/stat`, 'utf8'));
      if (!m) continue;
      const list = children.get(Number(m[2])) || [];
      list.push({ pid: Number(name), comm: m[1] });
      children.set(Number(m[2]), list);
    } catch {
      // gone meanwhile
    }
  }
  const all = [];
  const walk = (p) => {
    for (const c of children.get(p) || []) {
      all.push(c);
      walk(c.pid);
    }
  };
  walk(pid);
  const found = [];
  for (const [label, test] of LABELS) {
    const p = all.find((c) => test(c.comm));
    if (!p) throw new Error(`no ${label} process found below ${pid}`);
    found.push({ label, pid: p.pid, rss: () => status(p.pid, 'VmRSS'), hwm: () => status(p.pid, 'VmHWM') });
  }
  return found;
}

/** Sets each process's high-water mark back to its present figure (needs the owner or root). */
export function resetPeaks(procs) {
  for (const p of procs) {
    try {
      writeFileSync(`/proc/${p.pid}/clear_refs`, '5');
    } catch {
      // not allowed: the mark then counts from the process's start, a bound from above
    }
  }
}

/** Samples every process's RSS together, every 50 ms; keeps each one's peak and the peak sum. */
export class Sampler {
  constructor(procs) {
    this.procs = procs;
    this.peak = {};
    this.peakSum = 0;
  }

  now() {
    const r = {};
    for (const p of this.procs) r[p.label] = p.rss();
    return r;
  }

  start() {
    this.timer = setInterval(() => {
      let sum = 0;
      for (const [label, mb] of Object.entries(this.now())) {
        sum += mb;
        this.peak[label] = Math.max(this.peak[label] || 0, mb);
      }
      this.peakSum = Math.max(this.peakSum, sum);
    }, 50);
  }

  stop() {
    clearInterval(this.timer);
  }
}
