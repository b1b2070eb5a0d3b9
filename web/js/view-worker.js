// The drawing of what moves while a tune plays, off the page's thread: a
// scope and a level per voice, and the pattern view of the rows around the
// row heard, on two canvases the page hands over (OffscreenCanvas). The
// audio worklet sends its batches of quanta here straight through a port of
// their own (see worklet.js), so the page's thread neither receives them nor
// draws: it is told the place heard a few times a second, for its clock.
// Both views show only what the worklet reports for the quantum being heard
// (the library's scope samples, voice levels and state) and the song's steps
// (this worker's own instance of the player module); they compute nothing
// of the engine's.
//
// Messages in (from view.js):
//   {type: 'start', module, scopes, pattern}: the module and the canvases;
//   {type: 'song', image, channels, rows}: another tune or song;
//   {type: 'port', port}: the worklet's batches come through `port`;
//   {type: 'layout', ratio, scopes: {width, height, places}, pattern: {width, height, row, column, font},
//     colours}: sizes in the canvases' pixels;
//   {type: 'muted', muted};
//   {type: 'clock', contextFrame, time, rate}: the context's frame heard at
//     `time` (ms since the epoch, as performance.timeOrigin + now());
//   {type: 'play'} / {type: 'pause'};
//   {type: 'forget', serial}: what was played under an older serial is gone;
//   {type: 'clear', subsong}: nothing heard; the pattern view shows where
//     `subsong` starts, its first row on the bar;
//   {type: 'show', position, row, frame}: paused at stream frame `frame`
//     of the song just given: the pattern view shows that row;
//   {type: 'draw', id, heard}: draws the context's frame `heard` and answers;
//   {type: 'describe', id}: answers what the pattern view shows.
// Messages out: {type: 'heard', frame, loops, position, row} while playing,
//   some 4 times a second; {type: 'drawn', id, place}; {type: 'described', id, ...}.
import { QUANTUM_FIELDS } from './audio.js';
import { instantiate } from './zemplay.js';
import { stepText } from './steps.js';

const FIELDS = QUANTUM_FIELDS.length;
const F = Object.fromEntries(QUANTUM_FIELDS.map((name, i) => [name, i]));
const SCOPE_FRAMES = 512;   // the span a scope shows, ending at the quantum heard
const SCOPE_POINTS = 128;   // points of a scope's line, at most one per canvas pixel
const LEVEL_HEIGHT = 4;     // canvas pixels (at ratio 1): the level's bar at the foot of a voice
const KEPT_BATCHES = 8;     // about 170 ms at 48 kHz: more than any output latency
const ROWS_AROUND = 4;      // rows shown above and below the one heard
const MAX_SAMPLE = 8192;    // a voice's samples and levels are -8192..8192
const DRAW_EVERY_MS = 1000 / 30;  // the eye asks no more of scopes
const TELL_EVERY_MS = 250;        // the page's clock and slider

let zemplay = null;
let song = 0;
let channels = 0;
let rows = 0;
let scopes = null;       // OffscreenCanvas and its context
let scopeContext = null;
let pattern = null;
let patternContext = null;
let layout = null;
let muted = [];
let batches = [];        // the latest first: {serial, quanta, voices, scope, count, batchFrames}
let oldestSerial = 0;    // batches of an older serial are out of date
let clock = null;        // {contextFrame, time, rate}
let playing = false;
let timer = 0;
let lastTold = 0;
let drawn = null;        // the batch and quantum the scopes show
const scopeWindow = new Int16Array(SCOPE_FRAMES);
// The pattern view: the texts of the position shown, and what it shows.
let positionTexts = [];
let shown = { position: -1, row: -1, frame: -1 };

// The context's frame heard now, from the page's last reading of the clock.
function heardNow() {
  if (!clock) return -1;
  return clock.contextFrame + ((performance.timeOrigin + performance.now() - clock.time) / 1000) * clock.rate;
}

// The quantum heard at the context's frame `heard`: {batch, index}, or null.
function quantumAt(heard) {
  for (const batch of batches) {
    for (let q = batch.count - 1; q >= 0; --q)
      if (batch.quanta[q * FIELDS + F.contextFrame] <= heard) return { batch, index: q };
  }
  const oldest = batches.at(-1);
  return oldest ? { batch: oldest, index: 0 } : null;
}

function placeOf(batch, index) {
  const at = index * FIELDS;
  return {
    frame: batch.quanta[at + F.frame] + batch.quanta[at + F.frames],
    position: batch.quanta[at + F.position],
    row: batch.quanta[at + F.row],
    tempo: batch.quanta[at + F.tempo],
    loops: batch.quanta[at + F.loops],
  };
}

// Draws what is heard at `heard`; gives the quantum's place, or null.
function draw(heard) {
  const found = quantumAt(heard);
  if (!found) return null;
  const { batch, index } = found;
  // The same quantum twice (paused, or a quantum longer than a drawing) is
  // not drawn again.
  if (drawn?.batch !== batch || drawn.index !== index) {
    drawn = found;
    drawScopes();
  }
  const place = placeOf(batch, index);
  showRows(place.position, place.row, place.frame);
  return place;
}

function tick() {
  timer = 0;
  if (!playing) return;
  const place = draw(heardNow());
  const now = performance.now();
  if (place && now - lastTold >= TELL_EVERY_MS) {
    lastTold = now;
    postMessage({ type: 'heard', frame: place.frame, loops: place.loops, position: place.position, row: place.row });
  }
  timer = setTimeout(tick, DRAW_EVERY_MS);
}

// ---- Scopes

// The voice's samples of the SCOPE_FRAMES frames up to the end of quantum
// `index` of `batch`, from the batches kept (zeros where none are).
function fillWindow(voice, batch, index) {
  const out = scopeWindow;
  let end = SCOPE_FRAMES;
  let b = batches.indexOf(batch);
  let upTo = (index + 1) * 128;  // frames of the batch wanted, from its start
  let nextFrame = batch.quanta[index * FIELDS + F.frame] + batch.quanta[index * FIELDS + F.frames];
  while (end > 0 && b >= 0 && b < batches.length) {
    const current = batches[b];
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
    upTo = batches[b] ? batches[b].count * 128 : 0;
  }
  out.fill(0, 0, end);
  return out;
}

// Every voice's wave, one path per colour (heard, muted), and the levels
// as one path of bars.
function drawScopes() {
  if (!scopeContext || !layout) return;
  const context = scopeContext;
  context.clearRect(0, 0, scopes.width, scopes.height);
  if (!drawn) return;
  const { batch, index } = drawn;
  const places = layout.scopes.places;
  const count = Math.min(channels, places.length);
  const bar = Math.round(LEVEL_HEIGHT * layout.ratio);
  context.lineWidth = layout.ratio;
  for (const mutedPass of [false, true]) {
    context.beginPath();
    for (let v = 0; v < count; ++v) {
      if (Boolean(muted[v]) !== mutedPass) continue;
      const [left, top, width, height] = places[v];
      const middle = top + (height - bar) / 2;
      const scale = (height - bar) / 2 / MAX_SAMPLE;
      const points = Math.max(2, Math.min(SCOPE_POINTS, width));
      const samples = fillWindow(v, batch, index);
      for (let p = 0; p < points; ++p) {
        const x = left + (p * (width - 1)) / (points - 1);
        const y = middle - samples[Math.floor((p * SCOPE_FRAMES) / points)] * scale;
        if (p === 0) context.moveTo(x, y);
        else context.lineTo(x, y);
      }
    }
    context.strokeStyle = mutedPass ? layout.colours.muted : layout.colours.wave;
    context.stroke();
  }
  context.beginPath();
  for (let v = 0; v < count; ++v) {
    const [left, top, width, height] = places[v];
    const level = batch.voices[2 * (index * channels + v)];
    if (level > 0) context.rect(left, top + height - bar, (level * width) / MAX_SAMPLE, bar);
  }
  context.fillStyle = layout.colours.level;
  context.fill();
}

// ---- Pattern view

// Every step of a position, as the pattern view writes them.
function writePosition(position) {
  positionTexts = [];
  for (let r = 0; r < rows; ++r) {
    const texts = [];
    for (let v = 0; v < channels; ++v) {
      const step = zemplay.step(song, position, v, r);
      texts.push(step ? stepText(step) : '');
    }
    positionTexts.push(texts);
  }
}

function showRows(position, row, frame) {
  if (position === shown.position && row === shown.row) {
    if (shown.frame < 0) shown.frame = frame;  // the start's rows, now heard
    return;
  }
  if (position !== shown.position) writePosition(position);
  shown = { position, row, frame };
  drawPattern();
}

// A heading of voices, then the rows around the row heard, that row on a bar
// in the middle.
function drawPattern() {
  if (!patternContext || !layout) return;
  const context = patternContext;
  const { width, height, row: rowHeight, column, first, font } = layout.pattern;
  const { colours } = layout;
  context.clearRect(0, 0, width, height);
  context.font = font;
  context.textBaseline = 'middle';
  const bar = (ROWS_AROUND + 1) * rowHeight;
  context.fillStyle = colours.accent;
  context.globalAlpha = 0.28;
  context.fillRect(0, bar, width, rowHeight);
  context.globalAlpha = 1;
  context.fillRect(0, bar, width, layout.ratio);
  context.fillRect(0, bar + rowHeight - layout.ratio, width, layout.ratio);
  const left = (v) => first + v * column;
  context.fillStyle = colours.muted;
  context.fillText('Row', 0, rowHeight / 2);
  for (let v = 0; v < channels; ++v) context.fillText(`Voice ${v + 1}`, left(v), rowHeight / 2);
  if (shown.position < 0) return;
  for (let line = -ROWS_AROUND; line <= ROWS_AROUND; ++line) {
    const r = shown.row + line;
    if (r < 0 || r >= positionTexts.length) continue;
    const y = (ROWS_AROUND + 1 + line) * rowHeight + rowHeight / 2;
    context.fillStyle = colours.muted;
    context.fillText(String(r).padStart(2, '0'), 0, y);
    context.fillStyle = colours.ink;
    positionTexts[r].forEach((text, v) => context.fillText(text, left(v), y));
  }
}

// ---- Messages

function clear(subsong = 0) {
  batches = [];
  drawn = null;
  shown = { position: -1, row: -1, frame: -1 };
  positionTexts = [];
  drawScopes();
  showStart(subsong);
}

// Before anything is heard: the rows the song starts with (frame -1: none
// heard yet).
function showStart(subsong) {
  const made = song ? zemplay.newPlayer(song, 48000, subsong) : {};
  if (!made.player) return drawPattern();
  const { position } = zemplay.state(made.player);
  zemplay.freePlayer(made.player);
  writePosition(position);
  shown = { position, row: 0, frame: -1 };
  drawPattern();
}

function onBatch(event) {
  const batch = event.data;
  if (batch.type !== 'blocks' || batch.serial < oldestSerial) return;
  batches.unshift(batch);
  if (batches.length > KEPT_BATCHES) batches.pop();
}

function resize(canvas, width, height) {
  if (canvas.width !== width) canvas.width = width;
  if (canvas.height !== height) canvas.height = height;
}

onmessage = (event) => {
  const message = event.data;
  switch (message.type) {
    case 'start':
      zemplay = instantiate(message.module);
      scopes = message.scopes;
      scopeContext = scopes.getContext('2d');
      pattern = message.pattern;
      patternContext = pattern.getContext('2d');
      break;
    case 'song':
      if (song) zemplay.closeSong(song);
      song = zemplay.openSong(new Uint8Array(message.image)).song;
      channels = message.channels;
      rows = zemplay.rows(song);
      muted = Array(channels).fill(false);
      clear();
      break;
    case 'port':
      message.port.onmessage = onBatch;
      break;
    case 'layout':
      layout = message;
      resize(scopes, layout.scopes.width, layout.scopes.height);
      resize(pattern, layout.pattern.width, layout.pattern.height);
      drawScopes();
      drawPattern();
      break;
    case 'muted':
      muted = message.muted;
      drawScopes();
      break;
    case 'clock':
      clock = message;
      break;
    case 'play':
      playing = true;
      if (!timer) tick();
      break;
    case 'pause':
      playing = false;
      clearTimeout(timer);
      timer = 0;
      break;
    case 'forget':
      oldestSerial = message.serial;
      batches = batches.filter((batch) => batch.serial >= oldestSerial);
      drawn = null;
      break;
    case 'clear':
      clear(message.subsong);
      break;
    case 'show':
      showRows(message.position, message.row, message.frame);
      break;
    case 'draw':
      postMessage({ type: 'drawn', id: message.id, place: draw(message.heard) });
      break;
    case 'describe':
      postMessage({ type: 'described', id: message.id, ...shown, rows: positionTexts });
      break;
  }
};
