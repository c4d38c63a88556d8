// The native grayedge program and the fixtures the tests compare against it.
// GRAYEDGE_NATIVE names the program (default: build/grayedge of the
// repository); the fixtures are made with netpbm's and libjpeg's tools.

import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export const repository = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const native = process.env.GRAYEDGE_NATIVE ?? join(repository, 'build/grayedge');

if (!existsSync(native)) {
  throw new Error(`no native grayedge at ${native}: build it, or set GRAYEDGE_NATIVE`);
}

// The samples of a raw PGM or PPM file (P5, P6): header fields split by
// white space and '#' comments, then one white-space byte; a maximum value
// above 255 gives a Uint16Array (two bytes a sample, most significant
// first).
export function readNetpbm(bytes) {
  let i = 2;
  const fields = [];
  while (fields.length < 3) {
    while (/\s/.test(String.fromCharCode(bytes[i]))) i++;
    if (bytes[i] === 0x23) {
      while (bytes[i] !== 0x0a) i++;
      continue;
    }
    let s = '';
    while (!/\s/.test(String.fromCharCode(bytes[i]))) s += String.fromCharCode(bytes[i++]);
    fields.push(Number(s));
  }
  const magic = String.fromCharCode(bytes[0], bytes[1]);
  const channels = magic === 'P6' ? 3 : 1;
  const [width, height, maxVal] = fields;
  const count = width * height * channels;
  if (maxVal > 255) {
    const data = new Uint16Array(count);
    for (let k = 0; k < count; k++) data[k] = (bytes[i + 1 + 2 * k] << 8) | bytes[i + 2 + 2 * k];
    return { width, height, channels, data, maxVal };
  }
  return { width, height, channels, data: new Uint8Array(bytes.subarray(i + 1, i + 1 + count)), maxVal };
}

// The edge map the native program writes for a file.
// With depth8, samples deeper than 8 bits are scaled to 8 bits first.
// thresholds, ratio, border, maxMagnitude, maskFile and weights as the
// program's options of those names.
export function nativeEdges(dir, file, { sigma, low, high, searched, depth8, thresholds, ratio,
                                         border, maxMagnitude, maskFile, weights }) {
  const out = join(dir, `native-${process.pid}.pgm`);
  const args = ['edges', '-q', '--threads', '1', '--sigma', String(sigma), '--format', 'pgm'];
  if (thresholds !== 'otsu') args.push('--low', String(low ?? 0.1), '--high', String(high ?? 0.2));
  if (searched) args.push('--searched');
  if (depth8) args.push('--depth', '8');
  if (thresholds) args.push('--thresholds', thresholds);
  if (ratio !== undefined) args.push('--ratio', String(ratio));
  if (border) args.push('--border', border);
  if (maxMagnitude !== undefined) args.push('--max-magnitude', String(maxMagnitude));
  if (maskFile) args.push('--mask', maskFile);
  if (weights) args.push('--weights', Array.isArray(weights) ? weights.join(',') : weights);
  execFileSync(native, [...args, file, out]);
  return readNetpbm(readFileSync(out));
}

// The chains the native program writes for a file, read from its .json
// (points) and .csv (their magnitudes and angles): { points, magnitudes,
// angles }, one Float64Array a chain in each, as chains() gives them.
export function nativeChains(dir, file, { sigma, low, high, searched, thresholds, border, maskFile }) {
  const run = (ending) => {
    const out = join(dir, `native-chains-${process.pid}${ending}`);
    const args = ['edges', '-q', '--threads', '1', '--sigma', String(sigma), '--chains', out];
    if (thresholds !== 'otsu') args.push('--low', String(low), '--high', String(high));
    if (searched) args.push('--searched');
    if (thresholds) args.push('--thresholds', thresholds);
    if (border) args.push('--border', border);
    if (maskFile) args.push('--mask', maskFile);
    execFileSync(native, [...args, file, join(dir, `native-map-${process.pid}.pgm`)]);
    return readFileSync(out, 'utf8');
  };
  const points = JSON.parse(run('.json')).chains.map((chain) => Float64Array.from(chain.flat()));
  const magnitudes = points.map((xy) => new Float64Array(xy.length / 2));
  const angles = points.map((xy) => new Float64Array(xy.length / 2));
  for (const line of run('.csv').trim().split('\n').slice(1)) {
    const [chain, point, , , magnitude, angle] = line.split(',').map(Number);
    magnitudes[chain][point] = magnitude;
    angles[chain][point] = angle;
  }
  return { points, magnitudes, angles };
}

export function nativeGray(dir, file, weights) {
  const out = join(dir, `native-gray-${process.pid}.pgm`);
  const args = weights ? ['--weights', Array.isArray(weights) ? weights.join(',') : weights] : [];
  execFileSync(native, ['gray', '-q', ...args, file, out]);
  return readNetpbm(readFileSync(out));
}

// The PNG file the native program writes of a file, at the file's depth.
export function nativePng(dir, file) {
  const out = join(dir, `native-${process.pid}.png`);
  execFileSync(native, ['mark', '-q', file, out]);
  return readFileSync(out);
}

// The native program's message for a file it refuses.
export function nativeError(dir, file) {
  try {
    execFileSync(native, ['gray', '-q', file, join(dir, 'refused.pgm')], { stdio: 'pipe' });
  } catch (e) {
    return e.stderr.toString().trim();
  }
  return '';
}

// Random bytes of a fixed seed (a 32-bit linear congruential generator).
function noise(count, seed) {
  const out = new Uint8Array(count);
  let s = seed >>> 0;
  for (let i = 0; i < count; i++) {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    out[i] = s >>> 24;
  }
  return out;
}

function netpbm(magic, width, height, data) {
  const header = new TextEncoder().encode(`${magic}\n${width} ${height}\n255\n`);
  const file = new Uint8Array(header.length + data.length);
  file.set(header);
  file.set(data, header.length);
  return file;
}

// Steps of every direction: a vertical and a horizontal edge, a diagonal
// one, and a bright square, over a gentle ramp.
function steps(width, height) {
  const data = new Uint8Array(width * height);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      let v = 40 + ((x + y) >> 2);
      if (x >= width / 3) v += 60;
      if (y >= height / 2) v += 50;
      if (x - y > width / 2) v -= 70;
      if (x > 8 && x < 20 && y > 6 && y < 18) v = 250;
      data[y * width + x] = Math.max(0, Math.min(255, v));
    }
  }
  return data;
}

function tool(command, args, out) {
  writeFileSync(out, execFileSync(command, args, { maxBuffer: 1 << 26 }));
}

// Writes the fixtures into a new directory; returns it and their names.
export function makeFixtures() {
  const dir = mkdtempSync(join(tmpdir(), 'grayedge-web-'));
  const at = (name) => join(dir, name);
  writeFileSync(at('noise.pgm'), netpbm('P5', 97, 61, noise(97 * 61, 1)));
  writeFileSync(at('noise-colour.ppm'), netpbm('P6', 64, 48, noise(64 * 48 * 3, 2)));
  writeFileSync(at('steps.pgm'), netpbm('P5', 80, 60, steps(80, 60)));
  tool('pamcut', ['-left', '220', '-top', '160', '-width', '200', '-height', '150',
                  join(repository, 'data/mobil000.ppm')], at('photo.ppm'));
  tool('pnmtoplainpnm', [at('noise.pgm')], at('noise-plain.pgm'));
  tool('pamdepth', ['65535', at('steps.pgm')], at('steps-16bit.pgm'));
  tool('pamdepth', ['4095', at('photo.ppm')], at('photo-12bit.ppm'));
  tool('pnmtopng', [at('photo-12bit.ppm')], at('photo-16bit.png'));
  tool('pnmtopng', [at('noise.pgm')], at('noise.png'));
  tool('pnmtopng', [at('photo.ppm')], at('photo.png'));
  tool('cjpeg', ['-quality', '85', at('photo.ppm')], at('photo.jpg'));
  tool('cjpeg', ['-quality', '90', '-progressive', '-sample', '2x2', at('photo.ppm')],
       at('photo-progressive.jpg'));
  tool('cjpeg', ['-quality', '90', '-grayscale', at('photo.ppm')], at('photo-gray.jpg'));
  const files = ['noise.pgm', 'noise-colour.ppm', 'steps.pgm', 'photo.ppm', 'noise-plain.pgm',
                 'steps-16bit.pgm', 'photo-12bit.ppm', 'photo-16bit.png', 'noise.png', 'photo.png', 'photo.jpg',
                 'photo-progressive.jpg', 'photo-gray.jpg'];
  return { dir, files };
}
