// The page's worker: every decode and encode runs here, through the package
// (lumora/lumora.js) for the library's formats and through the browser's own
// decoders (createImageBitmap) for PNG, JPEG, BMP and WebP, so the page never
// waits on them. It keeps the picture on show (for saving) and the open
// transaction's bytes (for its records); the page gets bitmaps to draw.
//
// Requests: {id, op, ...arguments}; answers: {id, result} or {id, error:
// {name, status, message}}, with {id, progress: text} before a long answer.
import * as lumora from './lumora/lumora.js';

const ready = lumora.init();

let picture = null; // {name, width, height, channels, pixels, ppi}
let transaction = null; // {name, t: lumora.Transaction}

// ---- Pictures ------------------------------------------------------------------

// A bitmap of the picture, one opaque RGBA pixel per pixel, scaled to fit a
// square of `side` pixels when given.
async function bitmapOf(img, side = 0) {
  const { width, height, channels, pixels } = img;
  const rgba = new Uint8ClampedArray(width * height * 4);
  const out = new Uint32Array(rgba.buffer);
  const n = width * height;
  if (channels === 1) {
    for (let i = 0; i < n; ++i) out[i] = 0xff000000 | (pixels[i] * 0x010101);
  } else if (channels === 3) {
    for (let i = 0, j = 0; i < n; ++i, j += 3) {
      out[i] = 0xff000000 | (pixels[j + 2] << 16) | (pixels[j + 1] << 8) | pixels[j];
    }
  } else {
    rgba.set(pixels);
  }
  const options = { premultiplyAlpha: 'none', colorSpaceConversion: 'none' };
  if (side > 0 && (width > side || height > side)) {
    const s = side / Math.max(width, height);
    Object.assign(options, {
      resizeWidth: Math.max(1, Math.round(width * s)),
      resizeHeight: Math.max(1, Math.round(height * s)),
      resizeQuality: 'medium',
    });
  }
  return createImageBitmap(new ImageData(rgba, width, height), options);
}

// The size a PNG, JPEG, BMP, GIF or WebP file states in its header, or null:
// checked against the image size limit before the browser decodes it.
function platformSize(b) {
  const be16 = (i) => (b[i] << 8) | b[i + 1];
  const be32 = (i) => ((b[i] << 24) | (b[i + 1] << 16) | (b[i + 2] << 8) | b[i + 3]) >>> 0;
  const le16 = (i) => b[i] | (b[i + 1] << 8);
  const le24 = (i) => b[i] | (b[i + 1] << 8) | (b[i + 2] << 16);
  const le32 = (i) => (b[i] | (b[i + 1] << 8) | (b[i + 2] << 16) | (b[i + 3] << 24)) >>> 0;
  const ascii = (i, n) => String.fromCharCode(...b.subarray(i, i + n));
  if (b.length >= 24 && be32(0) === 0x89504e47) return { width: be32(16), height: be32(20) };
  if (b.length >= 10 && ascii(0, 3) === 'GIF') return { width: le16(6), height: le16(8) };
  if (b.length >= 26 && ascii(0, 2) === 'BM') return { width: Math.abs(le32(18) | 0), height: Math.abs(le32(22) | 0) };
  if (b.length >= 30 && ascii(0, 4) === 'RIFF' && ascii(8, 4) === 'WEBP') {
    const chunk = ascii(12, 4);
    if (chunk === 'VP8X') return { width: le24(24) + 1, height: le24(27) + 1 };
    if (chunk === 'VP8L') {
      const bits = le32(21);
      return { width: (bits & 0x3fff) + 1, height: ((bits >>> 14) & 0x3fff) + 1 };
    }
    if (chunk === 'VP8 ') return { width: le16(26) & 0x3fff, height: le16(28) & 0x3fff };
    return null;
  }
  if (b.length >= 4 && b[0] === 0xff && b[1] === 0xd8) {
    // Markers up to the first frame header (SOF0 to SOF15 but DHT, JPG, DAC).
    let i = 2;
    while (i + 9 < b.length) {
      if (b[i] !== 0xff) return null;
      const m = b[i + 1];
      if (m === 0xff) { ++i; continue; }
      if (m >= 0xc0 && m <= 0xcf && m !== 0xc4 && m !== 0xc8 && m !== 0xcc) {
        return { width: be16(i + 7), height: be16(i + 5) };
      }
      if (m === 0xd8 || (m >= 0xd0 && m <= 0xd7) || m === 0x01) { i += 2; continue; }
      i += 2 + be16(i + 2);
    }
  }
  return null;
}

function tooLarge(width, height) {
  const limit = lumora.getPixelLimit();
  if (width * height <= limit) return null;
  return new lumora.LumoraError(lumora.Status.TOO_LARGE,
    `image of ${width} x ${height} pixels exceeds the image size limit of ${limit} pixels`);
}

// The browser's decoders: the first frame, as gray when every pixel is gray
// and opaque, else RGB or RGBA.
async function decodeWithBrowser(bytes, format) {
  const size = platformSize(bytes);
  if (size) {
    const refusal = tooLarge(size.width, size.height);
    if (refusal) throw refusal;
  }
  let bitmap;
  try {
    bitmap = await createImageBitmap(new Blob([bytes]), { premultiplyAlpha: 'none', colorSpaceConversion: 'none' });
  } catch {
    throw new lumora.LumoraError(lumora.Status.CORRUPT, `the browser cannot decode this ${format.toUpperCase()} file`);
  }
  const { width, height } = bitmap;
  const refusal = tooLarge(width, height);
  if (refusal) {
    bitmap.close();
    throw refusal;
  }
  const context = new OffscreenCanvas(width, height).getContext('2d', { willReadFrequently: true });
  context.drawImage(bitmap, 0, 0);
  bitmap.close();
  const rgba = context.getImageData(0, 0, width, height).data;
  const n = width * height;
  let gray = true, opaque = true;
  for (let i = 0; i < n * 4; i += 4) {
    if (rgba[i + 3] !== 255) opaque = false;
    if (rgba[i] !== rgba[i + 1] || rgba[i] !== rgba[i + 2]) gray = false;
  }
  let channels = 4, pixels = new Uint8Array(rgba.buffer, rgba.byteOffset, rgba.length);
  if (gray && opaque) {
    channels = 1;
    pixels = new Uint8Array(n);
    for (let i = 0; i < n; ++i) pixels[i] = rgba[4 * i];
  } else if (opaque) {
    channels = 3;
    pixels = new Uint8Array(n * 3);
    for (let i = 0, j = 0; i < n * 4; i += 4, j += 3) {
      pixels[j] = rgba[i];
      pixels[j + 1] = rgba[i + 1];
      pixels[j + 2] = rgba[i + 2];
    }
  }
  return { width, height, channels, pixels, format, bitsPerPixel: channels * 8, ppi: 0, comments: [], nistcom: {} };
}

function depthText(img) {
  const bits = img.bitsPerPixel || img.channels * 8;
  return bits === 1 ? '1 bit' : `${bits} bits`;
}

// Makes img the picture on show and answers with its bitmap and details.
async function show(name, img, started, source, extra = {}) {
  picture = { name, width: img.width, height: img.height, channels: img.channels, pixels: img.pixels, ppi: img.ppi || 0 };
  const decodeMs = performance.now() - started;
  const bitmap = await bitmapOf(img);
  const info = {
    name,
    format: img.format,
    source,
    width: img.width,
    height: img.height,
    channels: img.channels,
    depth: depthText(img),
    ppi: img.ppi || 0,
    comments: img.comments ?? [],
    nistcom: img.nistcom ?? {},
    encoderNumber: img.encoderNumber,
    softwareNumber: img.softwareNumber,
    decodeMs,
    ...extra,
  };
  return { result: { kind: 'image', info, bitmap }, transfer: [bitmap] };
}

function libraryReads(format) {
  const f = lumora.formats().find((x) => x.name === format);
  return f ? f.read : false;
}

// ---- Requests -------------------------------------------------------------------

// A WSQ record read reduced to about `side` pixels, where the library reads
// WSQ reduced; undefined otherwise (the record is then decoded whole).
function previewOf(t, index, side) {
  if (t.records[index].compression !== 1) return undefined;
  try {
    const img = lumora.decodeWsq(t.stream(index).bytes, { previewSide: side });
    return { width: img.width, height: img.height, channels: 1, pixels: img.pixels };
  } catch (error) {
    if (error.status === lumora.Status.UNSUPPORTED) return undefined;
    throw error;
  }
}

const ops = {
  async open({ name, bytes, geometry, geometryText }, progress) {
    const data = new Uint8Array(bytes);
    const started = performance.now();
    const format = lumora.detect(data) || lumora.formatFromName(name);
    if (format === 'nist') {
      progress('Reading the transaction');
      const t = lumora.openTransaction(data);
      transaction = { name, t };
      picture = null;
      return {
        result: { kind: 'transaction', name, summary: t.summary, warnings: t.warnings, records: t.records,
          readMs: performance.now() - started },
      };
    }
    if (format === 'bin' || format === 'bin-g4') {
      if (!geometry && geometryText !== undefined) geometry = lumora.parseType8Geometry(geometryText);
      if (!geometry) return { result: { kind: 'needs-geometry', name } };
      progress('Decoding');
      const img = lumora.decodeType8(data, geometry);
      return show(name, img, started, 'library');
    }
    if (format && !libraryReads(format)) {
      progress('Decoding');
      return show(name, await decodeWithBrowser(data, format), started, 'browser');
    }
    progress('Decoding');
    const img = lumora.read(data, { name });
    return show(name, img, started, 'library');
  },

  // Record `index` of the open transaction, as the picture on show.
  async record({ index }, progress) {
    if (!transaction) throw new Error('no transaction is open');
    progress('Decoding');
    const started = performance.now();
    const { t, name } = transaction;
    const r = t.records[index];
    const label = `${name} record ${index}`;
    let img = t.decodeImage(index);
    if (img === null) {
      const { bytes } = t.stream(index);
      img = await decodeWithBrowser(bytes, r.compression === 6 ? 'png' : 'jpg');
      return show(label, { ...img, format: r.compressionName }, started, 'browser', { record: index });
    }
    return show(label, { ...img, format: r.compressionName, ppi: r.ppiX, bitsPerPixel: img.channels * 8 }, started,
      'library', { record: index });
  },

  // Thumbnails of the open transaction's image records, each answered as
  // soon as it is ready: {index, bitmap} or {index, error}.
  async thumbnails({ indices, side }, progress, id) {
    if (!transaction) throw new Error('no transaction is open');
    const { t } = transaction;
    for (const index of indices) {
      let answer;
      try {
        let img = previewOf(t, index, side);
        if (img === undefined) img = t.decodeImage(index);
        if (img === null) {
          const r = t.records[index];
          img = await decodeWithBrowser(t.stream(index).bytes, r.compression === 6 ? 'png' : 'jpg');
        }
        const bitmap = await bitmapOf(img, side);
        answer = { index, bitmap };
        postMessage({ id, partial: answer }, [bitmap]);
      } catch (error) {
        postMessage({ id, partial: { index, error: error.message } });
      }
    }
    return { result: { done: indices.length } };
  },

  // The picture on show in a format: {bytes, companion}.
  async save({ format, options }, progress) {
    if (!picture) throw new Error('there is no picture to save');
    progress('Encoding');
    const img = { width: picture.width, height: picture.height, channels: picture.channels, pixels: picture.pixels,
      ppi: picture.ppi };
    if (format === 'png') {
      const bytes = await encodePng(img);
      return { result: { bytes }, transfer: [bytes.buffer] };
    }
    if (format === 'jpg') {
      // The browser's JPEG encoder, as the desktop viewer uses its platform's.
      const bitmap = await bitmapOf(img);
      const canvas = new OffscreenCanvas(img.width, img.height);
      canvas.getContext('2d').drawImage(bitmap, 0, 0);
      bitmap.close();
      const bytes = new Uint8Array(await (await canvas.convertToBlob({ type: 'image/jpeg', quality: 0.9 })).arrayBuffer());
      return { result: { bytes }, transfer: [bytes.buffer] };
    }
    if (format === 'bin' || format === 'bin-g4') {
      const { data, geometry } = lumora.encodeType8(img, {
        compression: format === 'bin-g4' ? 'group4' : 'uncompressed', invert: options?.invert,
      });
      return { result: { bytes: data, companion: geometry }, transfer: [data.buffer] };
    }
    const bytes = lumora.write(img, format, options ?? {});
    return { result: { bytes }, transfer: [bytes.buffer] };
  },

  async limit({ pixels }) {
    if (pixels !== undefined) lumora.setPixelLimit(pixels);
    return { result: { pixels: lumora.getPixelLimit() } };
  },

  async about() {
    return { result: { version: lumora.version(), formats: lumora.formats() } };
  },
};

// ---- PNG ----------------------------------------------------------------------------

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; ++n) {
    let c = n;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

function crc32(parts) {
  let c = 0xffffffff;
  for (const p of parts) for (let i = 0; i < p.length; ++i) c = CRC_TABLE[(c ^ p[i]) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

// A PNG file (ISO/IEC 15948): 8-bit gray for gray pictures, else RGB or
// RGBA; rows unfiltered (filter type 0), the image data compressed by the
// browser's zlib stream; the ppi, when known, in a pHYs chunk.
async function encodePng({ width, height, channels, pixels, ppi }) {
  const row = width * channels;
  const raw = new Uint8Array((row + 1) * height);
  for (let y = 0; y < height; ++y) raw.set(pixels.subarray(y * row, (y + 1) * row), y * (row + 1) + 1);
  const zlib = new Uint8Array(await new Response(new Blob([raw]).stream().pipeThrough(new CompressionStream('deflate'))).arrayBuffer());
  const chunk = (type, data) => {
    const head = new Uint8Array(8);
    const view = new DataView(head.buffer);
    view.setUint32(0, data.length);
    head.set([...type].map((c) => c.charCodeAt(0)), 4);
    const tail = new Uint8Array(4);
    new DataView(tail.buffer).setUint32(0, crc32([head.subarray(4), data]));
    return [head, data, tail];
  };
  const ihdr = new Uint8Array(13);
  const v = new DataView(ihdr.buffer);
  v.setUint32(0, width);
  v.setUint32(4, height);
  ihdr[8] = 8;
  ihdr[9] = channels === 1 ? 0 : channels === 3 ? 2 : 6;
  const parts = [new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), ...chunk('IHDR', ihdr)];
  if (ppi > 0) {
    const phys = new Uint8Array(9);
    const metres = Math.round(ppi / 0.0254);
    new DataView(phys.buffer).setUint32(0, metres);
    new DataView(phys.buffer).setUint32(4, metres);
    phys[8] = 1;
    parts.push(...chunk('pHYs', phys));
  }
  parts.push(...chunk('IDAT', zlib), ...chunk('IEND', new Uint8Array(0)));
  const total = parts.reduce((n, p) => n + p.length, 0);
  const out = new Uint8Array(total);
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

// ---- Messages ---------------------------------------------------------------------

self.onmessage = async (event) => {
  const { id, op, ...args } = event.data;
  try {
    await ready;
    const handler = ops[op];
    if (!handler) throw new Error(`unknown request ${op}`);
    const { result, transfer } = await handler(args, (text) => postMessage({ id, progress: text }), id);
    postMessage({ id, result }, transfer ?? []);
  } catch (error) {
    postMessage({ id, error: { name: error.name, status: error.status ?? 0, message: error.message ?? String(error) } });
  }
};
