// The audio worklet that plays: the engine renders on the audio thread, at
// the audio context's own rate, straight into the output (no resampling).
//
// Options (processorOptions): module (the compiled zemplay.wasm), image (the
// tune image's bytes), subsong, playing (start at once; the page starts
// paused and an offline rendering starts playing).
// Messages in (commands, each with a serial number): {type: 'play' |
//   'pause', serial}, {type: 'seek', frame, serial}, {type: 'load', image,
//   subsong, serial} (another tune or subsong, from its start).
// Messages out: {type: 'state', frame, position, row, tempo, playing, serial}
//   (serial: of the last command carried out) about
//   30 times a second of the clock on the wall (an offline context renders
//   far faster than real time, and the page wants no more), and after every
//   command; {type: 'error', text}.
import { instantiate } from './zemplay.js';

const reportEveryMs = 1000 / 30;

class ZemplayProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const { module, image, subsong, playing } = options.processorOptions;
    this.zemplay = instantiate(module);
    this.song = 0;
    this.player = 0;
    this.playing = Boolean(playing);
    this.lastReport = 0;    // Date.now() of the last state report
    this.serial = 0;        // of the last command carried out
    this.load(image, subsong);
    this.port.onmessage = (event) => this.command(event.data);
  }

  load(image, subsong) {
    const z = this.zemplay;
    z.freePlayer(this.player);
    z.closeSong(this.song);
    this.player = this.song = 0;
    const opened = z.openSong(new Uint8Array(image));
    if (!opened.song) return this.port.postMessage({ type: 'error', text: z.statusText(opened.status) });
    this.song = opened.song;
    const made = z.newPlayer(this.song, sampleRate, subsong);
    if (!made.player) return this.port.postMessage({ type: 'error', text: z.statusText(made.status) });
    this.player = made.player;
  }

  command(message) {
    this.serial = message.serial;
    switch (message.type) {
      case 'play': this.playing = true; break;
      case 'pause': this.playing = false; break;
      case 'seek': if (this.player) this.zemplay.seek(this.player, message.frame); break;
      case 'load': this.load(message.image, message.subsong); break;
    }
    this.report();
  }

  report() {
    this.lastReport = Date.now();
    if (!this.player) return;
    const z = this.zemplay;
    const state = z.state(this.player);
    this.port.postMessage({
      type: 'state', frame: z.tell(this.player), position: state.position, row: state.row, tempo: state.tempo,
      playing: this.playing, serial: this.serial,
    });
  }

  process(inputs, outputs) {
    if (!this.playing || !this.player) return true;
    const left = outputs[0][0];
    const right = outputs[0][1];
    const written = this.zemplay.renderFloat(this.player, left.length);
    const samples = this.zemplay.floatSamples;
    for (let i = 0; i < written; ++i) {
      left[i] = samples[2 * i];
      right[i] = samples[2 * i + 1];
    }
    if (Date.now() - this.lastReport >= reportEveryMs) this.report();
    return true;
  }
}

registerProcessor('zemplay-player', ZemplayProcessor);
