// Renders a WAV file off the page's thread: the song played `loops` times and
// faded out over its last `fadeSeconds`, byte for byte what
// `zemplay --loops N --fade S` writes: the library's WAV header, then 16-bit
// stereo.
//
// The file goes to the page in parts of at most `partBytes`, each a
// transferred ArrayBuffer, never as one buffer: Chromium refuses to put an
// ArrayBuffer over 2 GiB into a Blob ("The ArrayBuffer/ArrayBufferView size
// exceeds the supported range", a RangeError), while a Blob of many parts may
// be as long as a WAV file holds. Parts also spare the worker one allocation
// of the whole file.
//
// Message in: {module, image, subsong, rate, loops, fadeSeconds}.
// Messages out: {type: 'part', bytes} (an ArrayBuffer: the header first, then
//   the samples, in order), each followed by {type: 'progress', done, total}
//   (frames), then {type: 'done'} or {type: 'error', text}.
import { instantiate, NO_END } from './zemplay.js';

const chunkFrames = 16384;
const partBytes = 4 << 20; // a whole number of chunks

function render({ module, image, subsong, rate, loops, fadeSeconds }) {
  const z = instantiate(module);
  const opened = z.openSong(new Uint8Array(image));
  if (!opened.song) throw new Error(z.statusText(opened.status));
  const made = z.newPlayer(opened.song, rate, subsong);
  if (!made.player) throw new Error(z.statusText(made.status));
  const player = made.player;
  z.setRingOut(player, true);  // as --loops: a song that holds its last row rings out
  z.setRepeats(player, loops);
  z.setFade(player, Math.round(fadeSeconds * rate));
  const end = z.end(player);
  if (end === NO_END) throw new Error(`the song never reaches a new row, so it has no length to play ${loops} times`);
  const total = Number(end);
  const { header, status, tooLong } = z.wavHeader(rate, total);
  if (!header) throw new Error(tooLong ? 'a rendering of that length does not fit a WAV file (4 GiB)' : z.statusText(status));
  const headerPart = header.slice().buffer;
  postMessage({ type: 'part', bytes: headerPart }, [headerPart]);

  let done = 0;
  let part = new Uint8Array(Math.min(partBytes, total * 4));
  let filled = 0;
  const send = () => {
    const bytes = part.buffer;
    postMessage({ type: 'part', bytes }, [bytes]);
    postMessage({ type: 'progress', done, total });
    part = new Uint8Array(Math.min(partBytes, (total - done) * 4));
    filled = 0;
  };
  for (;;) {
    const got = z.render(player, Math.min(chunkFrames, (part.length - filled) / 4));
    if (got === 0) break;
    // Byte for byte: the module's memory holds the samples little-endian, as the file does.
    const samples = z.samples;
    part.set(new Uint8Array(samples.buffer, samples.byteOffset, got * 4), filled);
    filled += got * 4;
    done += got;
    if (filled === part.length) send();
    if (done === total) break;
  }
  if (done !== total) throw new Error(`the rendering ended after ${done} of ${total} frames`);
}

onmessage = (event) => {
  try {
    render(event.data);
  } catch (error) {
    postMessage({ type: 'error', text: error.message });
    return;
  }
  postMessage({ type: 'done' });
};
