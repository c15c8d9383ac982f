// lumora-image: Lumora's image library compiled to WebAssembly, for browsers,
// Web Workers and Node.js.
//
//   import { init, decodeWsq, encodeWsq } from 'lumora-image';
//   await init();                       // finds lumora.wasm beside this file
//   const { width, height, pixels, ppi } = decodeWsq(bytes);
//   const wsq = encodeWsq({ width, height, pixels }, { bitrate: 0.75, ppi: 500 });
//
// Every call after init() is synchronous and runs on the calling thread: run
// big images in a Web Worker. Bytes go in as Uint8Array (or ArrayBuffer, any
// typed array, a Node.js Buffer) and come out as new Uint8Arrays that belong to
// the caller; nothing is kept in the module between calls, so dropping a
// result is all its memory needs. Failures of the library throw a LumoraError
// with the library's status and message; arguments of the wrong type throw a
// TypeError (a RangeError for a value out of range) before the library is
// called. The module makes no network request: init() loads lumora.wasm from
// the URL or bytes it is given, by default the file beside this module.

// ---- Statuses and errors -----------------------------------------------------

/** The library's statuses (lumora.h), by name. */
export const Status = Object.freeze({
  OK: 0,
  ARGUMENT: -1,
  NO_MEMORY: -2,
  NOT_FOUND: -3,
  NOT_REGULAR: -4,
  READ: -5,
  WRITE: -6,
  UNKNOWN_FORMAT: -7,
  UNSUPPORTED: -8,
  CORRUPT: -9,
  TOO_LARGE: -10,
  CANNOT_HOLD: -11,
  NEEDS_GEOMETRY: -12,
});

// The codec families a codec status belongs to (status.h).
const SUBSYSTEM_GROUP4 = 5;
const SUBSYSTEM_NIST = 6;

/** A failure of the library: `status` is one of Status, `message` the
 * library's own words; `codecStatus` and `codecSubsystem` name the failing
 * codec's own status where there was one (0 otherwise). */
export class LumoraError extends Error {
  constructor(status, message, codecStatus = 0, codecSubsystem = 0) {
    super(message);
    this.name = 'LumoraError';
    this.status = status;
    this.codecStatus = codecStatus;
    this.codecSubsystem = codecSubsystem;
  }
}

// ---- Loading the module ------------------------------------------------------

let compiled = null; // the compiled module, kept for a fresh instance after a trap
let lib = null; // { x: exports, scratch }
let pixelLimit = 0; // the caller's setting, applied again to a fresh instance

class ExitSignal extends Error {}

function isNode() {
  return typeof process === 'object' && process !== null && typeof process.versions?.node === 'string';
}

async function readUrl(url) {
  if (url.protocol === 'file:' && isNode()) {
    // Node's fetch does not read files: read it directly.
    const { readFile } = await import('node:fs/promises');
    return readFile(url);
  }
  const response = await fetch(url);
  if (!response.ok) throw new Error(`lumora-image: ${url.href} could not be loaded (${response.status})`);
  return response.arrayBuffer();
}

async function compile(source) {
  if (source instanceof WebAssembly.Module) return source;
  if (typeof Response === 'function' && source instanceof Response) source = await source.arrayBuffer();
  if (typeof source === 'string') source = new URL(source, typeof location === 'object' ? location.href : undefined);
  if (source instanceof URL) source = await readUrl(source);
  if (source instanceof ArrayBuffer || ArrayBuffer.isView(source)) return WebAssembly.compile(source);
  throw new TypeError('init: wasm must be a URL, a string, bytes, a Response or a WebAssembly.Module');
}

// The WASI calls the module imports: no files, no environment, clocks from
// the platform; what the library writes to stderr is dropped (its messages
// reach the caller through LumoraError).
function imports(memory) {
  const view = () => new DataView(memory().buffer);
  const wasi = {
    fd_write(fd, iovs, count, written) {
      const v = view();
      let n = 0;
      for (let i = 0; i < count; ++i) n += v.getUint32(iovs + 8 * i + 4, true);
      v.setUint32(written, n, true);
      return 0;
    },
    fd_close: () => 0,
    fd_seek: () => 70, // ESPIPE
    environ_sizes_get(count, size) {
      view().setUint32(count, 0, true);
      view().setUint32(size, 0, true);
      return 0;
    },
    environ_get: () => 0,
    clock_time_get(id, precision, time) {
      const ms = id === 0 ? Date.now() : performance.now();
      view().setBigUint64(time, BigInt(Math.round(ms * 1e6)), true);
      return 0;
    },
    proc_exit(code) {
      throw new ExitSignal(`the library ended (exit ${code})`);
    },
  };
  return { wasi_snapshot_preview1: wasi, env: { emscripten_notify_memory_growth() {} } };
}

function instantiate() {
  let exports = null;
  const table = imports(() => exports.memory);
  // Calls a newer build might import are answered "not supported".
  for (const { module, name, kind } of WebAssembly.Module.imports(compiled)) {
    if (kind !== 'function') continue;
    table[module] ??= {};
    table[module][name] ??= () => 52; // ENOSYS
  }
  const instance = new WebAssembly.Instance(compiled, table);
  exports = instance.exports;
  exports._initialize();
  const scratch = exports.malloc(256) >>> 0;
  lib = { x: exports, scratch };
  if (pixelLimit > 0) exports.lw_set_pixel_limit(pixelLimit);
  names = null;
}

/**
 * Loads the module. Call once (later calls return at once unless given
 * another `wasm`); every other function needs it.
 * @param {{wasm?: URL|string|ArrayBuffer|ArrayBufferView|Response|WebAssembly.Module}} [options]
 *   where lumora.wasm is, or its bytes (default: the file beside this module).
 */
export async function init(options = {}) {
  if (options === null || typeof options !== 'object') throw new TypeError('init: options must be an object');
  if (compiled && options.wasm === undefined) return;
  compiled = await compile(options.wasm ?? new URL('./lumora.wasm', import.meta.url));
  instantiate();
}

// ---- Memory helpers ------------------------------------------------------------

function need() {
  if (!lib) throw new Error('lumora-image: call and await init() first');
  return lib.x;
}
const u8 = () => new Uint8Array(lib.x.memory.buffer);
const i32 = (ptr, n) => new Int32Array(lib.x.memory.buffer, ptr, n);
const u32 = (ptr) => new DataView(lib.x.memory.buffer).getUint32(ptr, true);
const f64 = (ptr) => new DataView(lib.x.memory.buffer).getFloat64(ptr, true);
const utf8 = new TextDecoder('utf-8');
const encoder = new TextEncoder();

function text(ptr) {
  ptr >>>= 0;
  if (ptr === 0) return '';
  const heap = u8();
  let end = ptr;
  while (heap[end] !== 0) ++end;
  return utf8.decode(heap.subarray(ptr, end));
}

function copyOut(ptr, length) {
  return u8().slice(ptr >>> 0, (ptr >>> 0) + length);
}

// Runs fn with malloc'ed blocks that are freed whatever happens; a trap of
// the module (memory exhausted, an abort) gives a fresh instance and a
// LumoraError.
function run(fn) {
  const x = need();
  const blocks = [];
  const alloc = (n) => {
    const p = x.malloc(Math.max(1, n)) >>> 0;
    if (p === 0) throw new LumoraError(Status.NO_MEMORY, `no memory for ${n} bytes`);
    blocks.push(p);
    return p;
  };
  const put = (bytes) => {
    const p = alloc(bytes.length);
    u8().set(bytes, p);
    return p;
  };
  const putText = (s) => (s === undefined || s === null ? 0 : put(encoder.encode(`${s}\0`)));
  try {
    return fn({ x, alloc, put, putText, scratch: lib.scratch });
  } catch (error) {
    if (error instanceof WebAssembly.RuntimeError || error instanceof ExitSignal) {
      blocks.length = 0;
      instantiate();
      throw new LumoraError(Status.NO_MEMORY, `the library stopped (${error.message}) and was restarted`);
    }
    throw error;
  } finally {
    for (const p of blocks) x.free(p);
  }
}

// The library's reason for the failure (without the name hint, which the
// caller knows).
function fail(x, status) {
  const message = text(x.lumora_last_reason()) || text(x.lumora_status_text(status));
  throw new LumoraError(status, message, x.lumora_last_codec_status(), x.lumora_last_codec_subsystem());
}

// ---- Arguments ------------------------------------------------------------------

function asBytes(value, what) {
  if (value instanceof Uint8Array) return value;
  if (value instanceof ArrayBuffer) return new Uint8Array(value);
  if (ArrayBuffer.isView(value)) return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
  throw new TypeError(`${what} must be a Uint8Array, an ArrayBuffer or a typed array`);
}

function asOptions(value, what) {
  if (value === undefined) return {};
  if (value === null || typeof value !== 'object') throw new TypeError(`${what} must be an object`);
  return value;
}

function asInt(value, what, min, max, fallback) {
  if (value === undefined) return fallback;
  if (typeof value !== 'number') throw new TypeError(`${what} must be a number`);
  if (!Number.isInteger(value) || value < min || value > max) throw new RangeError(`${what} must be an integer from ${min} to ${max}`);
  return value;
}

function asNumber(value, what, fallback) {
  if (value === undefined) return fallback;
  if (typeof value !== 'number') throw new TypeError(`${what} must be a number`);
  if (!Number.isFinite(value) || value < 0) throw new RangeError(`${what} must be a finite number >= 0`);
  return value;
}

function asText(value, what) {
  if (value === undefined || value === null) return null;
  if (typeof value !== 'string') throw new TypeError(`${what} must be a string`);
  return value;
}

// An image given by the caller: width, height, channels (1, 3 or 4) and
// width * height * channels bytes.
function asImage(image, what) {
  if (image === null || typeof image !== 'object') throw new TypeError(`${what} must be an object {width, height, pixels}`);
  const width = asInt(image.width, `${what}.width`, 1, 0x7fffffff);
  const height = asInt(image.height, `${what}.height`, 1, 0x7fffffff);
  const channels = asInt(image.channels, `${what}.channels`, 1, 4, 1);
  if (channels === 2) throw new RangeError(`${what}.channels must be 1, 3 or 4`);
  if (width === undefined || height === undefined) throw new TypeError(`${what} needs width and height`);
  const pixels = asBytes(image.pixels, `${what}.pixels`);
  if (pixels.length !== width * height * channels) {
    throw new RangeError(`${what}.pixels holds ${pixels.length} bytes, not width * height * channels = ${width * height * channels}`);
  }
  const ppi = asInt(image.ppi, `${what}.ppi`, 0, 0x7fffffff, 0);
  return { width, height, channels, pixels, ppi };
}

// ---- Formats -------------------------------------------------------------------

const FORMAT_COUNT = 22;
let names = null; // number -> name, name -> number

function formatNames() {
  if (!names) {
    const x = need();
    names = { byNumber: [''], byName: new Map() };
    for (let n = 1; n <= FORMAT_COUNT; ++n) {
      const name = text(x.lumora_format_name(n));
      names.byNumber[n] = name;
      names.byName.set(name, n);
    }
  }
  return names;
}

function formatNumber(value, what) {
  if (value === undefined || value === null || value === '') return 0;
  if (typeof value !== 'string') throw new TypeError(`${what} must be a format name such as "wsq"`);
  const x = need();
  const n = run(({ putText }) => x.lumora_format_by_name(putText(value)));
  if (n === 0) throw new RangeError(`${what}: "${value}" is no format the library knows`);
  return n;
}

/** Every format the library knows: its name ("wsq", "jp2", "bin-g4", "nist",
 * "png", ...), extension and what the library does with it. */
export function formats() {
  const x = need();
  const { byNumber } = formatNames();
  const list = [];
  for (let n = 1; n <= FORMAT_COUNT; ++n) {
    const abilities = x.lumora_format_abilities(n);
    list.push({
      name: byNumber[n],
      extension: text(x.lumora_format_extension(n)),
      read: (abilities & 1) !== 0,
      write: (abilities & 2) !== 0,
      detect: (abilities & 4) !== 0,
      platform: (abilities & 8) !== 0,
    });
  }
  return list;
}

/** The format of bytes by their content: a format name, or "" when nothing
 * matches (Type-8 data has no signature). */
export function detect(bytes) {
  const data = asBytes(bytes, 'detect: bytes');
  const head = data.subarray(0, 4096);
  return run(({ x, put }) => formatNames().byNumber[x.lumora_detect(put(head), head.length)] ?? '');
}

/** The format a file name asks for by its extension ("" when none). */
export function formatFromName(name) {
  if (typeof name !== 'string') throw new TypeError('formatFromName: name must be a string');
  return run(({ x, putText }) => formatNames().byNumber[x.lumora_format_from_name(putText(name))] ?? '');
}

/** The library's version, "5.2.0". */
export function version() {
  return text(need().lumora_version());
}

// ---- Settings ------------------------------------------------------------------

/** Sets the image size limit of every reader, in pixels (width x height);
 * 0 restores the default. */
export function setPixelLimit(pixels) {
  const x = need();
  if (typeof pixels !== 'number') throw new TypeError('setPixelLimit: pixels must be a number');
  if (!Number.isSafeInteger(pixels) || pixels < 0) throw new RangeError('setPixelLimit: pixels must be an integer >= 0');
  pixelLimit = pixels;
  x.lw_set_pixel_limit(pixels);
}

/** The image size limit in force, in pixels. */
export function getPixelLimit() {
  return need().lw_get_pixel_limit();
}

/** The bytes the module's memory holds now (it grows, never shrinks): for
 * checking that repeated work does not make it grow. */
export function memoryBytes() {
  return need().memory.buffer.byteLength;
}

// ---- Reading -------------------------------------------------------------------

const TYPE8_COMPRESSIONS = { uncompressed: 1, group4: 2 };
const PPI_SOURCES = ['none', 'wsq', 'file', 'record'];

function imageFrom(x, ptr) {
  x.lw_image_describe(ptr, lib.scratch);
  const v = Array.from(i32(lib.scratch, 15));
  const [width, height, channels, format, bitsPerPixel, ppi, ppiSource, commentCount, nistcomCount,
    encoderNumber, softwareNumber, scale, fullWidth, fullHeight, pixels] = v;
  const comments = [];
  for (let k = 0; k < commentCount; ++k) comments.push(text(x.lw_image_comment(ptr, k)));
  const nistcom = {};
  for (let k = 0; k < nistcomCount; ++k) {
    nistcom[text(x.lw_image_nistcom_name(ptr, k))] = text(x.lw_image_nistcom_value(ptr, k));
  }
  const image = {
    width,
    height,
    channels,
    pixels: pixels === 0 ? null : copyOut(pixels, width * height * channels),
    format: formatNames().byNumber[format] ?? '',
    bitsPerPixel,
    ppi,
    ppiSource: PPI_SOURCES[ppiSource] ?? 'none',
    comments,
    nistcom,
    scale: scale || 1,
    fullWidth: fullWidth || width,
    fullHeight: fullHeight || height,
  };
  if (format === 1) Object.assign(image, { encoderNumber, softwareNumber });
  return image;
}

function readWith(bytes, options, forced, what) {
  const data = asBytes(bytes, `${what}: bytes`);
  const o = asOptions(options, `${what}: options`);
  const name = asText(o.name, `${what}: options.name`);
  const format = forced || formatNumber(o.format, `${what}: options.format`);
  const maxPixels = asInt(o.maxPixels, `${what}: options.maxPixels`, 0, Number.MAX_SAFE_INTEGER, 0);
  const scale = asInt(o.scale, `${what}: options.scale`, 0, 32, 0);
  const previewSide = asInt(o.previewSide, `${what}: options.previewSide`, 0, 0x7fffffff, 0);
  let geometry = 0, t8w = 0, t8h = 0;
  if (o.type8 !== undefined) {
    const t = asOptions(o.type8, `${what}: options.type8`);
    geometry = TYPE8_COMPRESSIONS[t.compression ?? 'uncompressed'];
    if (geometry === undefined) throw new RangeError(`${what}: options.type8.compression must be "uncompressed" or "group4"`);
    t8w = asInt(t.width, `${what}: options.type8.width`, 1, 0x7fffffff);
    t8h = asInt(t.height, `${what}: options.type8.height`, 1, 0x7fffffff);
    if (t8w === undefined || t8h === undefined) throw new TypeError(`${what}: options.type8 needs width and height`);
  }
  const detailsOnly = o.detailsOnly ? 1 : 0;
  return run(({ x, put, putText, scratch }) => {
    const input = put(data);
    const out = scratch + 128;
    new DataView(x.memory.buffer).setUint32(out, 0, true);
    const status = x.lw_read(input, data.length, putText(name), format, maxPixels, scale, previewSide,
      geometry, t8w, t8h, detailsOnly, out);
    if (status !== 0) fail(x, status);
    const ptr = u32(out);
    try {
      return imageFrom(x, ptr);
    } finally {
      x.lumora_image_free(ptr);
    }
  });
}

/**
 * Reads an image in any format the library reads, found by content, then by
 * options.name's extension (Type-8 ".bin" data only by its name, with
 * options.type8 when its geometry is not in the name).
 * @returns {{width, height, channels, pixels: Uint8Array, format, bitsPerPixel, ppi, ppiSource, comments, nistcom, scale, fullWidth, fullHeight}}
 */
export function read(bytes, options) {
  return readWith(bytes, options, 0, 'read');
}

/** Decodes a WSQ stream: {width, height, pixels (gray, one byte each), ppi,
 * comments, nistcom, encoderNumber, softwareNumber}. options.scale (2, 4, ...
 * 32) or options.previewSide read it reduced, where the library does. */
export function decodeWsq(bytes, options) {
  return readWith(bytes, options, 1, 'decodeWsq');
}

// ---- Writing -------------------------------------------------------------------

function writeWith(image, format, options, what) {
  const img = asImage(image, `${what}: image`);
  const o = asOptions(options, `${what}: options`);
  const bitrate = asNumber(o.bitrate, `${what}: options.bitrate`, 0);
  const ppi = asInt(o.ppi, `${what}: options.ppi`, 0, 0x7fffffff, 0);
  const comment = asText(o.comment, `${what}: options.comment`);
  const invert = o.invert ? 1 : 0;
  return run(({ x, put, putText, scratch }) => {
    const pixels = put(img.pixels);
    const out = scratch + 128, length = scratch + 132;
    const status = x.lw_write(pixels, img.width, img.height, img.channels, img.ppi, format, bitrate, ppi,
      putText(comment), invert, out, length);
    if (status !== 0) fail(x, status);
    const ptr = u32(out);
    try {
      return copyOut(ptr, u32(length));
    } finally {
      x.lumora_free(ptr);
    }
  });
}

/**
 * Writes an image in a format the library writes ("wsq", "jp2", "jpc",
 * "pgm", "ppm", "pbm", "tga", "rgb", "bin", "bin-g4", ...): its bytes.
 * Colour images are made gray for the gray formats.
 * @param {{width, height, pixels, channels?, ppi?}} image
 * @param {string} format
 * @param {{bitrate?, ppi?, comment?, invert?}} [options] WSQ: bit rate (0.75),
 *   ppi (the image's own, else 500) and a comment; Type-8: invert.
 */
export function write(image, format, options) {
  if (typeof format !== 'string') throw new TypeError('write: format must be a format name such as "wsq"');
  return writeWith(image, formatNumber(format, 'write: format'), options, 'write');
}

/** Encodes gray (or colour, made gray) pixels as WSQ: options.bitrate
 * (default 0.75), options.ppi (default 500) and options.comment. */
export function encodeWsq(image, options) {
  return writeWith(image, 1, options, 'encodeWsq');
}

// ---- Type-8 and Group 4 ------------------------------------------------------

/** Decodes NIST Type-8 data of the given geometry: compression
 * "uncompressed" (packed bits) or "group4". Gray pixels, 0 and 255. */
export function decodeType8(bytes, geometry) {
  const g = asOptions(geometry, 'decodeType8: geometry');
  if (geometry === undefined) throw new TypeError('decodeType8: geometry {width, height, compression} is needed');
  return readWith(bytes, { type8: g }, 14, 'decodeType8');
}

/** Encodes an image as NIST Type-8 data: {data, geometry}, the ".bin" bytes
 * and the text of its ".txt" geometry file. options.compression is "group4"
 * (default) or "uncompressed"; options.invert takes 255 - v first. */
export function encodeType8(image, options) {
  const o = asOptions(options, 'encodeType8: options');
  const compression = o.compression ?? 'group4';
  if (compression !== 'group4' && compression !== 'uncompressed') {
    throw new RangeError('encodeType8: options.compression must be "uncompressed" or "group4"');
  }
  const data = writeWith(image, compression === 'group4' ? 15 : 14, { invert: o.invert }, 'encodeType8');
  // The geometry file: compression type, width and height, one a line.
  const geometry = `${compression === 'group4' ? 1 : 0}\n${image.width}\n${image.height}\n`;
  return { data, geometry };
}

/** The compression, width and height of a Type-8 geometry (".txt") file's
 * text, read as the desktop viewer reads it: {compression: "uncompressed" |
 * "group4" | number, width, height}. */
export function parseType8Geometry(textOrBytes) {
  const bytes = typeof textOrBytes === 'string' ? encoder.encode(textOrBytes) : asBytes(textOrBytes, 'parseType8Geometry: text');
  return run(({ x, put, scratch }) => {
    const status = x.lw_type8_parse_geometry(put(bytes), bytes.length, scratch);
    if (status !== 0) throw new LumoraError(Status.CORRUPT, 'the geometry file does not hold three numbers');
    const [c, width, height] = Array.from(i32(scratch, 3));
    return { compression: c === 0 ? 'uncompressed' : c === 1 ? 'group4' : c, width, height };
  });
}

function group4(bytes, width, height, what, call) {
  const data = asBytes(bytes, `${what}: bytes`);
  const w = asInt(width, `${what}: width`, 1, 0x7fffffff);
  const h = asInt(height, `${what}: height`, 1, 0x7fffffff);
  if (w === undefined || h === undefined) throw new TypeError(`${what}: width and height are needed`);
  return run(({ x, put, scratch }) => {
    x.lw_clear_diagnostic();
    const out = scratch + 128, length = scratch + 132;
    const status = call(x)(put(data), data.length, w, h, out, length);
    if (status !== 0) {
      const line = text(x.lw_last_diagnostic());
      if (status === 1) throw new LumoraError(Status.TOO_LARGE, line, 0, 0);
      const mapped = status === -5 ? Status.NO_MEMORY : status === -1 ? Status.ARGUMENT : Status.CORRUPT;
      throw new LumoraError(mapped, line || text(x.imagelib_status_text(SUBSYSTEM_GROUP4, status)), status, SUBSYSTEM_GROUP4);
    }
    const ptr = u32(out);
    try {
      return copyOut(ptr, u32(length));
    } finally {
      x.free(ptr);
    }
  });
}

/** Codes a packed bilevel image (rows of ceil(width / 8) bytes, most
 * significant bit leftmost, 1 black) as an ITU-T T.6 (Group 4) stream. */
export function encodeGroup4(packed, width, height) {
  const data = asBytes(packed, 'encodeGroup4: packed');
  if (Number.isInteger(width) && Number.isInteger(height) && width > 0 && height > 0 &&
      data.length < Math.ceil(width / 8) * height) {
    throw new RangeError('encodeGroup4: packed is shorter than ceil(width / 8) * height bytes');
  }
  return group4(data, width, height, 'encodeGroup4', (x) => x.lw_g4_encode);
}

/** Decodes an ITU-T T.6 (Group 4) stream into a packed bilevel image. */
export function decodeGroup4(stream, width, height) {
  return group4(stream, width, height, 'decodeGroup4', (x) => x.lw_g4_decode);
}

// ---- Transactions ---------------------------------------------------------------

const NIST_NEEDS_PLATFORM_DECODER = 1;
const NIST_TO_STATUS = { [-2]: Status.NO_MEMORY, [-12]: Status.UNSUPPORTED, [-13]: Status.TOO_LARGE, [-1]: Status.ARGUMENT };

function nistFail(x, status) {
  const line = text(x.lw_last_diagnostic());
  throw new LumoraError(NIST_TO_STATUS[status] ?? Status.CORRUPT, line || text(x.nist_status_text(status)), status,
    SUBSYSTEM_NIST);
}

// Opens the transaction inside the module for one piece of work, then frees it.
function withTransaction(bytes, fn) {
  return run(({ x, put, scratch }) => {
    x.lw_clear_diagnostic();
    const input = put(bytes);
    const out = scratch + 128;
    new DataView(x.memory.buffer).setUint32(out, 0, true);
    const status = x.lw_nist_open(input, bytes.length, out);
    if (status !== 0) nistFail(x, status);
    const t = u32(out);
    try {
      return fn(x, t, scratch);
    } finally {
      x.nist_free(t);
    }
  });
}

const RECORD_INTS = ['type', 'idc', 'status', 'fieldCount', 'warningCount', 'isImage', 'compression', 'width',
  'height', 'bitsPerPixel', 'ppiX', 'ppiY', 'impression', 'position'];

function describeRecord(x, t, index, scratch) {
  const ints = scratch, numbers = scratch + 64, texts = scratch + 96;
  if (x.lw_nist_record(t, index, ints, numbers, texts) !== 0) return null;
  const v = Array.from(i32(ints, RECORD_INTS.length));
  const r = { index };
  RECORD_INTS.forEach((k, i) => (r[k] = v[i]));
  r.isImage = r.isImage !== 0;
  r.positionText = r.position >= 0 ? text(x.lw_nist_position_name(r.position)) : '';
  r.compressionName = r.isImage ? text(x.lw_nist_compression_name(r.compression)) : '';
  Object.assign(r, {
    offset: f64(numbers), length: f64(numbers + 8), dataOffset: f64(numbers + 16), dataLength: f64(numbers + 24),
    error: text(u32(texts)), description: text(u32(texts + 4)), compressionText: text(u32(texts + 8)),
    imageType: text(u32(texts + 12)),
  });
  r.warnings = [];
  for (let k = 0; k < r.warningCount; ++k) r.warnings.push(text(x.nist_warning(t, index, k)));
  delete r.warningCount;
  r.fields = [];
  for (let k = 0; k < r.fieldCount; ++k) {
    const number = scratch + 128, binary = scratch + 132, length = scratch + 136;
    const value = x.lw_nist_field(t, index, k, number, binary, length) >>> 0;
    const n = i32(number, 1)[0], isBinary = i32(binary, 1)[0] !== 0, size = f64(length);
    r.fields.push({
      number: n,
      tag: `${r.type}.${String(n).padStart(3, '0')}`,
      name: text(x.lw_nist_field_name(r.type, n)),
      binary: isBinary,
      length: size,
      value: isBinary ? null : utf8.decode(u8().subarray(value, value + size)),
    });
  }
  delete r.fieldCount;
  return r;
}

/** An ANSI/NIST-ITL transaction read from bytes: its summary, warnings and
 * records (with their fields), and each record's image and stream. A damaged
 * file is read as far as it can be: a record that cannot be read carries its
 * status and error. */
export class Transaction {
  constructor(bytes, summary, warnings, records) {
    this.summary = summary;
    this.warnings = warnings;
    this.records = records;
    Object.defineProperty(this, 'bytes', { value: bytes });
  }

  /** A record's image, {width, height, channels (1 gray, 3 RGB), pixels}, or
   * null for a JPEG or PNG image, which the platform decodes (stream()). */
  decodeImage(index) {
    const i = asInt(index, 'decodeImage: index', 0, this.records.length - 1);
    return withTransaction(this.bytes, (x, t, scratch) => {
      const out = scratch + 128;
      const status = x.lw_nist_decode(t, i, scratch, out);
      if (status === NIST_NEEDS_PLATFORM_DECODER) return null;
      if (status !== 0) nistFail(x, status);
      const [width, height, channels] = Array.from(i32(scratch, 3));
      const ptr = u32(out);
      try {
        return { width, height, channels, pixels: copyOut(ptr, width * height * channels) };
      } finally {
        x.free(ptr);
      }
    });
  }

  /** A record's image bytes as the file holds them, the extension that fits
   * them (".wsq", ".jp2", ".jpg", ".png", ".bin", ".raw", ...) and the text of
   * the companion ".txt" file ("" when none is needed). */
  stream(index) {
    const i = asInt(index, 'stream: index', 0, this.records.length - 1);
    return withTransaction(this.bytes, (x, t, scratch) => {
      const length = scratch, texts = scratch + 8;
      const ptr = x.lw_nist_stream(t, i, length, texts) >>> 0;
      if (ptr === 0) throw new LumoraError(Status.UNSUPPORTED, 'the record carries no image data');
      return { bytes: copyOut(ptr, f64(length)), extension: text(u32(texts)), companion: text(u32(texts + 4)) };
    });
  }
}

/** Reads an ANSI/NIST-ITL transaction (.eft, .an2, .nist, ...). */
export function openTransaction(bytes) {
  const data = asBytes(bytes, 'openTransaction: bytes').slice();
  return withTransaction(data, (x, t, scratch) => {
    const count = x.nist_record_count(t);
    const records = [];
    for (let i = 0; i < count; ++i) records.push(describeRecord(x, t, i, scratch));
    const warnings = [];
    for (let k = 0; k < x.nist_warning_count(t, -1); ++k) warnings.push(text(x.nist_warning(t, -1, k)));
    return new Transaction(data, text(x.nist_summary(t)), warnings, records);
  });
}
