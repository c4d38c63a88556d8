// The page's worker: decoding, gray conversion, the detector and PNG
// encoding run here, so the page stays responsive. One job at a time; the
// page replaces the whole worker to cancel a run that a newer setting
// supersedes. Served cross-origin isolated (shared memory allowed), the
// detector runs on the pthreads module, on a thread per core.

async function loadModule() {
  if (self.crossOriginIsolated) {
    try {
      return await import('./grayedge-threads.mjs');
    } catch {
      // built without threads: the single-thread module
    }
  }
  return import('./grayedge.mjs');
}
const loading = loadModule();
let grayedge = null;

let gray = null;   // the gray image the runs work on
let edges = null;  // the last edge map

// The image as RGBA for a canvas (deeper samples scaled to 8 bits for the
// display only).
function rgbaOf({ width, height, channels, data, maxVal = 255 }) {
  const rgba = new Uint8ClampedArray(width * height * 4);
  const scale = 255 / maxVal;
  const g = channels === 1 ? 0 : 1, b = channels === 1 ? 0 : 2;
  for (let i = 0, j = 0; i < width * height; i++, j += channels) {
    rgba[4 * i] = data[j] * scale;
    rgba[4 * i + 1] = data[j + g] * scale;
    rgba[4 * i + 2] = data[j + b] * scale;
    rgba[4 * i + 3] = 255;
  }
  return rgba;
}

const jobs = {
  async open({ bytes }) {
    // The file's own depth, as the native program keeps it.
    const image = grayedge.decode(new Uint8Array(bytes), { keepDepth: true });
    gray = grayedge.toGray(image);
    edges = null;
    const rgba = rgbaOf(image);
    return [{ width: image.width, height: image.height, channels: image.channels,
              maxVal: image.maxVal, rgba, gray: { ...gray, data: gray.data.slice() } }, [rgba.buffer]];
  },
  // A gray image the page kept, for a new worker.
  async gray({ image }) {
    gray = image;
    edges = null;
    return [{}, []];
  },
  async run({ id, sigma, low, high, searched }) {
    if (!gray) throw new grayedge.GrayedgeError('no image is open');
    let last = 0;
    const onProgress = (done, total) => {
      const now = performance.now();
      if (now - last < 50 && done < total) return;
      last = now;
      postMessage({ type: 'progress', id, done, total });
    };
    const start = performance.now();
    edges = grayedge.canny(gray, { sigma, low, high, searched, onProgress });
    const ms = performance.now() - start;
    const rgba = rgbaOf(edges);
    return [{ ms, kernel: grayedge.kernelSize(sigma, searched), rgba }, [rgba.buffer]];
  },
  async png() {
    if (!edges) throw new grayedge.GrayedgeError('no edge map yet');
    const png = grayedge.encodePng(edges);
    return [{ png }, [png.buffer]];
  },
};

onmessage = async ({ data: message }) => {
  const { type, id } = message;
  try {
    grayedge = await loading;
    await grayedge.load();
    const [reply, transfer] = await jobs[type](message);
    postMessage({ type, id, ...reply, threads: grayedge.threads() }, transfer);
  } catch (e) {
    postMessage({ type: 'error', job: type, id, message: e.message ?? String(e) });
  }
};
