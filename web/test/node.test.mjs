// The package in Node.js against the native program: the same edge maps,
// byte for byte, on a table of fixtures, sigmas and both variants; the same
// gray conversion; PNG output that reads back; errors as exceptions.

import assert from 'node:assert/strict';
import { readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, beforeEach, describe, test } from 'node:test';

import createCore from '../dist/grayedge-core.mjs';
import * as grayedge from '../dist/grayedge.mjs';
import { makeFixtures, nativeChains, nativeEdges, nativeError, nativeGray, nativePng, repository } from './native.mjs';

const { dir, files } = makeFixtures();
after(() => rmSync(dir, { recursive: true, force: true }));
// Before each test, not once: a module stopped by a trap is dropped, and
// without a load of its own every later test would fail for that one.
beforeEach(async () => {
  await grayedge.load();
});

function differing(a, b) {
  let count = 0;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) count++;
  return count;
}

function assertSameImage(actual, expected, what) {
  assert.equal(actual.data.constructor, expected.data.constructor, `${what}: sample type`);
  assert.equal(actual.width, expected.width, `${what}: width`);
  assert.equal(actual.height, expected.height, `${what}: height`);
  assert.equal(actual.channels, expected.channels, `${what}: channels`);
  const off = differing(actual.data, expected.data);
  assert.equal(off, 0, `${what}: ${off} of ${expected.data.length} samples differ`);
}

const sigmas = [0.5, 1, 2, 6.5, 12];

describe('edge maps equal the native program\'s', () => {
  for (const file of files) {
    for (const sigma of sigmas) {
      for (const searched of [false, true]) {
        const options = { sigma, low: 0.1, high: 0.2, searched };
        test(`${file} sigma ${sigma}${searched ? ' searched' : ''}`, () => {
          const image = grayedge.decode(readFileSync(join(dir, file)), { keepDepth: true });
          const edges = grayedge.canny(grayedge.toGray(image), options);
          assertSameImage(edges, nativeEdges(dir, join(dir, file), options), file);
        });
      }
    }
  }
  // Other thresholds, and the whole photo at the sigmas people use most.
  for (const [low, high] of [[0.02, 0.05], [0.3, 0.6], [0, 0]]) {
    test(`photo.png thresholds ${low}, ${high}`, () => {
      const options = { sigma: 1.5, low, high, searched: false };
      const edges = grayedge.canny(grayedge.decode(readFileSync(join(dir, 'photo.png'))), options);
      assertSameImage(edges, nativeEdges(dir, join(dir, 'photo.png'), options), 'photo.png');
    });
  }
  // Deeper files scaled to 8 bits first, as with --depth 8.
  for (const file of ['steps-16bit.pgm', 'photo-12bit.ppm', 'photo-16bit.png']) {
    test(`${file} at 8 bits`, () => {
      const options = { sigma: 1, low: 0.1, high: 0.2, searched: false };
      const image = grayedge.decode(readFileSync(join(dir, file)));
      assert.ok(image.data instanceof Uint8Array);
      assertSameImage(grayedge.canny(image, options),
                      nativeEdges(dir, join(dir, file), { ...options, depth8: true }), file);
    });
  }
  for (const sigma of [1, 2]) {
    test(`mobil000.ppm (640 x 480) sigma ${sigma}`, () => {
      const file = join(repository, 'data/mobil000.ppm');
      const options = { sigma, low: 0.1, high: 0.2, searched: false };
      const edges = grayedge.canny(grayedge.decode(readFileSync(file)), options);
      assertSameImage(edges, nativeEdges(dir, file, options), 'mobil000.ppm');
    });
  }
});

// The module holds the WASM target (double steps on f64x2) and the portable
// one (scalar double steps); both give the native map.
test('every compiled target gives the native map', async () => {
  const core = await createCore();
  const names = [];
  for (let t = 0; core.UTF8ToString(core._ge_target_name(t)); t++) names.push(core.UTF8ToString(core._ge_target_name(t)));
  assert.deepEqual(names, ['WASM', 'EMU128']);
  const file = join(dir, 'photo.ppm');
  const gray = grayedge.toGray(grayedge.decode(readFileSync(file)));
  const p = core._ge_malloc(gray.data.length);
  for (const [sigma, searched] of [[1, false], [2, true], [6.5, false]]) {
    const expected = nativeEdges(dir, file, { sigma, low: 0.1, high: 0.2, searched });
    for (let t = 0; t < names.length; t++) {
      core.HEAPU8.set(gray.data, p);
      assert.equal(core._ge_canny_target(p, gray.width, gray.height, sigma, searched ? 1 : 0, 1, t), 0);
      const edges = { ...gray, data: core.HEAPU8.slice(p, p + gray.data.length) };
      assertSameImage(edges, expected, `${names[t]} sigma ${sigma}`);
    }
  }
  core._ge_free(p);
});

describe('chains equal the native program\'s', () => {
  const same = (actual, expected, what) => {
    assert.equal(actual.length, expected.length, `${what}: chains`);
    for (let k = 0; k < expected.length; k++) {
      assert.deepEqual(actual[k], expected[k], `${what}: chain ${k}`);
    }
  };
  for (const [file, sigma, searched] of [['photo.png', 1, false], ['photo.ppm', 2, false],
                                         ['steps.pgm', 1, true], ['steps-16bit.pgm', 1.5, false]]) {
    test(`${file} sigma ${sigma}${searched ? ' searched' : ''}`, () => {
      const options = { sigma, low: 0.1, high: 0.2, searched };
      const image = grayedge.decode(readFileSync(join(dir, file)), { keepDepth: true });
      const found = grayedge.chains(image, { ...options, attributes: true });
      const expected = nativeChains(dir, join(dir, file), options);
      assert.ok(expected.points.length > 0);
      same(found.points, expected.points, `${file} points`);
      same(found.magnitudes, expected.magnitudes, `${file} magnitudes`);
      same(found.angles, expected.angles, `${file} angles`);
      same(grayedge.chains(image, options), expected.points, `${file} without attributes`);
    });
  }
  test('chains take canny\'s settings: otsu, a border and a mask', () => {
    const image = grayedge.toGray(grayedge.decode(readFileSync(join(dir, 'photo.png'))));
    const mask = { width: image.width, height: image.height, channels: 1, maxVal: 255,
                   data: image.data.map((_, i) => (i % image.width < image.width / 2 ? 255 : 0)) };
    const maskFile = join(dir, `chains-mask-${process.pid}.png`);
    writeFileSync(maskFile, grayedge.encodePng(mask));
    const options = { sigma: 1.5, thresholds: 'otsu', border: 'reflect' };
    const found = grayedge.chains(image, { ...options, mask, attributes: true });
    const expected = nativeChains(dir, join(dir, 'photo.png'), { ...options, maskFile });
    assert.ok(expected.points.length > 0);
    same(found.points, expected.points, 'points');
    same(found.magnitudes, expected.magnitudes, 'magnitudes');
  });
});

// onProgress answering 1 stops the detector at once: the call fails with
// "cancelled" and leaves the image as it was; the next call runs whole.
test('the core stops a detection its onProgress asks to stop', async () => {
  const core = await createCore();
  const gray = grayedge.toGray(grayedge.decode(readFileSync(join(dir, 'photo.ppm'))));
  const p = core._ge_malloc(gray.data.length);
  core.HEAPU8.set(gray.data, p);
  let calls = 0;
  core.onProgress = () => {
    calls++;
    return 1;
  };
  assert.equal(core._ge_canny(p, gray.width, gray.height, 2, 0.1, 0.2, 0, 1), -1);
  assert.equal(core.UTF8ToString(core._ge_error()), 'cancelled');
  assert.equal(calls, 1);
  assert.deepEqual(core.HEAPU8.slice(p, p + gray.data.length), gray.data);
  core.onProgress = () => 0;
  assert.equal(core._ge_canny(p, gray.width, gray.height, 2, 0.1, 0.2, 0, 1), 0);
  const edges = { ...gray, data: core.HEAPU8.slice(p, p + gray.data.length) };
  assertSameImage(edges, grayedge.canny(gray, { sigma: 2 }), 'after a stop');
  core._ge_free(p);
});

describe('decoding and gray conversion', () => {
  for (const file of files) {
    test(`${file}: gray samples equal the native program's`, () => {
      const gray = grayedge.toGray(grayedge.decode(readFileSync(join(dir, file)), { keepDepth: true }));
      assertSameImage(gray, nativeGray(dir, join(dir, file)), file);
    });
  }

  test('depth: 8 bits unless kept; kept, the file\'s maximum', () => {
    const load = (name, keepDepth) => grayedge.decode(readFileSync(join(dir, name)), { keepDepth });
    assert.equal(load('photo-12bit.ppm', true).maxVal, 4095);
    assert.ok(load('photo-12bit.ppm', true).data instanceof Uint16Array);
    assert.equal(load('photo-16bit.png', true).maxVal, 65535);
    assert.deepEqual(load('steps-16bit.pgm', false), load('steps.pgm', false));
    assert.ok(load('photo.ppm', true).data instanceof Uint8Array);
  });

  test('channels as stored: gray files 1, colour files 3', () => {
    const channels = (name) => grayedge.decode(readFileSync(join(dir, name))).channels;
    assert.equal(channels('noise.png'), 1);
    assert.equal(channels('photo-gray.jpg'), 1);
    assert.equal(channels('photo.jpg'), 3);
    assert.equal(channels('photo.ppm'), 3);
  });

  test('RGBA drops its alpha; an ArrayBuffer decodes like its bytes', () => {
    const rgb = grayedge.decode(readFileSync(join(dir, 'photo.ppm')));
    const rgba = new Uint8Array(rgb.width * rgb.height * 4);
    for (let i = 0; i < rgb.width * rgb.height; i++) {
      rgba.set(rgb.data.subarray(3 * i, 3 * i + 3), 4 * i);
      rgba[4 * i + 3] = i & 255;
    }
    assertSameImage(grayedge.toGray({ ...rgb, channels: 4, data: rgba }), grayedge.toGray(rgb), 'RGBA');
    const bytes = readFileSync(join(dir, 'noise.pgm'));
    const buffer = bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length);
    assertSameImage(grayedge.decode(buffer), grayedge.decode(bytes), 'ArrayBuffer');
  });

  test('encodePng gives a PNG that decodes to the same samples, here and natively', () => {
    for (const name of ['noise.pgm', 'photo.ppm']) {
      const image = grayedge.decode(readFileSync(join(dir, name)));
      const png = grayedge.encodePng(image);
      assert.deepEqual([...png.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
      assertSameImage(grayedge.decode(png), image, `${name} through PNG`);
      const file = join(dir, `round-${name}.png`);
      writeFileSync(file, png);
      assertSameImage(nativeGray(dir, file), grayedge.toGray(image), `${name} PNG, native`);
    }
  });

  test('encodePng of a deeper image gives the samples of the native program\'s 16-bit PNG', () => {
    for (const name of ['steps-16bit.pgm', 'photo-12bit.ppm']) {
      const file = join(dir, name);
      const png = grayedge.encodePng(grayedge.decode(readFileSync(file), { keepDepth: true }));
      const image = grayedge.decode(png, { keepDepth: true });
      const expected = grayedge.decode(nativePng(dir, file), { keepDepth: true });
      assert.equal(image.maxVal, 65535, `${name} through PNG: maximum`);
      assertSameImage(image, expected, `${name} through PNG`);
    }
  });

  test('kernel sizes of both sizings', () => {
    assert.deepEqual([0.5, 1, 2].map((s) => grayedge.kernelSize(s)), [5, 7, 15]);
    assert.deepEqual([0.5, 1, 2].map((s) => grayedge.kernelSize(s, true)), [3, 7, 13]);
  });

  test('progress reaches the image\'s height', () => {
    const image = grayedge.decode(readFileSync(join(dir, 'photo.ppm')));
    const seen = [];
    grayedge.canny(image, { onProgress: (done, total) => seen.push([done, total]) });
    assert.ok(seen.length > 0);
    assert.deepEqual(seen.at(-1), [image.height, image.height]);
    for (let i = 1; i < seen.length; i++) assert.ok(seen[i][0] >= seen[i - 1][0]);
  });
});

describe('every setting Python\'s canny takes, as the native program', () => {
  const maskOf = (width, height) => {
    const data = new Uint8Array(width * height);
    for (let y = 0; y < height; y++) {
      for (let x = 0; x < width; x++) {
        data[y * width + x] = (x - width / 3) ** 2 + (y - height / 2) ** 2 < (height / 3) ** 2 || x > 0.8 * width ? 255 : 0;
      }
    }
    return { width, height, channels: 1, data, maxVal: 255 };
  };
  for (const file of ['photo.png', 'photo-16bit.png']) {
    for (const thresholds of ['relative', 'absolute', 'quantile', 'otsu']) {
      for (const border of ['zero', 'reflect', 'replicate']) {
        for (const masked of [false, true]) {
          test(`${file} ${thresholds} ${border}${masked ? ' masked' : ''}`, () => {
            const image = grayedge.toGray(grayedge.decode(readFileSync(join(dir, file)), { keepDepth: true }));
            const levels = { relative: [0.1, 0.2], absolute: [20, 45], quantile: [0.7, 0.9], otsu: [undefined, undefined] };
            const [low, high] = levels[thresholds];
            const options = { sigma: 1.5, thresholds, border, ratio: thresholds === 'otsu' ? 0.4 : undefined,
                              ...(low === undefined ? {} : { low, high }) };
            const web = { ...options };
            const native = { ...options };
            if (masked) {
              const mask = maskOf(image.width, image.height);
              native.maskFile = join(dir, `mask-${process.pid}.png`);
              writeFileSync(native.maskFile, grayedge.encodePng(mask));
              web.mask = mask;
            }
            if (web.ratio === undefined) delete web.ratio;
            const edges = grayedge.canny(image, web);
            assertSameImage(edges, nativeEdges(dir, join(dir, file), native), file);
            if (masked) assert.ok(edges.data.some((v, i) => v && web.mask.data[i]));
          });
        }
      }
    }
  }

  test('maxMagnitude and a mask of booleans', () => {
    const image = grayedge.toGray(grayedge.decode(readFileSync(join(dir, 'photo.png'))));
    const options = { sigma: 1, low: 0.1, high: 0.3, maxMagnitude: 40 };
    assertSameImage(grayedge.canny(image, options), nativeEdges(dir, join(dir, 'photo.png'), options), 'photo');
    const flags = Array.from({ length: image.width * image.height }, (_, i) => i % image.width < image.width / 2);
    const masked = grayedge.canny(image, { mask: flags });
    assert.ok(masked.data.every((v, i) => !v || flags[i]));
  });

  test('planes: otsu is relative at the bin of the magnitude plane', () => {
    const image = grayedge.toGray(grayedge.decode(readFileSync(join(dir, 'photo.png'))));
    const { edges, magnitude, direction } = grayedge.canny(image, { planes: true });
    assertSameImage(edges, grayedge.canny(image), 'planes edges');
    assert.ok(magnitude.data instanceof Float32Array && direction.data.every((c) => c >= 1 && c <= 4));
    assert.equal(Math.max(...magnitude.data), 1);
    const histogram = new Array(256).fill(0);
    for (const v of magnitude.data) histogram[Math.min(255, Math.floor(256 * v))]++;
    let best = 255;
    let most = -1;
    let n0 = 0;
    let s0 = 0;
    const count = magnitude.data.length;
    const sum = histogram.reduce((s, h, i) => s + h * i, 0);
    for (let t = 0; t < 255; t++) {
      n0 += histogram[t];
      s0 += histogram[t] * t;
      const n1 = count - n0;
      const s1 = sum - s0;
      if (!n0 || !n1) continue;
      const d = s0 * n1 - s1 * n0;
      const variance = d * d / (n0 * n1);
      if (variance > most) [most, best] = [variance, t];
    }
    const high = Math.fround((best + 1) / 256);
    assertSameImage(grayedge.canny(image, { thresholds: 'otsu' }),
                    grayedge.canny(image, { high, low: Math.fround(0.5 * high) }), 'otsu');
  });

  test('toGray weights by name and by number, as the program\'s --weights', () => {
    const file = join(dir, 'photo.ppm');
    for (const weights of ['bt601', 'bt709', [0.2, 0.3, 0.4]]) {
      assertSameImage(grayedge.toGray(grayedge.decode(readFileSync(file)), { weights }),
                      nativeGray(dir, file, weights), String(weights));
    }
    assert.throws(() => grayedge.toGray(grayedge.decode(readFileSync(file)), { weights: [0.5, 0.5, 0.5] }),
                  /weights/);
  });

  test('unknown settings and values are GrayedgeErrors that name the known ones', () => {
    const image = grayedge.decode(readFileSync(join(dir, 'noise.pgm')));
    assert.throws(() => grayedge.canny(image, { thresholds: 'mean' }), /thresholds 'mean' is not one of relative, absolute, quantile, otsu/);
    assert.throws(() => grayedge.canny(image, { border: 'wrap' }), /border 'wrap' is not one of zero, reflect, replicate/);
    assert.throws(() => grayedge.canny(image, { mask: new Uint8Array(3) }), /mask/);
    assert.throws(() => grayedge.canny(image, { maxMagnitude: -1 }), /maxMagnitude/);
    assert.throws(() => grayedge.canny(image, { borders: 'zero' }), (e) => e instanceof grayedge.GrayedgeError && /mask, border, planes/.test(e.message));
  });
});

// A JPEG with an APP1 Exif segment of orientation o (little-endian, one entry).
function withOrientation(jpeg, o) {
  const exif = [0x45, 0x78, 0x69, 0x66, 0, 0, 0x49, 0x49, 42, 0, 8, 0, 0, 0, 1, 0,
                0x12, 0x01, 3, 0, 1, 0, 0, 0, o, 0, 0, 0, 0, 0, 0, 0];
  const length = exif.length + 2;
  const file = new Uint8Array(jpeg.length + exif.length + 4);
  file.set(jpeg.subarray(0, 2));
  file.set([0xff, 0xe1, length >> 8, length & 255, ...exif], 2);
  file.set(jpeg.subarray(2), exif.length + 6);
  return file;
}

describe('Exif orientation', () => {
  test('every orientation decodes as the native program reads it; orient: false as stored', () => {
    const jpeg = readFileSync(join(dir, 'photo.jpg'));
    const stored = grayedge.decode(jpeg);
    for (let o = 1; o <= 8; o++) {
      const file = join(dir, `oriented-${o}.jpg`);
      writeFileSync(file, withOrientation(jpeg, o));
      const shown = grayedge.decode(readFileSync(file));
      assert.equal(shown.orientation, o);
      assert.equal(shown.width, o >= 5 ? stored.height : stored.width);
      assertSameImage(grayedge.toGray(shown), nativeGray(dir, file), `orientation ${o}`);
      const kept = grayedge.decode(readFileSync(file), { orient: false });
      assert.equal(kept.orientation, 1);
      assertSameImage(kept, stored, `orientation ${o} as stored`);
    }
  });

  test('a broken Exif block is ignored and said', () => {
    const jpeg = readFileSync(join(dir, 'photo.jpg'));
    const image = grayedge.decode(withOrientation(jpeg, 9));
    assert.equal(image.orientation, 1);
    assert.match(image.exifProblem, /orientation 9 is not one of 1 to 8/);
  });
});

describe('errors are exceptions with the reason', () => {
  const cases = [
    ['an empty file', new Uint8Array(0), /empty/],
    ['text', new TextEncoder().encode('hello, world'), /not a PNG, JPEG.* or Netpbm file/],
  ];
  for (const [what, bytes, reason] of cases) {
    test(`decode: ${what}`, () => {
      assert.throws(() => grayedge.decode(bytes), (e) => e instanceof grayedge.GrayedgeError && reason.test(e.message));
    });
  }

  // Broken files give the native program's reason.
  for (const [what, cut] of [['a PNG cut short', 'photo.png'], ['a JPEG cut short', 'photo.jpg'],
                             ['a PPM cut short', 'photo.ppm']]) {
    test(`decode: ${what}`, () => {
      const whole = readFileSync(join(dir, cut));
      const file = join(dir, `cut-${cut}`);
      writeFileSync(file, whole.subarray(0, whole.length >> 1));
      const message = nativeError(dir, file);
      assert.match(message, /.+/);
      assert.throws(() => grayedge.decode(readFileSync(file)), (e) => {
        assert.ok(e instanceof grayedge.GrayedgeError);
        assert.ok(message.endsWith(e.message), `native: ${message}; here: ${e.message}`);
        return true;
      });
    });
  }

  const gray = { width: 4, height: 3, channels: 1, data: new Uint8Array(12) };
  const bad = [
    ['sigma over 64', () => grayedge.canny(gray, { sigma: 65 }), /at most 64/],
    ['sigma not a number', () => grayedge.canny(gray, { sigma: NaN }), /sigma is not a finite number/],
    ['a threshold not a number', () => grayedge.canny(gray, { low: '0.1' }), /low is not a finite number/],
    ['data of the wrong length', () => grayedge.canny({ ...gray, data: new Uint8Array(11) }), /holds 11 bytes/],
    ['two channels', () => grayedge.toGray({ ...gray, channels: 2 }), /2 channels/],
    ['a negative width', () => grayedge.toGray({ ...gray, width: -4 }), /width/],
    ['PNG of RGBA', () => grayedge.encodePng({ ...gray, channels: 4, data: new Uint8Array(48) }), /4 channels/],
    ['decode of a string', () => grayedge.decode('P5 1 1 255 x'), /not a Uint8Array/],
    // Options are checked by name and kind, as Python's keywords are.
    ['a misspelt option', () => grayedge.canny(gray, { sgima: 2 }),
      /canny: unknown option 'sgima'; it takes sigma, low, high, searched, threads, thresholds, maxMagnitude, ratio, mask, border, planes, weights, onProgress/],
    ['a misspelt decode option', () => grayedge.decode(new Uint8Array(1), { keep_depth: true }),
      /decode: unknown option 'keep_depth'; it takes keepDepth/],
    ['options not an object', () => grayedge.canny(gray, 2), /options are not an object/],
    ['searched not a boolean', () => grayedge.canny(gray, { searched: 'yes' }), /searched is not true or false/],
    ['onProgress a number', () => grayedge.canny(gray, { onProgress: 5 }), /onProgress is not a function/],
    ['onProgress a string', () => grayedge.canny(gray, { onProgress: 'x' }), /onProgress is not a function/],
    ['onProgress an object', () => grayedge.canny(gray, { onProgress: {} }), /onProgress is not a function/],
    ['kernelSize of NaN', () => grayedge.kernelSize(NaN), /kernelSize: sigma is not a finite number/],
    ['kernelSize of Infinity', () => grayedge.kernelSize(Infinity), /kernelSize: sigma is not a finite number/],
    ['kernelSize of a string', () => grayedge.kernelSize('2'), /kernelSize: sigma is not a finite number/],
    ['kernelSize over 64', () => grayedge.kernelSize(-65), /kernelSize: \|sigma\| is at most 64/],
    ['kernelSize searched not a boolean', () => grayedge.kernelSize(1, 'yes'), /searched is not true or false/],
    // 16-bit samples above their maximum value, as a file's are refused.
    ...[['canny', (image) => grayedge.canny(image)], ['toGray', (image) => grayedge.toGray(image)],
        ['encodePng', (image) => grayedge.encodePng(image)]].map(([name, call]) => [
      `${name} of a 16-bit sample above maxVal`,
      () => call({ width: 2, height: 1, channels: 1, data: new Uint16Array([50, 70]), maxVal: 50 }),
      /sample 70 is above the maximum value 50/]),
  ];
  for (const [what, call, reason] of bad) {
    test(what, () => {
      assert.throws(call, (e) => e instanceof grayedge.GrayedgeError && reason.test(e.message));
    });
  }

  test('a callback that throws stops the run, reaches the caller, and the module works on', () => {
    const image = grayedge.decode(readFileSync(join(dir, 'photo.ppm')));
    const expected = grayedge.canny(image, { sigma: 2 });
    const mistake = new TypeError('the page\'s own mistake');
    // At the first report (mid-run) and at the last (the map already made).
    for (const when of [(done) => true, (done, total) => done === total]) {
      let calls = 0;
      assert.throws(() => grayedge.canny(image, {
        sigma: 2,
        onProgress: (done, total) => {
          calls++;
          if (when(done, total)) throw mistake;
        },
      }), (e) => e === mistake);
      assert.ok(calls >= 1);
      assertSameImage(grayedge.canny(image, { sigma: 2 }), expected, 'the next call');
    }
    const deep = grayedge.decode(readFileSync(join(dir, 'steps-16bit.pgm')), { keepDepth: true });
    assert.throws(() => grayedge.canny(deep, { onProgress: () => { throw mistake; } }), (e) => e === mistake);
    assert.equal(grayedge.kernelSize(2), 15);
    // The callback's calls stop with the exception: the run ends early.
    let after = 0;
    let thrown = false;
    assert.throws(() => grayedge.canny(image, {
      onProgress: () => {
        if (thrown) after++;
        thrown = true;
        throw mistake;
      },
    }), (e) => e === mistake);
    assert.equal(after, 0);
  });

  test('an image without pixels is an empty map', () => {
    const empty = grayedge.canny({ width: 0, height: 5, channels: 1, data: new Uint8Array(0) });
    assert.equal(empty.data.length, 0);
  });
});
