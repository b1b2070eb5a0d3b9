// zemc's check of a tune source off the page's thread: the level check plays
// every song twice, which may take a while, so the page never waits on it.
// The worker fetches zemplay-check.wasm itself, on its first message.
//
// Message in: {id, source (text), fileName}.
// Message out: {id, ok, image (Uint8Array, or null when the source has
//   errors), lines, errors, warnings}, where `lines` are the lines
//   `zemc FILE -o IMAGE` prints on standard error for the same source and
//   file name (without newlines), and errors and warnings count them. When
//   the check itself fails (the module does not load, or runs out of memory),
//   ok is false, lines is empty and `failure` says why.
// Messages are answered one at a time, in order.
import { compileModule, instantiate } from './zemplay.js';

let checker = null;  // the promise of an instance of zemplay-check.wasm

function checkerInstance() {
  checker ??= compileModule(new URL('../zemplay-check.wasm', import.meta.url)).then(instantiate);
  return checker;
}

let queue = Promise.resolve();

async function answer({ id, source, fileName }) {
  try {
    const z = await checkerInstance();
    const result = z.check(new TextEncoder().encode(source), fileName);
    postMessage({ id, ...result }, result.image ? [result.image.buffer] : []);
  } catch (error) {
    // A module that failed to load or stopped is taken again for the next source.
    checker = null;
    postMessage({ id, ok: false, image: null, lines: [], errors: 0, warnings: 0, failure: error.message });
  }
}

onmessage = ({ data }) => {
  queue = queue.then(() => answer(data));
};
