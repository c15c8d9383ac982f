// The viewer page: files chosen or dropped, the picture on a canvas (fit,
// zoom, own size, wheel zoom at the cursor, dragging), the information panel,
// a transaction's records with thumbnails and fields, saving, the image size
// limit and the keys. Decoding and encoding run in worker.js; this file only
// shows what it answers.

const $ = (id) => document.getElementById(id);

// ---- The worker ---------------------------------------------------------------------

const worker = new Worker(new URL('./worker.js', import.meta.url), { type: 'module' });
const pending = new Map();
let nextId = 1;

worker.onmessage = ({ data }) => {
  const job = pending.get(data.id);
  if (!job) return;
  if (data.progress !== undefined) return job.onProgress(data.progress);
  if (data.partial !== undefined) return job.onPartial?.(data.partial);
  pending.delete(data.id);
  job.done();
  if (data.error) {
    const error = new Error(data.error.message);
    error.status = data.error.status;
    job.reject(error);
  } else {
    job.resolve(data.result);
  }
};

// A request to the worker; progress shows in the status bar when the work
// takes longer than a moment.
function ask(op, args = {}, { transfer = [], onPartial, quiet = false } = {}) {
  const id = nextId++;
  return new Promise((resolve, reject) => {
    let text = 'Working';
    const timer = quiet ? 0 : setTimeout(() => showProgress(text), 150);
    pending.set(id, {
      resolve, reject, onPartial,
      onProgress: (t) => { text = t; if (!$('progress').hidden) showProgress(t); },
      done: () => { clearTimeout(timer); hideProgress(); },
    });
    worker.postMessage({ id, op, ...args }, transfer);
  });
}

let progressCount = 0;
function showProgress(text) {
  ++progressCount;
  $('progress-text').textContent = `${text}…`;
  $('progress').hidden = false;
  document.body.setAttribute('aria-busy', 'true');
}
function hideProgress() {
  if (progressCount > 0 && --progressCount > 0) return;
  progressCount = 0;
  $('progress').hidden = true;
  document.body.removeAttribute('aria-busy');
}

// ---- Messages -------------------------------------------------------------------------

function say(text) {
  $('status').textContent = text;
}

const TOO_LARGE = -10;

function complain(name, error) {
  let text = name ? `${name}: ${error.message ?? error}` : `${error.message ?? error}`;
  if (error.status === TOO_LARGE) text += '. Raise the limit in Settings to open it.';
  $('message-text').textContent = text;
  $('message').hidden = false;
  say(`Error: ${text}`);
}

$('message-close').addEventListener('click', () => {
  $('message').hidden = true;
  $('view').focus();
});

// ---- The view ---------------------------------------------------------------------------

const canvas = $('canvas');
const view = $('view');
const context = canvas.getContext('2d');
const ZOOM_STEP = 1.25;
const ZOOM_MIN = 1 / 64;
const ZOOM_MAX = 64;

// The picture and where it is: a screen (device) pixel p shows image pixel
// (p - offset) / zoom.
const shown = { bitmap: null, zoom: 1, x: 0, y: 0, fitted: false, painted: true };
let frame = 0;

function viewSize() {
  const ratio = window.devicePixelRatio || 1;
  return { width: Math.max(1, Math.round(view.clientWidth * ratio)), height: Math.max(1, Math.round(view.clientHeight * ratio)) };
}

function draw() {
  frame = 0;
  const { width, height } = viewSize();
  if (canvas.width !== width || canvas.height !== height) {
    canvas.width = width;
    canvas.height = height;
  }
  context.setTransform(1, 0, 0, 1, 0, 0);
  context.clearRect(0, 0, width, height);
  const b = shown.bitmap;
  if (!b) return;
  // Sharp pixels at own size and above; smoothed when reduced.
  context.imageSmoothingEnabled = shown.zoom < 1;
  context.imageSmoothingQuality = 'high';
  // Only the visible part of the picture is drawn.
  const sx = Math.max(0, -shown.x / shown.zoom), sy = Math.max(0, -shown.y / shown.zoom);
  const ex = Math.min(b.width, (width - shown.x) / shown.zoom), ey = Math.min(b.height, (height - shown.y) / shown.zoom);
  if (!shown.painted) {
    // User Timing marks: from choosing a file to the first frame of its picture.
    shown.painted = true;
    performance.mark('lumora:painted');
  }
  if (ex > sx && ey > sy) {
    const x0 = Math.floor(sx), y0 = Math.floor(sy), x1 = Math.ceil(ex), y1 = Math.ceil(ey);
    context.drawImage(b, x0, y0, x1 - x0, y1 - y0, shown.x + x0 * shown.zoom, shown.y + y0 * shown.zoom,
      (x1 - x0) * shown.zoom, (y1 - y0) * shown.zoom);
  }
  canvas.dataset.zoom = String(shown.zoom);
  canvas.dataset.x = String(shown.x);
  canvas.dataset.y = String(shown.y);
  $('zoom-text').textContent = `${Math.round(shown.zoom * 1000) / 10}%`;
}

function redraw() {
  if (!frame) frame = requestAnimationFrame(draw);
}

// Keeps the picture on the screen: centred on an axis where it is smaller
// than the view, else with no empty band on that axis.
function clamp() {
  const b = shown.bitmap;
  if (!b) return;
  const { width, height } = viewSize();
  const w = b.width * shown.zoom, h = b.height * shown.zoom;
  shown.x = w <= width ? Math.round((width - w) / 2) : Math.min(0, Math.max(width - w, shown.x));
  shown.y = h <= height ? Math.round((height - h) / 2) : Math.min(0, Math.max(height - h, shown.y));
}

// Zooms to `zoom`, keeping the image point under (px, py) (device pixels;
// the view's centre by default) where it is.
function zoomTo(zoom, px, py) {
  const b = shown.bitmap;
  if (!b) return;
  const { width, height } = viewSize();
  px ??= width / 2;
  py ??= height / 2;
  zoom = Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, zoom));
  const ix = (px - shown.x) / shown.zoom, iy = (py - shown.y) / shown.zoom;
  shown.zoom = zoom;
  shown.x = Math.round(px - ix * zoom);
  shown.y = Math.round(py - iy * zoom);
  shown.fitted = false;
  clamp();
  redraw();
}

function fit() {
  const b = shown.bitmap;
  if (!b) return;
  const { width, height } = viewSize();
  shown.zoom = Math.min(width / b.width, height / b.height);
  shown.fitted = true;
  clamp();
  redraw();
}

function ownSize() {
  const b = shown.bitmap;
  if (!b) return;
  shown.zoom = 1;
  shown.x = 0;
  shown.y = 0;
  shown.fitted = false;
  clamp();
  redraw();
}

function pan(dx, dy) {
  shown.x += dx;
  shown.y += dy;
  clamp();
  redraw();
}

function showBitmap(bitmap) {
  shown.bitmap?.close();
  shown.bitmap = bitmap;
  shown.painted = false;
  $('drop-hint').hidden = bitmap !== null;
  if (!bitmap) return redraw();
  const { width, height } = viewSize();
  // Own size when it fits, else fitted.
  if (bitmap.width <= width && bitmap.height <= height) ownSize();
  else fit();
}

new ResizeObserver(() => {
  if (shown.fitted) fit();
  else {
    clamp();
    redraw();
  }
}).observe(view);

view.addEventListener('wheel', (event) => {
  if (!shown.bitmap) return;
  event.preventDefault();
  const ratio = window.devicePixelRatio || 1;
  const rect = canvas.getBoundingClientRect();
  const factor = event.deltaY < 0 ? ZOOM_STEP : 1 / ZOOM_STEP;
  zoomTo(shown.zoom * factor, (event.clientX - rect.left) * ratio, (event.clientY - rect.top) * ratio);
}, { passive: false });

let drag = null;
view.addEventListener('pointerdown', (event) => {
  if (!shown.bitmap || event.button !== 0) return;
  drag = { x: event.clientX, y: event.clientY };
  view.setPointerCapture(event.pointerId);
  view.classList.add('dragging');
});
view.addEventListener('pointermove', (event) => {
  if (!drag) return;
  const ratio = window.devicePixelRatio || 1;
  pan((event.clientX - drag.x) * ratio, (event.clientY - drag.y) * ratio);
  drag = { x: event.clientX, y: event.clientY };
});
const endDrag = () => {
  drag = null;
  view.classList.remove('dragging');
};
view.addEventListener('pointerup', endDrag);
view.addEventListener('pointercancel', endDrag);

$('zoom-in').addEventListener('click', () => zoomTo(shown.zoom * ZOOM_STEP));
$('zoom-out').addEventListener('click', () => zoomTo(shown.zoom / ZOOM_STEP));
$('zoom-fit').addEventListener('click', fit);
$('zoom-one').addEventListener('click', ownSize);

// ---- Information ---------------------------------------------------------------------------

function row(list, term, value) {
  const dt = document.createElement('dt');
  dt.textContent = term;
  const dd = document.createElement('dd');
  dd.textContent = value;
  list.append(dt, dd);
}

function showInfo(info) {
  const list = $('info');
  list.replaceChildren();
  row(list, 'File', info.name);
  row(list, 'Format', `${(info.format || '').toUpperCase()}${info.source === 'browser' ? ' (browser decoder)' : ''}`);
  row(list, 'Size', `${info.width} x ${info.height} pixels`);
  row(list, 'Depth', info.depth);
  row(list, 'Resolution', info.ppi ? `${info.ppi} ppi` : 'not stated');
  if (info.encoderNumber !== undefined) row(list, 'WSQ encoder / software', `${info.encoderNumber} / ${info.softwareNumber}`);
  // The NISTCOM comment shows as its fields.
  info.comments.filter((c) => !c.startsWith('NIST_COM')).forEach((c, i) => row(list, `Comment ${i + 1}`, c));
  for (const [key, value] of Object.entries(info.nistcom)) row(list, `NISTCOM ${key}`, value);
  row(list, 'Decoded in', `${info.decodeMs.toFixed(1)} ms`);
  say(`${info.name}: ${info.width} x ${info.height}, ${info.depth}, ${(info.format || '').toUpperCase()}, ${info.decodeMs.toFixed(0)} ms`);
}

// ---- Files ----------------------------------------------------------------------------------

// The files chosen or dropped, in name order; ".txt" files are kept aside
// as the geometry of the ".bin" files of the same name.
let files = [];
let geometries = new Map();
let index = -1;
let openName = '';
let saveStem = '';
const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });

const stem = (name) => name.replace(/\.[^./]*$/, '');
const extension = (name) => (/\.([^./]*)$/.exec(name)?.[1] ?? '').toLowerCase();

function takeFiles(list) {
  const all = [...list].filter((f) => f.size > 0 || f.name);
  if (all.length === 0) return;
  geometries = new Map();
  const pictures = [];
  for (const f of all) {
    if (extension(f.name) === 'txt') geometries.set(stem(f.name).toLowerCase(), f);
    else pictures.push(f);
  }
  pictures.sort((a, b) => collator.compare(a.webkitRelativePath || a.name, b.webkitRelativePath || b.name));
  files = pictures;
  updatePosition(0);
  if (files.length > 0) openAt(0);
}

function updatePosition(i) {
  index = i;
  $('position').textContent = files.length > 0 ? `${i + 1} / ${files.length}` : '';
  $('previous').disabled = $('next').disabled = files.length < 2;
}

let opening = Promise.resolve();

function openAt(i) {
  updatePosition(i);
  const file = files[i];
  opening = opening.then(() => openFile(file)).catch(() => {});
  return opening;
}

async function openFile(file, geometry) {
  $('message').hidden = true;
  say(`Opening ${file.name}`);
  try {
    const bytes = await file.arrayBuffer();
    const args = { name: file.name, bytes };
    if (geometry) args.geometry = geometry;
    else if (['bin'].includes(extension(file.name))) {
      const txt = geometries.get(stem(file.name).toLowerCase());
      if (txt) args.geometryText = await txt.text();
    }
    const result = await ask('open', args, { transfer: [bytes] });
    if (result.kind === 'needs-geometry') {
      const g = await askGeometry(file.name);
      if (g) return openFile(file, g);
      say('Cancelled');
      return;
    }
    openName = file.name;
    saveStem = stem(file.name);
    if (result.kind === 'transaction') return showTransaction(result);
    hideTransaction();
    showPicture(result);
  } catch (error) {
    complain(file.name, error);
  }
}

function showPicture(result) {
  showBitmap(result.bitmap);
  showInfo(result.info);
  $('save').disabled = false;
}

function step(to) {
  if (files.length < 2) return;
  const n = files.length;
  let i = index;
  if (to === 'first') i = 0;
  else if (to === 'last') i = n - 1;
  else if (to === 'previous') i = i - 1 < 0 ? n - 1 : i - 1;
  else i = i + 1 > n - 1 ? 0 : i + 1;
  if (i !== index) openAt(i);
}

$('open-input').addEventListener('change', (event) => {
  performance.mark('lumora:chosen');
  takeFiles(event.target.files);
  event.target.value = '';
});
$('folder-input').addEventListener('change', (event) => {
  takeFiles(event.target.files);
  event.target.value = '';
});
$('previous').addEventListener('click', () => step('previous'));
$('next').addEventListener('click', () => step('next'));

// Dropping files (or a folder's files) anywhere on the page.
async function droppedFiles(dataTransfer) {
  const entries = [...dataTransfer.items ?? []].map((item) => item.webkitGetAsEntry?.()).filter(Boolean);
  if (entries.length === 0) return [...dataTransfer.files];
  const out = [];
  const walk = async (entry) => {
    if (entry.isFile) out.push(await new Promise((resolve, reject) => entry.file(resolve, reject)));
    else if (entry.isDirectory) {
      const reader = entry.createReader();
      for (;;) {
        const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
        if (batch.length === 0) break;
        for (const e of batch) await walk(e);
      }
    }
  };
  for (const e of entries) await walk(e);
  return out;
}

document.addEventListener('dragover', (event) => {
  event.preventDefault();
  view.classList.add('dropping');
});
document.addEventListener('dragleave', () => view.classList.remove('dropping'));
document.addEventListener('drop', async (event) => {
  event.preventDefault();
  view.classList.remove('dropping');
  try {
    takeFiles(await droppedFiles(event.dataTransfer));
  } catch (error) {
    complain('', error);
  }
});

// ---- Type-8 geometry ------------------------------------------------------------------------

function dialogResult(dialog) {
  return new Promise((resolve) => {
    dialog.addEventListener('close', () => resolve(dialog.returnValue), { once: true });
    dialog.returnValue = '';
    dialog.showModal();
  });
}

async function askGeometry(name) {
  $('type8-name').textContent = name;
  const answer = await dialogResult($('type8-dialog'));
  if (answer !== 'ok') return null;
  return {
    width: Number($('type8-width').value),
    height: Number($('type8-height').value),
    compression: $('type8-compression').value,
  };
}

// ---- Transactions ---------------------------------------------------------------------------

let records = [];

function hideTransaction() {
  $('transaction').hidden = true;
  records = [];
}

function cell(tr, text) {
  const td = document.createElement('td');
  td.textContent = text;
  tr.append(td);
  return td;
}

function showTransaction(result) {
  records = result.records;
  $('transaction').hidden = false;
  $('transaction-summary').textContent = result.summary;
  const warnings = $('transaction-warnings');
  warnings.replaceChildren(...result.warnings.map((w) => Object.assign(document.createElement('li'), { textContent: w })));
  const body = $('records').tBodies[0];
  body.replaceChildren();
  const images = [];
  for (const r of records) {
    const tr = document.createElement('tr');
    tr.tabIndex = 0;
    tr.dataset.index = String(r.index);
    tr.setAttribute('aria-selected', 'false');
    tr.setAttribute('aria-label', r.description || `record ${r.index}`);
    cell(tr, String(r.index));
    cell(tr, r.type ? String(r.type) : '?');
    cell(tr, r.idc >= 0 ? String(r.idc) : '');
    cell(tr, r.positionText || (r.position >= 0 ? String(r.position) : ''));
    cell(tr, r.isImage && r.width ? `${r.width} x ${r.height}` : '');
    cell(tr, r.isImage ? r.compressionName : '');
    const last = cell(tr, '');
    if (r.status < 0) {
      tr.classList.add('damaged');
      last.textContent = r.error;
    } else if (r.isImage) {
      const thumb = document.createElement('canvas');
      thumb.className = 'thumbnail';
      thumb.width = thumb.height = 1;
      thumb.setAttribute('role', 'img');
      thumb.setAttribute('aria-label', `thumbnail of record ${r.index}`);
      last.append(thumb);
      images.push(r.index);
    }
    tr.addEventListener('click', () => chooseRecord(r.index));
    tr.addEventListener('keydown', (event) => {
      if (event.key === 'Enter' || event.key === ' ') {
        event.preventDefault();
        chooseRecord(r.index);
      } else if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
        event.preventDefault();
        event.stopPropagation();
        (event.key === 'ArrowDown' ? tr.nextElementSibling : tr.previousElementSibling)?.focus();
      }
    });
    body.append(tr);
  }
  say(`${result.name}: ${result.summary}`);
  showBitmap(null);
  $('info').replaceChildren();
  row($('info'), 'File', result.name);
  row($('info'), 'Format', 'ANSI/NIST-ITL transaction');
  row($('info'), 'Read in', `${result.readMs.toFixed(1)} ms`);
  $('save').disabled = true;
  const first = records.find((r) => r.isImage && r.status >= 0);
  chooseRecord(first ? first.index : 0);
  if (images.length > 0) {
    ask('thumbnails', { indices: images, side: 48 }, {
      quiet: true,
      onPartial: ({ index, bitmap, error }) => {
        const thumb = body.querySelector(`tr[data-index="${index}"] canvas.thumbnail`);
        if (!thumb) return bitmap?.close();
        if (bitmap) {
          thumb.width = bitmap.width;
          thumb.height = bitmap.height;
          thumb.getContext('2d').drawImage(bitmap, 0, 0);
          thumb.dataset.ready = 'true';
          bitmap.close();
        } else {
          thumb.replaceWith(Object.assign(document.createElement('span'), { textContent: error, className: 'error' }));
        }
      },
    }).catch((error) => complain(openName, error));
  }
}

async function chooseRecord(i) {
  const r = records[i];
  if (!r) return;
  for (const tr of $('records').tBodies[0].rows) tr.setAttribute('aria-selected', String(tr.dataset.index === String(i)));
  const body = $('fields').tBodies[0];
  body.replaceChildren();
  for (const f of r.fields) {
    const tr = document.createElement('tr');
    cell(tr, f.tag);
    cell(tr, f.name);
    cell(tr, f.binary ? `${f.length} bytes of image data` : printable(f.value));
    body.append(tr);
  }
  if (!r.isImage || r.status < 0) return;
  try {
    const result = await ask('record', { index: i });
    saveStem = `${stem(openName)}_${String(i).padStart(2, '0')}`;
    showPicture(result);
  } catch (error) {
    complain(`${openName} record ${i}`, error);
  }
}

// Field values for the table: subfields (RS) as " | ", items (US) as "^",
// other control characters as \xNN.
function printable(value) {
  return value.replace(/\x1e/g, ' | ').replace(/\x1f/g, '^')
    .replace(/[\x00-\x1f\x7f-\x9f]/g, (c) => `\\x${c.charCodeAt(0).toString(16).padStart(2, '0')}`);
}

// ---- Saving ---------------------------------------------------------------------------------

const EXTENSIONS = { png: '.png', wsq: '.wsq', pgm: '.pgm', bin: '.bin', 'bin-g4': '.bin', jp2: '.jp2', jpc: '.jpc',
  jpg: '.jpg', tga: '.tga', rgb: '.rgb', ppm: '.ppm', pbm: '.pbm' };

function download(bytes, name, type = 'application/octet-stream') {
  const url = URL.createObjectURL(new Blob([bytes], { type }));
  const a = Object.assign(document.createElement('a'), { href: url, download: name });
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

async function save() {
  if ($('save').disabled) return;
  const format = $('save-format').value;
  let options = {};
  if (format === 'wsq') {
    if ((await dialogResult($('wsq-dialog'))) !== 'ok') return say('Save cancelled');
    // An empty comment is written as an empty comment segment, as the
    // desktop viewer and lumora-cli write it.
    options = { bitrate: Number($('wsq-bitrate').value), ppi: Number($('wsq-ppi').value),
      comment: $('wsq-comment').value };
  } else if (format === 'bin' || format === 'bin-g4') {
    if ((await dialogResult($('type8-save-dialog'))) !== 'ok') return say('Save cancelled');
    options = { invert: $('type8-invert').checked };
  }
  const name = saveStem + EXTENSIONS[format];
  try {
    const { bytes, companion } = await ask('save', { format, options });
    download(bytes, name, { png: 'image/png', jpg: 'image/jpeg' }[format] ?? 'application/octet-stream');
    if (companion) download(new TextEncoder().encode(companion), `${saveStem}.txt`, 'text/plain');
    say(`Saved ${name} (${bytes.length} bytes)`);
  } catch (error) {
    complain(name, error);
  }
}

$('save').addEventListener('click', save);

// ---- Settings and help --------------------------------------------------------------------

const LIMIT_KEY = 'lumora.pixelLimit';

async function applyLimit(pixels) {
  const { pixels: now } = await ask('limit', { pixels }, { quiet: true });
  $('limit').value = String(now);
  return now;
}

$('settings').addEventListener('click', async () => {
  const answer = await dialogResult($('settings-dialog'));
  try {
    if (answer === 'ok') {
      const now = await applyLimit(Number($('limit').value));
      localStorage.setItem(LIMIT_KEY, String(now));
      say(`Image size limit: ${now} pixels`);
    } else if (answer === 'default') {
      localStorage.removeItem(LIMIT_KEY);
      const now = await applyLimit(0);
      say(`Image size limit: ${now} pixels (default)`);
    }
  } catch (error) {
    complain('', error);
  }
});

$('help').addEventListener('click', () => $('help-dialog').showModal());

// ---- Keys -------------------------------------------------------------------------------------

document.addEventListener('keydown', (event) => {
  if (document.querySelector('dialog[open]')) return;
  const target = event.target;
  if (target instanceof HTMLInputElement || target instanceof HTMLSelectElement || target instanceof HTMLTextAreaElement) return;
  if (event.ctrlKey || event.metaKey || event.altKey) return;
  const ratio = window.devicePixelRatio || 1;
  const move = 64 * ratio;
  const keys = {
    o: () => $('open-input').click(),
    O: () => $('open-input').click(),
    s: save,
    S: save,
    '+': () => zoomTo(shown.zoom * ZOOM_STEP),
    '=': () => zoomTo(shown.zoom * ZOOM_STEP),
    '-': () => zoomTo(shown.zoom / ZOOM_STEP),
    f: fit,
    F: fit,
    1: ownSize,
    F1: () => $('help-dialog').showModal(),
    Escape: () => { $('message').hidden = true; },
    Home: () => step('first'),
    End: () => step('last'),
    PageUp: () => step('previous'),
    PageDown: () => step('next'),
    ArrowLeft: () => (event.shiftKey ? pan(move, 0) : step('previous')),
    ArrowRight: () => (event.shiftKey ? pan(-move, 0) : step('next')),
    ArrowUp: () => pan(0, move),
    ArrowDown: () => pan(0, -move),
  };
  if (target instanceof HTMLTableRowElement && (event.key === 'ArrowUp' || event.key === 'ArrowDown')) return;
  const action = keys[event.key];
  if (!action) return;
  event.preventDefault();
  action();
});

// ---- Start --------------------------------------------------------------------------------------

(async () => {
  try {
    const stored = Number(localStorage.getItem(LIMIT_KEY) || 0);
    await applyLimit(stored > 0 ? stored : undefined);
    const { version } = await ask('about', {}, { quiet: true });
    $('about').textContent = `Lumora ${version}. Pictures are decoded and encoded in this browser; nothing is uploaded.`;
    document.body.dataset.ready = 'true';
    say('Ready: open or drop files');
  } catch (error) {
    complain('', error);
  }
})();

if ('serviceWorker' in navigator && window.isSecureContext) {
  navigator.serviceWorker.register('sw.js').catch(() => {});
}
redraw();

// Files opened with the installed app from the system (its file handlers).
if ('launchQueue' in window) {
  window.launchQueue.setConsumer(async ({ files: handles }) => {
    if (handles?.length) takeFiles(await Promise.all(handles.map((h) => h.getFile())));
  });
}
