// lumora-image under Node.js: the same calls as lumora.js; init() reads
// lumora.wasm from beside this file (or a file: URL or path it is given)
// itself, since fetch does not read files.
import { readFile } from 'node:fs/promises';
import { init as initWith } from './lumora.js';

export * from './lumora.js';

/** Loads the module: options.wasm may also be a file path or a file: URL. */
export async function init(options = {}) {
  if (options === null || typeof options !== 'object') throw new TypeError('init: options must be an object');
  let { wasm } = options;
  if (typeof wasm === 'string' && !/^[a-z][a-z0-9+.-]*:/i.test(wasm)) wasm = await readFile(wasm);
  else if (wasm === undefined) wasm = new URL('./lumora.wasm', import.meta.url);
  if (wasm instanceof URL && wasm.protocol === 'file:') wasm = await readFile(wasm);
  return initWith({ ...options, wasm });
}
