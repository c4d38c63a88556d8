// The page: open or drop a file, tune sigma, low and high, see the edge map.
// The work runs in a worker (worker.mjs). Slider moves are debounced; a run
// that a newer setting supersedes is cancelled by replacing the worker.

const $ = (id) => document.getElementById(id);
const sliders = ['sigma', 'low', 'high'];
const debounceMs = 120;

let worker = null;
let image = null;        // { name, width, height, gray } of the open image (gray: the image's gray samples)
let wanted = 0;          // the id of the newest run asked for
let shown = 0;           // the id of the run on screen
let timer = 0;
let opening = null;      // the file being decoded; runs wait for it
let nextId = 1;
const pending = new Map();  // job id -> { resolve, reject }
// Whether the worker has a job that has not answered yet.
const busy = () => pending.size > 0;

function showError(message) {
  const line = $('error');
  line.textContent = message ? message.split('\n')[0] : '';
  line.hidden = !message;
}

function setState(text) {
  $('state').textContent = text;
}

function settings() {
  return {
    sigma: Number($('sigma').value),
    low: Number($('low').value),
    high: Number($('high').value),
    searched: $('searched').checked,
  };
}

function startWorker() {
  worker = new Worker(new URL('worker.mjs', import.meta.url), { type: 'module' });
  worker.onmessage = ({ data }) => {
    if (data.type === 'progress') {
      if (data.id === wanted) {
        $('progress').value = data.total ? data.done / data.total : 0;
        setState(`detecting… ${Math.round((100 * data.done) / data.total)} %`);
      }
      return;
    }
    const job = pending.get(data.id);
    if (!job) return;
    pending.delete(data.id);
    if (data.type === 'error') job.reject(new Error(data.message));
    else job.resolve(data);
  };
  worker.onerror = (event) => {
    event.preventDefault();
    failAll(new Error(`the worker stopped: ${event.message || 'out of memory?'}`));
    restartWorker();
  };
}

function failAll(error) {
  for (const job of pending.values()) job.reject(error);
  pending.clear();
}

// A new worker, given the gray image the old one had.
function restartWorker() {
  worker.terminate();
  failAll(new Error('superseded'));
  startWorker();
  if (image) post('gray', { image: image.gray });
}

function post(type, fields = {}, transfer = []) {
  const id = fields.id ?? nextId++;
  return new Promise((resolve, reject) => {
    pending.set(id, { resolve, reject });
    worker.postMessage({ type, ...fields, id }, transfer);
  });
}

function paint(canvas, width, height, rgba) {
  canvas.width = width;
  canvas.height = height;
  canvas.getContext('2d').putImageData(new ImageData(rgba, width, height), 0, 0);
}

async function open(file) {
  showError('');
  setState(`reading ${file.name}…`);
  let bytes;
  try {
    bytes = await file.arrayBuffer();
  } catch (e) {
    showError(`${file.name}: cannot be read (${e.message})`);
    return;
  }
  if (busy()) restartWorker();
  setState(`decoding ${file.name}…`);
  opening = file;
  try {
    const opened = await post('open', { bytes }, [bytes]);
    opening = null;
    image = { name: file.name, width: opened.width, height: opened.height, gray: opened.gray };
    paint($('photo'), opened.width, opened.height, opened.rgba);
    const kind = (opened.channels === 1 ? 'gray' : 'colour') +
      (opened.maxVal > 255 ? `, maximum ${opened.maxVal}` : '');
    $('size').textContent = `${file.name}: ${opened.width} × ${opened.height}, ${kind}`;
    shown = 0;
    run();
  } catch (e) {
    if (opening === file) opening = null;
    if (e.message === 'superseded') return;
    showError(`${file.name}: ${e.message}`);
    setState('');
  }
}

// Runs the detector with the current settings, cancelling a run in flight.
async function run() {
  if (!image || opening) return;  // an opening file runs with the settings of its time
  const id = nextId++;
  wanted = id;
  if (busy()) restartWorker();
  const s = settings();
  $('progress').hidden = false;
  $('progress').value = 0;
  setState('detecting… 0 %');
  try {
    const result = await post('run', { id, ...s });
    if (id !== wanted) return;
    shown = id;
    paint($('edges'), image.width, image.height, result.rgba);
    $('kernel').textContent = `kernel ${result.kernel} × ${result.kernel}`;
    const threads = result.threads > 1 ? ` on ${result.threads} threads` : '';
    $('time').textContent = `last run ${result.ms.toFixed(0)} ms${threads}`;
    $('progress').hidden = true;
    $('download').disabled = false;
    document.body.dataset.run = String(id);
    setState('');
    showError('');
  } catch (e) {
    if (e.message === 'superseded' || id !== wanted) return;
    $('progress').hidden = true;
    setState('');
    showError(`${image.name}: ${e.message}`);
  }
}

function schedule() {
  clearTimeout(timer);
  timer = setTimeout(run, debounceMs);
}

function showValues() {
  $('sigma-value').textContent = Number($('sigma').value).toFixed(1);
  $('low-value').textContent = Number($('low').value).toFixed(2);
  $('high-value').textContent = Number($('high').value).toFixed(2);
}

async function download() {
  if (!image || !shown) return;
  try {
    const { png } = await post('png');
    const url = URL.createObjectURL(new Blob([png], { type: 'image/png' }));
    const a = document.createElement('a');
    a.href = url;
    a.download = `${image.name.replace(/\.[^.]*$/, '')}-edges.png`;
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 10000);
  } catch (e) {
    if (e.message !== 'superseded') showError(`download: ${e.message}`);
  }
}

startWorker();
showValues();
for (const name of sliders) {
  $(name).addEventListener('input', () => {
    showValues();
    schedule();
  });
}
$('searched').addEventListener('change', schedule);
$('file').addEventListener('change', () => {
  const file = $('file').files[0];
  if (file) open(file);
});
$('download').addEventListener('click', download);
document.addEventListener('dragover', (e) => {
  e.preventDefault();
  document.body.classList.add('dragging');
});
document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
document.addEventListener('drop', (e) => {
  e.preventDefault();
  document.body.classList.remove('dragging');
  const file = e.dataTransfer.files[0];
  if (file) open(file);
});
window.addEventListener('error', (e) => showError(e.message));
window.addEventListener('unhandledrejection', (e) => showError(String(e.reason?.message ?? e.reason)));
