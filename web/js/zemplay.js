// The library's C API for JavaScript, over the standalone WebAssembly modules
// (no glue): zemplay.wasm (the player), instantiated once per thread (the
// page, the audio worklet and the download worker each have their own
// instance and memory), and zemplay-compiler.wasm (zemplay_compile alone), on
// the page (it also gives an image's source), and zemplay-check.wasm (the
// compiler with zemc's level check), in the studio's check worker. Nothing
// here touches the page, so every thread can use it.
// Every call into a module goes through this file: the rest of the page sees
// handles (songs, players) and JavaScript values, never the module's memory.

export const NO_END = 0xffffffffffffffffn;  // zemplay_player_end of an endless stream

// zemplay_kind, by name.
const kinds = ['unknown', 'classic image', 'extended image', 'source'];

const STATUS_ARGUMENT = 1;  // ZEMPLAY_ERROR_ARGUMENT
const WAV_HEADER_SIZE = 44;  // ZEMPLAY_WAV_HEADER_SIZE

// The fields of zemplay_voice_state, in order.
export const VOICE_STATE_FIELDS = ['instrument', 'note', 'period', 'volume', 'waveform', 'muted', 'pan',
  'panLeft', 'panRight', 'level'];
export const MIN_GAIN = -9600;  // ZEMPLAY_MIN_GAIN, millibels: every sample rounds to 0

// Compiles the module from its URL (the page does this once and hands the
// compiled module to the worklet and the worker).
export async function compileModule(url) {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`${url}: ${response.status} ${response.statusText}`);
  return WebAssembly.compile(await response.arrayBuffer());
}

// The two calls a standalone module imports: one when its memory grows (the
// views below notice by themselves) and one when it aborts.
const imports = {
  env: { emscripten_notify_memory_growth() {} },
  wasi_snapshot_preview1: {
    proc_exit(code) {
      throw new Error(`zemplay.wasm stopped (exit ${code}): out of memory`);
    },
  },
};

export function instantiate(module) {
  const instance = new WebAssembly.Instance(module, imports);
  instance.exports._initialize();
  return new Zemplay(instance.exports);
}

// Bytes of a zero-terminated string in memory: names have no declared
// encoding, so the page decodes them (UTF-8, or byte for byte when not).
function cString(memory, pointer) {
  const bytes = new Uint8Array(memory.buffer);
  let end = pointer;
  while (bytes[end] !== 0) ++end;
  return bytes.slice(pointer, end);
}

export function decodeName(bytes) {
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    return String.fromCharCode(...bytes);
  }
}

export class Zemplay {
  #api;
  #scratch;            // room for what the API writes through pointers
  #output = 0;         // the buffer players render into
  #outputBytes = 0;
  #int16View = null;   // views of it, made again when the memory grows
  #floatView = null;
  #scopes = 0;         // the buffer of the scopes of one player (setScopes)
  #scopeValues = 0;    // its int16 values: voices x frames
  #scopeView = null;

  constructor(exports) {
    this.#api = exports;
    // Room for the values the API writes through pointers (statuses,
    // lengths, states, a WAV header), so that no call on the audio thread
    // allocates.
    this.#scratch = exports.malloc(64);
  }

  get #memory() {
    return this.#api.memory;
  }

  // Copies bytes into memory the caller frees with #api.free.
  #copyIn(bytes) {
    const pointer = this.#api.malloc(Math.max(bytes.length, 1));
    if (!pointer) throw new Error('zemplay.wasm: out of memory');
    new Uint8Array(this.#memory.buffer, pointer, bytes.length).set(bytes);
    return pointer;
  }

  #int32(at) {
    return new Int32Array(this.#memory.buffer, at, 1)[0];
  }

  statusText(status) {
    return decodeName(cString(this.#memory, this.#api.zemplay_status_text(status)));
  }

  builtinImage() {
    const image = this.#api.zemplay_builtin_image(this.#scratch);
    const length = new Uint32Array(this.#memory.buffer, this.#scratch, 1)[0];
    return new Uint8Array(this.#memory.buffer, image, length).slice();
  }

  // What the bytes of a file named `fileName` are: 'classic image',
  // 'extended image', 'source' or 'unknown' (zemplay_identify).
  identify(bytes, fileName) {
    const at = this.#copyIn(bytes);
    const nameAt = this.#copyIn(new TextEncoder().encode(fileName + '\0'));
    const kind = this.#api.zemplay_identify(at, bytes.length, nameAt);
    this.#api.free(nameAt);
    this.#api.free(at);
    return kinds[kind] ?? 'unknown';
  }

  // Opens a tune image: { song } or { status } when it is refused.
  openSong(image, classicStereoMode = 2) {
    const at = this.#copyIn(image);
    const song = this.#api.zemplay_song_open(at, image.length, classicStereoMode, this.#scratch);
    const status = this.#int32(this.#scratch);
    this.#api.free(at);
    return song ? { song } : { status };
  }

  closeSong(song) {
    this.#api.zemplay_song_close(song);
  }

  songInfo(song) {
    const api = this.#api;
    const instruments = [];
    for (let i = 1; i <= api.zemplay_song_instruments(song); ++i)
      instruments.push(decodeName(cString(this.#memory, api.zemplay_song_instrument_name(song, i))));
    return {
      name: decodeName(cString(this.#memory, api.zemplay_song_name(song))),
      channels: api.zemplay_song_channels(song),
      subsongs: api.zemplay_song_subsongs(song),
      positions: api.zemplay_song_positions(song),
      instruments,
    };
  }

  // Compiles a tune-language source (bytes): { image } on success, and the
  // compiler's lines (errors and warnings) either way.
  compile(source, fileName) {
    const api = this.#api;
    const sourceAt = this.#copyIn(source);
    const nameAt = this.#copyIn(new TextEncoder().encode(fileName + '\0'));
    const outAt = this.#scratch;  // image pointer, image length, messages pointer
    const status = api.zemplay_compile(sourceAt, source.length, nameAt, outAt, outAt + 4, outAt + 8);
    const [imageAt, imageLength, messagesAt] = new Uint32Array(this.#memory.buffer, outAt, 3);
    const image = imageAt ? new Uint8Array(this.#memory.buffer, imageAt, imageLength).slice() : null;
    const messages = messagesAt ? decodeName(cString(this.#memory, messagesAt)) : '';
    api.zemplay_free(imageAt);
    api.zemplay_free(messagesAt);
    api.free(nameAt);
    api.free(sourceAt);
    return { status, image, lines: messages.split('\n').filter((line) => line !== '') };
  }

  // Compiles and checks a source (bytes) as `zemc FILE -o IMAGE` does
  // (zemplay-check.wasm): { ok, image (null unless ok), lines, errors,
  // warnings }, where `lines` are what zemc prints on standard error, in its
  // order (the compiler's, then the level check's), and errors and warnings
  // count them.
  check(source, fileName) {
    const api = this.#api;
    const sourceAt = this.#copyIn(source);
    const nameAt = this.#copyIn(new TextEncoder().encode(fileName + '\0'));
    const outAt = this.#scratch;  // image pointer, image length, lines pointer, errors, warnings
    const status = api.zemplay_web_check(sourceAt, source.length, nameAt, outAt, outAt + 4, outAt + 8, outAt + 12);
    const [imageAt, imageLength, linesAt] = new Uint32Array(this.#memory.buffer, outAt, 3);
    const [errors, warnings] = new Int32Array(this.#memory.buffer, outAt + 12, 2);
    const image = imageAt ? new Uint8Array(this.#memory.buffer, imageAt, imageLength).slice() : null;
    const text = linesAt ? decodeName(cString(this.#memory, linesAt)) : '';
    api.free(imageAt);
    api.free(linesAt);
    api.free(nameAt);
    api.free(sourceAt);
    const lines = text === '' ? [] : text.slice(0, -1).split('\n');
    return { ok: status === 0, image, lines, errors, warnings };
  }

  // The source of a tune image as `zemc --decompile` prints it for a file
  // named `fileName` (zemplay-compiler.wasm): { ok, source (null unless ok),
  // message }, where `message` is the line zemc prints on standard error
  // without "zemc: " (why the bytes do not open, or a warning that the source
  // cannot be compiled back as it is), or '' when it prints none.
  decompile(image, fileName) {
    const api = this.#api;
    const imageAt = this.#copyIn(image);
    const nameAt = this.#copyIn(new TextEncoder().encode(fileName + '\0'));
    const outAt = this.#scratch;  // source pointer, message pointer
    const ok = api.zemplay_web_decompile(imageAt, image.length, nameAt, outAt, outAt + 4) === 1;
    const [sourceAt, messageAt] = new Uint32Array(this.#memory.buffer, outAt, 2);
    const source = sourceAt ? decodeName(cString(this.#memory, sourceAt)) : null;
    const message = messageAt ? decodeName(cString(this.#memory, messageAt)) : '';
    api.free(sourceAt);
    api.free(messageAt);
    api.free(nameAt);
    api.free(imageAt);
    return { ok, source, message };
  }

  // A player of `subsong` at `rate`: { player } or { status }.
  newPlayer(song, rate, subsong) {
    const player = this.#api.zemplay_player_new(song, rate, subsong, this.#scratch);
    const status = this.#int32(this.#scratch);
    return player ? { player } : { status };
  }

  freePlayer(player) {
    this.#api.zemplay_player_free(player);
  }

  // A copy of a player (its place, state and settings, its mutes; not its
  // scopes): { player } or { status }.
  clone(player) {
    const copy = this.#api.zemplay_player_clone(player, this.#scratch);
    const status = this.#int32(this.#scratch);
    return copy ? { player: copy } : { status };
  }

  // Length and loop start in frames (numbers), or null for a stuck song.
  length(player) {
    const at = this.#scratch;
    if (!this.#api.zemplay_player_length(player, at, at + 8)) return null;
    const view = new DataView(this.#memory.buffer, at, 16);
    return { length: Number(view.getBigUint64(0, true)), loopStart: Number(view.getBigUint64(8, true)) };
  }

  state(player) {
    this.#api.zemplay_player_state(player, this.#scratch);
    const [subsong, position, row, tempo, loops] = new Int32Array(this.#memory.buffer, this.#scratch, 5);
    return { subsong, position, row, tempo, loops };
  }

  // Rows of every track, 0..64.
  rows(song) {
    return this.#api.zemplay_song_rows(song);
  }

  // One cell of the song (zemplay_song_step): { track, transpose, note,
  // instrument, effect, effectParam, effect2, effect2Param }, or null for a
  // place outside the song.
  step(song, position, voice, row) {
    if (this.#api.zemplay_song_step(song, position, voice, row, this.#scratch)) return null;
    const [track, transpose, note, instrument, effect, effectParam, effect2, effect2Param] =
      new Int32Array(this.#memory.buffer, this.#scratch, 8);
    return { track, transpose, note, instrument, effect, effectParam, effect2, effect2Param };
  }

  // Mutes or unmutes a voice (0..channels - 1); false for a voice outside.
  setVoiceMute(player, voice, muted) {
    return this.#api.zemplay_player_set_voice_mute(player, voice, muted ? 1 : 0) === 0;
  }

  // Hears `voice` alone; -1 hears them all again.
  soloVoice(player, voice) {
    return this.#api.zemplay_player_solo_voice(player, voice) === 0;
  }

  // What a voice is doing (zemplay_voice_state), or null for a voice outside.
  // VOICE_STATE_FIELDS values into `into` at `offset` when given (the audio
  // thread's way: nothing made per call).
  voiceState(player, voice, into = null, offset = 0) {
    if (this.#api.zemplay_player_voice_state(player, voice, this.#scratch)) return null;
    const values = new Int32Array(this.#memory.buffer, this.#scratch, VOICE_STATE_FIELDS.length);
    if (into) {
      into.set(values, offset);
      return into;
    }
    return Object.fromEntries(VOICE_STATE_FIELDS.map((name, i) => [name, values[i]]));
  }

  // Turns a player's scopes on for `channels` voices and render calls of up
  // to `frames` frames (the samples of each call are then in `scopeSamples`,
  // voice after voice, `frames` apart), or off with frames 0. One player of
  // an instance at a time has scopes.
  setScopes(player, channels, frames) {
    const api = this.#api;
    if (!frames) {
      api.zemplay_player_set_scopes(player, 0, 0);
      api.free(this.#scopes);
      this.#scopes = this.#scopeValues = 0;
      this.#scopeView = null;
      return;
    }
    const values = channels * frames;
    if (values > this.#scopeValues) {
      const at = api.malloc(values * 2);
      if (!at) throw new Error('zemplay.wasm: out of memory');
      api.zemplay_player_set_scopes(player, 0, 0);
      api.free(this.#scopes);
      this.#scopes = at;
      this.#scopeValues = values;
      this.#scopeView = null;
    }
    api.zemplay_player_set_scopes(player, this.#scopes, frames);
  }

  get scopeSamples() {
    if (this.#scopeView?.buffer !== this.#memory.buffer)
      this.#scopeView = new Int16Array(this.#memory.buffer, this.#scopes, this.#scopeValues);
    return this.#scopeView;
  }

  // The output gain after the engine, in millibels (hundredths of a dB).
  setGain(player, millibels) {
    return this.#api.zemplay_player_set_gain(player, millibels) === 0;
  }

  // The stream ends after the song has played `times` times (0: never).
  setRepeats(player, times) {
    this.#api.zemplay_player_set_repeats(player, times);
  }

  // Ring-out on or off: with it, the end that setRepeats sets lets a song
  // that ends on a held row ring on until its voices are silent (at most
  // 30 s), as `zemplay --loops N` plays it. Set it before setRepeats.
  setRingOut(player, on) {
    this.#api.zemplay_player_set_ring_out(player, on ? 1 : 0);
  }

  // Fades out over the last `frames` frames before the end.
  setFade(player, frames) {
    this.#api.zemplay_player_set_fade(player, BigInt(frames));
  }

  // The frame the stream ends at, or NO_END. (A 64-bit result reaches
  // JavaScript as a signed BigInt.)
  end(player) {
    return BigInt.asUintN(64, this.#api.zemplay_player_end(player));
  }

  tell(player) {
    return Number(this.#api.zemplay_player_tell(player));
  }

  seek(player, frame) {
    return this.#api.zemplay_player_seek(player, BigInt(frame));
  }

  // The frame at which row `row` of position `position` first starts in the
  // player's subsong (zemplay_player_row_frame; the first call measures the
  // song), or null for a row the song never plays or a stuck song.
  rowFrame(player, position, row) {
    if (this.#api.zemplay_player_row_frame(player, position, row, this.#scratch)) return null;
    return Number(new DataView(this.#memory.buffer, this.#scratch, 8).getBigUint64(0, true));
  }

  // The buffer players render into, grown when asked for more: after the
  // first call of a size, rendering allocates nothing (the audio thread
  // renders the same size every time).
  #reserveOutput(bytes) {
    if (bytes <= this.#outputBytes) return;
    const at = this.#api.malloc(bytes);
    if (!at) throw new Error('zemplay.wasm: out of memory');
    this.#api.free(this.#output);
    this.#output = at;
    this.#outputBytes = bytes;
    this.#int16View = this.#floatView = null;
  }

  // Renders up to `frames` frames and returns how many it wrote; they are
  // then in `samples` (interleaved left and right, 16-bit), until the next
  // call.
  render(player, frames) {
    this.#reserveOutput(frames * 4);
    const written = this.#api.zemplay_player_render(player, this.#output, frames);
    if (this.#int16View?.buffer !== this.#memory.buffer)
      this.#int16View = new Int16Array(this.#memory.buffer, this.#output, this.#outputBytes / 2);
    return written;
  }

  get samples() {
    return this.#int16View;
  }

  // The same as floats (each 16-bit sample divided by 32768), then in
  // `floatSamples`.
  renderFloat(player, frames) {
    this.#reserveOutput(frames * 8);
    const written = this.#api.zemplay_player_render_float(player, this.#output, frames);
    if (this.#floatView?.buffer !== this.#memory.buffer)
      this.#floatView = new Float32Array(this.#memory.buffer, this.#output, this.#outputBytes / 4);
    return written;
  }

  get floatSamples() {
    return this.#floatView;
  }

  // The header of a WAV file of `frames` frames at `rate` (the bytes the
  // player renders follow it): { header } or { status, tooLong } when the
  // library refuses (tooLong: more frames than a WAV file holds).
  wavHeader(rate, frames) {
    const status = this.#api.zemplay_wav_header(this.#scratch, rate, BigInt(frames));
    if (status) return { status, tooLong: status === STATUS_ARGUMENT };
    return { header: new Uint8Array(this.#memory.buffer, this.#scratch, WAV_HEADER_SIZE).slice() };
  }
}
