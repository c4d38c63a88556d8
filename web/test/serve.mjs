// A static server of a folder on 127.0.0.1, for the page tests and the
// benchmark; with `isolated`, the cross-origin isolation headers that let a
// page use shared memory (threads across workers).
//   node test/serve.mjs [DIR] [PORT] [--isolated]

import { createReadStream, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join, normalize, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const types = {
  '.html': 'text/html; charset=utf-8', '.mjs': 'text/javascript', '.js': 'text/javascript',
  '.css': 'text/css', '.png': 'image/png', '.json': 'application/json', '.wasm': 'application/wasm',
};

export function serve(root, { port = 0, isolated = false } = {}) {
  const base = resolve(root);
  const server = createServer((request, response) => {
    const path = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    const file = normalize(join(base, path.endsWith('/') ? `${path}index.html` : path));
    let size = -1;
    try {
      if (file.startsWith(base)) size = statSync(file).isFile() ? statSync(file).size : -1;
    } catch {
      size = -1;
    }
    const headers = { 'Cache-Control': 'no-store' };
    if (isolated) {
      headers['Cross-Origin-Opener-Policy'] = 'same-origin';
      headers['Cross-Origin-Embedder-Policy'] = 'require-corp';
    }
    if (size < 0) {
      response.writeHead(404, headers).end('not found');
      return;
    }
    headers['Content-Type'] = types[extname(file)] ?? 'application/octet-stream';
    headers['Content-Length'] = size;
    response.writeHead(200, headers);
    createReadStream(file).pipe(response);
  });
  return new Promise((done) => {
    server.listen(port, '127.0.0.1', () => done({ server, url: `http://127.0.0.1:${server.address().port}/` }));
  });
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const [dir = 'dist', port = '8080'] = process.argv.slice(2).filter((a) => !a.startsWith('--'));
  const { url } = await serve(dir, { port: Number(port), isolated: process.argv.includes('--isolated') });
  console.log(`serving ${dir} on ${url}`);
}
