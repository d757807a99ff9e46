// A plain static server on loopback for the benchmarks: serving is not what they measure.
import { createServer } from 'node:http';
import { once } from 'node:events';
import { readFileSync, statSync } from 'node:fs';
import { join, normalize, extname } from 'node:path';
import { benchPort } from './bench-env.mjs';

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml', '.pdf': 'application/pdf' };

/**
 * Serves files from `root`; `route(path)` may name another [folder, file] for a request path
 * (without its leading slash). Nothing outside the chosen folder is served. The port is the
 * next from BENCH_PORT when that is set, else a free one.
 */
export async function staticServer(root, route = () => null, port = benchPort()) {
  const server = createServer((req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname)).replace(/^\/+/, '');
    const [from, file] = route(path) || [root, join(root, path || 'index.html')];
    try {
      if (!file.startsWith(from) || !statSync(file).isFile()) throw new Error('no file');
      res.writeHead(200, { 'content-type': TYPES[extname(file)] || 'application/octet-stream' });
      res.end(readFileSync(file));
    } catch {
      res.writeHead(404).end();
    }
  });
  server.listen(port, '127.0.0.1');
  await once(server, 'listening');
  return server;
}
