// The npm package lumora-image (build/web/package) under Node.js, against the
// native build: the same WSQ bytes and pixels as the committed golden streams
// and as lumora-cli, every reader's pixels as lumora-cli reads them, Type-8
// and transactions, the errors, memory that stays flat, and the packed
// tarball installed into an empty project running its README example.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { pathToFileURL } from 'node:url';

import { data, firstDifference, nativeConvert, readPnm, rgb, sample, scratch, webDir } from './support.mjs';

const lumora = await import(pathToFileURL(join(webDir, 'package/node.js')).href);
const tmp = scratch();
before(() => lumora.init());
after(() => tmp.remove());

const read = (path) => new Uint8Array(readFileSync(path));

describe('WSQ: the bytes and pixels of the native codec', () => {
  const golden = [
    { input: 'print-256x240', name: 'print-256x240-075', bitrate: 0.75, ppi: 500 },
    { input: 'print-203x171', name: 'print-203x171-225', bitrate: 2.25, ppi: 1000, comment: 'golden' },
  ];
  for (const g of golden) {
    test(`${g.name}: encodes to the committed stream and decodes to the committed picture`, () => {
      const picture = readPnm(read(data(`wsq/${g.input}.pgm`)));
      const stream = lumora.encodeWsq(picture, { bitrate: g.bitrate, ppi: g.ppi, comment: g.comment });
      assert.equal(firstDifference(stream, read(data(`wsq/${g.name}.wsq`))), -1);
      const decoded = lumora.decodeWsq(read(data(`wsq/${g.name}.wsq`)));
      const expected = readPnm(read(data(`wsq/${g.name}.decoded.pgm`)));
      assert.deepEqual([decoded.width, decoded.height, decoded.ppi], [expected.width, expected.height, g.ppi]);
      assert.equal(firstDifference(decoded.pixels, expected.pixels), -1);
    });
  }

  test('the sample decodes as lumora-cli decodes it and encodes to lumora-cli\'s bytes', () => {
    const native = readPnm(nativeConvert(sample, tmp.path('sample.pgm')));
    const decoded = lumora.decodeWsq(read(sample));
    assert.equal(firstDifference(decoded.pixels, native.pixels), -1);
    assert.equal(decoded.nistcom.PIX_WIDTH, '800');
    const nativeWsq = nativeConvert(tmp.path('sample.pgm'), tmp.path('sample.wsq'), '--bitrate', '1.5',
      '--ppi', '1000', '--comment', 'left index');
    const stream = lumora.encodeWsq(decoded, { bitrate: 1.5, ppi: 1000, comment: 'left index' });
    assert.equal(firstDifference(stream, nativeWsq), -1);
    assert.equal(lumora.decodeWsq(stream).comments.at(-1), 'left index');
  });

  // Hard black and white edges at a low bit rate ring past 0 and 255 (the
  // pixel conversion's holds), on sizes that are no multiple of the vector
  // widths (the kernels' tails).
  for (const [width, height, bitrate] of [[251, 133, 0.3], [97, 301, 2.0]]) {
    test(`${width} x ${height} edges at ${bitrate} bpp: lumora-cli's bytes and pixels`, () => {
      const pixels = new Uint8Array(width * height);
      for (let y = 0; y < height; ++y) {
        for (let x = 0; x < width; ++x) {
          const cell = ((x >> 3) + (y >> 4)) & 1;
          pixels[y * width + x] = x % 37 < 3 ? 255 : y % 29 < 2 ? 0 : cell ? 250 : (x * 7 + y * 3) & 15;
        }
      }
      const pgm = tmp.path(`edges-${width}.pgm`);
      writeFileSync(pgm, Buffer.concat([Buffer.from(`P5\n${width} ${height}\n255\n`), pixels]));
      const nativeWsq = nativeConvert(pgm, tmp.path(`edges-${width}.wsq`), '--bitrate', String(bitrate),
        '--comment', 'edges');
      const stream = lumora.encodeWsq({ width, height, pixels }, { bitrate, comment: 'edges' });
      assert.equal(firstDifference(stream, nativeWsq), -1);
      const native = readPnm(nativeConvert(tmp.path(`edges-${width}.wsq`), tmp.path(`edges-${width}.back.pgm`)));
      const decoded = lumora.decodeWsq(stream);
      assert.ok(decoded.pixels.includes(0) && decoded.pixels.includes(255));
      assert.equal(firstDifference(decoded.pixels, native.pixels), -1);
    });
  }
});

describe('every reader: the pixels lumora-cli reads', () => {
  const files = [
    'formats2/gif_256_interlaced.gif', 'formats2/gif_offset.gif', 'formats2/pcx_24bit.pcx', 'formats2/pcx_4bit_planes.pcx',
    'formats2/psd_rgb_rle.psd', 'formats2/psd_gray_raw.psd', 'formats2/iff_8planes.iff', 'formats2/cel_256.cel',
    'formats2/fli_gimp.cel', 'formats/jpeg2000/rgb_lossless.jp2', 'formats/jpeg2000/rgb_codestream.jpc',
    'formats/jpeg2000/rgb_lossy.jp2', 'formats/netpbm/bilevel.pbm', 'formats/netpbm/color.ppm',
  ];
  for (const file of files) {
    test(file, () => {
      const name = file.split('/').pop();
      const native = readPnm(nativeConvert(data(file), tmp.path(`${name}.ppm`)));
      const image = lumora.read(read(data(file)), { name });
      assert.deepEqual([image.width, image.height], [native.width, native.height]);
      assert.equal(firstDifference(rgb(image), rgb(native)), -1);
    });
  }
});

describe('writers', () => {
  const picture = readPnm(read(data('wsq/print-203x171.pgm')));

  // Gray into the gray format, colour into the colour ones (where lumora-cli
  // writes what its reader gives).
  const colour = 'formats/netpbm/color.ppm';
  for (const [format, input] of [['pgm', 'wsq/print-203x171.pgm'], ['tga', colour], ['rgb', colour], ['jp2', colour],
    ['jpc', colour], ['ppm', colour]]) {
    test(`${format}: lumora-cli's bytes, read back unchanged`, () => {
      const source = readPnm(read(data(input)));
      const bytes = lumora.write(source, format);
      const native = nativeConvert(data(input), tmp.path(`out.${format}`));
      // An SGI header names the file (80 bytes from byte 24); bytes in memory have none.
      if (format === 'rgb') native.fill(0, 24, 104);
      assert.equal(firstDifference(bytes, native), -1);
      assert.equal(firstDifference(rgb(lumora.read(bytes, { name: `x.${format}` })), rgb(source)), -1);
    });
  }

  test('Type-8 Group 4: lumora-cli\'s .bin and .txt, decoded back to the thresholded picture', () => {
    const { data: bin, geometry } = lumora.encodeType8(picture, { compression: 'group4', invert: true });
    const nativeBin = nativeConvert(data('wsq/print-203x171.pgm'), tmp.path('sig.bin'), '--to', 'bin-g4', '--invert');
    assert.equal(firstDifference(bin, nativeBin), -1);
    assert.equal(geometry, readFileSync(tmp.path('sig.txt'), 'latin1'));
    const g = lumora.parseType8Geometry(geometry);
    assert.deepEqual(g, { compression: 'group4', width: 203, height: 171 });
    const back = lumora.decodeType8(bin, g);
    for (let i = 0; i < picture.pixels.length; ++i) {
      if (back.pixels[i] !== (255 - picture.pixels[i] > 128 ? 255 : 0)) assert.fail(`pixel ${i}`);
    }
  });

  test('Group 4 streams of packed rows round-trip', () => {
    const width = 45, height = 7, row = Math.ceil(width / 8);
    const packed = new Uint8Array(row * height).map((_, i) => (i * 37) & (i % row === row - 1 ? 0xf8 : 0xff));
    const stream = lumora.encodeGroup4(packed, width, height);
    assert.deepEqual(lumora.decodeGroup4(stream, width, height), packed);
  });
});

describe('transactions', () => {
  // tests/data/nist/manifest.txt: FILE INDEX TYPE IDC CODING WIDTH HEIGHT DATA_BYTES DATA_FNV1A64 SOURCE
  const manifest = readFileSync(data('nist/manifest.txt'), 'latin1').split('\n')
    .filter((l) => l && !l.startsWith('#')).map((l) => l.split(' '));
  const fnv = (bytes) => {
    let h = 0xcbf29ce484222325n;
    for (const b of bytes) h = ((h ^ BigInt(b)) * 0x100000001b3n) & 0xffffffffffffffffn;
    return h.toString(16).padStart(16, '0');
  };

  for (const file of ['tenprint.eft', 'fingers14.eft']) {
    test(`${file}: every record, its data and its pictures`, () => {
      const t = lumora.openTransaction(read(data(`nist/${file}`)));
      const rows = manifest.filter((r) => r[0] === file);
      assert.equal(t.records.length, rows.length);
      for (const [, index, type, idc, coding, width, height, bytes, hash] of rows) {
        const r = t.records[Number(index)];
        assert.deepEqual([r.type, r.idc, r.status], [Number(type), Number(idc), 0], `record ${index}`);
        if (coding === '-') continue;
        assert.deepEqual([r.width, r.height], [Number(width), Number(height)]);
        const stream = t.stream(Number(index));
        assert.equal(stream.bytes.length, Number(bytes));
        assert.equal(fnv(stream.bytes), hash);
        const picture = t.decodeImage(Number(index));
        if (coding === 'PNG') assert.equal(picture, null);
        else assert.deepEqual([picture.width, picture.height], [Number(width), Number(height)]);
      }
      assert.equal(t.records[2].fields[0].name, 'LEN');
    });
  }

  test('a damaged transaction: records that cannot be read carry their error', () => {
    const t = lumora.openTransaction(read(data('nist/damaged_len_long.eft')));
    assert.ok(t.records.some((r) => r.status < 0 && r.error.length > 0));
  });
});

describe('failures', () => {
  test('bad data throws LumoraError with the library\'s status and message', () => {
    const cases = [
      [() => lumora.decodeWsq(new Uint8Array([0xff, 0xa0, 0xff, 0xa8, 0, 2])), lumora.Status.CORRUPT],
      [() => lumora.read(new Uint8Array(16)), lumora.Status.UNKNOWN_FORMAT],
      [() => lumora.read(new Uint8Array([1, 2, 3]), { name: 'sig.bin' }), lumora.Status.NEEDS_GEOMETRY],
      [() => lumora.openTransaction(new TextEncoder().encode('not a transaction')), lumora.Status.CORRUPT],
      [() => lumora.decodeGroup4(new Uint8Array([0x12, 0x34, 0x56]), 8, 8), lumora.Status.CORRUPT],
    ];
    for (const [call, status] of cases) {
      assert.throws(call, (e) => e instanceof lumora.LumoraError && e.status === status && e.message.length > 0);
    }
  });

  test('the image size limit refuses a picture from its header', () => {
    const stream = read(sample);
    lumora.setPixelLimit(800 * 750 - 1);
    try {
      assert.throws(() => lumora.decodeWsq(stream), (e) => e.status === lumora.Status.TOO_LARGE && /800 x 750/.test(e.message));
    } finally {
      lumora.setPixelLimit(0);
    }
    assert.equal(lumora.getPixelLimit(), 2 ** 27);
    assert.equal(lumora.decodeWsq(stream).width, 800);
  });

  test('arguments of the wrong type throw TypeError, values out of range RangeError', () => {
    const pixels = new Uint8Array(4);
    const typeErrors = [
      () => lumora.decodeWsq('x'), () => lumora.decodeWsq(null), () => lumora.read([1, 2]),
      () => lumora.encodeWsq({ width: '2', height: 2, pixels }), () => lumora.encodeWsq({ width: 2, height: 2, pixels: [0, 0, 0, 0] }),
      () => lumora.encodeWsq({ width: 2, height: 2, pixels }, { bitrate: '1' }), () => lumora.write({ width: 2, height: 2, pixels }, 7),
      () => lumora.setPixelLimit('1'), () => lumora.openTransaction({}), () => lumora.read(pixels, { name: 5 }),
    ];
    for (const call of typeErrors) assert.throws(call, TypeError);
    const rangeErrors = [
      () => lumora.encodeWsq({ width: 3, height: 2, pixels }), () => lumora.write({ width: 2, height: 2, pixels }, 'nonsense'),
      () => lumora.encodeWsq({ width: 2, height: 2, pixels }, { bitrate: -1 }), () => lumora.setPixelLimit(-5),
    ];
    for (const call of rangeErrors) assert.throws(call, RangeError);
  });

  test('memory exhausted inside the module: LumoraError, and the next call works', () => {
    // A frame header of 60000 x 60000 pixels with the limit raised above it.
    const stream = read(sample).slice();
    const sof = stream.findIndex((b, i) => b === 0xff && stream[i + 1] === 0xa2);
    stream[sof + 6] = stream[sof + 8] = 60000 >> 8;
    stream[sof + 7] = stream[sof + 9] = 60000 & 0xff;
    lumora.setPixelLimit(2 ** 40);
    try {
      assert.throws(() => lumora.decodeWsq(stream), lumora.LumoraError);
    } finally {
      lumora.setPixelLimit(0);
    }
    assert.equal(lumora.decodeWsq(read(sample)).height, 750);
  });
});

test('memory: the module does not grow over 1,000 decodes and encodes', () => {
  const stream = read(data('wsq/print-256x240-075.wsq'));
  const first = lumora.decodeWsq(stream);
  lumora.encodeWsq(first);
  const size = lumora.memoryBytes();
  for (let i = 0; i < 1000; ++i) {
    const picture = lumora.decodeWsq(stream);
    if (i % 10 === 0) lumora.encodeWsq(picture);
    if (i % 100 === 0) assert.throws(() => lumora.decodeWsq(stream.subarray(0, 400)), lumora.LumoraError);
  }
  assert.equal(lumora.memoryBytes(), size);
});

test('npm pack: the tarball installs into an empty project and runs its README example', () => {
  const pack = tmp.path('pack');
  const project = tmp.path('project');
  execFileSync('mkdir', ['-p', pack, project]);
  const tarball = execFileSync('npm', ['pack', '--silent', '--pack-destination', pack, join(webDir, 'package')],
    { encoding: 'utf8' }).trim().split('\n').pop();
  writeFileSync(join(project, 'package.json'), JSON.stringify({ name: 'consumer', private: true, type: 'module' }));
  execFileSync('npm', ['install', '--offline', '--no-audit', '--no-fund', '--silent', join(pack, tarball)], { cwd: project });
  const readme = readFileSync(join(webDir, 'package/README.md'), 'utf8');
  const example = /```js\n([\s\S]*?)```/.exec(readme)[1];
  writeFileSync(join(project, 'example.mjs'), example);
  const output = execFileSync(process.execPath, ['example.mjs'], { cwd: project, encoding: 'utf8' });
  assert.match(output, /^\d+ bytes of WSQ, 320 x 240 at 500 ppi\nleft index 320\nrefused: .+ \(status -9\)\n$/);
  const installed = JSON.parse(readFileSync(join(project, 'node_modules/lumora-image/package.json'), 'utf8'));
  assert.equal(installed.version, lumora.version());
});
