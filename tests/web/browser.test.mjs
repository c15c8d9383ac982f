// The viewer page (build/web/app) in Debian's Chromium, headless, driven by
// playwright-core (which downloads no browser): the sample opened through the
// file input shows the native decode's pixels, the ten-print transaction shows
// its records and thumbnails, a WSQ saved from the page has lumora-cli's
// bytes, a PNG saved from the page is 8-bit gray with the native decode's
// pixels (read by ImageMagick), a dropped bomb gets the size-limit message
// within a second, the page works offline after its first load, and no
// request leaves its origin. A screenshot of each state goes to
// build/web/screenshots/.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { chromium } from 'playwright-core';

import { data, firstDifference, nativeConvert, readPnm, sample, scratch, webDir } from './support.mjs';
import { serve } from '../../web/serve.mjs';

const shots = join(webDir, 'screenshots');
const tmp = scratch();
const requests = [];
const errors = [];
let server, origin, browser, context, page;

// The launch flags Chromium needs on this machine's closed network.
const FLAGS = ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--disable-default-apps', '--disable-extensions'];

before(async () => {
  mkdirSync(shots, { recursive: true });
  server = await serve(join(webDir, 'app'));
  origin = `http://127.0.0.1:${server.address().port}`;
  browser = await chromium.launch({ executablePath: process.env.LUMORA_CHROMIUM ?? '/usr/bin/chromium', args: FLAGS });
  context = await browser.newContext({ viewport: { width: 1400, height: 950 }, deviceScaleFactor: 1, acceptDownloads: true });
  context.on('request', (r) => requests.push(r.url()));
  page = await context.newPage();
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(`${origin}/`);
  await page.waitForSelector('body[data-ready="true"]');
});

after(async () => {
  await browser?.close();
  server?.close();
  tmp.remove();
});

const status = () => page.locator('#status').textContent();

async function openThroughInput(path, expect) {
  await page.setInputFiles('#open-input', path);
  await page.waitForFunction((text) => document.getElementById('status').textContent.includes(text), expect);
}

test('the sample through the file input: the canvas shows the native decode, pixel for pixel', async () => {
  await openThroughInput(sample, '800 x 750');
  await page.keyboard.press('1');
  await page.screenshot({ path: join(shots, '1-sample.png') });
  // The page compares: the canvas at own size against the native decode.
  const native = readPnm(nativeConvert(sample, tmp.path('sample.pgm')));
  const shown = await page.evaluate((expected) => {
    const gray = Uint8Array.from(atob(expected), (c) => c.charCodeAt(0));
    const c = document.getElementById('canvas');
    const x = Number(c.dataset.x), y = Number(c.dataset.y);
    const rgba = c.getContext('2d').getImageData(x, y, 800, 750).data;
    let first = -1;
    for (let i = 0; i < gray.length && first < 0; ++i) {
      const [r, g, b, a] = rgba.subarray(4 * i, 4 * i + 4);
      if (r !== gray[i] || g !== r || b !== r || a !== 255) first = i;
    }
    return { zoom: c.dataset.zoom, first };
  }, Buffer.from(native.pixels).toString('base64'));
  assert.deepEqual(shown, { zoom: '1', first: -1 });
  const info = await page.locator('#info').textContent();
  assert.match(info, /500 ppi/);
  assert.match(info, /PIX_WIDTH/);
  assert.match(info, /Decoded in/);
});

test('the ten-print transaction: its records and thumbnails', async () => {
  await page.setInputFiles('#open-input', data('nist/tenprint.eft'));
  await page.waitForFunction(() => document.getElementById('transaction-summary').textContent.includes('17 records'));
  await page.waitForFunction(() => document.querySelectorAll('#records canvas.thumbnail[data-ready]').length === 15);
  const rows = await page.locator('#records tbody tr').count();
  assert.equal(rows, 17);
  assert.equal(await page.locator('#records tbody tr[aria-selected="true"]').getAttribute('data-index'), '2');
  assert.match(await page.locator('#fields').textContent(), /4\.001LEN/);
  await page.locator('#records tbody tr[data-index="16"]').click();
  await page.waitForFunction(() => document.getElementById('status').textContent.includes('record 16: 80 x 48'));
  await page.screenshot({ path: join(shots, '2-transaction.png') });
});

test('save as WSQ: the bytes of lumora-cli convert', async () => {
  await openThroughInput(sample, '800 x 750');
  await page.selectOption('#save-format', 'wsq');
  await page.click('#save');
  await page.waitForSelector('#wsq-dialog[open]');
  await page.screenshot({ path: join(shots, '3-wsq-properties.png') });
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#wsq-ok')]);
  assert.equal(download.suggestedFilename(), 'print-500ppi.wsq');
  await download.saveAs(tmp.path('page.wsq'));
  const saved = readFileSync(tmp.path('page.wsq'));
  const native = nativeConvert(sample, tmp.path('native.wsq'));
  assert.equal(firstDifference(saved, native), -1);
});

test('save as PNG: 8-bit gray, which ImageMagick reads as the native decode', async () => {
  await page.selectOption('#save-format', 'png');
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#save')]);
  assert.equal(download.suggestedFilename(), 'print-500ppi.png');
  await download.saveAs(tmp.path('page.png'));
  const png = readFileSync(tmp.path('page.png'));
  assert.deepEqual([png[24], png[25]], [8, 0]); // IHDR: bit depth 8, colour type 0 (gray)
  execFileSync('/usr/bin/convert', [tmp.path('page.png'), tmp.path('magick.pgm')]); // Debian's ImageMagick
  const native = readPnm(nativeConvert(sample, tmp.path('sample.pgm')));
  assert.equal(firstDifference(readPnm(readFileSync(tmp.path('magick.pgm'))).pixels, native.pixels), -1);
  // The browser's own decoders open PNG and JPEG.
  execFileSync('/usr/bin/convert', [tmp.path('sample.pgm'), tmp.path('magick.jpg')]);
  for (const file of ['page.png', 'magick.jpg']) {
    await openThroughInput(tmp.path(file), `${file}: 800 x 750`);
    assert.match(await page.locator('#info').textContent(), /browser decoder/);
  }
});

test('a dropped bomb: the size-limit message within a second, and the page keeps working', async () => {
  // The sample with a frame header of 60000 x 60000 pixels.
  const bomb = new Uint8Array(readFileSync(sample));
  const sof = bomb.findIndex((b, i) => b === 0xff && bomb[i + 1] === 0xa2);
  bomb[sof + 6] = bomb[sof + 8] = 60000 >> 8;
  bomb[sof + 7] = bomb[sof + 9] = 60000 & 0xff;
  const elapsed = await page.evaluate(async (bytes) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([new Uint8Array(bytes)], 'bomb.wsq'));
    const started = performance.now();
    document.getElementById('view').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true }));
    const message = document.getElementById('message');
    while (message.hidden) await new Promise((resolve) => setTimeout(resolve, 5));
    return performance.now() - started;
  }, Array.from(bomb));
  const message = await page.locator('#message-text').textContent();
  await page.screenshot({ path: join(shots, '4-bomb.png') });
  assert.match(message, /^bomb\.wsq: .*60000 x 60000.*limit/);
  assert.ok(elapsed < 1000, `the message took ${elapsed} ms`);
  await openThroughInput(sample, '800 x 750');
});

test('offline after the first load: the page opens and decodes from its cache', async () => {
  await page.waitForFunction(async () => (await navigator.serviceWorker.ready).active !== null);
  await context.setOffline(true);
  try {
    await page.reload();
    await page.waitForSelector('body[data-ready="true"]');
    await openThroughInput(data('wsq/print-256x240-075.wsq'), '256 x 240');
    await page.screenshot({ path: join(shots, '5-offline.png') });
  } finally {
    await context.setOffline(false);
  }
});

test('no request left the origin, and the page raised no error', () => {
  assert.deepEqual(errors, []);
  const outside = requests.filter((url) => !url.startsWith(`${origin}/`) && !url.startsWith('blob:') && !url.startsWith('data:'));
  assert.deepEqual(outside, []);
  assert.ok(requests.some((url) => url.endsWith('/lumora/lumora.wasm')));
});
