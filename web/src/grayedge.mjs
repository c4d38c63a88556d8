// grayedge in JavaScript: the library's loader, gray conversion, Canny
// detector and PNG writer, compiled to WebAssembly, with the same results to
// the bit as the native library. Runs in Node.js, browser pages and workers.
//
//   import { load, decode, toGray, canny, chains, encodePng } from './grayedge.mjs';
//   await load();
//   const edges = canny(toGray(decode(bytes)), { sigma: 2, low: 0.1, high: 0.2 });
//   const png = encodePng(edges);
//
// An image is { width, height, channels, data, maxVal }: data a Uint8Array
// of height rows of width pixels, top to bottom, channels interleaved (1
// gray, 3 RGB; toGray also takes 4, RGBA, whose alpha it drops), maxVal 255.
// Files deeper than 8 bits, decoded with { keepDepth: true }, give a
// Uint16Array with the file's maximum value (65535 for PNG); toGray, canny
// and encodePng take those too, as the native program does. Every failure
// is a GrayedgeError whose message gives the reason.

import createCore from './grayedge-core.mjs';

export class GrayedgeError extends Error {
  constructor(message) {
    super(message);
    this.name = 'GrayedgeError';
  }
}

let core = null;     // the loaded module
let loading = null;  // the promise of load()

// Loads and compiles the module once; later calls return the same promise.
// After the module has stopped (memory ran out), loads a new one.
export function load() {
  if (!loading) {
    loading = createCore().then((m) => {
      core = m;
      return api;
    }, (e) => {
      loading = null;
      throw new GrayedgeError(`cannot load the WebAssembly module: ${e.message ?? e}`);
    });
  }
  return loading;
}

function ready() {
  if (!core) throw new GrayedgeError('the module is not loaded: await load() first');
  return core;
}

// Runs call(m) on the module; a trap inside it (memory exhausted) stops the
// module for good, so the next load() makes a new one.
function withCore(call) {
  const m = ready();
  try {
    return call(m);
  } catch (e) {
    if (e instanceof GrayedgeError) throw e;
    core = null;
    loading = null;
    throw new GrayedgeError(`the WebAssembly module stopped (${e.message ?? e}); call load() again`);
  }
}

function lastError(m) {
  return m.UTF8ToString(m._ge_error());
}

// Copies bytes (or 16-bit samples) into the module's memory; the caller
// frees the pointer.
function copyIn(m, data) {
  const bytes = data instanceof Uint16Array ? new Uint8Array(data.buffer, data.byteOffset, data.byteLength) : data;
  const p = m._ge_malloc(bytes.length);
  if (!p) throw new GrayedgeError(`out of memory for ${bytes.length} bytes`);
  m.HEAPU8.set(bytes, p);
  return p;
}

function copyOut(m, p, length) {
  return m.HEAPU8.slice(p, p + length);
}

function copyOut16(m, p, length) {
  return new Uint16Array(m.HEAPU8.slice(p, p + 2 * length).buffer);
}

const deep = (image) => image.data instanceof Uint16Array;

function maximum(image, what) {
  const maxVal = image.maxVal ?? (deep(image) ? 65535 : 255);
  if (!Number.isInteger(maxVal) || maxVal < 1 || maxVal > (deep(image) ? 65535 : 255)) {
    throw new GrayedgeError(`${what}: maxVal ${maxVal} is out of range`);
  }
  return maxVal;
}

function checkImage(image, what, channelsAllowed) {
  if (!image || typeof image !== 'object') throw new GrayedgeError(`${what}: not an image`);
  const { width, height, channels, data } = image;
  for (const [name, v] of [['width', width], ['height', height]]) {
    if (!Number.isInteger(v) || v < 0) {
      throw new GrayedgeError(`${what}: ${name} is not a whole number >= 0`);
    }
  }
  if (!channelsAllowed.includes(channels)) {
    throw new GrayedgeError(`${what}: ${channels} channels (takes ${channelsAllowed.join(' or ')})`);
  }
  if (!(data instanceof Uint8Array) && !(data instanceof Uint8ClampedArray) &&
      !(data instanceof Uint16Array)) {
    throw new GrayedgeError(`${what}: data is not a Uint8Array or Uint16Array`);
  }
  if (data.length !== width * height * channels) {
    throw new GrayedgeError(
      `${what}: data holds ${data.length} bytes, not ${width} x ${height} x ${channels}`);
  }
}

function toBytes(bytes) {
  if (bytes instanceof Uint8Array) return bytes;
  if (bytes instanceof ArrayBuffer) return new Uint8Array(bytes);
  if (ArrayBuffer.isView(bytes)) return new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  throw new GrayedgeError('decode: the file is not a Uint8Array or ArrayBuffer');
}

// Decodes a PNG, JPEG or Netpbm file (PBM, PGM, PPM, PAM): gray
// files to 1 channel, colour files to 3; samples scaled to 8 bits, or with
// keepDepth those of a file deeper than 8 bits as stored (a Uint16Array).
// The image is turned as the file's Exif orientation says it is shown
// (orient: false keeps it as stored); `orientation` tells what was applied
// (1: nothing), and `exifProblem`, when set, why an Exif block was ignored.
// The decoder is the native library's, so the samples are the same as on
// the command line (which keeps the depth).
export function decode(bytes, options = {}) {
  checkOptions(options, 'decode', ['keepDepth', 'orient']);
  const keepDepth = boolean(options, 'keepDepth', 'decode');
  const orient = options.orient === undefined ? true : boolean(options, 'orient', 'decode');
  const file = toBytes(bytes);
  return withCore((m) => {
    const input = copyIn(m, file);
    const info = m._ge_malloc(28);
    try {
      const out = m._ge_decode(input, file.length, keepDepth ? 1 : 0, orient ? 1 : 0, info);
      if (!out) throw new GrayedgeError(lastError(m));
      const [width, height, channels, size, maxVal, orientation, ignored] =
        m.HEAP32.slice(info >> 2, (info >> 2) + 7);
      const count = width * height * channels;
      const data = size === 2 ? copyOut16(m, out, count) : copyOut(m, out, count);
      m._ge_free(out);
      const image = { width, height, channels, data, maxVal, orientation };
      if (ignored) image.exifProblem = lastError(m);
      return image;
    } finally {
      m._ge_free(info);
      m._ge_free(input);
    }
  });
}

const namedWeights = {
  lcone: [0.3811, 0.5783, 0.0402],
  bt601: [0.299, 0.587, 0.114],
  bt709: [0.2126, 0.7152, 0.0722],
};

// The weights of toGray's options: a name or three numbers [r, g, b].
function weightsOf(options) {
  const w = options.weights ?? 'lcone';
  if (typeof w === 'string') {
    if (!(w in namedWeights)) {
      throw new GrayedgeError(`toGray: weights '${w}' is not lcone, bt601, bt709 or [r, g, b]`);
    }
    return namedWeights[w];
  }
  if (!Array.isArray(w) || w.length !== 3 || !w.every((v) => typeof v === 'number' && Number.isFinite(v))) {
    throw new GrayedgeError('toGray: weights is not lcone, bt601, bt709 or three numbers [r, g, b]');
  }
  return w;
}

// The gray image (1 channel) of an image, by the library's exact weighted
// sum, Round(r R + g G + b B): weights 'lcone' (default: 0.3811, 0.5783,
// 0.0402), 'bt601' (0.299, 0.587, 0.114: OpenCV's cvtColor, Pillow's
// convert('L')), 'bt709' (0.2126, 0.7152, 0.0722) or [r, g, b] (each 0 or
// more, adding up to at most 1), as Python's to_gray takes them. A gray
// image comes back as a copy.
export function toGray(image, options = {}) {
  checkOptions(options, 'toGray', ['weights']);
  checkImage(image, 'toGray', [1, 3, 4]);
  const [red, green, blue] = weightsOf(options);
  const { width, height, channels, data } = image;
  const maxVal = maximum(image, 'toGray');
  return withCore((m) => {
    const input = copyIn(m, data);
    try {
      if (deep(image)) {
        const out = m._ge_to_gray16(input, width, height, channels, maxVal, red, green, blue);
        if (!out) throw new GrayedgeError(lastError(m));
        const gray = copyOut16(m, out, width * height);
        m._ge_free(out);
        return { width, height, channels: 1, data: gray, maxVal };
      }
      const out = m._ge_to_gray(input, width, height, channels, red, green, blue);
      if (!out) throw new GrayedgeError(lastError(m));
      const gray = copyOut(m, out, width * height);
      m._ge_free(out);
      return { width, height, channels: 1, data: gray, maxVal: 255 };
    } finally {
      m._ge_free(input);
    }
  });
}

// The options object of a call, every name in it one of `known`.
function checkOptions(options, what, known) {
  if (options === null || typeof options !== 'object') {
    throw new GrayedgeError(`${what}: the options are not an object`);
  }
  for (const name of Object.keys(options)) {
    if (!known.includes(name)) {
      throw new GrayedgeError(`${what}: unknown option '${name}'; it takes ${known.join(', ')}`);
    }
  }
  return options;
}

function number(options, name, fallback, what = 'canny') {
  const v = options[name] ?? fallback;
  if (typeof v !== 'number' || !Number.isFinite(v)) {
    throw new GrayedgeError(`${what}: ${name} is not a finite number`);
  }
  return v;
}

function boolean(options, name, what) {
  const v = options[name] ?? false;
  if (typeof v !== 'boolean') throw new GrayedgeError(`${what}: ${name} is not true or false`);
  return v;
}

function checkedSigma(sigma, what) {
  if (Math.abs(sigma) > 64) throw new GrayedgeError(`${what}: |sigma| is at most 64 (a kernel of 417 x 417)`);
  return sigma;
}

const cannyOptions = ['sigma', 'low', 'high', 'searched', 'threads', 'thresholds', 'maxMagnitude',
  'ratio', 'mask', 'border', 'planes', 'weights', 'onProgress'];
const chainOptions = [...cannyOptions.filter((name) => name !== 'planes'), 'attributes'];
const thresholdModes = ['relative', 'absolute', 'quantile', 'otsu'];
const borderModes = ['zero', 'reflect', 'replicate'];

function oneOf(options, name, words, what) {
  const v = options[name] ?? words[0];
  const i = words.indexOf(v);
  if (i < 0) throw new GrayedgeError(`${what}: ${name} '${v}' is not one of ${words.join(', ')}`);
  return i;
}

// canny's settings beyond those of every detection: thresholds, ratio,
// maxMagnitude, border and the mask's bytes.
function levelSettings(options, width, height, what) {
  const ratio = number(options, 'ratio', 0.5, what);
  const maxMagnitude = options.maxMagnitude === undefined || options.maxMagnitude === null
    ? 0 : number(options, 'maxMagnitude', 0, what);
  if (options.maxMagnitude != null && !(maxMagnitude > 0)) {
    throw new GrayedgeError(`${what}: maxMagnitude is not a magnitude above 0`);
  }
  const thresholds = oneOf(options, 'thresholds', thresholdModes, what);
  const border = oneOf(options, 'border', borderModes, what);
  const mask = options.mask == null ? null : maskBytes(options.mask, width, height);
  return { ratio, maxMagnitude, thresholds, border, mask };
}

// Writes the settings block ge_canny_with and ge_chains read (5 floats,
// then 4 ints) at `at`; returns the mask copied into the module (0: none),
// which the caller frees.
function putSettings(m, at, d, levels) {
  const f = at >> 2;
  m.HEAPF32.set([d.sigma, d.low, d.high, levels.maxMagnitude, levels.ratio], f);
  m.HEAP32.set([d.searched, d.threads, levels.thresholds, levels.border], f + 5);
  return levels.mask ? copyIn(m, levels.mask) : 0;
}

// The mask's bytes, width x height, nonzero inside: an image of 1 channel
// of the same size, or an array of width x height values.
function maskBytes(mask, width, height) {
  const values = mask && typeof mask === 'object' && 'data' in mask ? mask.data : mask;
  if (mask && typeof mask === 'object' && 'data' in mask &&
      (mask.width !== width || mask.height !== height || (mask.channels ?? 1) !== 1)) {
    throw new GrayedgeError(`canny: the mask is not one channel of ${width} x ${height}`);
  }
  if (!values || typeof values.length !== 'number' || values.length !== width * height) {
    throw new GrayedgeError(`canny: the mask does not hold ${width} x ${height} values`);
  }
  const bytes = new Uint8Array(width * height);
  for (let i = 0; i < bytes.length; i++) bytes[i] = values[i] ? 1 : 0;
  return bytes;
}

// The checked settings of a detection by `what` (canny, chains), and its
// progress callback wrapped: what the callback throws is kept in `thrown`
// while the detector stops (an exception through the module's frames would
// leave it stopped for good), for the caller to throw once it is done.
function detection(image, options, what, known) {
  checkOptions(options, what, known);
  checkImage(image, what, [1, 3, 4]);
  const sigma = checkedSigma(number(options, 'sigma', 1, what), what);
  const low = number(options, 'low', 0.1, what);
  const high = number(options, 'high', 0.2, what);
  const threads = number(options, 'threads', 0, what);
  if (!Number.isInteger(threads) || threads < 0) {
    throw new GrayedgeError(`${what}: threads is not a whole number >= 0`);
  }
  const searched = boolean(options, 'searched', what) ? 1 : 0;
  const onProgress = options.onProgress ?? null;
  if (onProgress !== null && typeof onProgress !== 'function') {
    throw new GrayedgeError(`${what}: onProgress is not a function`);
  }
  const gray = image.channels === 1 ? image
    : toGray(image, options.weights === undefined ? {} : { weights: options.weights });
  const d = { gray, width: gray.width, height: gray.height, maxVal: maximum(gray, what), sigma,
              low, high, threads, searched, thrown: null, report: null };
  d.report = onProgress && ((done, total) => {
    if (d.thrown) return 1;
    try {
      onProgress(done, total);
      return 0;
    } catch (error) {
      d.thrown = { error };
      return 1;
    }
  });
  return d;
}

// The edge map (255 on edges, 0 elsewhere, 1 channel) of a gray image; a
// colour image is converted by toGray first (with `weights`). Options, as
// Python's canny takes them: sigma (default 1, |sigma| at most 64), low
// (0.1) and high (0.2) in the unit of `thresholds` ('relative' fractions of
// the largest magnitude, 'absolute' magnitudes, 'quantile' fractions of the
// pixels, 'otsu' chosen from the image: high (t + 1) / 256, low ratio x
// high), maxMagnitude (relative: divide by it instead), ratio (0.5), mask
// (nonzero inside: no edge outside, levels taken inside), border ('zero',
// 'reflect' as OpenCV's BORDER_REFLECT_101, 'replicate'), searched (false:
// CannyEdges' sizing; true: CannyEdgesSearched's), threads (0: all the
// module has), planes (true: { edges, magnitude, direction }, magnitude a
// Float32Array divided as relative thresholds divide, direction classes
// 1..4), onProgress(rowsDone, rowsTotal). An exception that onProgress
// throws stops the detection and is thrown to the caller.
export function canny(image, options = {}) {
  const d = detection(image, options, 'canny', cannyOptions);
  const { gray, width, height, maxVal, sigma, low, high, threads, searched } = d;
  const levels = levelSettings(options, width, height, 'canny');
  const planes = boolean(options, 'planes', 'canny');
  const count = width * height;
  const result = withCore((m) => {
    const blocks = [];
    const take = (size) => {
      const p = m._ge_malloc(size);
      if (!p) throw new GrayedgeError(`out of memory for ${size} bytes`);
      blocks.push(p);
      return p;
    };
    m.onProgress = d.report;
    try {
      const p = copyIn(m, gray.data);
      blocks.push(p);
      const settings = take(36);
      const inside = putSettings(m, settings, d, levels);
      if (inside) blocks.push(inside);
      const edges = take(count);
      const magnitude = planes ? take(4 * count) : 0;
      const direction = planes ? take(count) : 0;
      const failed = m._ge_canny_with(p, width, height, deep(gray) ? 2 : 1, maxVal, settings,
                                      inside, edges, magnitude, direction);
      if (d.thrown) return null;
      if (failed) throw new GrayedgeError(lastError(m));
      const map = { width, height, channels: 1, data: copyOut(m, edges, count), maxVal: 255 };
      if (!planes) return map;
      return {
        edges: map,
        magnitude: { width, height, channels: 1, data: new Float32Array(m.HEAPU8.slice(magnitude, magnitude + 4 * count).buffer) },
        direction: { width, height, channels: 1, data: copyOut(m, direction, count) },
      };
    } finally {
      m.onProgress = null;
      for (const p of blocks) m._ge_free(p);
    }
  });
  if (d.thrown) throw d.thrown.error;
  return result;
}

// The edges of canny(image, options) as chains of subpixel points: an
// array of Float64Array, one a chain, x and y a point in turn (x0, y0, x1,
// y1, ...), with the centre of pixel (column, row) at (column, row); a
// closed chain repeats its first point at its end. The chains and their
// order are the native library's (TraceChains), to the bit. With
// { attributes: true }: { points, magnitudes, angles }, the last two as
// many Float64Arrays of a value a point (the magnitude as the thresholds
// compare it; the gradient's angle in radians, 0 right, pi/2 down).
export function chains(image, options = {}) {
  const d = detection(image, options, 'chains', chainOptions);
  const { gray, width, height, maxVal, sigma, low, high, threads, searched } = d;
  const attributes = boolean(options, 'attributes', 'chains') ? 1 : 0;
  const levels = levelSettings(options, width, height, 'chains');
  const found = withCore((m) => {
    const p = copyIn(m, gray.data);
    const info = m._ge_malloc(12);
    const settings = m._ge_malloc(36);
    let inside = 0;
    m.onProgress = d.report;
    try {
      inside = putSettings(m, settings, d, levels);
      const out = m._ge_chains(p, width, height, deep(gray) ? 1 : 0, maxVal, settings, inside,
                               attributes, info);
      if (d.thrown) {
        if (out) m._ge_free(out);
        if (out) m._ge_free(m.HEAPU32[(info >>> 2) + 2]);
        return null;
      }
      if (!out) throw new GrayedgeError(lastError(m));
      // Addresses may lie above 2 GiB: read and shifted unsigned.
      const [count, total, endsAt] = m.HEAPU32.slice(info >>> 2, (info >>> 2) + 3);
      const values = attributes ? 4 : 2;
      const all = new Float64Array(m.HEAPU8.slice(out, out + 8 * values * total).buffer);
      const ends = m.HEAPU32.slice(endsAt >>> 2, (endsAt >>> 2) + count);
      m._ge_free(out);
      m._ge_free(endsAt);
      return { all, ends };
    } finally {
      m.onProgress = null;
      if (inside) m._ge_free(inside);
      m._ge_free(settings);
      m._ge_free(info);
      m._ge_free(p);
    }
  });
  if (d.thrown) throw d.thrown.error;
  const { all, ends } = found;
  const points = [], magnitudes = [], angles = [];
  let begin = 0;
  for (const end of ends) {
    const xy = new Float64Array(2 * (end - begin));
    if (attributes) {
      const magnitude = new Float64Array(end - begin), angle = new Float64Array(end - begin);
      for (let i = begin; i < end; i++) {
        xy[2 * (i - begin)] = all[4 * i];
        xy[2 * (i - begin) + 1] = all[4 * i + 1];
        magnitude[i - begin] = all[4 * i + 2];
        angle[i - begin] = all[4 * i + 3];
      }
      magnitudes.push(magnitude);
      angles.push(angle);
    } else {
      xy.set(all.subarray(2 * begin, 2 * end));
    }
    points.push(xy);
    begin = end;
  }
  return attributes ? { points, magnitudes, angles } : points;
}

// A PNG file (gray or RGB; 16-bit for a Uint16Array) of a 1- or 3-channel
// image.
export function encodePng(image) {
  checkImage(image, 'encodePng', [1, 3]);
  const { width, height, channels, data } = image;
  const maxVal = maximum(image, 'encodePng');
  return withCore((m) => {
    const input = copyIn(m, data);
    const size = m._ge_malloc(4);
    try {
      const out = m._ge_encode_png(input, width, height, channels, deep(image) ? 2 : 1, maxVal, size);
      if (!out) throw new GrayedgeError(lastError(m));
      const png = copyOut(m, out, m.HEAPU32[size >> 2]);
      m._ge_free(out);
      return png;
    } finally {
      m._ge_free(size);
      m._ge_free(input);
    }
  });
}

// The side n of the detector's n x n kernel for sigma, before it is clipped
// to the image; sigma as canny takes it (finite, |sigma| at most 64).
export function kernelSize(sigma, searched = false) {
  const checked = checkedSigma(number({ sigma }, 'sigma', undefined, 'kernelSize'), 'kernelSize');
  const sized = boolean({ searched }, 'searched', 'kernelSize');
  return withCore((m) => m._ge_kernel_size(checked, sized ? 1 : 0));
}

// The threads canny uses with threads 0: 1 unless the module was built with
// threads and runs where shared memory is allowed.
export function threads() {
  return withCore((m) => m._ge_threads());
}

const api = { decode, toGray, canny, chains, encodePng, kernelSize, threads };
