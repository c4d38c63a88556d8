// The detector on a 3840 x 2160 scene at sigma 1 and 2: the WebAssembly
// module in Node.js and in headless Chromium (one thread; with a pthreads
// build also on 4 workers, served cross-origin isolated), against the
// native library on one thread (through the Python module, in-process).
//   bash web/build.sh && node web/bench/edges.mjs
// Needs build/ with the Python module (PYTHONPATH=build/python).

import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { chromium } from 'playwright-core';

import createCore from '../dist/grayedge-core.mjs';
import { repository } from '../test/native.mjs';
import { serve } from '../test/serve.mjs';
import { scene } from './scene.mjs';

const width = 3840, height = 2160, runs = Number(process.env.RUNS ?? 3);
const sigmas = [1, 2];
const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];

// In the browser too: the module's detector on target `target` (0 the best
// compiled one), `threads` threads; milliseconds, the median of `runs`.
async function timeCore(core, image, sigma, target, threads, runs) {
  const p = core._ge_malloc(image.data.length);
  const times = [];
  for (let r = 0; r < runs; r++) {
    core.HEAPU8.set(image.data, p);
    const start = performance.now();
    if (core._ge_canny_target(p, image.width, image.height, sigma, 0, threads, target)) {
      throw new Error(core.UTF8ToString(core._ge_error()));
    }
    times.push(performance.now() - start);
  }
  core._ge_free(p);
  return [...times].sort((a, b) => a - b)[times.length >> 1];
}

function nativeTimes(file) {
  const script = `
import time, grayedge
g = grayedge.read(${JSON.stringify(file)})
for sigma in ${JSON.stringify(sigmas)}:
    t = []
    for _ in range(${runs}):
        s = time.perf_counter(); grayedge.canny(g, sigma=sigma, threads=1); t.append(time.perf_counter() - s)
    print(sorted(t)[len(t) // 2] * 1000)
`;
  const out = execFileSync('/usr/bin/python3', ['-c', script], {
    env: { ...process.env, PYTHONPATH: join(repository, 'build/python') },
  });
  return out.toString().trim().split('\n').map(Number);
}

const image = scene(width, height);
const dir = mkdtempSync(join(tmpdir(), 'grayedge-bench-'));
const pgm = join(dir, 'scene.pgm');
const header = new TextEncoder().encode(`P5\n${width} ${height}\n255\n`);
writeFileSync(pgm, Buffer.concat([header, image.data]));

const results = [];
const native = nativeTimes(pgm);
sigmas.forEach((sigma, i) => results.push({ where: 'native, 1 thread', sigma, ms: native[i] }));

const core = await createCore();
for (const sigma of sigmas) {
  for (let target = 0; core.UTF8ToString(core._ge_target_name(target)); target++) {
    const name = core.UTF8ToString(core._ge_target_name(target));
    results.push({ where: `Node.js ${process.versions.node}, ${name}`, sigma,
                   ms: await timeCore(core, image, sigma, target, 1, runs) });
  }
}

// Chromium: the same module on the page's thread (the timing is the
// detector's alone), and the pthreads build on 4 workers when there is one.
const { server, url } = await serve(join(repository, 'web'), { isolated: true });
const profile = mkdtempSync(join(tmpdir(), 'grayedge-chromium-'));
const context = await chromium.launchPersistentContext(profile, {
  executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
  headless: true,
  chromiumSandbox: process.getuid() !== 0,
  args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
         '--disable-component-update', '--disable-sync'],
});
const page = context.pages()[0] ?? await context.newPage();
await page.goto(`${url}dist/index.html`);
const version = context.browser()?.version() ?? (await page.evaluate(() => navigator.userAgent.match(/Chrome\/([\d.]+)/)?.[1]));
const builds = [['grayedge-core.mjs', 1]];
if (existsSync(join(repository, 'web/dist/grayedge-core-threads.mjs'))) builds.push(['grayedge-core-threads.mjs', 4]);
for (const [build, threads] of builds) {
  for (const sigma of sigmas) {
    const ms = await page.evaluate(async ({ build, sigma, threads, runs, width, height, timeCore }) => {
      const { scene } = await import('/bench/scene.mjs');
      const create = (await import(`/dist/${build}`)).default;
      const core = await create();
      const time = new Function(`return ${timeCore}`)();
      return time(core, scene(width, height), sigma, 0, threads, runs);
    }, { build, sigma, threads, runs, width, height, timeCore: timeCore.toString() });
    results.push({ where: `Chromium ${version}, ${threads} thread${threads > 1 ? 's' : ''}`, sigma, ms });
  }
}
await context.close();
server.close();
rmSync(profile, { recursive: true, force: true });
rmSync(dir, { recursive: true, force: true });

console.log(`3840 x 2160, CannyEdges, median of ${runs} runs`);
console.log('| where | sigma | ms | x native 1 thread |');
console.log('|---|---|---|---|');
for (const r of results) {
  const base = results.find((n) => n.where.startsWith('native') && n.sigma === r.sigma).ms;
  console.log(`| ${r.where} | ${r.sigma} | ${r.ms.toFixed(0)} | ${(r.ms / base).toFixed(2)} |`);
}
