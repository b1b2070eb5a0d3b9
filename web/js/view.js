// What moves while a tune plays: a scope and a level per voice, and the
// pattern view of the rows around the row heard. Both show only what the
// worklet reports for the quantum being heard (the library's scope samples,
// voice levels and state) and the song's steps; they compute nothing of the
// engine's.
import { QUANTUM_FIELDS } from './audio.js';

const FIELDS = QUANTUM_FIELDS.length;
const F = Object.fromEntries(QUANTUM_FIELDS.map((name, i) => [name, i]));
const SCOPE_FRAMES = 512;   // the span a scope shows, ending at the quantum heard
const SCOPE_WIDTH = 128;    // canvas pixels: one point each
const SCOPE_HEIGHT = 40;
const LEVEL_HEIGHT = 4;     // the level's bar under the wave
const KEPT_BATCHES = 8;     // about 170 ms at 48 kHz: more than any output latency
const ROWS_AROUND = 4;      // rows shown above and below the one heard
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

export class TuneView {
  #voices;         // the element holding a button per voice
  #pattern;        // the pattern view's table
  #zemplay;        // the page's instance (for the song's steps)
  #song = 0;
  #channels = 0;
  #rows = 0;
  #buttons = [];
  #contexts = [];  // each voice's canvas context
  #window = new Int16Array(SCOPE_FRAMES);
  #batches = [];   // the latest first: {quanta, voices, scope, count, batchFrames}
  #shownPosition = -1;
  #shownRow = -1;
  #rowElements = [];
  #cells = [];     // [row][voice] cells of the pattern view
  #colours = {};
  #texts = [];            // the pattern view's text of each step of one position
  #textsPosition = -1;   // the scopes' colours, read from the style sheet once per tune

  constructor(voices, pattern, zemplay) {
    this.#voices = voices;
    this.#pattern = pattern;
    this.#zemplay = zemplay;
  }

  // A new tune (or subsong): a voice button per channel, an empty pattern.
  // onVoice(voice, solo) is called on a click (solo: with Shift).
  setSong(song, channels, onVoice) {
    this.#song = song;
    this.#channels = channels;
    this.#rows = this.#zemplay.rows(song);
    this.#buttons = [];
    this.#contexts = [];
    for (let v = 0; v < channels; ++v) {
      const button = document.createElement('button');
      button.type = 'button';
      button.className = 'voice';
      button.setAttribute('aria-pressed', 'false');
      button.setAttribute('aria-label', `Mute voice ${v + 1}`);
      const label = document.createElement('span');
      label.textContent = String(v + 1);
      label.setAttribute('aria-hidden', 'true');
      const canvas = document.createElement('canvas');
      canvas.width = SCOPE_WIDTH;
      canvas.height = SCOPE_HEIGHT + LEVEL_HEIGHT;
      canvas.setAttribute('aria-hidden', 'true');
      button.append(label, canvas);
      button.addEventListener('click', (event) => onVoice(v, event.shiftKey));
      this.#buttons.push(button);
      this.#contexts.push(canvas.getContext('2d', { alpha: true }));
    }
    this.#voices.replaceChildren(...this.#buttons);
    this.#voices.style.setProperty('--voices', String(channels));
    const style = getComputedStyle(this.#voices);
    this.#colours = {
      wave: style.getPropertyValue('--scope-wave').trim() || 'currentColor',
      level: style.getPropertyValue('--scope-level').trim() || 'currentColor',
    };
    this.#buildPattern();
    this.clear();
  }

  setMuted(muted) {
    muted.forEach((on, v) => this.#buttons[v]?.setAttribute('aria-pressed', String(on)));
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
    this.#cells = [];
    const body = document.createElement('tbody');
    for (let r = -ROWS_AROUND; r <= ROWS_AROUND; ++r) {
      const tr = document.createElement('tr');
      if (r === 0) tr.className = 'now';
      const th = document.createElement('th');
      th.scope = 'row';
      tr.append(th);
      const cells = [];
      for (let v = 0; v < this.#channels; ++v) {
        const td = document.createElement('td');
        tr.append(td);
        cells.push(td);
      }
      body.append(tr);
      this.#rowElements.push(tr);
      this.#cells.push(cells);
    }
    const thead = document.createElement('thead');
    thead.append(head);
    this.#pattern.replaceChildren(thead, body);
    this.#shownPosition = this.#shownRow = this.#textsPosition = -1;
  }

  // The worklet's batch of quanta (see worklet.js).
  addBatch(batch) {
    this.#batches.unshift(batch);
    if (this.#batches.length > KEPT_BATCHES) this.#batches.pop();
  }

  // Forgets what was played (a seek, a stop, another tune).
  forget() {
    this.#batches = [];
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
    this.#drawScopes(batch, index);
    this.#showRows(place.position, place.row, place.frame);
    return place;
  }

  // The voice's samples of the SCOPE_FRAMES frames up to the end of quantum
  // `index` of `batch`, from the batches kept (zeros where none are).
  #fillWindow(voice, batch, index) {
    const out = this.#window;
    let end = SCOPE_FRAMES;
    let b = this.#batches.indexOf(batch);
    let upTo = (index + 1) * 128;  // frames of the batch wanted, from its start
    let nextFrame = batch.quanta[index * FIELDS + F.frame] + batch.quanta[index * FIELDS + F.frames];
    while (end > 0 && b < this.#batches.length) {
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

  #drawScopes(batch, index) {
    const { wave, level } = this.#colours;
    const middle = SCOPE_HEIGHT / 2;
    for (let v = 0; v < this.#channels; ++v) {
      const context = this.#contexts[v];
      const samples = this.#fillWindow(v, batch, index);
      context.clearRect(0, 0, SCOPE_WIDTH, SCOPE_HEIGHT + LEVEL_HEIGHT);
      context.strokeStyle = wave;
      context.beginPath();
      for (let x = 0; x < SCOPE_WIDTH; ++x) {
        const y = middle - (samples[Math.floor((x * SCOPE_FRAMES) / SCOPE_WIDTH)] * (middle - 1)) / MAX_SAMPLE;
        if (x === 0) context.moveTo(x, y);
        else context.lineTo(x, y);
      }
      context.stroke();
      context.fillStyle = level;
      const voiceLevel = batch.voices[2 * (index * this.#channels + v)];
      context.fillRect(0, SCOPE_HEIGHT, (voiceLevel * SCOPE_WIDTH) / MAX_SAMPLE, LEVEL_HEIGHT);
    }
  }

  // The rows around `row`; `frame`: the stream's frame after the quantum
  // that first showed it (kept with the row, for checking against the
  // library: a new attribute every frame would cost a style pass).
  #showRows(position, row, frame) {
    if (position === this.#shownPosition && row === this.#shownRow) return;
    this.#shownPosition = position;
    this.#shownRow = row;
    this.#pattern.dataset.frame = String(frame);
    this.#pattern.dataset.position = String(position);
    this.#pattern.dataset.row = String(row);
    if (position !== this.#textsPosition) this.#readPosition(position);
    for (let i = 0; i < this.#rowElements.length; ++i) {
      const r = row + i - ROWS_AROUND;
      const inside = r >= 0 && r < this.#rows;
      setText(this.#rowElements[i].cells[0], inside ? String(r).padStart(2, '0') : '');
      for (let v = 0; v < this.#channels; ++v)
        setText(this.#cells[i][v], inside ? this.#texts[r * this.#channels + v] : '');
    }
  }

  // The steps of a position as the pattern view writes them, read once.
  #readPosition(position) {
    this.#textsPosition = position;
    this.#texts = [];
    for (let r = 0; r < this.#rows; ++r) {
      for (let v = 0; v < this.#channels; ++v) {
        const step = this.#zemplay.step(this.#song, position, v, r);
        this.#texts.push(step ? stepText(step) : '');
      }
    }
  }

  // Nothing heard: flat scopes, no row.
  clear() {
    this.forget();
    for (const context of this.#contexts) context.clearRect(0, 0, SCOPE_WIDTH, SCOPE_HEIGHT + LEVEL_HEIGHT);
    for (const tr of this.#rowElements) for (const cell of tr.cells) setText(cell, '');
    this.#shownPosition = this.#shownRow = -1;
    delete this.#pattern.dataset.position;
    delete this.#pattern.dataset.row;
    delete this.#pattern.dataset.frame;
  }
}
