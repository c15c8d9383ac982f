// The WebAssembly build against the native library, in one run:
//   - WSQ encode and decode (0.75 bpp) of the 800 x 750 and 1600 x 1500
//     synthetic prints on one thread: the package under Node.js (WebAssembly
//     SIMD) beside wsq_single_bench (native, at the vector width it chooses
//     at run time, which it names), medians of RUNS runs each, and their
//     ratios (the aim: at most 2.0); for reference also the native kernels
//     at 4 lanes, the WebAssembly width; the WebAssembly results are freed
//     between calls as the native program frees its own (see `collect`), and
//     decodes without that are reported beside, with their page faults;
//   - the page in Debian's Chromium: the time from choosing the sample in the
//     file input to the first frame of its picture (User Timing marks of the
//     page), the first time and the median of the next RUNS;
//   - the sizes of lumora.wasm and of the page's JavaScript, raw and gzip -9.
//
//   web/build.sh
//   cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMORA_BUILD_APP=OFF \
//         -DLUMORA_BUILD_BENCH=ON && cmake --build build/release --target wsq_single_bench make_sample
//   (cd tests/web && npm ci)          # playwright-core, for the page
//   node bench/web_bench.mjs          # ROUNDS=3 RUNS=15 LUMORA_NATIVE_BUILD=build/release LUMORA_WEB_DIR=build/web
//
// The WebAssembly encoder's streams are checked against the native ones
// (make_sample) before anything is timed.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import v8 from 'node:v8';
import vm from 'node:vm';
import { gzipSync } from 'node:zlib';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const native = resolve(repo, process.env.LUMORA_NATIVE_BUILD ?? 'build/release');
const web = resolve(repo, process.env.LUMORA_WEB_DIR ?? 'build/web');
const RUNS = Number(process.env.RUNS ?? 15);
const SIZES = [[800, 750], [1600, 1500]];
const tmp = mkdtempSync(join(tmpdir(), 'lumora-web-bench-'));

const median = (values) => {
  const s = [...values].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const pgmPixels = (bytes) => {
  const head = /^P5\s+(\d+)\s+(\d+)\s+(\d+)\s/.exec(bytes.subarray(0, 64).toString('latin1'));
  return new Uint8Array(bytes.subarray(head[0].length));
};

// ---- WSQ: WebAssembly and native ------------------------------------------------

const lumora = await import(pathToFileURL(join(web, 'package/node.js')).href);
await lumora.init();
const makeSample = join(native, 'tools/make_sample');

// The prints and their streams, checked against the native encoder's.
const prints = {};
for (const [width, height] of SIZES) {
  execFileSync(makeSample, ['--pgm', join(tmp, 'p.pgm'), String(width), String(height)]);
  execFileSync(makeSample, [join(tmp, 'p.wsq'), String(width), String(height)]);
  const pixels = pgmPixels(readFileSync(join(tmp, 'p.pgm')));
  const image = { width, height, pixels };
  const stream = lumora.encodeWsq(image);
  if (Buffer.compare(Buffer.from(stream), readFileSync(join(tmp, 'p.wsq'))) !== 0) {
    throw new Error(`${width} x ${height}: the WebAssembly stream differs from the native one`);
  }
  prints[`${width}x${height}`] = { image, stream };
}

// A young-generation collection, between timed calls. The native program
// frees each result before its next call and the C library hands the same
// pages out again; a dropped Uint8Array is freed only by a collection, and
// without one between calls the engine frees them in batches, the C library
// returns the batch to the system, and each call's fresh 600 KB result costs
// about a millisecond of page faults on this VM. Both kinds are reported.
v8.setFlagsFromString('--expose-gc');
const collect = vm.runInNewContext('gc');
const faults = () => process.resourceUsage().minorPageFault;

// Wall and processor time of each call, and its page faults; the processor
// time leaves out the waits for a core that a shared machine adds.
const time = (fn, collecting = true) => {
  for (let i = 0; i < 20; ++i) fn(); // warm: the engine moves hot code to its optimising tier
  const wall = [], cpu = [];
  let faulted = 0;
  for (let i = 0; i < RUNS; ++i) {
    if (collecting) collect({ type: 'minor' });
    const before = faults(), start = performance.now(), used = process.cpuUsage();
    fn();
    const spent = process.cpuUsage(used);
    wall.push(performance.now() - start);
    cpu.push((spent.user + spent.system) / 1000);
    faulted += faults() - before;
  }
  return { wall: median(wall), cpu: median(cpu), faults: faulted / RUNS };
};

// ROUNDS rounds, each the native program then the WebAssembly calls, so that
// both meet the same load; the medians of the rounds' medians are reported.
const ROUNDS = Number(process.env.ROUNDS ?? 3);
const rounds = [];
let nativeLanes = '?'; // floats a vector in the native kernels
for (let r = 0; r < ROUNDS; ++r) {
  const runNative = (...options) => JSON.parse(execFileSync(join(native, 'bench/wsq_single_bench'), [
    ...options, '--benchmark_format=json', `--benchmark_repetitions=${RUNS}`, '--benchmark_report_aggregates_only=true',
  ], { encoding: 'utf8', maxBuffer: 1 << 24 }));
  const report = runNative(), narrow = runNative('--lanes=4');
  nativeLanes = report.context.vector_lanes ?? '?';
  const round = { native: {}, native4: {}, wasm: {} };
  SIZES.forEach(([width, height], index) => {
    const key = `${width}x${height}`;
    for (const op of ['Encode', 'Decode']) {
      for (const [side, r] of [['native', report], ['native4', narrow]]) {
        const b = r.benchmarks.find((x) => x.name === `BM_${op}/size:${index}_median`);
        round[side][`${op}${key}`] = { wall: b.real_time, cpu: b.cpu_time }; // milliseconds
      }
    }
    const { image, stream } = prints[key];
    round.wasm[`Encode${key}`] = time(() => lumora.encodeWsq(image));
    round.wasm[`Decode${key}`] = time(() => lumora.decodeWsq(stream));
    round.wasm[`Dropped${key}`] = time(() => lumora.decodeWsq(stream), false);
  });
  rounds.push(round);
}
const pick = (side, name, what) => median(rounds.map((r) => r[side][name][what]));
const wasm = {};
const nativeMs = (op, index, side = 'native') => {
  const key = `${op}${SIZES[index][0]}x${SIZES[index][1]}`;
  return { wall: pick(side, key, 'wall'), cpu: pick(side, key, 'cpu') };
};
SIZES.forEach(([width, height]) => {
  const key = `${width}x${height}`;
  wasm[key] = {};
  for (const op of ['Encode', 'Decode', 'Dropped']) {
    wasm[key][op.toLowerCase()] = {
      wall: pick('wasm', `${op}${key}`, 'wall'), cpu: pick('wasm', `${op}${key}`, 'cpu'),
      faults: pick('wasm', `${op}${key}`, 'faults'),
    };
  }
});

console.log(`WSQ at 0.75 bpp, one thread, medians of ${ROUNDS} rounds of ${RUNS} runs (Node ${process.versions.node}, WebAssembly SIMD)`);
console.log('                        wall time: wasm  native  ratio   processor time: wasm  native  ratio');
const worst = { wall: 0, cpu: 0 };
const f = (v, n = 8) => v.toFixed(2).padStart(n);
SIZES.forEach(([width, height], index) => {
  for (const op of ['Encode', 'Decode']) {
    const w = wasm[`${width}x${height}`][op.toLowerCase()], n = nativeMs(op, index);
    worst.wall = Math.max(worst.wall, w.wall / n.wall);
    worst.cpu = Math.max(worst.cpu, w.cpu / n.cpu);
    console.log(`${`${op.toLowerCase()} ${width} x ${height}`.padEnd(24)}${f(w.wall, 14)}${f(n.wall)}${f(w.wall / n.wall, 7)}${f(w.cpu, 22)}${f(n.cpu)}${f(w.cpu / n.cpu, 7)}`);
  }
});
console.log(`largest ratio: wall ${worst.wall.toFixed(2)}, processor ${worst.cpu.toFixed(2)} (aim: at most 2.0)`);
console.log(`native: ${nativeLanes} floats a vector (the width it chooses at run time); WebAssembly: 4`);
console.log('the native kernels at 4 lanes, the WebAssembly width (processor time: wasm, native, ratio):');
SIZES.forEach(([width, height], index) => {
  for (const op of ['Encode', 'Decode']) {
    const w = wasm[`${width}x${height}`][op.toLowerCase()], n = nativeMs(op, index, 'native4');
    console.log(`${`${op.toLowerCase()} ${width} x ${height}`.padEnd(24)}${f(w.cpu, 14)}${f(n.cpu)}${f(w.cpu / n.cpu, 7)}`);
  }
});
console.log('a young-generation collection between calls, untimed, frees the last result as the native program does;');
console.log('decodes whose results wait for the engine\'s own collections (fresh pages each call):');
SIZES.forEach(([width, height], index) => {
  const w = wasm[`${width}x${height}`], n = nativeMs('Decode', index);
  console.log(`decode ${width} x ${height}`.padEnd(24) + `${f(w.dropped.wall, 14)}${f(n.wall)}${f(w.dropped.wall / n.wall, 7)}` +
    `${f(w.dropped.cpu, 22)}${f(n.cpu)}${f(w.dropped.cpu / n.cpu, 7)}   page faults a call: ${w.dropped.faults.toFixed(0)}` +
    ` (${w.decode.faults.toFixed(0)} collected)`);
});

// ---- Sizes ---------------------------------------------------------------------------

console.log('\nSizes                      raw       gzip -9');
for (const file of ['package/lumora.wasm', 'package/lumora.js', 'app/app.js', 'app/worker.js', 'app/sw.js']) {
  const bytes = readFileSync(join(web, file));
  console.log(`${file.padEnd(22)}${String(bytes.length).padStart(10)}${String(gzipSync(bytes, { level: 9 }).length).padStart(12)}`);
}

// ---- The page: choosing the sample to its first frame ------------------------------------

const require = createRequire(join(repo, 'tests/web/package.json'));
let chromium;
try {
  ({ chromium } = require('playwright-core'));
} catch {
  console.log('\n(the page is not timed: run `npm ci` in tests/web for playwright-core)');
}
if (chromium) {
  const { serve } = await import(pathToFileURL(join(repo, 'web/serve.mjs')).href);
  const server = await serve(join(web, 'app'));
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
  const page = await browser.newPage({ viewport: { width: 1400, height: 950 } });
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  await page.waitForSelector('body[data-ready="true"]');
  const sample = join(repo, 'samples/print-500ppi.wsq');
  const times = [];
  for (let i = 0; i <= RUNS; ++i) {
    await page.evaluate(() => performance.clearMarks());
    await page.setInputFiles('#open-input', sample);
    await page.waitForFunction(() => performance.getEntriesByName('lumora:painted').length > 0);
    times.push(await page.evaluate(() => performance.measure('open', 'lumora:chosen', 'lumora:painted').duration));
  }
  const version = browser.version();
  await browser.close();
  server.close();
  console.log(`\nThe page (Chromium ${version}): choosing the 800 x 750 sample to its first frame`);
  console.log(`first ${times[0].toFixed(1)} ms, then median ${median(times.slice(1)).toFixed(1)} ms over ${RUNS}`);
}
rmSync(tmp, { recursive: true, force: true });
