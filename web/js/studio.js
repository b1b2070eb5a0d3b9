// The studio: the tune source in an editor, compiled on each pause in typing
// and swapped into the playing stream at the same song time (the worklet
// prepares the new player without stalling the audio thread; see
// worklet.js, prepare()); the compiler's lines marked on their lines and
// listed; play from the cursor's row, loop a position, mute and solo voices,
// the scopes and the pattern view; the computer keyboard plays the
// instrument under the cursor; the address holds the source.
import { compileModule, instantiate } from './zemplay.js';
import { createPlayerNode } from './audio.js';
import { TuneView } from './view.js';
import { clickVoice, exportWav, heardContextFrame, hideMessage as hideMessageIn, saveFile,
  showMessage as showMessageIn } from './page-parts.js';
import { placeOfLine } from './source-places.js';
import { problemsOf, countText, showProblems } from './problems.js';
import { encodeSource, decodeSource, SHARE_LIMIT, shareTooLongMessage } from './share.js';
import { auditionKeys, noteForKey, instrumentAt, auditionSource } from './audition.js';
import { createEditor, tutorialSource } from './editor.bundle.js';

const $ = (id) => document.getElementById(id);
const ui = {
  message: $('message'), announce: $('announce'), editor: $('editor'), editorSection: $('editor').parentElement,
  problems: $('problems'), problemCount: $('problem-count'), voices: $('voices'), pattern: $('pattern'),
  patternText: $('pattern-text'),
  play: $('play'), playCursor: $('play-cursor'), loopPosition: $('loop-position'), keysPlay: $('keys-play'),
  keysHint: $('keys-hint'), place: $('place'), file: $('file'), saveSource: $('save-source'),
  saveImage: $('save-image'), loops: $('loops'), fade: $('fade'), rate: $('rate'), download: $('download'),
  progress: $('progress'),
};

const STORAGE_KEY = 'zemplay-studio-source';
const FILE_NAME = 'tune.zem';
const COMPILE_PAUSE_MS = 40;    // a pause in typing this long compiles
const ADDRESS_PAUSE_MS = 400;   // and this long writes the address and the storage
const AUDITION_SECONDS = 1.5;

let module = null;       // the compiled zemplay.wasm
let zemplay = null;      // the page's instance: opens songs, measures, reads steps
let compiler = null;     // an instance of zemplay-compiler.wasm
let checker = null;      // the check worker: the compiler's lines and the level check's
let checks = 0;          // serial of the last check asked for
let checking = false;    // the check worker is at work
let checkWanted = null;  // a source to check when it is done
let editor = null;
let view = null;
let good = null;         // the last source that compiled: {image, song, channels, serial}
const songs = new Map(); // swap serial -> {song, image} opened on the page, until a later one is heard
let heardEntry = null;   // the entry of `songs` the view shows
let context = null;
let node = null;         // the tune's worklet node
let auditionNode = null; // the instrument's
let starting = null;
let playing = false;
let commandsSent = 0;
let muted = [];
let heard = { position: 0, row: 0 };  // what the view last showed
let loopedPosition = -1; // the position looped, -1: none
let subsong = 0;         // the song playing: 0 the main song, 1.. a subsong
let baseOctave = 3;
let compileTimer = 0;
let addressTimer = 0;
let typedAt = 0;          // performance.now() of the first keystroke not yet compiled

// ---- Messages

const showMessage = (text, kind) => showMessageIn(ui.message, text, kind);
const hideMessage = () => hideMessageIn(ui.message);

function announce(text) {
  ui.announce.textContent = text;
}

// ---- Compiling

function scheduleCompile() {
  typedAt ||= performance.now();
  clearTimeout(compileTimer);
  compileTimer = setTimeout(compileNow, COMPILE_PAUSE_MS);
  clearTimeout(addressTimer);
  addressTimer = setTimeout(keepSource, ADDRESS_PAUSE_MS);
}

let shownCount = '';

function markProblems(lines) {
  const problems = problemsOf(lines);
  editor.mark(problems.filter((p) => p.line > 0));
  showProblems(ui.problems, problems, (line) => editor.goToLine(line));
  const count = countText(problems);
  ui.problemCount.textContent = problems.length ? `(${count})` : '';
  document.body.dataset.problems = String(problems.length);
  // Said when it changes, not at every pause in typing.
  if (count !== shownCount) {
    shownCount = count;
    announce(problems.length ? `Problems: ${count}. ${problems[0].text}` : 'No problems');
  }
}

// Compiles the editor's text; a source that compiles is swapped in, one with
// errors leaves the last good song playing. `restart`: the new song plays
// from its start (another tune opened), not from the time playing.
function compileNow({ restart = false } = {}) {
  clearTimeout(compileTimer);
  const source = editor.text;
  const compiled = compiler.compile(new TextEncoder().encode(source), FILE_NAME);
  markProblems(compiled.lines);
  askChecker(source);
  const started = typedAt;
  typedAt = 0;
  if (!compiled.image) return;
  const opened = zemplay.openSong(compiled.image);
  if (!opened.song) return showMessage(`Cannot open the compiled tune: ${zemplay.statusText(opened.status)}.`);
  hideMessage();
  const serial = node ? commandsSent + 1 : 0;
  const info = zemplay.songInfo(opened.song);
  const entry = { song: opened.song, image: compiled.image };
  good = { image: compiled.image, song: opened.song, channels: info.channels, serial, started, entry };
  // The tab says which tune it holds.
  const title = info.name.trim() ? `${info.name.trim()} · zemplay studio` : 'zemplay studio';
  if (document.title !== title) document.title = title;
  // Before the first Play every compile has serial 0: the song it replaces is done with.
  if (songs.has(serial)) zemplay.closeSong(songs.get(serial).song);
  songs.set(serial, entry);
  for (const button of [ui.saveImage, ui.download, ui.playCursor]) button.disabled = false;
  // A subsong the source no longer has: the main song.
  if (subsong > zemplay.songInfo(opened.song).subsongs) subsong = 0;
  if (node) command({ type: 'swap', image: compiled.image.slice().buffer, subsong, ...(restart ? { frame: 0 } : {}) });
  else hear(serial);
}

// The full lines (the level check's too) from the check worker, for the
// source still in the editor. One check at a time: the level check plays
// every song twice (half a second for the built-in tune), so the sources
// typed meanwhile are not queued up; the last of them is checked next.
function askChecker(source) {
  if (!checker) return;
  if (checking) {
    checkWanted = source;
    return;
  }
  checking = true;
  checker.postMessage({ id: ++checks, source, fileName: FILE_NAME });
}

function onChecked(event) {
  checking = false;
  if (checkWanted !== null) {
    const source = checkWanted;
    checkWanted = null;
    askChecker(source);
    return;
  }
  const { id, lines } = event.data;
  if (id === checks && editor.text !== undefined) markProblems(lines);
}

// The song of swap `serial` is heard now: the view shows it, and the songs
// before it are closed.
function hear(serial) {
  const heardNow = songs.get(serial);
  if (!heardNow) return;
  // A song may be under several serials (a swap of the same song from
  // another place): closed once, and only when no later serial has it.
  const kept = new Set([...songs].filter(([later]) => later >= serial).map(([, entry]) => entry));
  for (const [earlier, other] of songs) {
    if (earlier >= serial) continue;
    songs.delete(earlier);
    if (kept.has(other)) continue;
    kept.add(other);
    zemplay.closeSong(other.song);
  }
  // (By entry, not by handle: a song opened after one closed may get its handle.)
  if (heardNow === heardEntry) return;
  heardEntry = heardNow;
  const channels = zemplay.songInfo(heardNow.song).channels;
  // The voices both songs have stay muted, as the worklet keeps them.
  if (channels !== muted.length) muted = Array.from({ length: channels }, (_, v) => muted[v] ?? false);
  const pausedAt = node && !playing ? view.shownFrame : -1;
  view.setSong(heardNow.image, channels, toggleVoice);
  view.setMuted(muted);
  // Edited while paused: the view stays at the time it showed, in the new song.
  if (pausedAt >= 0) showPausedPlace(heardNow.song, pausedAt);
}

// The row of `song` at stream frame `frame` (paused there), in the view and
// in the place's text.
function showPausedPlace(song, frame) {
  const made = zemplay.newPlayer(song, context.sampleRate, subsong);
  if (!made.player) return;
  zemplay.seek(made.player, frame);
  const { position, row } = zemplay.state(made.player);
  zemplay.freePlayer(made.player);
  view.show({ position, row }, frame);
  showPlace({ ...heard, position, row });
}

// ---- Keeping and sharing the source

async function keepSource() {
  const source = editor.text;
  try {
    localStorage.setItem(STORAGE_KEY, source);
  } catch {
    // storage full or refused: the address still holds the tune
  }
  if (location.protocol === 'file:') return;
  const fragment = await encodeSource(source);
  if (source !== editor.text) return;  // typed on meanwhile: the next call writes it
  if (fragment.length > SHARE_LIMIT) {
    history.replaceState(null, '', location.pathname + location.search);
    showMessage(shareTooLongMessage, 'note');
    document.body.dataset.shared = 'too long';
    return;
  }
  history.replaceState(null, '', `#${fragment}`);
  document.body.dataset.shared = String(fragment.length);
}

// The first source: the address's, else the last one kept, else the tutorial's tune.
async function firstSource() {
  const fragment = location.hash.slice(1);
  if (fragment) {
    try {
      return await decodeSource(fragment);
    } catch (error) {
      showMessage(`${error.message} The studio shows the last tune instead.`);
    }
  }
  try {
    const kept = localStorage.getItem(STORAGE_KEY);
    if (kept) return kept;
  } catch {
    // no storage
  }
  return tutorialSource;
}

// ---- Playing

// Swaps the last good song in (from `frame` of `subsong`), under the serial
// of the command, so that the view shows it when it is heard.
function swapGood(fields) {
  songs.set(commandsSent + 1, good.entry);
  command({ type: 'swap', image: good.image.slice().buffer, ...fields });
}

function command(message) {
  node.port.postMessage({ ...message, serial: ++commandsSent });
  if (message.type === 'swap' || message.type === 'seek') view.forget(commandsSent);
}

// The audition node's messages: its drawing batches are not looked at; an
// error is said.
function onAuditionMessage(event) {
  if (event.data.type === 'error') showMessage(`The instrument cannot play: ${event.data.text}`);
}

function onWorkletMessage(event) {
  const message = event.data;
  switch (message.type) {
    case 'error': showMessage(`The player stopped: ${message.text}`); break;
    case 'swapped': onSwapped(message); break;
  }
}

function onSwapped(message) {
  hear(message.swap);
  // A swap ends the worklet's loop: the new song's frames of the position.
  if (loopedPosition >= 0) setLoop(loopedPosition);
  const { dataset } = document.body;
  dataset.swaps = String(Number(dataset.swaps ?? 0) + 1);
  dataset.swapFrame = String(message.frame);
  dataset.swapContextFrame = String(message.contextFrame);
  dataset.swapSerial = String(message.swap);
  if (good?.serial === message.swap && good.started) {
    // Keystroke to the new song playing (its first quantum rendered).
    dataset.editToSound = (performance.now() - good.started).toFixed(1);
    good.started = 0;
  }
}

// The place heard, from the view (a few times a second while playing).
function showPlace(place) {
  heard = place;
  const text = `${subsong ? `Subsong ${subsong}, position` : 'Position'} ${place.position}, row ${place.row}`;
  if (ui.place.textContent !== text) ui.place.textContent = text;
}

// The view draws while playing and the page is seen; paused, it shows
// where the sound stopped.
async function followPlaying() {
  if (playing && !document.hidden) return view.play(context);
  view.pause();
  if (context && !playing) {
    const place = await view.draw(heardContextFrame(context));
    if (place) showPlace(place);
  }
}

// ---- Looping a position

// The frames [start, end) of `position` in the song playing (the one the
// view shows: a newer one may still be on its way) at the context's rate:
// from the first frame of its first row to the first frame of the row the
// song goes on to, or, for a position the song is still in at the end of
// its first pass (it holds a row there), to where the song played once has
// rung out; null when the song never plays it, or goes on to a row it
// played before other than its loop start.
function positionSpan(position) {
  const rate = context.sampleRate;
  const made = zemplay.newPlayer((heardEntry ?? good).song, rate, subsong);
  if (!made.player) return null;
  const player = made.player;
  try {
    const start = zemplay.rowFrame(player, position, 0);
    if (start === null) return null;
    // The row after the position: the state shows the row to come a little
    // before its first frame, so stepping through the position finds it.
    const step = Math.max(1, Math.floor(rate / 200));
    // The first pass of the song ends by its length: a position still
    // playing there never ends (a held row) or is the last.
    const measured = zemplay.length(player);
    let at = start;
    let next = zemplay.state(player);
    for (const limit = measured ? measured.length + step : start + rate * 330; at < limit; at += step) {
      if (zemplay.seek(player, at)) return null;
      next = zemplay.state(player);
      if (next.position !== position) break;
    }
    if (next.position === position) {
      if (!measured) return null;
      zemplay.setRingOut(player, true);
      zemplay.setRepeats(player, 1);
      const end = Number(zemplay.end(player));
      return end > start ? { start, end } : null;
    }
    const end = zemplay.rowFrame(player, next.position, next.row);
    if (end !== null && end > start) return { start, end };
    // Back to the song's loop start: the position is its last.
    if (measured && end === measured.loopStart) return { start, end: measured.length };
    return null;
  } finally {
    zemplay.freePlayer(player);
  }
}

// Loops `position` of the song playing exactly (the worklet goes back to its
// first frame at the first frame after it), or ends the loop (-1).
function setLoop(position) {
  loopedPosition = position;
  if (!node) return;
  if (position < 0) return command({ type: 'loop', start: null });
  const span = positionSpan(position);
  if (!span) {
    showMessage(`Position ${position} cannot be looped: the song goes on from it to a row it played before.`, 'note');
    return command({ type: 'loop', start: null });
  }
  command({ type: 'loop', ...span });
}

// The context and the nodes, on the first Play (sound may start only after a
// user's gesture). The context keeps running when paused, so that a swap is
// prepared and made at once.
function ensureNode() {
  if (starting) return starting;
  context = new AudioContext();
  document.body.dataset.rate = String(context.sampleRate);
  starting = (async () => {
    const image = good.image;
    try {
      node = await createPlayerNode(context, module, image, 0, false, { once: false });
      auditionNode = await createPlayerNode(context, module, good.image, 0, false, { once: true });
    } catch (error) {
      context.close();
      context = null;
      starting = null;
      throw error;
    }
    node.port.onmessage = onWorkletMessage;
    view.attach(node);
    node.connect(context.destination);
    auditionNode.connect(context.destination);
    auditionNode.port.onmessage = onAuditionMessage;
    muted.forEach((on, v) => { if (on) command({ type: 'mute', voice: v, muted: true }); });
    // Compiled while the nodes were made: that source is the one to hear.
    if (good.image !== image) swapGood({ subsong, frame: 0 });
    return node;
  })();
  return starting;
}

function setPlaying(on) {
  playing = on;
  ui.play.textContent = on ? 'Pause' : 'Play';
}

// Play before the source has ever compiled: say why nothing plays.
function nothingToPlay() {
  showMessage('Nothing to play yet: the source has errors (see Problems).', 'note');
}

async function togglePlay() {
  if (!good) return nothingToPlay();
  try {
    await ensureNode();
    setPlaying(!playing);
    command({ type: playing ? 'play' : 'pause' });
    if (context.state !== 'running') await context.resume();
    await followPlaying();
  } catch (error) {
    showMessage(`Cannot play: ${error.message}`);
  }
}

// The song of the last good source that plays row `row` of `position` (the
// one playing first, then the main song, then each subsong in turn) and the
// frame that row starts at in it: {subsong, frame}, or null.
function songPlaying(position, row) {
  const count = zemplay.songInfo(good.song).subsongs;
  const order = [subsong, ...Array.from({ length: count + 1 }, (_, s) => s)].filter((s) => s <= count);
  for (const candidate of new Set(order)) {
    const made = zemplay.newPlayer(good.song, context.sampleRate, candidate);
    if (!made.player) continue;
    const frame = zemplay.rowFrame(made.player, position, row);
    zemplay.freePlayer(made.player);
    if (frame !== null) return { subsong: candidate, frame };
  }
  return null;
}

// Plays the last good source from the start of row `row` of `position`.
async function playPlace({ position, row }) {
  await ensureNode();
  const found = songPlaying(position, row);
  if (!found) {
    showMessage(`No song of the tune plays row ${row} of position ${position}.`, 'note');
    return;
  }
  // Looping goes on with the position played.
  if (loopedPosition >= 0) loopedPosition = position;
  subsong = found.subsong;
  swapGood({ frame: found.frame, subsong });
  if (!playing) await togglePlay();
}

async function playFromCursor() {
  if (!good) return nothingToPlay();
  const place = placeOfLine(editor.text, editor.cursorLine, heard.position);
  if (!place) {
    showMessage('Put the cursor on a row of a track or a line of the positions to play from there.', 'note');
    return;
  }
  hideMessage();
  announce(`Playing from position ${place.position}, row ${place.row}`);
  await playPlace(place);
}

function toggleVoice(voice, solo) {
  const clicked = clickVoice(muted, voice, solo);
  muted = clicked.muted;
  if (node) command(clicked.command);
  view.setMuted(muted);
}

// ---- Auditioning an instrument

async function audition(code) {
  const instrument = instrumentAt(editor.text, editor.cursorLine);
  if (!instrument) return false;
  const note = noteForKey(code, baseOctave);
  if (!note) return false;
  const compiled = compiler.compile(new TextEncoder().encode(auditionSource(editor.text, instrument, note.name,
    AUDITION_SECONDS)), FILE_NAME);
  if (!compiled.image) {
    showMessage(`Cannot play instrument ${instrument.number}:\n${compiled.lines.join('\n')}`);
    return true;
  }
  await ensureNode();
  if (context.state !== 'running') await context.resume();
  announce(`${instrument.alias || instrument.number} ${note.name}`);
  auditionNode.port.postMessage({ type: 'load', image: compiled.image.slice().buffer, subsong: 0, once: true, serial: 1 });
  auditionNode.port.postMessage({ type: 'play', serial: 2 });
  document.body.dataset.auditions = String(Number(document.body.dataset.auditions ?? 0) + 1);
  return true;
}

function setKeysPlay(on) {
  ui.keysPlay.checked = on;
  ui.keysHint.hidden = !on;
  ui.editorSection.classList.toggle('keys-play', on);
  announce(on ? 'The keyboard plays the instrument under the cursor' : 'The keyboard types');
}

// While "Keyboard plays the instrument" is on, the note keys play in the
// editor instead of typing; every other key (arrows, Page Up/Down for the
// octave, Escape to stop) keeps its place.
function onEditorKey(event) {
  if (!ui.keysPlay.checked || event.ctrlKey || event.metaKey || event.altKey) return;
  // The search panel's fields are typed in as ever.
  if (!event.target.closest?.('.cm-content')) return;
  if (event.key === 'Escape') {
    setKeysPlay(false);
  } else if (event.key === 'PageUp' || event.key === 'PageDown') {
    baseOctave = Math.min(Math.max(baseOctave + (event.key === 'PageUp' ? 1 : -1), 1), 5);
    announce(`Octave ${baseOctave}`);
  } else if (Object.hasOwn(auditionKeys, event.code)) {
    if (!event.repeat) audition(event.code);
  } else {
    return;
  }
  event.preventDefault();
  event.stopPropagation();
}

// ---- Files

function baseName() {
  const named = /^\s*name\s+"([^"]*)"/m.exec(editor.text)?.[1] ?? '';
  return named.replace(/[^\w -]+/g, '').trim() || 'tune';
}

async function openFile(file) {
  const bytes = new Uint8Array(await file.arrayBuffer());
  if (zemplay.identify(bytes, file.name) === 'source') return openTune(new TextDecoder().decode(bytes), file.name);
  const opened = compiler.decompile(bytes, file.name);
  if (!opened.ok) return showMessage(`Cannot open ${file.name}: ${opened.message}`);
  openTune(opened.source, file.name);
  if (opened.message) showMessage(opened.message, 'note');
}

// Another tune in the editor (a file opened, a link followed): it plays
// from its start, in its main song, without the loop of the one before;
// Ctrl+Z gives back the source it replaced.
function openTune(text, name) {
  editor.setText(text);
  subsong = 0;
  if (ui.loopPosition.checked) {
    ui.loopPosition.checked = false;
    setLoop(-1);
  }
  announce(`${name} opened`);
  compileNow({ restart: true });
  keepSource();
}

// A link to the studio with another tune, followed in this tab: only the
// address's fragment changes, so the page is not loaded again.
async function followAddress() {
  const fragment = location.hash.slice(1);
  if (!fragment) return;
  try {
    const text = await decodeSource(fragment);
    if (text !== editor.text) openTune(text, 'The tune of the address');
  } catch (error) {
    showMessage(error.message);
  }
}

function saveSource() {
  saveFile([editor.text], `${baseName()}.zem`, 'text/plain');
}

function downloadWav() {
  exportWav({ loops: ui.loops, fade: ui.fade, rate: ui.rate, button: ui.download, progress: ui.progress }, ui.message,
    module, good.image, subsong, `${baseName()}${subsong ? ` (subsong ${subsong})` : ''}.wav`);
}

// ---- Wiring

// The page's keys outside the editor (the editor's own keymap has them
// too, and marks what it handled: those are not run a second time).
function onPageKey(event) {
  if (event.defaultPrevented) return;
  if ((event.ctrlKey || event.metaKey) && event.key === 'Enter') {
    event.preventDefault();
    playFromCursor();
  } else if ((event.ctrlKey || event.metaKey) && event.key === ' ') {
    event.preventDefault();
    togglePlay();
  } else if ((event.ctrlKey || event.metaKey) && !event.shiftKey && !event.altKey && event.key.toLowerCase() === 's') {
    // Saving saves the source, not the page.
    event.preventDefault();
    saveSource();
  }
}

function wire() {
  ui.play.addEventListener('click', togglePlay);
  ui.playCursor.addEventListener('click', playFromCursor);
  ui.loopPosition.addEventListener('change', async () => {
    if (ui.loopPosition.checked) await ensureNode();
    setLoop(ui.loopPosition.checked ? heard.position : -1);
    announce(loopedPosition >= 0 ? `Looping position ${loopedPosition}` : 'Playing on');
  });
  ui.keysPlay.addEventListener('change', () => {
    setKeysPlay(ui.keysPlay.checked);
    editor.focus();
  });
  ui.editor.addEventListener('keydown', onEditorKey, true);
  ui.file.addEventListener('change', async () => {
    if (ui.file.files[0]) await openFile(ui.file.files[0]);
    ui.file.value = '';
  });
  ui.saveSource.addEventListener('click', saveSource);
  ui.saveImage.addEventListener('click', () => saveFile([good.image], `${baseName()}.img`, 'application/octet-stream'));
  ui.download.addEventListener('click', downloadWav);
  document.addEventListener('keydown', onPageKey);
  // A file dropped anywhere (on the editor too) opens as "Open a tune" does;
  // text dragged within the editor stays the editor's. Caught on the way
  // down, before the editor would insert the file's text where it fell.
  const carriesFiles = (event) => event.dataTransfer && [...event.dataTransfer.types].includes('Files');
  document.addEventListener('dragover', (event) => {
    if (carriesFiles(event)) event.preventDefault();
  }, true);
  document.addEventListener('drop', (event) => {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    event.stopPropagation();
    const [file] = event.dataTransfer.files;
    if (file) openFile(file);
  }, true);
  window.addEventListener('hashchange', followAddress);
  document.addEventListener('visibilitychange', () => { if (playing) followPlaying(); });
}

async function start() {
  try {
    module = await compileModule(new URL('../zemplay.wasm', import.meta.url));
    zemplay = instantiate(module);
    compiler = instantiate(await compileModule(new URL('../zemplay-compiler.wasm', import.meta.url)));
  } catch (error) {
    showMessage(`The studio cannot start: ${error.message}`);
    return;
  }
  try {
    checker = new Worker(new URL('./check-worker.js', import.meta.url), { type: 'module' });
    checker.onmessage = onChecked;
    checker.onerror = (event) => { event.preventDefault(); checker = null; };
  } catch {
    checker = null;
  }
  view = new TuneView(ui.voices, ui.pattern, ui.patternText, module);
  view.onHeard = showPlace;
  editor = createEditor({
    parent: ui.editor, text: await firstSource(), label: 'Tune source', onChange: scheduleCompile,
    keys: { 'Mod-Enter': playFromCursor, 'Mod-Space': togglePlay },
  });
  compileNow();
  wire();
  for (const button of [ui.play, ui.saveSource, ui.loopPosition]) button.disabled = false;
  ui.loopPosition.disabled = false;
  document.body.dataset.ready = 'true';
}

start();
