// The page in headless Chromium, served on 127.0.0.1: a fixture fed through
// the page's own file input, a slider moved with the keyboard, the map
// downloaded and compared byte for byte with the native program's; a broken
// file gives one error line and the page goes on working.
// GRAYEDGE_SCREENSHOT=FILE also saves a screenshot of the page.

import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { chromium } from 'playwright-core';

import * as grayedge from '../dist/grayedge.mjs';
import { makeFixtures, nativeEdges, repository } from './native.mjs';
import { serve } from './serve.mjs';

const { dir, files } = makeFixtures();
let server, context, page, url;
const profile = mkdtempSync(join(tmpdir(), 'grayedge-chromium-'));

before(async () => {
  await grayedge.load();
  ({ server, url } = await serve(join(repository, 'web/dist')));
  context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    chromiumSandbox: process.getuid() !== 0,
    acceptDownloads: true,
    viewport: { width: 1280, height: 720 },
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync'],
  });
  page = context.pages()[0] ?? await context.newPage();
  page.on('pageerror', (e) => console.error(`page error: ${e.message}`));
  await page.goto(url);
});

after(async () => {
  await context?.close();
  server?.close();
  rmSync(profile, { recursive: true, force: true });
  rmSync(dir, { recursive: true, force: true });
});

// Waits for a run newer than `since` to be on screen; returns its id.
async function nextRun(since) {
  await page.waitForFunction((n) => Number(document.body.dataset.run ?? 0) > n, since,
                             { timeout: 60000 });
  return page.evaluate(() => Number(document.body.dataset.run));
}

const currentRun = () => page.evaluate(() => Number(document.body.dataset.run ?? 0));

async function downloadMap() {
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download')]);
  const file = join(dir, download.suggestedFilename());
  await download.saveAs(file);
  return readFileSync(file);
}

function assertSameMap(png, expected, what) {
  assert.deepEqual([...png.subarray(0, 4)], [0x89, 0x50, 0x4e, 0x47], `${what}: a PNG file`);
  const map = grayedge.decode(png);
  assert.deepEqual([map.width, map.height, map.channels], [expected.width, expected.height, 1]);
  let off = 0;
  for (let i = 0; i < map.data.length; i++) if (map.data[i] !== expected.data[i]) off++;
  assert.equal(off, 0, `${what}: ${off} pixels differ from the native map`);
}

test('a file from the file input, then a slider moved: the downloaded maps equal native ones', async () => {
  const file = join(dir, 'photo.jpg');
  const before = await currentRun();
  await page.setInputFiles('#file', file);
  let run = await nextRun(before);
  assert.match(await page.textContent('#size'), /photo\.jpg: 200 × 150, colour/);
  assert.match(await page.textContent('#kernel'), /kernel 7 × 7/);
  assertSameMap(await downloadMap(), nativeEdges(dir, file, { sigma: 1, low: 0.1, high: 0.2 }), 'sigma 1');

  // sigma 1.0 -> 2.0 in ten key presses; the debounced runs end on 2.0.
  await page.focus('#sigma');
  for (let i = 0; i < 10; i++) await page.keyboard.press('ArrowRight');
  assert.equal(await page.textContent('#sigma-value'), '2.0');
  await page.waitForFunction(() => document.getElementById('kernel').textContent.includes('15'),
                             null, { timeout: 60000 });
  run = await currentRun();
  assertSameMap(await downloadMap(), nativeEdges(dir, file, { sigma: 2, low: 0.1, high: 0.2 }), 'sigma 2');

  // The searched variant.
  await page.click('#searched');
  run = await nextRun(run);
  assertSameMap(await downloadMap(),
                nativeEdges(dir, file, { sigma: 2, low: 0.1, high: 0.2, searched: true }), 'searched');
  assert.equal(await page.isHidden('#error'), true);
});

test('a broken file: one line saying why, and the page goes on working', async () => {
  const whole = readFileSync(join(dir, 'photo.png'));
  const broken = join(dir, 'broken.png');
  writeFileSync(broken, whole.subarray(0, whole.length >> 1));
  await page.setInputFiles('#file', broken);
  await page.waitForSelector('#error:not([hidden])');
  const line = await page.textContent('#error');
  assert.match(line, /^broken\.png: /);
  assert.ok(!line.includes('\n'));

  const before = await currentRun();
  await page.setInputFiles('#file', join(dir, 'steps-16bit.pgm'));
  await nextRun(before);
  assert.equal(await page.isHidden('#error'), true);
  assertSameMap(await downloadMap(),
                nativeEdges(dir, join(dir, 'steps-16bit.pgm'), { sigma: 2, low: 0.1, high: 0.2, searched: true }),
                'after the error');
});

test('a run that a newer setting supersedes is cancelled; the newer one is shown', async () => {
  const file = join(repository, 'data/mobil000.ppm');
  await page.uncheck('#searched');
  await page.fill('#sigma', '1');
  let run = await currentRun();
  await page.setInputFiles('#file', file);
  run = await nextRun(run);
  // sigma 12 on 640 x 480 takes seconds here; sigma 2 replaces it midway.
  await page.fill('#sigma', '12');
  await page.waitForFunction(() => /detecting… [1-9]/.test(document.getElementById('state').textContent),
                             null, { timeout: 60000 });
  await page.fill('#sigma', '2');
  await page.waitForFunction(() => document.getElementById('kernel').textContent.includes('15 × 15'),
                             null, { timeout: 60000 });
  assert.doesNotMatch(await page.textContent('#kernel'), /79/);
  assertSameMap(await downloadMap(), nativeEdges(dir, file, { sigma: 2, low: 0.1, high: 0.2 }), 'superseded');
});

test('served cross-origin isolated, the detector runs on threads and gives the same map', async () => {
  const isolated = await serve(join(repository, 'web/dist'), { isolated: true });
  const threaded = await context.newPage();
  try {
    await threaded.goto(isolated.url);
    assert.equal(await threaded.evaluate(() => crossOriginIsolated), true);
    const file = join(dir, 'photo.png');
    await threaded.setInputFiles('#file', file);
    await threaded.waitForFunction(() => Number(document.body.dataset.run ?? 0) > 0, null, { timeout: 60000 });
    assert.match(await threaded.textContent('#time'), /on \d+ threads/);
    const [download] = await Promise.all([threaded.waitForEvent('download'), threaded.click('#download')]);
    const saved = join(dir, 'threaded.png');
    await download.saveAs(saved);
    assertSameMap(readFileSync(saved), nativeEdges(dir, file, { sigma: 1, low: 0.1, high: 0.2 }), 'threads');
  } finally {
    await threaded.close();
    isolated.server.close();
  }
});

test('the screenshot', { skip: !process.env.GRAYEDGE_SCREENSHOT }, async () => {
  await page.uncheck('#searched');
  await page.fill('#sigma', '1.5');
  await page.fill('#high', '0.15');
  const before = await currentRun();
  await page.setInputFiles('#file', join(repository, 'data/mobil000.ppm'));
  await nextRun(before);
  // Settled: no run in flight, none waiting for the debounce.
  await page.waitForTimeout(300);
  await page.waitForSelector('#progress', { state: 'hidden' });
  await page.screenshot({ path: process.env.GRAYEDGE_SCREENSHOT });
});
