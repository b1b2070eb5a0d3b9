// The page: the tune and its facts, the transport, opening files, the
// download. The page's own instance of the player module (zemplay.wasm) opens
// and measures tunes; the audio worklet plays and the worker renders WAV
// files, each with an instance of its own; the compiler module
// (zemplay-compiler.wasm) is fetched when a tune source is first opened.
import { compileModule, instantiate } from './zemplay.js';
import { createPlayerNode } from './audio.js';

const $ = (id) => document.getElementById(id);
const ui = {
  message: $('message'), name: $('tune-name'), facts: $('tune-facts'), subsongLabel: $('subsong-label'),
  subsong: $('subsong'), instruments: $('instruments'), play: $('play'), stop: $('stop'), elapsed: $('elapsed'),
  length: $('length'), loopStart: $('loop-start'), seek: $('seek'), position: $('position'), row: $('row'),
  tempo: $('tempo'), pass: $('pass'), loops: $('loops'), fade: $('fade'), rate: $('rate'), download: $('download'),
  progress: $('progress'), file: $('file'), overlay: $('drop-overlay'),
};

// Lengths shown before the first Play, when there is no audio context yet to
// give the rate: the command line's default.
const defaultRate = 44100;

let module = null;      // the compiled zemplay.wasm
let zemplay = null;     // the page's instance
let compiler = null;    // the promise of an instance of zemplay-compiler.wasm
let tune = null;        // {fileName (null for the built-in tune), image, song, info, subsong}
let timing = { rate: defaultRate, length: null, loopStart: null };  // frames at timing.rate
let context = null;     // the AudioContext, made by the first Play
let node = null;        // the worklet's node
let starting = null;    // the promise of the node while it is being made
let playing = false;
let frame = 0;          // the stream's next frame at timing.rate, as last reported
let dragging = false;   // the seek bar is held
let commandsSent = 0;   // serial number of the last command sent to the worklet

// ---- Messages

function showMessage(text, kind = 'error') {
  ui.message.textContent = text;
  ui.message.className = kind === 'note' ? 'note' : '';
  ui.message.hidden = false;
}

function hideMessage() {
  ui.message.hidden = true;
  ui.message.textContent = '';
}

// ---- Times and positions

// A time for people: minutes, seconds and hundredths ("2:48.96"), to the
// nearest hundredth. The library reports times as frames at a rate (lengths,
// loop starts, the stream's place); how to write one for a reader is each
// front end's own choice, no rule of the library's (the terminal's status
// line writes tenths, cut short). The page writes the clock the command
// line's listing writes, so that the two show the same lengths.
function formatTime(frames, rate) {
  const hundredths = Math.round((frames * 100) / rate);
  const seconds = Math.floor(hundredths / 100) % 60;
  const fraction = hundredths % 100;
  return `${Math.floor(hundredths / 6000)}:${String(seconds).padStart(2, '0')}.${String(fraction).padStart(2, '0')}`;
}

// Where in the song a frame of the endless stream is, and on which pass:
// after the length the song goes on from its loop start.
function songPlace(streamFrame) {
  const { length, loopStart } = timing;
  if (length === null || streamFrame < length || length <= loopStart) return { at: streamFrame, pass: 1 };
  const loop = length - loopStart;
  return { at: loopStart + ((streamFrame - loopStart) % loop), pass: 1 + Math.floor((streamFrame - loopStart) / loop) };
}

function showTime() {
  const place = songPlace(frame);
  ui.elapsed.textContent = formatTime(dragging ? Number(ui.seek.value) : place.at, timing.rate);
  if (!dragging) ui.seek.value = String(place.at);
  ui.pass.textContent = place.pass > 1 ? ` · pass ${place.pass}` : '';
}

function showTiming() {
  if (timing.length === null) {
    ui.length.textContent = 'none';
    ui.loopStart.textContent = '(stuck: the song never reaches a new row)';
    ui.seek.max = '0';
    ui.seek.disabled = true;
  } else {
    ui.length.textContent = formatTime(timing.length, timing.rate);
    ui.loopStart.textContent = `loops to ${formatTime(timing.loopStart, timing.rate)}`;
    ui.seek.max = String(Math.max(timing.length - 1, 0));
    ui.seek.disabled = false;
  }
  showTime();
}

// Length and loop start of the current subsong at `rate`.
function measure(rate) {
  const made = zemplay.newPlayer(tune.song, rate, tune.subsong);
  const measured = made.player ? zemplay.length(made.player) : null;
  zemplay.freePlayer(made.player);
  timing = { rate, length: measured ? measured.length : null, loopStart: measured ? measured.loopStart : null };
  showTiming();
}

function showPlace(state) {
  ui.position.textContent = String(state.position);
  ui.row.textContent = String(state.row);
  ui.tempo.textContent = String(state.tempo);
}

function clearPlace() {
  for (const element of [ui.position, ui.row, ui.tempo]) element.textContent = '–';
}

// ---- The tune

function tuneCompiler() {
  compiler ??= compileModule(new URL('../zemplay-compiler.wasm', import.meta.url)).then(instantiate);
  compiler.catch(() => { compiler = null; });  // the next source tries again
  return compiler;
}

// Opens an image of either format, or compiles a tune-language source:
// {song, image, lines} or {error} (the lines the page shows).
async function openTuneBytes(bytes, fileName) {
  // The library tells a source from an image; anything that is not a source
  // goes to the image reader, which says why it refuses what is no image.
  if (zemplay.identify(bytes, fileName) === 'source') {
    const compiled = (await tuneCompiler()).compile(bytes, fileName);
    if (!compiled.image) {
      const lines = compiled.lines.length ? compiled.lines : [`${fileName}: ${zemplay.statusText(compiled.status)}`];
      return { error: `Cannot compile ${fileName}:\n${lines.join('\n')}` };
    }
    const opened = zemplay.openSong(compiled.image);
    if (!opened.song) return { error: `Cannot open ${fileName}: ${zemplay.statusText(opened.status)}.` };
    return { song: opened.song, image: compiled.image, lines: compiled.lines };
  }
  const opened = zemplay.openSong(bytes);
  if (!opened.song) return { error: `Cannot open ${fileName}: ${zemplay.statusText(opened.status)}.` };
  return { song: opened.song, image: bytes, lines: [] };
}

function showTune() {
  const { info } = tune;
  const fileName = tune.fileName ?? 'built-in tune';
  ui.name.textContent = info.name || fileName;
  const subsongs = info.subsongs === 0 ? 'no subsongs' : info.subsongs === 1 ? '1 subsong' : `${info.subsongs} subsongs`;
  ui.facts.textContent = `${fileName} · ${info.channels} voices · ${info.positions} positions · ${subsongs}`;
  ui.instruments.replaceChildren(...info.instruments.map((name) => {
    const item = document.createElement('li');
    item.textContent = name || '(unnamed)';
    if (!name) item.className = 'facts';
    return item;
  }));
  ui.subsong.replaceChildren(...Array.from({ length: info.subsongs + 1 }, (_, i) => {
    const option = document.createElement('option');
    option.value = String(i);
    option.textContent = i === 0 ? '0 (main song)' : String(i);
    return option;
  }));
  ui.subsongLabel.hidden = info.subsongs === 0;
  document.title = `${ui.name.textContent} · zemplay`;
}

async function setTune(fileName, opened) {
  if (tune) zemplay.closeSong(tune.song);
  tune = { fileName, image: opened.image, song: opened.song, info: zemplay.songInfo(opened.song), subsong: 0 };
  showTune();
  await selectSubsong(0);
}

async function selectSubsong(subsong) {
  tune.subsong = subsong;
  ui.subsong.value = String(subsong);
  frame = 0;
  clearPlace();
  measure(context ? context.sampleRate : defaultRate);
  if (starting) await starting.catch(() => {});  // Play reports a failure
  if (node) command({ type: 'load', image: tune.image.slice().buffer, subsong });
}

async function openFile(file) {
  if (!file) return;
  try {
    const bytes = new Uint8Array(await file.arrayBuffer());
    const opened = await openTuneBytes(bytes, file.name);
    if (opened.error) return showMessage(opened.error);
    if (opened.lines.length) showMessage(opened.lines.join('\n'), 'note');
    else hideMessage();
    await setTune(file.name, opened);
  } catch (error) {
    showMessage(`Cannot open ${file.name}: ${error.message}`);
  }
}

// ---- Playing

function command(message) {
  node.port.postMessage({ ...message, serial: ++commandsSent });
}

function onWorkletMessage(event) {
  const message = event.data;
  if (message.type === 'error') return showMessage(`The player stopped: ${message.text}`);
  // A state from before the last command would undo what the page shows.
  if (message.type !== 'state' || message.serial !== commandsSent) return;
  frame = message.frame;
  showPlace(message);
  showTime();
}

// The audio context and the node, on the first Play (sound may start only
// after a click); frames counted so far at the default rate move to the
// context's rate.
function ensureNode() {
  if (starting) return starting;
  context = new AudioContext();
  const startAt = Math.round((frame * context.sampleRate) / timing.rate);
  frame = startAt;
  measure(context.sampleRate);
  starting = (async () => {
    try {
      node = await createPlayerNode(context, module, tune.image, tune.subsong, false);
    } catch (error) {
      // The next Play tries again from the start.
      context.close();
      context = null;
      starting = null;
      throw error;
    }
    node.port.onmessage = onWorkletMessage;
    node.connect(context.destination);
    if (startAt > 0) command({ type: 'seek', frame: startAt });
    return node;
  })();
  return starting;
}

function setPlaying(on) {
  playing = on;
  ui.play.textContent = on ? 'Pause' : 'Play';
  ui.play.setAttribute('aria-pressed', String(on));
}

async function togglePlay() {
  if (!tune) return;
  try {
    await ensureNode();
    setPlaying(!playing);
    command({ type: playing ? 'play' : 'pause' });
    if (playing && context.state !== 'running') await context.resume();
  } catch (error) {
    showMessage(`Cannot play: ${error.message}`);
  }
}

function stop() {
  setPlaying(false);
  if (node) command({ type: 'pause' });
  seekTo(0);
}

function seekTo(target) {
  if (!tune) return;
  frame = Math.max(0, Math.round(target));
  showTime();
  if (node) command({ type: 'seek', frame });
}

function seekBy(seconds) {
  seekTo(frame + seconds * timing.rate);
}

// The next or the previous subsong, round the list.
function changeSubsong(step) {
  if (!tune) return;
  const count = tune.info.subsongs + 1;
  if (count > 1) selectSubsong((tune.subsong + step + count) % count);
}

// ---- Download

function downloadName() {
  const base = (tune.fileName ?? '').replace(/\.[^.]*$/, '') || tune.info.name || 'tune';
  return `${base}.wav`;
}

// `parts`: the worker's ArrayBuffers, in order. A Blob of parts, since
// Chromium refuses one ArrayBuffer over 2 GiB in a Blob (see wav-worker.js).
function save(parts) {
  const url = URL.createObjectURL(new Blob(parts, { type: 'audio/wav' }));
  const link = document.createElement('a');
  link.href = url;
  link.download = downloadName();
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60_000);
}

function download() {
  const loops = Number(ui.loops.value);
  const fadeSeconds = Number(ui.fade.value);
  const rate = Number(ui.rate.value);
  if (!Number.isInteger(loops) || loops < 1) return showMessage('Loops: a whole number, 1 or more.');
  if (!Number.isFinite(fadeSeconds) || fadeSeconds < 0) return showMessage('Fade: a number of seconds, 0 or more.');
  hideMessage();
  const worker = new Worker(new URL('./wav-worker.js', import.meta.url), { type: 'module' });
  const finish = () => {
    worker.terminate();
    ui.download.disabled = false;
    ui.progress.hidden = true;
  };
  const parts = [];
  ui.download.disabled = true;
  ui.progress.value = 0;
  ui.progress.hidden = false;
  worker.onmessage = (event) => {
    const message = event.data;
    if (message.type === 'part') {
      parts.push(message.bytes);
    } else if (message.type === 'progress') {
      ui.progress.value = message.done / message.total;
    } else if (message.type === 'done') {
      finish();
      save(parts);
    } else if (message.type === 'error') {
      finish();
      showMessage(`Cannot render the WAV file: ${message.text}.`);
    }
  };
  worker.onerror = (event) => {
    event.preventDefault();
    finish();
    showMessage(`Cannot render the WAV file: ${event.message}`);
  };
  worker.postMessage({ module, image: tune.image.slice().buffer, subsong: tune.subsong, rate, loops, fadeSeconds });
}

// ---- Keys, buttons, dropping

function onKey(event) {
  if (event.ctrlKey || event.metaKey || event.altKey) return;
  if (event.target.matches('input[type="number"], select')) return;
  switch (event.key) {
    case ' ': togglePlay(); break;
    case 'ArrowLeft': seekBy(-10); break;
    case 'ArrowRight': seekBy(10); break;
    case 'ArrowDown': seekBy(-60); break;
    case 'ArrowUp': seekBy(60); break;
    case 'n': changeSubsong(1); break;
    case 'p': changeSubsong(-1); break;
    default: return;
  }
  event.preventDefault();
}

function wireDropping() {
  let depth = 0;  // dragenter and dragleave come for every element crossed
  const carriesFiles = (event) => event.dataTransfer && [...event.dataTransfer.types].includes('Files');
  document.addEventListener('dragenter', (event) => {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    ++depth;
    ui.overlay.hidden = false;
  });
  document.addEventListener('dragover', (event) => {
    if (carriesFiles(event)) event.preventDefault();
  });
  document.addEventListener('dragleave', () => {
    if (--depth <= 0) {
      depth = 0;
      ui.overlay.hidden = true;
    }
  });
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    depth = 0;
    ui.overlay.hidden = true;
    openFile(event.dataTransfer.files[0]);
  });
}

function wire() {
  ui.play.addEventListener('click', togglePlay);
  ui.stop.addEventListener('click', stop);
  ui.download.addEventListener('click', download);
  ui.subsong.addEventListener('change', () => selectSubsong(Number(ui.subsong.value)));
  ui.file.addEventListener('change', async () => {
    await openFile(ui.file.files[0]);
    ui.file.value = '';
  });
  ui.seek.addEventListener('input', () => {
    dragging = true;
    showTime();
  });
  ui.seek.addEventListener('change', () => {
    dragging = false;
    seekTo(Number(ui.seek.value));
  });
  document.addEventListener('keydown', onKey);
  wireDropping();
}

async function start() {
  try {
    module = await compileModule(new URL('../zemplay.wasm', import.meta.url));
    zemplay = instantiate(module);
    const image = zemplay.builtinImage();
    await setTune(null, { image, song: zemplay.openSong(image).song });
  } catch (error) {
    showMessage(`The player cannot start: ${error.message}`);
    return;
  }
  wire();
  for (const button of [ui.play, ui.stop, ui.download]) button.disabled = false;
  document.body.dataset.ready = 'true';
}

start();
