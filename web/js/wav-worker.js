// Renders a WAV file off the page's thread: the song played `loops` times and
// faded out over its last `fadeSeconds`, byte for byte what
// `zemplay --loops N --fade S` writes: a 44-byte PCM header, then 16-bit
// stereo.
//
// Message in: {module, image, subsong, rate, loops, fadeSeconds}.
// Messages out: {type: 'progress', done, total} (frames), then
//   {type: 'done', wav} (an ArrayBuffer) or {type: 'error', text}.
import { instantiate, NO_END } from './zemplay.js';

const chunkFrames = 16384;
const headerBytes = 44;
const maxDataBytes = 0xffffffff - 36;  // the RIFF size field holds data + 36

function writeHeader(view, dataBytes, rate) {
  const text = (at, s) => [...s].forEach((c, i) => view.setUint8(at + i, c.charCodeAt(0)));
  text(0, 'RIFF');
  view.setUint32(4, dataBytes + 36, true);
  text(8, 'WAVE');
  text(12, 'fmt ');
  view.setUint32(16, 16, true);        // format chunk size
  view.setUint16(20, 1, true);         // PCM
  view.setUint16(22, 2, true);         // channels
  view.setUint32(24, rate, true);
  view.setUint32(28, rate * 4, true);  // bytes per second
  view.setUint16(32, 4, true);         // bytes per stereo frame
  view.setUint16(34, 16, true);        // bits per sample
  text(36, 'data');
  view.setUint32(40, dataBytes, true);
}

function render({ module, image, subsong, rate, loops, fadeSeconds }) {
  const z = instantiate(module);
  const api = z.api;
  const opened = z.openSong(new Uint8Array(image));
  if (!opened.song) throw new Error(z.statusText(opened.status));
  const made = z.newPlayer(opened.song, rate, subsong);
  if (!made.player) throw new Error(z.statusText(made.status));
  const player = made.player;
  api.zemplay_player_set_repeats(player, loops);
  api.zemplay_player_set_fade(player, BigInt(Math.round(fadeSeconds * rate)));
  const end = z.end(player);
  if (end === NO_END) throw new Error(`the song never reaches a new row, so it has no length to play ${loops} times`);
  const total = Number(end);
  if (total * 4 > maxDataBytes) throw new Error('a rendering of that length does not fit a WAV file (4 GiB)');

  const wav = new ArrayBuffer(headerBytes + total * 4);
  writeHeader(new DataView(wav), total * 4, rate);
  const out = new Uint8Array(wav, headerBytes);
  const samples = api.malloc(chunkFrames * 4);
  let done = 0;
  for (;;) {
    const got = api.zemplay_player_render(player, samples, chunkFrames);
    if (got === 0) break;
    out.set(new Uint8Array(z.memory.buffer, samples, got * 4), done * 4);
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
