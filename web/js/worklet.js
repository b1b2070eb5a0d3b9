// The audio worklet that plays: the engine renders on the audio thread, at
// the audio context's own rate, straight into the output (no resampling),
// and hands the page what it needs to draw what is heard: each voice's own
// samples (the library's scopes), levels and the place in the song, taken
// from the same rendering.
//
// Options (processorOptions): module (the compiled zemplay.wasm), image (the
// tune image's bytes), subsong, playing (start at once; the page starts
// paused and an offline rendering starts playing), once (the stream ends
// after the song has played once, rung out), gain (millibels).
// Messages in (commands, each with a serial number): {type: 'play' |
//   'pause'}, {type: 'seek', frame}, {type: 'load', image, subsong, once}
//   (another tune or subsong, from its start), {type: 'once', once},
//   {type: 'gain', millibels}, {type: 'mute', voice, muted}, {type: 'solo',
//   voice} (-1: every voice heard), {type: 'swap', image, frame, subsong}
//   (the studio: plays the tune `image` from the same frame of the stream,
//   or from `frame` when given, once a player of it is there, in `subsong`
//   when given, else in the song playing; see prepare());
//   {type: 'loop', start, end} (the studio: the frames [start, end) of the
//   stream, a position, play again and again once the stream is in them;
//   start null: no loop); and {type: 'view', port}, no command: the
//   batches go to `port` (the page's drawing worker) from then on.
// Messages out:
//   {type: 'state', frame, position, row, tempo, loops, playing, serial}
//     after every command (serial: of that command);
//   {type: 'blocks', serial, channels, count, batchFrames, quanta, voices,
//     scope} for every BATCH_QUANTA render quanta played (fewer when a
//     command or the end cuts the batch short), to the view's port when
//     there is one, its buffers transferred:
//     quanta: Float64Array, QUANTUM_FIELDS values per quantum;
//     voices: Int32Array, per quantum and voice its level (0..8192) and
//       muted (0 or 1);
//     scope: Int16Array, voice after voice, batchFrames apart: the voice's
//       samples of the batch's frames in order;
//   {type: 'ended', frame, serial} once the stream of a song played once is over;
//   {type: 'swapped', frame, contextFrame, swap, serial} when the player of
//     a swap takes over: the stream's frame it plays from, at the context's
//     frame (swap: the serial of the swap command);
//   {type: 'error', text}.
import { instantiate } from './zemplay.js';
import { QUANTUM_FIELDS } from './audio.js';

const BATCH_QUANTA = 8;     // 1,024 frames: some 47 messages a second at 48 kHz
const QUANTUM_FRAMES = 128; // Web Audio's render quantum
const BATCH_FRAMES = BATCH_QUANTA * QUANTUM_FRAMES;
// Music a player being prepared for a swap runs (without mixing) per render
// quantum: some 0.2 ms of the 8-voice built-in tune, so that the audio
// thread never stalls, and it overtakes the stream by 12 s a quantum.
const PREPARE_SECONDS = 12;

class ZemplayProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const { module, image, subsong, playing, once, gain } = options.processorOptions;
    this.zemplay = instantiate(module);
    this.song = 0;
    this.subsong = 0;       // of the player playing
    this.player = 0;
    this.channels = 0;
    this.playing = Boolean(playing);
    this.once = Boolean(once);
    this.gain = gain ?? 0;
    this.ended = false;
    this.serial = 0;        // of the last command carried out
    this.batchPort = null;  // where the batches go, when not to the page
    this.voiceState = new Int32Array(10);
    this.pending = null;    // the swap being prepared: {song, player, frame (null: the stream's), serial}
    this.loop = null;       // {start, end, player (at start once ready), ready}
    this.load(image, subsong);
    this.port.onmessage = (event) => this.command(event.data);
  }

  load(image, subsong) {
    const z = this.zemplay;
    this.flush();
    this.dropPending();
    this.dropLoop();
    if (this.player) z.setScopes(this.player, 0, 0);
    z.freePlayer(this.player);
    z.closeSong(this.song);
    this.player = this.song = this.channels = 0;
    const opened = z.openSong(new Uint8Array(image));
    if (!opened.song) return this.port.postMessage({ type: 'error', text: z.statusText(opened.status) });
    this.song = opened.song;
    const made = z.newPlayer(this.song, sampleRate, subsong);
    if (!made.player) return this.port.postMessage({ type: 'error', text: z.statusText(made.status) });
    this.player = made.player;
    this.subsong = subsong;
    this.channels = z.songInfo(this.song).channels;
    z.setScopes(this.player, this.channels, QUANTUM_FRAMES);
    this.applySettings(this.player);
    this.ended = false;
    this.newBatch();
  }

  setOnce(once) {
    this.once = once;
    this.applySettings(this.player);
    if (this.loop) this.applySettings(this.loop.player);
    this.ended = false;
  }

  // The page's settings on a new player.
  applySettings(player) {
    const z = this.zemplay;
    z.setGain(player, this.gain);
    // Played once, a song that holds its last row rings out, as the command
    // line's --loops 1 plays it.
    z.setRingOut(player, this.once);
    z.setRepeats(player, this.once ? 1 : 0);
  }

  command(message) {
    // The port the batches go to from now on (the page's drawing worker),
    // not a command: no serial, no state.
    if (message.type === 'view') {
      this.batchPort = message.port;
      return;
    }
    // What was played before a move goes with the serial it was played under.
    if (message.type === 'seek' || message.type === 'load') this.flush();
    this.serial = message.serial;
    const z = this.zemplay;
    switch (message.type) {
      case 'play': this.playing = true; break;
      case 'pause': this.playing = false; break;
      case 'load': this.once = Boolean(message.once); this.load(message.image, message.subsong); break;
      case 'gain':
        this.gain = message.millibels;
        if (this.player) z.setGain(this.player, this.gain);
        if (this.pending) z.setGain(this.pending.player, this.gain);
        if (this.loop) z.setGain(this.loop.player, this.gain);
        break;
      case 'swap': this.prepare(message.image, message.frame ?? null, message.subsong ?? this.subsong); break;
      case 'loop': this.setLoop(message.start ?? null, message.end ?? null); break;
    }
    if (this.player) {
      switch (message.type) {
        case 'seek': z.seek(this.player, message.frame); this.ended = false; break;
        case 'once': this.setOnce(Boolean(message.once)); break;
        case 'mute':
          for (const player of this.players()) z.setVoiceMute(player, message.voice, message.muted);
          break;
        case 'solo':
          for (const player of this.players()) z.soloVoice(player, message.voice);
          break;
      }
    }
    this.report();
  }

  // Prepare and swap, the library's way for an audio thread: a player of the
  // new tune starts at its beginning and is moved on PREPARE_SECONDS of music
  // per quantum (a seek from the player's own frame runs only that stretch)
  // until it reaches the frame the stream is at (or `frame`); it then takes
  // over at the start of a quantum, with the settings of the one it
  // replaces. Seeking that far at once could hold the audio thread for
  // milliseconds. A newer swap replaces one still being prepared.
  prepare(image, frame, subsong) {
    const z = this.zemplay;
    this.dropPending();
    let song = this.song;
    if (image) {
      const opened = z.openSong(new Uint8Array(image));
      if (!opened.song) return this.port.postMessage({ type: 'error', text: z.statusText(opened.status) });
      song = opened.song;
    }
    if (!song) return;
    const made = z.newPlayer(song, sampleRate, subsong);
    if (!made.player) {
      if (song !== this.song) z.closeSong(song);
      return this.port.postMessage({ type: 'error', text: z.statusText(made.status) });
    }
    this.applySettings(made.player);
    this.copyMutes(made.player);
    this.pending = { song, subsong, player: made.player, frame, serial: this.serial };
    // Paused, nothing is heard: the swap may take its time at once.
    while (!this.playing && this.pending) this.advancePending();
  }

  dropPending() {
    if (!this.pending) return;
    this.zemplay.freePlayer(this.pending.player);
    if (this.pending.song !== this.song) this.zemplay.closeSong(this.pending.song);
    this.pending = null;
  }

  // Moves the pending player on by one step; swaps when it is there.
  advancePending() {
    const z = this.zemplay;
    const { player, frame } = this.pending;
    const target = frame ?? (this.player ? z.tell(this.player) : 0);
    const at = z.tell(player);
    if (target < at) {
      // The stream went back meanwhile (a loop's jump): from the start again.
      const made = z.newPlayer(this.pending.song, sampleRate, this.pending.subsong);
      if (!made.player) return this.dropPending();
      this.applySettings(made.player);
      this.copyMutes(made.player);
      z.freePlayer(player);
      this.pending.player = made.player;
      return;
    }
    const step = Math.min(target, at + PREPARE_SECONDS * sampleRate);
    if (step > at && z.seek(player, step)) {
      // Past the end of a song played once: nothing to swap in.
      this.dropPending();
      return;
    }
    if (step === target) this.swap();
  }

  // A loop: a player of the song is moved to its start the way a swap's is
  // (PREPARE_SECONDS a quantum); each time the stream reaches the end, a
  // copy of it takes over, so the loop plays exactly what the stream played
  // from its start. A swap ends the loop (the page sets it again for the
  // new song).
  setLoop(start, end) {
    const z = this.zemplay;
    this.dropLoop();
    if (start === null || !this.song || !(end > start)) return;
    const made = z.newPlayer(this.song, sampleRate, this.subsong);
    if (!made.player) return;
    this.applySettings(made.player);
    this.copyMutes(made.player);
    this.loop = { start, end, player: made.player, ready: false };
    while (!this.playing && this.loop && !this.loop.ready) this.advanceLoop();
  }

  dropLoop() {
    if (!this.loop) return;
    this.zemplay.freePlayer(this.loop.player);
    this.loop = null;
  }

  advanceLoop() {
    const z = this.zemplay;
    const { player, start } = this.loop;
    const step = Math.min(start, z.tell(player) + PREPARE_SECONDS * sampleRate);
    if (z.seek(player, step)) return this.dropLoop();
    if (step === start) this.loop.ready = true;
  }

  // Back to the loop's start: a copy of its player, with the mutes and
  // scopes of the one it replaces.
  jumpToLoopStart() {
    const z = this.zemplay;
    const made = z.clone(this.loop.player);
    if (!made.player) return this.dropLoop();
    this.takeOver(made.player);
  }

  // The player playing, and those being made ready to take over.
  players() {
    return [this.player, this.pending?.player, this.loop?.player].filter(Boolean);
  }

  // The voices muted in the player playing are muted in `player` too. A
  // player being made ready (a swap's, a loop's) takes them before it moves:
  // a mute counts from the next engine frame it mixes, and moving mixes the
  // frame it stops in.
  copyMutes(player) {
    const z = this.zemplay;
    const channels = z.songInfo(this.song).channels;
    for (let v = 0; v < channels; ++v)
      z.setVoiceMute(player, v, this.player && v < this.channels ? z.voiceState(this.player, v, this.voiceState)[5] : 0);
  }

  // `player` plays from now on, with the voices muted as they were.
  takeOver(player) {
    const z = this.zemplay;
    const channels = z.songInfo(this.song).channels;
    this.copyMutes(player);
    if (this.player) z.setScopes(this.player, 0, 0);
    z.freePlayer(this.player);
    this.player = player;
    this.channels = channels;
    z.setScopes(player, channels, QUANTUM_FRAMES);
  }

  swap() {
    const z = this.zemplay;
    const { song, subsong, player, serial } = this.pending;
    this.pending = null;
    this.flush();
    this.dropLoop();
    const old = this.song;
    this.song = song;
    this.subsong = subsong;
    this.takeOver(player);
    if (song !== old) z.closeSong(old);
    this.ended = false;
    this.serial = Math.max(this.serial, serial);
    this.newBatch();
    this.port.postMessage({ type: 'swapped', frame: z.tell(player), contextFrame: currentFrame, swap: serial,
      serial: this.serial });
  }

  report() {
    if (!this.player) return;
    const z = this.zemplay;
    const state = z.state(this.player);
    this.port.postMessage({
      type: 'state', frame: z.tell(this.player), position: state.position, row: state.row, tempo: state.tempo,
      loops: state.loops, playing: this.playing, serial: this.serial,
    });
  }

  newBatch() {
    this.count = 0;
    this.quanta = new Float64Array(BATCH_QUANTA * QUANTUM_FIELDS.length);
    this.voices = new Int32Array(BATCH_QUANTA * this.channels * 2);
    this.scope = new Int16Array(BATCH_FRAMES * this.channels);
  }

  // Sends the quanta gathered so far.
  flush() {
    if (!this.count) return;
    const { quanta, voices, scope } = this;
    (this.batchPort ?? this.port).postMessage({
      type: 'blocks', serial: this.serial, channels: this.channels, count: this.count, batchFrames: BATCH_FRAMES,
      quanta, voices, scope,
    }, [quanta.buffer, voices.buffer, scope.buffer]);
    this.newBatch();
  }

  // Keeps what the page draws of the quantum just rendered (renderInto has
  // put its scope samples in the batch).
  gather(startFrame, written) {
    const z = this.zemplay;
    const state = z.state(this.player);
    const q = this.count;
    this.quanta.set([currentFrame, startFrame, written, state.position, state.row, state.tempo, state.loops],
      q * QUANTUM_FIELDS.length);
    for (let v = 0; v < this.channels; ++v) {
      z.voiceState(this.player, v, this.voiceState);
      this.voices[2 * (q * this.channels + v)] = this.voiceState[9];      // level
      this.voices[2 * (q * this.channels + v) + 1] = this.voiceState[5];  // muted
    }
    if (++this.count === BATCH_QUANTA) this.flush();
  }

  // Renders `frames` frames into the outputs from frame `offset` of the
  // quantum, and their scope samples into the batch at the same place;
  // gives the frames rendered.
  renderInto(left, right, offset, frames) {
    const z = this.zemplay;
    const written = z.renderFloat(this.player, frames);
    const samples = z.floatSamples;
    for (let i = 0; i < written; ++i) {
      left[offset + i] = samples[2 * i];
      right[offset + i] = samples[2 * i + 1];
    }
    const scopes = z.scopeSamples;
    for (let v = 0; v < this.channels; ++v)
      this.scope.set(scopes.subarray(v * QUANTUM_FRAMES, v * QUANTUM_FRAMES + written),
        v * BATCH_FRAMES + this.count * QUANTUM_FRAMES + offset);
    return written;
  }

  process(inputs, outputs) {
    if (this.pending) this.advancePending();
    if (this.loop && !this.loop.ready) this.advanceLoop();
    if (!this.playing || !this.player || this.ended) return true;
    const left = outputs[0][0];
    const right = outputs[0][1];
    const z = this.zemplay;
    // At or past the end of a loop (set again after a swap that made the
    // position shorter, or in a pass of the song after the first): back to
    // its start at once.
    if (this.loop?.ready && z.tell(this.player) >= this.loop.end) this.jumpToLoopStart();
    const startFrame = z.tell(this.player);
    let written = 0;
    while (written < left.length) {
      // Within a loop ready to go round: up to its end, then from its start.
      const at = z.tell(this.player);
      const looping = this.loop?.ready && at >= this.loop.start && at < this.loop.end;
      const want = looping ? Math.min(left.length - written, this.loop.end - at) : left.length - written;
      const got = this.renderInto(left, right, written, want);
      written += got;
      if (got < want) break;
      if (looping && z.tell(this.player) === this.loop.end) this.jumpToLoopStart();
    }
    if (written > 0) this.gather(startFrame, written);
    if (written < left.length) {
      this.ended = true;
      this.flush();
      this.port.postMessage({ type: 'ended', frame: z.tell(this.player), serial: this.serial });
    }
    return true;
  }
}

registerProcessor('zemplay-player', ZemplayProcessor);
