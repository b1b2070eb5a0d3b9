// Renders a WAV file off the page's thread: the song played `loops` times and
// faded out over its last `fadeSeconds`, byte for byte what
// `zemplay --loops N --fade S` writes: the library's WAV header, then 16-bit
// stereo.
//
// Message in: {module, image, subsong, rate, loops, fadeSeconds}.
// Messages out: {type: 'progress', done, total} (frames), then
//   {type: 'done', wav} (an ArrayBuffer) or {type: 'error', text}.
import { instantiate, NO_END } from './zemplay.js';

const chunkFrames = 16384;

function render({ module, image, subsong, rate, loops, fadeSeconds }) {
  const z = instantiate(module);
  const opened = z.openSong(new Uint8Array(image));
  if (!opened.song) throw new Error(z.statusText(opened.status));
  const made = z.newPlayer(opened.song, rate, subsong);
  if (!made.player) throw new Error(z.statusText(made.status));
  const player = made.player;
  z.setRepeats(player, loops);
  z.setFade(player, Math.round(fadeSeconds * rate));
  const end = z.end(player);
  if (end === NO_END) throw new Error(`the song never reaches a new row, so it has no length to play ${loops} times`);
  const total = Number(end);
  const { header, status, tooLong } = z.wavHeader(rate, total);
  if (!header) throw new Error(tooLong ? 'a rendering of that length does not fit a WAV file (4 GiB)' : z.statusText(status));

  const wav = new ArrayBuffer(header.length + total * 4);
  new Uint8Array(wav).set(header);
  const out = new Uint8Array(wav, header.length);
  let done = 0;
  for (;;) {
    const got = z.render(player, chunkFrames);
    if (got === 0) break;
    // Byte for byte: the module's memory holds the samples little-endian, as the file does.
    const samples = z.samples;
    out.set(new Uint8Array(samples.buffer, samples.byteOffset, got * 4), done * 4);
    done += got;
    postMessage({ type: 'progress', done, total });
  }
  if (done !== total) throw new Error(`the rendering ended after ${done} of ${total} frames`);
  return wav;
}

onmessage = (event) => {
  let wav;
  try {
    wav = render(event.data);
  } catch (error) {
    postMessage({ type: 'error', text: error.message });
    return;
  }
  postMessage({ type: 'done', wav }, [wav]);
};
