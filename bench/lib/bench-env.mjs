// Where a benchmark's X display and loopback ports come from: the environment when given, so
// that two benchmarks share a machine without meeting; free ones otherwise.
//   BENCH_DISPLAY=:57    the X display (Xvfb is started there unless a server already is)
//   BENCH_PORT=39100     the first loopback port; each server and WebDriver takes the next one
import { startDisplay, WebDriver } from '../../tests/app/harness.mjs';

let taken = 0;

/** The next port from BENCH_PORT on; 0 (any free port) when it is not set. */
export function benchPort() {
  const base = Number(process.env.BENCH_PORT);
  return Number.isInteger(base) && base > 0 ? base + taken++ : 0;
}

/** The X display with a window manager, as the app tests have it. */
export function benchDisplay() {
  return startDisplay({ display: process.env.BENCH_DISPLAY || undefined });
}

/** WebKitWebDriver and a session of the application on `display`. */
export function benchWebDriver(display, args = [], opts = {}) {
  return WebDriver.start(display, args, { ...opts, port: benchPort() || undefined });
}
