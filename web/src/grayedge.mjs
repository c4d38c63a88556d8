// grayedge in JavaScript: the library's loader, gray conversion, Canny
// detector and PNG writer, compiled to WebAssembly, with the same results to
// the bit as the native library. Runs in Node.js, browser pages and workers.
//
//   import { load, decode, toGray, canny, encodePng } from './grayedge.mjs';
//   await load();
//   const edges = canny(toGray(decode(bytes)), { sigma: 2, low: 0.1, high: 0.2 });
//   const png = encodePng(edges);
//
// An image is { width, height, channels, data }: data a Uint8Array of
// height rows of width pixels, top to bottom, channels interleaved (1 gray,
// 3 RGB; toGray also takes 4, RGBA, whose alpha it drops). Every failure is
// a GrayedgeError whose message gives the reason.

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

// Copies bytes into the module's memory; the caller frees the pointer.
function copyIn(m, bytes) {
  const p = m._ge_malloc(bytes.length);
  if (!p) throw new GrayedgeError(`out of memory for ${bytes.length} bytes`);
  m.HEAPU8.set(bytes, p);
  return p;
}

function copyOut(m, p, length) {
  return m.HEAPU8.slice(p, p + length);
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
  if (!(data instanceof Uint8Array) && !(data instanceof Uint8ClampedArray)) {
    throw new GrayedgeError(`${what}: data is not a Uint8Array`);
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

// Decodes a PNG, JPEG or Netpbm file (PBM, PGM, PPM, PAM) to 8-bit samples:
// gray files to 1 channel, colour files to 3. The decoder is the native
// library's, so the samples are the same as on the command line.
export function decode(bytes) {
  const file = toBytes(bytes);
  return withCore((m) => {
    const input = copyIn(m, file);
    const info = m._ge_malloc(12);
    try {
      const out = m._ge_decode(input, file.length, info);
      if (!out) throw new GrayedgeError(lastError(m));
      const [width, height, channels] = m.HEAP32.slice(info >> 2, (info >> 2) + 3);
      const data = copyOut(m, out, width * height * channels);
      m._ge_free(out);
      return { width, height, channels, data };
    } finally {
      m._ge_free(info);
      m._ge_free(input);
    }
  });
}

// The gray image (1 channel) of an image, by the library's exact weighted
// sum; a gray image comes back as a copy.
export function toGray(image) {
  checkImage(image, 'toGray', [1, 3, 4]);
  const { width, height, channels, data } = image;
  return withCore((m) => {
    const input = copyIn(m, data);
    try {
      const out = m._ge_to_gray(input, width, height, channels);
      if (!out) throw new GrayedgeError(lastError(m));
      const gray = copyOut(m, out, width * height);
      m._ge_free(out);
      return { width, height, channels: 1, data: gray };
    } finally {
      m._ge_free(input);
    }
  });
}

function number(options, name, fallback) {
  const v = options[name] ?? fallback;
  if (typeof v !== 'number' || !Number.isFinite(v)) {
    throw new GrayedgeError(`canny: ${name} is not a finite number`);
  }
  return v;
}

// The edge map (255 on edges, 0 elsewhere, 1 channel) of a gray image; a
// colour image is converted by toGray first. Options: sigma (default 1,
// |sigma| at most 64), low (0.1) and high (0.2) on magnitudes 0..1,
// searched (false: CannyEdges' sizing; true: CannyEdgesSearched's), threads
// (0: all the module has), onProgress(rowsDone, rowsTotal).
export function canny(image, options = {}) {
  checkImage(image, 'canny', [1, 3, 4]);
  const gray = image.channels === 1 ? image : toGray(image);
  const sigma = number(options, 'sigma', 1);
  const low = number(options, 'low', 0.1);
  const high = number(options, 'high', 0.2);
  const threads = number(options, 'threads', 0);
  if (Math.abs(sigma) > 64) throw new GrayedgeError('canny: |sigma| is at most 64 (a kernel of 417 x 417)');
  if (!Number.isInteger(threads) || threads < 0) {
    throw new GrayedgeError('canny: threads is not a whole number >= 0');
  }
  const { width, height } = gray;
  return withCore((m) => {
    const p = copyIn(m, gray.data);
    m.onProgress = options.onProgress ?? null;
    try {
      const failed = m._ge_canny(p, width, height, sigma, low, high, options.searched ? 1 : 0, threads);
      if (failed) throw new GrayedgeError(lastError(m));
      return { width, height, channels: 1, data: copyOut(m, p, width * height) };
    } finally {
      m.onProgress = null;
      m._ge_free(p);
    }
  });
}

// A PNG file (8-bit gray or RGB) of a 1- or 3-channel image.
export function encodePng(image) {
  checkImage(image, 'encodePng', [1, 3]);
  const { width, height, channels, data } = image;
  return withCore((m) => {
    const input = copyIn(m, data);
    const size = m._ge_malloc(4);
    try {
      const out = m._ge_encode_png(input, width, height, channels, size);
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
// to the image.
export function kernelSize(sigma, searched = false) {
  return withCore((m) => m._ge_kernel_size(sigma, searched ? 1 : 0));
}

// The threads canny uses with threads 0: 1 unless the module was built with
// threads and runs where shared memory is allowed.
export function threads() {
  return withCore((m) => m._ge_threads());
}

const api = { decode, toGray, canny, encodePng, kernelSize, threads };
