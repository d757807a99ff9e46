// Runs the built application under Xvfb with a window manager, driven through WebKitWebDriver.
import { spawn, execFileSync } from 'node:child_process';
import { once } from 'node:events';
import { createServer } from 'node:net';
import { mkdtempSync } from 'node:fs';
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
export async function startDisplay() {
  const xvfb = spawn('Xvfb', ['-displayfd', '1', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  const [chunk] = await once(xvfb.stdout, 'data');
  const display = ':' + String(chunk).trim();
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
  const wm = spawn('openbox', ['--sm-disable'], { env, stdio: 'ignore' });
  await sleep(300);
  return {
    env,
    display,
    x(cmd, ...args) {
      return execFileSync(cmd, args, { env, encoding: 'utf8' });
    },
    async stop() {
      wm.kill();
      xvfb.kill();
      await once(xvfb, 'exit').catch(() => {});
    },
  };
}

// Starts the application directly; resolves to { code, signal, stderr } once it exits.
export function launch(display, args = []) {
  const child = spawn(APP, args, { env: display.env, stdio: ['ignore', 'pipe', 'pipe'] });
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

export class WebDriver {
  // `binary`: another program to start in the application's place (e.g. a wrapper around it).
  static async start(display, args = [], { binary = APP } = {}) {
    const port = await freePort();
    const proc = spawn('WebKitWebDriver', [`--port=${port}`], { env: display.env, stdio: process.env.FERRODOC_DEBUG ? 'inherit' : 'ignore' });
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
