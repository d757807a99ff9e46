// Runs the built application under Xvfb with a window manager, driven through WebKitWebDriver.
import { spawn, execFileSync } from 'node:child_process';
import { once } from 'node:events';
import { createServer } from 'node:net';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

export const ROOT = resolve(import.meta.dirname, '../..');
export const APP = process.env.FERRODOC_APP || join(ROOT, 'build/test/ferrodoc');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function freePort() {
  const srv = createServer();
  srv.listen(0, '127.0.0.1');
  await once(srv, 'listening');
  const { port } = srv.address();
  srv.close();
  return port;
}

// One X display with a window manager, so title bars, size hints and closing work as on a desktop.
// `display` (":57"): that display instead of a free one; a server already there is used as it
// is, and left running.
export async function startDisplay({ display: wanted } = {}) {
  let xvfb = null;
  let display = wanted;
  if (!wanted) {
    xvfb = spawn('Xvfb', ['-displayfd', '1', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'], {
      stdio: ['ignore', 'pipe', 'ignore'],
    });
    const [chunk] = await once(xvfb.stdout, 'data');
    display = ':' + String(chunk).trim();
  } else {
    const socket = `/tmp/.X11-unix/X${String(wanted).replace(/^:/, '').split('.')[0]}`;
    if (!existsSync(socket)) {
      xvfb = spawn('Xvfb', [wanted, '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'], { stdio: 'ignore' });
      for (let i = 0; !existsSync(socket); i++) {
        if (i === 100 || xvfb.exitCode !== null) throw new Error(`Xvfb did not start on ${wanted}`);
        await sleep(50);
      }
    }
  }
  const home = mkdtempSync(join(tmpdir(), 'ferrodoc-home-'));
  const env = {
    ...process.env,
    DISPLAY: display,
    HOME: home,
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CACHE_HOME: join(home, 'cache'),
    XDG_CONFIG_HOME: join(home, 'config'),
    XDG_RUNTIME_DIR: home,
    GDK_BACKEND: 'x11',
    GSK_RENDERER: 'cairo',
    LIBGL_ALWAYS_SOFTWARE: '1',
    WEBKIT_DISABLE_COMPOSITING_MODE: '1',
    NO_AT_BRIDGE: '1',
  };
  delete env.WAYLAND_DISPLAY;
  const wm = xvfb ? spawn('openbox', ['--sm-disable'], { env, stdio: 'ignore' }) : null;
  if (wm) await sleep(300);
  return {
    env,
    display,
    x(cmd, ...args) {
      return execFileSync(cmd, args, { env, encoding: 'utf8' });
    },
    async stop() {
      if (!xvfb) return;
      wm.kill();
      xvfb.kill();
      await once(xvfb, 'exit').catch(() => {});
    },
  };
}

// Starts the application directly; resolves to { code, signal, stderr } once it exits.
// `cwd`: the folder it starts in (as from a terminal there).
export function launch(display, args = [], { cwd } = {}) {
  const child = spawn(APP, args, { env: display.env, cwd, stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  let stdout = '';
  child.stderr.on('data', (d) => (stderr += d));
  child.stdout.on('data', (d) => (stdout += d));
  const exited = once(child, 'exit').then(([code, signal]) => ({ code, signal, stderr, stdout }));
  return { child, exited, get stderr() { return stderr; } };
}

// Waits for a top-level X window whose title is `name`; returns its id.
export async function waitForWindow(display, name, timeoutMs = 20000) {
  const end = Date.now() + timeoutMs;
  while (Date.now() < end) {
    try {
      const ids = display.x('xdotool', 'search', '--onlyvisible', '--name', `^${name}$`).trim().split('\n');
      if (ids[0]) return ids[0];
    } catch {}
    await sleep(200);
  }
  throw new Error(`no window named ${name}`);
}

// Answers the native "Save" dialog as a person would: waits for it, types `path` over the
// suggested name and presses Return. `screenshot`: a PNG of the screen with the dialog open.
export async function answerSaveDialog(display, path, { screenshot } = {}) {
  const id = await waitForWindow(display, 'Save');
  await sleep(500);
  if (screenshot) display.x('import', '-window', 'root', screenshot);
  display.x('xdotool', 'windowactivate', '--sync', id);
  display.x('xdotool', 'key', 'ctrl+a');
  display.x('xdotool', 'type', '--delay', '5', path);
  display.x('xdotool', 'key', 'Return');
}

// Stand-ins for the desktop's handlers of `schemes`, in the display's private home: each records
// the address it is given. Returns a function that reads what they were given so far.
export function recordHandedAddresses(display, schemes) {
  const apps = join(display.env.XDG_DATA_HOME, 'applications');
  mkdirSync(apps, { recursive: true });
  mkdirSync(display.env.XDG_CONFIG_HOME, { recursive: true });
  const log = join(display.env.HOME, 'handed.log');
  const recorder = join(display.env.HOME, 'recorder.sh');
  writeFileSync(recorder, `#!/bin/sh\necho "$1" >> '${log}'\n`);
  chmodSync(recorder, 0o755);
  writeFileSync(join(apps, 'test-recorder.desktop'),
    `[Desktop Entry]\nType=Application\nName=Test recorder\nExec=${recorder} %u\n` +
    `MimeType=${schemes.map((s) => `x-scheme-handler/${s};`).join('')}\n`);
  writeFileSync(join(display.env.XDG_CONFIG_HOME, 'mimeapps.list'),
    `[Default Applications]\n${schemes.map((s) => `x-scheme-handler/${s}=test-recorder.desktop\n`).join('')}`);
  return () => (existsSync(log) ? readFileSync(log, 'utf8').trim().split('\n').filter(Boolean) : []);
}

// Where a page element's centre sits on the screen, for the pointer.
export async function screenPoint(display, wd, css, title = 'Ferrodoc · A Halvenor product') {
  const win = await waitForWindow(display, title);
  // The client area's own corner (xdotool's geometry counts the window manager's frame in).
  const info = display.x('xwininfo', '-id', win);
  const geo = { X: Number(/Absolute upper-left X:\s+(-?\d+)/.exec(info)[1]), Y: Number(/Absolute upper-left Y:\s+(-?\d+)/.exec(info)[1]) };
  const r = await wd.execute(`const r = document.querySelector(${JSON.stringify(css)}).getBoundingClientRect();
    return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]`);
  return [geo.X + r[0], geo.Y + r[1]];
}

// A click as the user makes it: the pointer moved onto the element, the button pressed.
export async function userClick(display, wd, css) {
  const [x, y] = await screenPoint(display, wd, css);
  display.x('xdotool', 'mousemove', '--sync', String(x), String(y));
  display.x('xdotool', 'click', '1');
}

// A real XDND drag from another application onto the page's drop zone.
export async function dragOntoDropZone(display, wd, paths) {
  await dragOnto(display, () => screenPoint(display, wd, '#tool .drop'), paths);
}

// The same drag onto a point of the screen: `[x, y]`, or a function that gives it once the drag
// source is up.
export async function dragOnto(display, point, paths) {
  const source = spawn(join(ROOT, 'build/test/tests/app/ferrodoc-drag-source'), paths, { env: display.env, stdio: 'ignore' });
  try {
    const sid = await waitForWindow(display, 'drag source');
    display.x('xdotool', 'windowmove', '--sync', sid, '1300', '100');
    await sleep(300);
    const { x, y } = Object.fromEntries(
      [...display.x('xdotool', 'getwindowgeometry', '--shell', sid).matchAll(/^(X|Y)=(\d+)$/gm)].map((m) => [m[1].toLowerCase(), Number(m[2])]));
    const [tx, ty] = typeof point === 'function' ? await point() : point;
    display.x('xdotool', 'mousemove', '--sync', String(x + 100), String(y + 60));
    display.x('xdotool', 'mousedown', '1');
    for (const [px, py] of [[x + 90, y + 70], [x + 50, y + 100], [1200, 300], [tx + 40, ty + 10], [tx, ty]]) {
      display.x('xdotool', 'mousemove', '--sync', String(px), String(py));
      await sleep(100);
    }
    await sleep(300);
    display.x('xdotool', 'mouseup', '1');
  } finally {
    await sleep(500);
    source.kill();
  }
}

// The process ids below `pid` (the web view's network and content processes, their sandbox).
export function descendants(pid) {
  const parentOf = new Map();
  for (const d of readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const stat = readFileSync(`/proc/${d}/stat`, 'utf8');
      parentOf.set(Number(d), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {}
  }
  const out = [];
  for (let wave = [pid]; wave.length; ) {
    wave = [...parentOf].filter(([, ppid]) => wave.includes(ppid)).map(([child]) => child);
    out.push(...wave);
  }
  return out;
}

// Whether a process still runs (a zombie has ended).
export function running(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2)[0] !== 'Z';
  } catch {
    return false;
  }
}

// The application under WebDriver, through a wrapper that writes down what WebDriver keeps to
// itself: its pid, its standard error and its exit code.
export async function startRecordedApp(display, dir, name, args = []) {
  const files = { pid: join(dir, name + '.pid'), exit: join(dir, name + '.exit'), stderr: join(dir, name + '.stderr') };
  const wrapper = join(dir, name + '.sh');
  writeFileSync(wrapper, `#!/bin/sh\n'${APP}' "$@" 2> '${files.stderr}' &\necho $! > '${files.pid}'\nwait $!\necho $? > '${files.exit}'\n`);
  chmodSync(wrapper, 0o755);
  const wd = await WebDriver.start(display, args, { binary: wrapper });
  await wd.waitFor("return document.readyState === 'complete' && !!window.nativeApi");
  return {
    wd,
    pid: Number(readFileSync(files.pid, 'utf8')),
    // Resolves to { code, stderr } once the process has ended, or null if it still runs after `waitMs`.
    async ended(waitMs = 20000) {
      for (const end = Date.now() + waitMs; !existsSync(files.exit) && Date.now() < end; ) await sleep(50);
      if (!existsSync(files.exit)) return null;
      return { code: Number(readFileSync(files.exit, 'utf8')), stderr: readFileSync(files.stderr, 'utf8') };
    },
  };
}

export class WebDriver {
  // `binary`: another program to start in the application's place (e.g. a wrapper around it).
  // `cwd`: the folder the application starts in (as from a terminal there).
  // `port`: WebKitWebDriver's loopback port instead of a free one.
  static async start(display, args = [], { binary = APP, cwd, port: given } = {}) {
    const port = given || (await freePort());
    const proc = spawn('WebKitWebDriver', [`--port=${port}`], { env: display.env, cwd, stdio: process.env.FERRODOC_DEBUG ? 'inherit' : 'ignore' });
    const wd = new WebDriver(proc, `http://127.0.0.1:${port}`);
    for (let i = 0; i < 50; i++) {
      try {
        await fetch(wd.base + '/status');
        break;
      } catch {
        await sleep(100);
      }
    }
    const res = await wd.cmd('POST', '/session', {
      capabilities: {
        alwaysMatch: { 'webkitgtk:browserOptions': { binary, args: ['--automation', ...args] } },
      },
    });
    wd.session = res.sessionId;
    return wd;
  }

  constructor(proc, base) {
    this.proc = proc;
    this.base = base;
  }

  async cmd(method, path, body) {
    const res = await fetch(this.base + path, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(30000),
    });
    const json = await res.json();
    if (json.value && json.value.error) throw new Error(`${json.value.error}: ${json.value.message}`);
    return json.value;
  }

  s(path) {
    return `/session/${this.session}${path}`;
  }

  execute(script, args = []) {
    return this.cmd('POST', this.s('/execute/sync'), { script, args });
  }

  async waitFor(script, timeoutMs = 20000) {
    const end = Date.now() + timeoutMs;
    let last;
    while (Date.now() < end) {
      try {
        last = await this.execute(script);
        if (last) return last;
      } catch (e) {
        last = e;
      }
      await sleep(150);
    }
    throw new Error(`timed out waiting for ${script}: ${last}`);
  }

  async quit() {
    try {
      await this.cmd('DELETE', `/session/${this.session}`);
    } catch {}
    this.proc.kill();
  }
}

/**
 * Starts the application with a page script that runs once the page's document is parsed (the
 * test build's page-script switch), in `cwd`.
 */
export function launchWithScript(display, script, { cwd } = {}) {
  const file = join(mkdtempSync(join(tmpdir(), 'ferrodoc-page-script-')), 'script.js');
  writeFileSync(file, `document.addEventListener('DOMContentLoaded', () => {\n${script}\n});`);
  return launch(display, ['--page-script', file], { cwd });
}

/** The ids of the visible windows whose title is exactly `name`. */
export function windowsNamed(display, name) {
  try {
    return display.x('xdotool', 'search', '--onlyvisible', '--name', `^${name}$`).trim().split('\n').filter(Boolean);
  } catch {
    return [];
  }
}

/**
 * Closes the main window as the user does (the window manager's close); resolves to how the
 * process ended (null: it did not, and was killed) and which of its helper processes still ran.
 */
export async function closeMainWindow(display, run, title = 'Ferrodoc · A Halvenor product') {
  const family = descendants(run.child.pid);
  display.x('wmctrl', '-i', '-c', await waitForWindow(display, title));
  const end = await Promise.race([run.exited, new Promise((r) => setTimeout(() => r(null), 20000))]);
  for (let i = 0; i < 100 && family.some(running); i++) await new Promise((r) => setTimeout(r, 100));
  const left = family.filter(running);
  if (!end) process.kill(run.child.pid, 'SIGKILL');
  for (const pid of left) process.kill(pid, 'SIGKILL');
  return { end, left };
}

/** The user's Documents folder under the display's home, known to the desktop as such. */
export function makeDocuments(display) {
  const documents = join(display.env.HOME, 'Documents');
  mkdirSync(documents, { recursive: true });
  mkdirSync(display.env.XDG_CONFIG_HOME, { recursive: true });
  writeFileSync(join(display.env.XDG_CONFIG_HOME, 'user-dirs.dirs'), 'XDG_DOCUMENTS_DIR="$HOME/Documents"\n');
  return documents;
}
