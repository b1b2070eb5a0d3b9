// What moves while a tune plays: a scope and a level per voice, and the
// pattern view of the rows around the row heard. Both show only what the
// worklet reports for the quantum being heard (the library's scope samples,
// voice levels and state) and the song's steps; they compute nothing of the
// engine's.
import { QUANTUM_FIELDS } from './audio.js';

const FIELDS = QUANTUM_FIELDS.length;
const F = Object.fromEntries(QUANTUM_FIELDS.map((name, i) => [name, i]));
const SCOPE_FRAMES = 512;   // the span a scope shows, ending at the quantum heard
const SCOPE_POINTS = 128;   // points of a scope's line, at most one per canvas pixel
const LEVEL_HEIGHT = 4;     // canvas pixels: the level's bar at the foot of a voice
const KEPT_BATCHES = 8;     // about 170 ms at 48 kHz: more than any output latency
const ROWS_AROUND = 4;      // rows shown above and below the one heard (style.css: .pattern-scroll)
const MAX_SAMPLE = 8192;    // a voice's samples and levels are -8192..8192

const noteNames = ['C-', 'C#', 'D-', 'D#', 'E-', 'F-', 'F#', 'G-', 'G#', 'A-', 'A#', 'B-'];
const hex = (value, digits) => value.toString(16).toUpperCase().padStart(digits, '0');

// A step as the tune language writes it: note, instrument, two effects.
export function stepText(step) {
  const note = step.note ? `${noteNames[(step.note - 1) % 12]}${Math.floor((step.note - 1) / 12) + 1}` : '---';
  const instrument = step.instrument ? String(step.instrument).padStart(2, '0') : '..';
  const effect = (kind, param) => (kind || param ? hex(kind, 1) + hex(param, 2) : '...');
  return `${note} ${instrument} ${effect(step.effect, step.effectParam)} ${effect(step.effect2, step.effect2Param)}`;
}

// Changes a cell's text in place: cheaper than a new text node each time.
function setText(cell, text) {
  if (!cell.firstChild) cell.append(text);
  else if (cell.firstChild.nodeValue !== text) cell.firstChild.nodeValue = text;
}

// What drawing costs the page's thread, and how this view keeps it small:
// - every scope and level is drawn on one canvas behind the voices' buttons,
//   as one path of lines per colour and one of bars, instead of a canvas
//   per voice; the buttons' places on it are read when the page's layout
//   changes (a ResizeObserver), never while drawing;
// - the pattern view holds every row of the position playing, written when
//   the position changes; while the rows go by, only the rows' offset
//   changes (a transform, which needs no layout), under a bar that marks
//   the row heard and never moves (a class moved from row to row cost the
//   page's thread 2.5 % of a core at 10 rows a second).

export class TuneView {
  #voices;         // the element holding the scopes' canvas and a button per voice
  #pattern;        // the pattern view's table
  #zemplay;        // the page's instance (for the song's steps)
  #song = 0;
  #channels = 0;
  #rows = 0;
  #buttons = [];
  #muted = [];
  #canvas;         // the scopes and levels of every voice
  #context;
  #places = [];    // each voice's [x, y, width, height] on the canvas, in its pixels
  #observer;
  #window = new Int16Array(SCOPE_FRAMES);
  #batches = [];   // the latest first: {quanta, voices, scope, count, batchFrames}
  #shownPosition = -1;
  #shownRow = -1;
  #body;           // the pattern's rows
  #rowElements = [];
  #colours = {};   // read from the style sheet once per tune
  #drawn = null;   // the batch and quantum the scopes show

  constructor(voices, pattern, zemplay) {
    this.#voices = voices;
    this.#pattern = pattern;
    this.#zemplay = zemplay;
    this.#canvas = document.createElement('canvas');
    this.#canvas.className = 'scopes';
    this.#canvas.setAttribute('aria-hidden', 'true');
    this.#context = this.#canvas.getContext('2d');
    this.#observer = new ResizeObserver(() => this.#measure());
    this.#observer.observe(voices);
  }

  // A new tune (or subsong): a voice button per channel, the pattern's rows.
  // onVoice(voice, solo) is called on a click (solo: with Shift).
  setSong(song, channels, onVoice) {
    this.#song = song;
    this.#channels = channels;
    this.#rows = this.#zemplay.rows(song);
    this.#buttons = [];
    this.#muted = Array(channels).fill(false);
    for (let v = 0; v < channels; ++v) {
      const button = document.createElement('button');
      button.type = 'button';
      button.className = 'voice';
      button.setAttribute('aria-pressed', 'false');
      button.setAttribute('aria-label', `Mute voice ${v + 1}`);
      button.textContent = String(v + 1);
      button.addEventListener('click', (event) => onVoice(v, event.shiftKey));
      this.#buttons.push(button);
    }
    this.#voices.replaceChildren(...this.#buttons, this.#canvas);
    const style = getComputedStyle(this.#voices);
    this.#colours = {
      wave: style.getPropertyValue('--scope-wave').trim() || 'currentColor',
      muted: style.getPropertyValue('--muted').trim() || 'currentColor',
      level: style.getPropertyValue('--scope-level').trim() || 'currentColor',
    };
    this.#buildPattern();
    this.clear();
  }

  setMuted(muted) {
    this.#muted = [...muted];
    muted.forEach((on, v) => this.#buttons[v]?.setAttribute('aria-pressed', String(on)));
    this.#redraw();
  }

  // The canvas's size and the voices' places on it, after a layout change:
  // layout is fresh when a ResizeObserver calls, so these reads cost nothing.
  #measure() {
    const ratio = Math.min(window.devicePixelRatio || 1, 2);
    const width = Math.round(this.#voices.clientWidth * ratio);
    const height = Math.round(this.#voices.clientHeight * ratio);
    if (this.#canvas.width !== width) this.#canvas.width = width;
    if (this.#canvas.height !== height) this.#canvas.height = height;
    this.#places = this.#buttons.map((button) => [button.offsetLeft, button.offsetTop, button.offsetWidth,
      button.offsetHeight].map((value) => Math.round(value * ratio)));
    this.#redraw();
  }

  #buildPattern() {
    const head = document.createElement('tr');
    const corner = document.createElement('th');
    corner.textContent = 'Row';
    head.append(corner);
    for (let v = 0; v < this.#channels; ++v) {
      const th = document.createElement('th');
      th.scope = 'col';
      th.textContent = `Voice ${v + 1}`;
      head.append(th);
    }
    this.#rowElements = [];
    this.#body = document.createElement('tbody');
    for (let r = 0; r < this.#rows; ++r) {
      const tr = document.createElement('tr');
      const th = document.createElement('th');
      th.scope = 'row';
      th.textContent = String(r).padStart(2, '0');
      tr.append(th);
      for (let v = 0; v < this.#channels; ++v) tr.append(document.createElement('td'));
      this.#body.append(tr);
      this.#rowElements.push(tr);
    }
    const thead = document.createElement('thead');
    thead.append(head);
    this.#pattern.replaceChildren(thead, this.#body);
    this.#shownPosition = this.#shownRow = -1;
  }

  // The worklet's batch of quanta (see worklet.js).
  addBatch(batch) {
    this.#batches.unshift(batch);
    if (this.#batches.length > KEPT_BATCHES) this.#batches.pop();
  }

  // Forgets what was played (a seek, a stop, another tune).
  forget() {
    this.#batches = [];
    this.#drawn = null;
  }

  // The quantum heard at the context's frame `heard`: {batch, index}, or
  // null when none is kept.
  #quantumAt(heard) {
    for (const batch of this.#batches) {
      for (let q = batch.count - 1; q >= 0; --q)
        if (batch.quanta[q * FIELDS + F.contextFrame] <= heard) return { batch, index: q };
    }
    const oldest = this.#batches.at(-1);
    return oldest ? { batch: oldest, index: 0 } : null;
  }

  // Draws what is heard at the context's frame `heard`; gives the quantum's
  // {frame (the stream's frame after it), position, row, tempo, loops}, or
  // null when nothing is known.
  draw(heard) {
    const found = this.#quantumAt(heard);
    if (!found) return null;
    const { batch, index } = found;
    const at = index * FIELDS;
    const place = {
      frame: batch.quanta[at + F.frame] + batch.quanta[at + F.frames],
      position: batch.quanta[at + F.position],
      row: batch.quanta[at + F.row],
      tempo: batch.quanta[at + F.tempo],
      loops: batch.quanta[at + F.loops],
    };
    // The same quantum twice (a display faster than the quanta, or paused)
    // is not drawn again.
    if (this.#drawn?.batch !== batch || this.#drawn.index !== index) {
      this.#drawn = found;
      this.#drawScopes(batch, index);
    }
    this.#showRows(place.position, place.row, place.frame);
    return place;
  }

  #redraw() {
    if (this.#drawn) this.#drawScopes(this.#drawn.batch, this.#drawn.index);
    else this.#context.clearRect(0, 0, this.#canvas.width, this.#canvas.height);
  }

  // The voice's samples of the SCOPE_FRAMES frames up to the end of quantum
  // `index` of `batch`, from the batches kept (zeros where none are).
  #fillWindow(voice, batch, index) {
    const out = this.#window;
    let end = SCOPE_FRAMES;
    let b = this.#batches.indexOf(batch);
    let upTo = (index + 1) * 128;  // frames of the batch wanted, from its start
    let nextFrame = batch.quanta[index * FIELDS + F.frame] + batch.quanta[index * FIELDS + F.frames];
    while (end > 0 && b >= 0 && b < this.#batches.length) {
      const current = this.#batches[b];
      const last = (upTo / 128 - 1) * FIELDS;
      // Only a stretch the stream played without a break.
      if (current.quanta[last + F.frame] + current.quanta[last + F.frames] !== nextFrame) break;
      let frames = 0;
      for (let q = 0; q < upTo / 128; ++q) frames += current.quanta[q * FIELDS + F.frames];
      const take = Math.min(frames, end);
      const from = voice * current.batchFrames + frames - take;
      out.set(current.scope.subarray(from, from + take), end - take);
      end -= take;
      nextFrame = current.quanta[F.frame];
      ++b;
      upTo = this.#batches[b] ? this.#batches[b].count * 128 : 0;
    }
    out.fill(0, 0, end);
    return out;
  }

  // Every voice's wave, one path per colour (heard, muted), and the levels
  // as one path of bars.
  #drawScopes(batch, index) {
    const context = this.#context;
    context.clearRect(0, 0, this.#canvas.width, this.#canvas.height);
    const count = Math.min(this.#channels, this.#places.length);
    for (const muted of [false, true]) {
      context.beginPath();
      for (let v = 0; v < count; ++v) {
        if (this.#muted[v] !== muted) continue;
        const [left, top, width, height] = this.#places[v];
        const middle = top + (height - LEVEL_HEIGHT) / 2;
        const scale = (height - LEVEL_HEIGHT) / 2 / MAX_SAMPLE;
        const points = Math.max(2, Math.min(SCOPE_POINTS, width));
        const samples = this.#fillWindow(v, batch, index);
        for (let p = 0; p < points; ++p) {
          const x = left + (p * (width - 1)) / (points - 1);
          const y = middle - samples[Math.floor((p * SCOPE_FRAMES) / points)] * scale;
          if (p === 0) context.moveTo(x, y);
          else context.lineTo(x, y);
        }
      }
      context.strokeStyle = muted ? this.#colours.muted : this.#colours.wave;
      context.stroke();
    }
    context.beginPath();
    for (let v = 0; v < count; ++v) {
      const [left, top, width, height] = this.#places[v];
      const level = batch.voices[2 * (index * this.#channels + v)];
      if (level > 0) context.rect(left, top + height - LEVEL_HEIGHT, (level * width) / MAX_SAMPLE, LEVEL_HEIGHT);
    }
    context.fillStyle = this.#colours.level;
    context.fill();
  }

  // The row heard moved under the bar in the middle of the view; `frame`:
  // the stream's frame after the quantum that first showed it (kept with the
  // row, for checking against the library: a new attribute every frame
  // would cost a style pass).
  #showRows(position, row, frame) {
    if (position === this.#shownPosition && row === this.#shownRow) return;
    if (position !== this.#shownPosition) this.#writePosition(position);
    this.#shownPosition = position;
    this.#shownRow = row;
    this.#pattern.dataset.frame = String(frame);
    this.#pattern.dataset.position = String(position);
    this.#pattern.dataset.row = String(row);
    this.#body.style.transform = `translateY(calc(${ROWS_AROUND - row} * var(--pattern-row)))`;
  }

  // Every step of a position, as the pattern view writes them.
  #writePosition(position) {
    for (let r = 0; r < this.#rows; ++r) {
      const cells = this.#rowElements[r].cells;
      for (let v = 0; v < this.#channels; ++v) {
        const step = this.#zemplay.step(this.#song, position, v, r);
        setText(cells[v + 1], step ? stepText(step) : '');
      }
    }
  }

  // Nothing heard: flat scopes, no row.
  clear() {
    this.forget();
    this.#redraw();
    for (const tr of this.#rowElements) for (let v = 1; v < tr.cells.length; ++v) setText(tr.cells[v], '');
    this.#body.style.transform = `translateY(calc(${ROWS_AROUND} * var(--pattern-row)))`;
    this.#shownPosition = this.#shownRow = -1;
    delete this.#pattern.dataset.position;
    delete this.#pattern.dataset.row;
    delete this.#pattern.dataset.frame;
  }
}
