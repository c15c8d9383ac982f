// Shared by the package test and the browser test: where the builds are,
// the native converter as the oracle, Netpbm files.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export const repo = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
// build/web as web/build.sh leaves it, and the native lumora-cli.
export const webDir = resolve(repo, process.env.LUMORA_WEB_DIR ?? 'build/web');
export const cli = process.env.LUMORA_CLI;
if (!cli) throw new Error('set LUMORA_CLI to the native lumora-cli (the oracle of these tests)');

export const data = (path) => join(repo, 'tests/data', path);
export const sample = join(repo, 'samples/print-500ppi.wsq');

export function scratch() {
  const dir = mkdtempSync(join(tmpdir(), 'lumora-web-'));
  return { dir, path: (name) => join(dir, name), remove: () => rmSync(dir, { recursive: true, force: true }) };
}

// lumora-cli convert INPUT OUTPUT [options]: the output's bytes.
export function nativeConvert(input, output, ...options) {
  execFileSync(cli, ['convert', input, output, ...options], { stdio: ['ignore', 'ignore', 'pipe'] });
  return readFileSync(output);
}

// A binary PGM (P5) or PPM (P6) file: {width, height, channels, pixels}.
export function readPnm(bytes) {
  const head = /^P([56])\s+(?:#[^\n]*\n\s*)*(\d+)\s+(?:#[^\n]*\n\s*)*(\d+)\s+(?:#[^\n]*\n\s*)*(\d+)\s/.exec(
    Buffer.from(bytes.subarray(0, 512)).toString('latin1'));
  if (!head) throw new Error('not a binary PGM or PPM file');
  const channels = head[1] === '5' ? 1 : 3;
  const width = Number(head[2]), height = Number(head[3]);
  const pixels = new Uint8Array(bytes.subarray(head[0].length, head[0].length + width * height * channels));
  return { width, height, channels, pixels };
}

// The pixels as RGB, whatever their channels.
export function rgb({ width, height, channels, pixels }) {
  const n = width * height;
  const out = new Uint8Array(n * 3);
  for (let i = 0; i < n; ++i) {
    for (let c = 0; c < 3; ++c) out[3 * i + c] = pixels[i * channels + (channels >= 3 ? c : 0)];
  }
  return out;
}

// Where two byte arrays first differ, -1 when they are equal.
export function firstDifference(a, b) {
  if (a.length !== b.length) return Math.min(a.length, b.length);
  for (let i = 0; i < a.length; ++i) if (a[i] !== b[i]) return i;
  return -1;
}
