// The library's C API for JavaScript, over the standalone WebAssembly modules
// (no glue): zemplay.wasm (the player), instantiated once per thread (the
// page, the audio worklet and the download worker each have their own
// instance and memory), and zemplay-compiler.wasm (zemplay_compile alone), on
// the page. Nothing here touches the page, so all three threads can use it.

export const NO_END = 0xffffffffffffffffn;  // zemplay_player_end of an endless stream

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
  constructor(exports) {
    this.api = exports;
    // Room for the values the API writes through pointers (statuses,
    // lengths, states), so that no call on the audio thread allocates.
    this.scratch = exports.malloc(64);
  }

  get memory() {
    return this.api.memory;
  }

  // Copies bytes into memory the caller frees with free().
  copyIn(bytes) {
    const pointer = this.api.malloc(Math.max(bytes.length, 1));
    if (!pointer) throw new Error('zemplay.wasm: out of memory');
    new Uint8Array(this.memory.buffer, pointer, bytes.length).set(bytes);
    return pointer;
  }

  free(pointer) {
    this.api.free(pointer);
  }

  statusText(status) {
    return decodeName(cString(this.memory, this.api.zemplay_status_text(status)));
  }

  builtinImage() {
    const image = this.api.zemplay_builtin_image(this.scratch);
    const length = new Uint32Array(this.memory.buffer, this.scratch, 1)[0];
    return new Uint8Array(this.memory.buffer, image, length).slice();
  }

  // Opens a tune image: { song } or { status } when it is refused.
  openSong(image, classicStereoMode = 2) {
    const at = this.copyIn(image);
    const song = this.api.zemplay_song_open(at, image.length, classicStereoMode, this.scratch);
    const status = new Int32Array(this.memory.buffer, this.scratch, 1)[0];
    this.api.free(at);
    return song ? { song } : { status };
  }

  closeSong(song) {
    this.api.zemplay_song_close(song);
  }

  songInfo(song) {
    const api = this.api;
    const instruments = [];
    for (let i = 1; i <= api.zemplay_song_instruments(song); ++i)
      instruments.push(decodeName(cString(this.memory, api.zemplay_song_instrument_name(song, i))));
    return {
      name: decodeName(cString(this.memory, api.zemplay_song_name(song))),
      channels: api.zemplay_song_channels(song),
      subsongs: api.zemplay_song_subsongs(song),
      positions: api.zemplay_song_positions(song),
      instruments,
    };
  }

  // Compiles a tune-language source (bytes): { image } on success, and the
  // compiler's lines (errors and warnings) either way.
  compile(source, fileName) {
    const api = this.api;
    const nameBytes = new TextEncoder().encode(fileName + '\0');
    const sourceAt = this.copyIn(source);
    const nameAt = this.copyIn(nameBytes);
    const outAt = this.scratch;  // image pointer, image length, messages pointer
    const status = api.zemplay_compile(sourceAt, source.length, nameAt, outAt, outAt + 4, outAt + 8);
    const [imageAt, imageLength, messagesAt] = new Uint32Array(this.memory.buffer, outAt, 3);
    const image = imageAt ? new Uint8Array(this.memory.buffer, imageAt, imageLength).slice() : null;
    const messages = messagesAt ? decodeName(cString(this.memory, messagesAt)) : '';
    api.zemplay_free(imageAt);
    api.zemplay_free(messagesAt);
    api.free(nameAt);
    api.free(sourceAt);
    return { status, image, lines: messages.split('\n').filter((line) => line !== '') };
  }

  // A player of `subsong` at `rate`: { player } or { status }.
  newPlayer(song, rate, subsong) {
    const player = this.api.zemplay_player_new(song, rate, subsong, this.scratch);
    const status = new Int32Array(this.memory.buffer, this.scratch, 1)[0];
    return player ? { player } : { status };
  }

  freePlayer(player) {
    this.api.zemplay_player_free(player);
  }

  // Length and loop start in frames (numbers), or null for a stuck song.
  length(player) {
    const at = this.scratch;
    if (!this.api.zemplay_player_length(player, at, at + 8)) return null;
    const view = new DataView(this.memory.buffer, at, 16);
    return { length: Number(view.getBigUint64(0, true)), loopStart: Number(view.getBigUint64(8, true)) };
  }

  state(player) {
    this.api.zemplay_player_state(player, this.scratch);
    const [subsong, position, row, tempo] = new Int32Array(this.memory.buffer, this.scratch, 4);
    return { subsong, position, row, tempo };
  }

  // The frame the stream ends at, or NO_END. (A 64-bit result reaches
  // JavaScript as a signed BigInt.)
  end(player) {
    return BigInt.asUintN(64, this.api.zemplay_player_end(player));
  }

  tell(player) {
    return Number(this.api.zemplay_player_tell(player));
  }

  seek(player, frame) {
    return this.api.zemplay_player_seek(player, BigInt(frame));
  }
}
