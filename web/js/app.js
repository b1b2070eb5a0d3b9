// The page: the playlist, the tune and its facts, the player's controls,
// the voices' scopes and the pattern view, links to a place in a tune, and
// the WAV export. The page's own instance of the player module
// (zemplay.wasm) opens and measures tunes and reads their steps; the audio
// worklet plays and the worker renders WAV files, each with an instance of
// its own; the compiler module (zemplay-compiler.wasm) is fetched when a tune
// source is first opened.
import { compileModule, instantiate, MIN_GAIN } from './zemplay.js';
import { createPlayerNode } from './audio.js';
import { TuneView } from './view.js';
import { clickVoice, exportWav, heardContextFrame, hideMessage as hideMessageIn,
  showMessage as showMessageIn } from './page-parts.js';

const $ = (id) => document.getElementById(id);
const ui = {
  message: $('message'), announce: $('announce'), name: $('tune-name'), facts: $('tune-facts'),
  lengthExact: $('length-exact'), subsongLabel: $('subsong-label'), subsong: $('subsong'),
  instruments: $('instruments'), play: $('play'), stop: $('stop'), previous: $('previous'), next: $('next'),
  elapsed: $('elapsed'), length: $('length'), loopCount: $('loop-count'), seek: $('seek'), volume: $('volume'),
  repeat: $('repeat'), shuffle: $('shuffle'), copyLink: $('copy-link'), voices: $('voices'), pattern: $('pattern'),
  patternText: $('pattern-text'),
  playlist: $('playlist'), loops: $('loops'), fade: $('fade'), rate: $('rate'), download: $('download'),
  progress: $('progress'), file: $('file'), folder: $('folder'), folderButton: $('folder-button'),
  overlay: $('drop-overlay'),
};

// Lengths shown before the first Play, when there is no audio context yet to
// give the rate: the command line's default.
const defaultRate = 44100;

let module = null;      // the compiled zemplay.wasm
let zemplay = null;     // the page's instance
let view = null;        // the scopes and the pattern view
let compiler = null;    // the promise of an instance of zemplay-compiler.wasm
// The playlist: {fileName (null for the built-in tune), url (when it came
// from this site), image, song, info, element}.
const playlist = [];
let tune = null;        // the entry playing, with .subsong
let timing = { rate: defaultRate, length: null, loopStart: null };  // frames at timing.rate
let context = null;     // the AudioContext, made by the first Play
let node = null;        // the worklet's node
let starting = null;    // the promise of the node while it is being made
let playing = false;
let frame = 0;          // the stream's frame heard (or to start from)
let loops = 0;          // times the stream has come back to the loop start
let dragging = false;   // the seek bar is held
let commandsSent = 0;   // serial number of the last command sent to the worklet
let placeSerial = 0;    // that of the last command that moved the stream
let muted = [];         // per voice
let volumeDb = 0;
let silenced = false;   // m: the volume's mute
let shownSecond = -1;   // the clock's second as shown
let shownQuarter = -1;  // the slider's place as shown, in quarters of a second

// ---- Messages

const showMessage = (text, kind) => showMessageIn(ui.message, text, kind);
const hideMessage = () => hideMessageIn(ui.message);

// For screen readers: what changed (a tune, a song), said politely.
function announce(text) {
  ui.announce.textContent = text;
}

// ---- Times and positions

// A length for people as the command line's listing writes it: minutes,
// seconds and hundredths ("2:48.96"), to the nearest hundredth.
function formatTime(frames, rate) {
  const hundredths = Math.round((frames * 100) / rate);
  const seconds = Math.floor(hundredths / 100) % 60;
  const fraction = hundredths % 100;
  return `${Math.floor(hundredths / 6000)}:${String(seconds).padStart(2, '0')}.${String(fraction).padStart(2, '0')}`;
}

// The clock of a player: whole minutes and seconds, counted up ("1:01").
function formatClock(frames, rate) {
  const seconds = Math.floor(frames / rate);
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`;
}

// Where in the song a frame of the stream is: after the length the song
// goes on from its loop start.
function songFrame(streamFrame) {
  const { length, loopStart } = timing;
  if (length === null || streamFrame < length || length <= loopStart) return streamFrame;
  return loopStart + ((streamFrame - loopStart) % (length - loopStart));
}

function showTime() {
  const at = dragging ? Number(ui.seek.value) : songFrame(frame);
  const second = Math.floor(at / timing.rate);
  // The slider's thumb moves four times a second: drawing it at every frame
  // would cost the page more than the scopes.
  const quarter = Math.floor((at * 4) / timing.rate);
  if (!dragging && quarter !== shownQuarter) {
    shownQuarter = quarter;
    ui.seek.value = String(at);
  }
  if (second === shownSecond) return;
  shownSecond = second;
  ui.elapsed.textContent = formatClock(at, timing.rate);
  const length = timing.length === null ? '' : ` of ${formatClock(timing.length, timing.rate)}`;
  ui.seek.setAttribute('aria-valuetext', `${formatClock(at, timing.rate)}${length}`);
}

function showLoops() {
  const text = loops > 0 ? `loop ${loops + 1}` : '';
  if (ui.loopCount.textContent !== text) ui.loopCount.textContent = text;
}

function showTiming() {
  shownSecond = shownQuarter = -1;
  if (timing.length === null) {
    ui.length.textContent = 'none';
    ui.lengthExact.textContent = 'none (stuck: the song never reaches a new row)';
    ui.seek.max = '0';
    ui.seek.disabled = true;
  } else {
    ui.length.textContent = formatClock(timing.length, timing.rate);
    ui.lengthExact.textContent = `${formatTime(timing.length, timing.rate)}, loops to ${formatTime(timing.loopStart, timing.rate)}`;
    ui.seek.max = String(Math.max(timing.length - 1, 0));
    ui.seek.disabled = false;
  }
  showTime();
}

// Length and loop start of a subsong of a song at `rate`, or null.
function measureSong(song, subsong, rate) {
  const made = zemplay.newPlayer(song, rate, subsong);
  const measured = made.player ? zemplay.length(made.player) : null;
  zemplay.freePlayer(made.player);
  return measured;
}

function measure(rate) {
  const measured = measureSong(tune.song, tune.subsong, rate);
  timing = { rate, length: measured ? measured.length : null, loopStart: measured ? measured.loopStart : null };
  showTiming();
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

// "Main song", "Subsong 1".
function songName(subsong) {
  return subsong === 0 ? 'Main song' : `Subsong ${subsong}`;
}

function titleOf(entry) {
  return entry.info.name || entry.fileName || 'built-in tune';
}

function showTune() {
  const { info } = tune;
  const fileName = tune.fileName ?? 'built-in tune';
  ui.name.textContent = titleOf(tune);
  const songs = info.subsongs === 0 ? '' : ` · main song and ${info.subsongs} ${info.subsongs === 1 ? 'subsong' : 'subsongs'}`;
  ui.facts.textContent = `${fileName} · ${info.channels} voices${songs}`;
  ui.instruments.replaceChildren(...info.instruments.map((name) => {
    const item = document.createElement('li');
    item.textContent = name || '(unnamed)';
    if (!name) item.className = 'facts';
    return item;
  }));
  ui.subsong.replaceChildren(...Array.from({ length: info.subsongs + 1 }, (_, i) => {
    const option = document.createElement('option');
    option.value = String(i);
    option.textContent = songName(i);
    return option;
  }));
  ui.subsongLabel.hidden = info.subsongs === 0;
  document.title = `${ui.name.textContent} · zemplay`;
  for (const entry of playlist) {
    if (entry === tune) entry.element.setAttribute('aria-current', 'true');
    else entry.element.removeAttribute('aria-current');
  }
}

function showMediaSession() {
  if (!('mediaSession' in navigator)) return;
  navigator.mediaSession.metadata = new MediaMetadata({
    title: titleOf(tune), artist: 'zemplay', album: tune.subsong ? songName(tune.subsong) : (tune.fileName ?? ''),
  });
}

// Plays `entry` of the playlist from `subsong`, at `startFrame`.
async function setTune(entry, subsong = 0, startFrame = 0) {
  tune = entry;
  muted = Array(entry.info.channels).fill(false);
  view.setSong(entry.image, entry.info.channels, toggleVoice);
  showTune();
  await selectSubsong(subsong, startFrame);
  announce(`${titleOf(tune)}${tune.info.subsongs ? `, ${songName(tune.subsong)}` : ''}`);
}

async function selectSubsong(subsong, startFrame = 0) {
  tune.subsong = subsong;
  ui.subsong.value = String(subsong);
  frame = startFrame;
  loops = 0;
  showLoops();
  view.clear(subsong);
  measure(context ? context.sampleRate : defaultRate);
  showMediaSession();
  if (starting) await starting.catch(() => {});  // Play reports a failure
  if (node) {
    command({ type: 'load', image: tune.image.slice().buffer, subsong, once: !ui.repeat.checked }, true);
    if (startFrame > 0) command({ type: 'seek', frame: startFrame }, true);
  }
  updateAddress();
}

// ---- The playlist

function addToPlaylist(entry) {
  const item = document.createElement('li');
  const button = document.createElement('button');
  button.type = 'button';
  button.className = 'entry';
  const measured = measureSong(entry.song, 0, context ? context.sampleRate : defaultRate);
  const name = document.createElement('span');
  name.textContent = titleOf(entry);
  const length = document.createElement('span');
  length.className = 'facts';
  length.textContent = measured ? formatClock(measured.length, context ? context.sampleRate : defaultRate) : 'no end';
  button.append(name, ' ', length);
  button.addEventListener('click', () => playEntry(entry));
  item.append(button);
  entry.element = button;
  ui.playlist.append(item);
  playlist.push(entry);
  ui.previous.disabled = ui.next.disabled = playlist.length < 2;
}

async function playEntry(entry) {
  await setTune(entry);
  if (!playing) await togglePlay();
}

// The tune after (step 1) or before (-1) the one playing, round the list;
// a random other one when shuffling.
function neighbour(step) {
  const at = playlist.indexOf(tune);
  if (ui.shuffle.checked && playlist.length > 1) {
    const other = Math.floor(Math.random() * (playlist.length - 1));
    return playlist[other >= at ? other + 1 : other];
  }
  return playlist[(at + step + playlist.length) % playlist.length];
}

async function changeTune(step) {
  if (playlist.length < 2) return;
  const wasPlaying = playing;
  await setTune(neighbour(step));
  if (wasPlaying && !playing) await togglePlay();
}

// Files opened or dropped: each tune goes to the end of the playlist; the
// first of them plays. Gives the count refused.
async function openFiles(files) {
  const opened = [];
  const refused = [];
  const notes = [];
  for (const file of files) {
    try {
      const bytes = new Uint8Array(await file.arrayBuffer());
      const result = await openTuneBytes(bytes, file.name);
      if (result.error) refused.push(result.error);
      else {
        if (result.lines.length) notes.push(result.lines.join('\n'));
        opened.push({ fileName: file.name, url: null, image: result.image, song: result.song,
          info: zemplay.songInfo(result.song) });
      }
    } catch (error) {
      refused.push(`Cannot open ${file.name}: ${error.message}`);
    }
  }
  if (refused.length) showMessage(refused.join('\n'));
  else if (notes.length) showMessage(notes.join('\n'), 'note');
  else hideMessage();
  if (!opened.length) return;
  for (const entry of opened) addToPlaylist(entry);
  const wasPlaying = playing;
  await setTune(opened[0]);
  if (opened.length > 1) announce(`${opened.length} tunes added; ${titleOf(opened[0])} first`);
  if (wasPlaying && !playing) await togglePlay();
}

// A tune of this site named in the address (?tune=PATH).
async function openFromSite(path) {
  const response = await fetch(new URL(path, document.baseURI));
  if (!response.ok) throw new Error(`${path}: ${response.status} ${response.statusText}`);
  const fileName = path.split('/').pop();
  const result = await openTuneBytes(new Uint8Array(await response.arrayBuffer()), fileName);
  if (result.error) throw new Error(result.error);
  return { fileName, url: path, image: result.image, song: result.song, info: zemplay.songInfo(result.song) };
}

// ---- Links

// The address of this place: the tune (when it came from this site), the
// song and the second.
function placeLink() {
  const url = new URL(location.href);
  url.search = '';
  if (tune.url) url.searchParams.set('tune', tune.url);
  if (tune.subsong) url.searchParams.set('subsong', String(tune.subsong));
  const seconds = Math.floor(songFrame(frame) / timing.rate);
  if (seconds > 0) url.searchParams.set('t', String(seconds));
  return url.href;
}

function updateAddress() {
  if (location.protocol !== 'file:') history.replaceState(null, '', placeLink());
}

async function copyLink() {
  updateAddress();
  try {
    await navigator.clipboard.writeText(placeLink());
    announce('Link copied');
  } catch {
    showMessage(`The link: ${placeLink()}`, 'note');
  }
}

// ---- Playing

// `moves`: the command moves the stream (what was reported before it is
// out of date).
function command(message, moves = false) {
  node.port.postMessage({ ...message, serial: ++commandsSent });
  if (moves) {
    placeSerial = commandsSent;
    view.forget(placeSerial);
  }
}

function onWorkletMessage(event) {
  const message = event.data;
  if (message.type === 'error') return showMessage(`The player stopped: ${message.text}`);
  if (message.serial < placeSerial) return;
  if (message.type === 'ended') {
    tune.element.dataset.played = String(message.frame);
    onEnded();
  } else if (message.type === 'state' && message.serial === commandsSent && !playing) {
    frame = message.frame;
    showTime();
  }
}

// The song has played once: the next tune, or the end of the list.
async function onEnded() {
  if (playlist.length > 1 && (ui.shuffle.checked || playlist.indexOf(tune) < playlist.length - 1)) {
    await setTune(neighbour(1));
  } else {
    setPlaying(false);
    await selectSubsong(tune.subsong);
    if (context) await context.suspend();
  }
}

// What the view heard: the clock and the slider follow.
function onHeard(place) {
  if (!playing) return;
  frame = place.frame;
  loops = place.loops;
  showTime();
  showLoops();
}

// Draws what is heard now (paused: where the sound stopped) and shows it.
async function drawHeard() {
  const place = await view.draw(heardContextFrame(context));
  if (place && !playing) {
    frame = place.frame;
    loops = place.loops;
    showTime();
    showLoops();
  }
}

// The view draws while playing and the page is seen.
function followPlaying() {
  if (playing && !document.hidden) view.play(context);
  else view.pause();
}

// The audio context and the node, on the first Play (sound may start only
// after a click); frames counted so far at the default rate move to the
// context's rate.
function ensureNode() {
  if (starting) return starting;
  context = new AudioContext();
  document.body.dataset.rate = String(context.sampleRate);
  const startAt = Math.round((frame * context.sampleRate) / timing.rate);
  frame = startAt;
  measure(context.sampleRate);
  starting = (async () => {
    try {
      node = await createPlayerNode(context, module, tune.image, tune.subsong, false,
        { once: !ui.repeat.checked, gain: gainNow() });
    } catch (error) {
      // The next Play tries again from the start.
      context.close();
      context = null;
      starting = null;
      throw error;
    }
    node.port.onmessage = onWorkletMessage;
    view.attach(node);
    node.connect(context.destination);
    if (startAt > 0) command({ type: 'seek', frame: startAt }, true);
    return node;
  })();
  return starting;
}

// One way of saying it: the button's label.
function setPlaying(on) {
  playing = on;
  ui.play.textContent = on ? 'Pause' : 'Play';
  if ('mediaSession' in navigator) navigator.mediaSession.playbackState = on ? 'playing' : 'paused';
}

async function togglePlay() {
  if (!tune) return;
  try {
    await ensureNode();
    setPlaying(!playing);
    command({ type: playing ? 'play' : 'pause' });
    if (playing) {
      if (context.state !== 'running') await context.resume();
      followPlaying();
    } else {
      // A paused page costs nothing: the context stops calling the worklet.
      followPlaying();
      await context.suspend();
      await drawHeard();
      updateAddress();
    }
  } catch (error) {
    showMessage(`Cannot play: ${error.message}`);
  }
}

async function stop() {
  if (playing) await togglePlay();
  seekTo(0);
  view.clear(tune.subsong);
  updateAddress();
}

function seekTo(target) {
  if (!tune) return;
  frame = Math.max(0, Math.round(target));
  shownSecond = shownQuarter = -1;
  showTime();
  if (node) command({ type: 'seek', frame }, true);
  if (!playing) updateAddress();
}

function seekBy(seconds) {
  seekTo(songFrame(frame) + seconds * timing.rate);
}

// The next or the previous subsong, round the list.
async function changeSubsong(step) {
  if (!tune) return;
  const count = tune.info.subsongs + 1;
  if (count < 2) return;
  await selectSubsong((tune.subsong + step + count) % count);
  announce(songName(tune.subsong));
}

// ---- Voices and volume

// Mutes or unmutes a voice; with solo, hears it alone (or all again when it
// already was).
function toggleVoice(voice, solo) {
  const clicked = clickVoice(muted, voice, solo);
  muted = clicked.muted;
  if (node) command(clicked.command);
  view.setMuted(muted);
}

function gainNow() {
  return silenced ? MIN_GAIN : volumeDb * 100;
}

function setVolume(db) {
  volumeDb = Math.max(Number(ui.volume.min), Math.min(Number(ui.volume.max), db));
  ui.volume.value = String(volumeDb);
  ui.volume.setAttribute('aria-valuetext', silenced ? 'muted' : `${volumeDb} dB`);
  if (node) command({ type: 'gain', millibels: gainNow() });
}

function toggleSilence() {
  silenced = !silenced;
  setVolume(volumeDb);
  announce(silenced ? 'Muted' : 'Sound on');
}

// ---- Download

function downloadName() {
  const base = (tune.fileName ?? '').replace(/\.[^.]*$/, '') || tune.info.name || 'tune';
  return tune.subsong ? `${base} (subsong ${tune.subsong}).wav` : `${base}.wav`;
}

function download() {
  exportWav({ loops: ui.loops, fade: ui.fade, rate: ui.rate, button: ui.download, progress: ui.progress }, ui.message,
    module, tune.image, tune.subsong, downloadName());
}

// ---- Keys, buttons, dropping

// Keys as in the terminal player, on the page; a focused control keeps its
// own keys (Space presses a focused button, arrows move a focused slider).
function onKey(event) {
  if (event.ctrlKey || event.metaKey || event.altKey) return;
  if (event.target.closest('input, select, textarea')) return;
  if ((event.key === ' ' || event.key === 'Enter') && event.target.closest('button, summary, a[href]')) return;
  switch (event.key) {
    case ' ': case 'p': case 'P': togglePlay(); break;
    case 'ArrowLeft': seekBy(-10); break;
    case 'ArrowRight': seekBy(10); break;
    case 'ArrowDown': seekBy(-60); break;
    case 'ArrowUp': seekBy(60); break;
    case ']': changeSubsong(1); break;
    case '[': changeSubsong(-1); break;
    case '>': case '.': changeTune(1); break;
    case '<': case ',': changeTune(-1); break;
    case '+': case '=': case '0': setVolume(volumeDb + 1); break;
    case '-': case '_': case '9': setVolume(volumeDb - 1); break;
    case 'm': case 'M': toggleSilence(); break;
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
    openFiles([...event.dataTransfer.files]);
  });
}

function wireMediaSession() {
  if (!('mediaSession' in navigator)) return;
  const session = navigator.mediaSession;
  const actions = {
    play: () => { if (!playing) togglePlay(); },
    pause: () => { if (playing) togglePlay(); },
    stop,
    nexttrack: () => changeTune(1),
    previoustrack: () => changeTune(-1),
    seekto: (details) => seekTo(details.seekTime * timing.rate),
    seekforward: (details) => seekBy(details.seekOffset ?? 10),
    seekbackward: (details) => seekBy(-(details.seekOffset ?? 10)),
  };
  for (const [action, handler] of Object.entries(actions)) {
    try {
      session.setActionHandler(action, handler);
    } catch {
      // an action this browser does not know
    }
  }
}

function wire() {
  ui.play.addEventListener('click', togglePlay);
  ui.stop.addEventListener('click', stop);
  ui.next.addEventListener('click', () => changeTune(1));
  ui.previous.addEventListener('click', () => changeTune(-1));
  ui.download.addEventListener('click', download);
  ui.copyLink.addEventListener('click', copyLink);
  ui.subsong.addEventListener('change', () => selectSubsong(Number(ui.subsong.value)));
  ui.volume.addEventListener('input', () => setVolume(Number(ui.volume.value)));
  ui.repeat.addEventListener('change', () => { if (node) command({ type: 'once', once: !ui.repeat.checked }); });
  for (const input of [ui.file, ui.folder]) {
    input.addEventListener('change', async () => {
      await openFiles([...input.files]);
      input.value = '';
    });
  }
  ui.folderButton.hidden = !('webkitdirectory' in ui.folder);
  ui.seek.addEventListener('input', () => {
    dragging = true;
    shownSecond = -1;
    showTime();
  });
  ui.seek.addEventListener('change', () => {
    dragging = false;
    seekTo(Number(ui.seek.value));
  });
  document.addEventListener('keydown', onKey);
  // A hidden page draws nothing; shown again, it draws what is heard then.
  document.addEventListener('visibilitychange', () => { if (playing) followPlaying(); });
  wireDropping();
  wireMediaSession();
}

// Why the module would not come: a page from disk cannot fetch it, and a
// module never built is not there.
function startProblem(error) {
  if (location.protocol === 'file:')
    return 'This page must be served by a web server, not opened from disk: run `bash scripts/web.sh` and open http://127.0.0.1:8000/.';
  if (/\b404\b/.test(error.message))
    return `The player module is missing (${error.message}): build it with \`bash scripts/web-build.sh\`.`;
  return `The player cannot start: ${error.message}`;
}

async function start() {
  try {
    module = await compileModule(new URL('../zemplay.wasm', import.meta.url));
    zemplay = instantiate(module);
  } catch (error) {
    showMessage(startProblem(error));
    return;
  }
  view = new TuneView(ui.voices, ui.pattern, ui.patternText, module);
  view.onHeard = onHeard;
  const image = zemplay.builtinImage();
  const song = zemplay.openSong(image).song;
  addToPlaylist({ fileName: null, url: null, image, song, info: zemplay.songInfo(song) });
  const asked = new URLSearchParams(location.search);
  let first = playlist[0];
  if (asked.has('tune')) {
    try {
      first = await openFromSite(asked.get('tune'));
      addToPlaylist(first);
    } catch (error) {
      showMessage(`Cannot open the tune of the link: ${error.message}`);
    }
  }
  const subsong = Math.min(Math.max(Number.parseInt(asked.get('subsong') ?? '0', 10) || 0, 0), first.info.subsongs);
  const seconds = Math.max(Number(asked.get('t') ?? 0) || 0, 0);
  await setTune(first, subsong, Math.round(seconds * defaultRate));
  wire();
  for (const button of [ui.play, ui.stop, ui.download]) button.disabled = false;
  document.body.dataset.ready = 'true';
}

start();
