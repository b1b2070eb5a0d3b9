// What moves while a tune plays, seen from the page: a button per voice
// (click to mute, Shift-click to solo) over a canvas of scopes and levels,
// and a canvas of the pattern's rows around the row heard. Both canvases
// are drawn by a worker of their own (view-worker.js), fed by the audio
// worklet through a port: the page's thread only lays the voices out,
// passes on the clock and is told the place heard a few times a second.
// Measured on the playing page (docs/web-figures.md): drawing on the page's
// thread, at 30 drawings a second, cost it three times what it costs now.
//
// While paused, a table of the position's rows (visually hidden) says to a
// screen reader what the pattern view shows.
import { readClock } from './page-parts.js';

export { stepText } from './steps.js';

const PATTERN_COLUMNS = 16;  // characters per voice in the pattern view (a step is 14)
const ROW_COLUMNS = 4;       // the row numbers' column
const PATTERN_LINES = 10;    // a heading and nine rows (view-worker.js: ROWS_AROUND)

export class TuneView {
  #worker;
  #voices;         // the element holding the scopes' canvas and a button per voice
  #scopes;         // the canvas behind the buttons
  #pattern;        // the pattern view's canvas
  #text;           // the table of the position's rows, for screen readers
  #textAsked = 0;  // the last time the table's text was asked for (or cleared for playing)
  #shownFrame = -1;  // the stream's frame the table was last written for (-1: none heard)
  #playing = false;  // between play() and pause(): the table stays empty
  #buttons = [];
  #channels = 0;
  #requests = new Map();
  #nextRequest = 0;
  #failed = false;
  #observer;
  #clockTimer = 0;
  onHeard = null;  // (place: {frame, loops, position, row}) while playing

  // voices: the element for the buttons and scopes; pattern: the pattern
  // view's canvas; text: the table for screen readers; module: the compiled
  // player module.
  constructor(voices, pattern, text, module) {
    this.#voices = voices;
    this.#pattern = pattern;
    this.#text = text;
    this.#scopes = document.createElement('canvas');
    this.#scopes.className = 'scopes';
    this.#scopes.setAttribute('aria-hidden', 'true');
    this.#voices.append(this.#scopes);
    this.#worker = new Worker(new URL('./view-worker.js', import.meta.url), { type: 'module' });
    this.#worker.onmessage = (event) => this.#onMessage(event.data);
    // A worker that failed draws nothing; what waits for it is answered.
    this.#worker.onerror = () => {
      this.#failed = true;
      for (const resolve of this.#requests.values()) resolve({ place: null, position: -1 });
      this.#requests.clear();
    };
    const scopes = this.#scopes.transferControlToOffscreen();
    const rows = pattern.transferControlToOffscreen();
    this.#worker.postMessage({ type: 'start', module, scopes, pattern: rows }, [scopes, rows]);
    this.#observer = new ResizeObserver(() => this.#measure());
    this.#observer.observe(voices);
    this.#observer.observe(pattern);
    matchMedia('(prefers-color-scheme: dark)').addEventListener('change', () => this.#measure());
  }

  #onMessage(message) {
    if (message.type === 'heard') {
      this.onHeard?.(message);
    } else {
      this.#requests.get(message.id)?.(message);
      this.#requests.delete(message.id);
    }
  }

  #ask(message) {
    const id = ++this.#nextRequest;
    if (this.#failed) return Promise.resolve({ place: null, position: -1 });
    return new Promise((resolve) => {
      this.#requests.set(id, resolve);
      this.#worker.postMessage({ ...message, id });
    });
  }

  // A new tune (or subsong): `image` the tune image's bytes, a voice button
  // per channel. onVoice(voice, solo) is called on a click (solo: with Shift).
  setSong(image, channels, onVoice) {
    this.#channels = channels;
    this.#buttons = [];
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
    this.#voices.replaceChildren(...this.#buttons, this.#scopes);
    this.#pattern.style.width = `${ROW_COLUMNS + 1 + channels * PATTERN_COLUMNS}ch`;
    this.#worker.postMessage({ type: 'song', image: image.slice().buffer, channels });
    this.#measure();
    this.#describe();
  }

  setMuted(muted) {
    muted.forEach((on, v) => this.#buttons[v]?.setAttribute('aria-pressed', String(on)));
    this.#worker.postMessage({ type: 'muted', muted: [...muted] });
  }

  // The worklet's node: its batches go to the worker from now on.
  attach(node) {
    const channel = new MessageChannel();
    node.port.postMessage({ type: 'view', port: channel.port1 }, [channel.port1]);
    this.#worker.postMessage({ type: 'port', port: channel.port2 }, [channel.port2]);
  }

  // Playing in the audio context `context`: the worker draws by its clock,
  // read now and every second (the context's clock and the page's drift
  // apart slowly).
  play(context) {
    clearInterval(this.#clockTimer);
    const tell = () => this.#worker.postMessage({ type: 'clock', ...readClock(context) });
    tell();
    this.#clockTimer = setInterval(tell, 1000);
    this.#worker.postMessage({ type: 'play' });
    this.#playing = true;
    ++this.#textAsked;
    this.#shownFrame = -1;
    this.#writeText(null);
  }

  pause() {
    clearInterval(this.#clockTimer);
    this.#clockTimer = 0;
    this.#playing = false;
    this.#worker.postMessage({ type: 'pause' });
  }

  // Forgets what was played under a serial before `serial` (a seek, another
  // song).
  forget(serial) {
    this.#worker.postMessage({ type: 'forget', serial });
  }

  // Draws what is heard at the context's frame `heard`, and gives (a
  // promise of) its {frame (the stream's frame after it), position, row,
  // tempo, loops}, or null when nothing is known. The table for screen
  // readers then shows the position.
  async draw(heard) {
    const { place } = await this.#ask({ type: 'draw', heard });
    await this.#describe();
    return place;
  }

  // Nothing heard: flat scopes, and the rows `subsong` starts with.
  clear(subsong = 0) {
    this.#worker.postMessage({ type: 'clear', subsong });
    this.#describe();
  }

  // The stream's frame the view last showed paused (-1: none heard).
  get shownFrame() {
    return this.#shownFrame;
  }

  // Paused at stream frame `frame` of the song just set: the view shows
  // row `row` of `position` there.
  show({ position, row }, frame) {
    this.#worker.postMessage({ type: 'show', position, row, frame });
    this.#describe();
  }

  // The table says what the pattern view shows (the rows a song starts
  // with, or those heard when paused); nothing while playing.
  async #describe() {
    const asked = ++this.#textAsked;
    this.#writeText(null);
    if (this.#playing) return;
    const shown = await this.#ask({ type: 'describe' });
    if (asked !== this.#textAsked) return;
    this.#shownFrame = shown.frame;
    this.#writeText(shown.position >= 0 ? shown : null);
  }

  // The sizes in the canvases' pixels, read when the layout changes (a
  // ResizeObserver calls with layout fresh, so these reads cost nothing).
  #measure() {
    const ratio = Math.min(window.devicePixelRatio || 1, 2);
    const px = (value) => Math.round(value * ratio);
    const style = getComputedStyle(this.#voices);
    const colour = (name) => style.getPropertyValue(name).trim() || 'gray';
    const patternStyle = getComputedStyle(this.#pattern);
    const charWidth = this.#pattern.clientWidth / (ROW_COLUMNS + 1 + this.#channels * PATTERN_COLUMNS);
    const rowHeight = this.#pattern.clientHeight / PATTERN_LINES;
    this.#worker.postMessage({
      type: 'layout',
      ratio,
      scopes: {
        width: px(this.#voices.clientWidth),
        height: px(this.#voices.clientHeight),
        places: this.#buttons.map((b) => [b.offsetLeft, b.offsetTop, b.offsetWidth, b.offsetHeight].map(px)),
      },
      pattern: {
        width: px(this.#pattern.clientWidth),
        height: px(this.#pattern.clientHeight),
        row: px(rowHeight),
        column: px(charWidth * PATTERN_COLUMNS),
        first: px(charWidth * (ROW_COLUMNS + 1)),
        font: `${px(parseFloat(patternStyle.fontSize))}px ${patternStyle.fontFamily}`,
      },
      colours: {
        wave: colour('--scope-wave'), muted: colour('--muted'), level: colour('--scope-level'),
        ink: colour('--ink'), accent: colour('--accent'),
      },
    });
  }

  // The rows of the position shown, the row heard marked; null: none.
  #writeText(shown) {
    const table = this.#text;
    if (!shown) {
      table.replaceChildren();
      delete table.dataset.position;
      delete table.dataset.row;
      delete table.dataset.frame;
      return;
    }
    const caption = document.createElement('caption');
    caption.textContent = `Position ${shown.position}, row ${shown.row}`;
    const head = document.createElement('tr');
    head.append(...['Row', ...Array.from({ length: this.#channels }, (_, v) => `Voice ${v + 1}`)].map((text) => {
      const th = document.createElement('th');
      th.scope = 'col';
      th.textContent = text;
      return th;
    }));
    const thead = document.createElement('thead');
    thead.append(head);
    const body = document.createElement('tbody');
    shown.rows.forEach((texts, r) => {
      const tr = document.createElement('tr');
      const th = document.createElement('th');
      th.scope = 'row';
      th.textContent = String(r).padStart(2, '0');
      tr.append(th, ...texts.map((text) => {
        const td = document.createElement('td');
        td.textContent = text;
        return td;
      }));
      if (r === shown.row) tr.setAttribute('aria-current', 'true');
      body.append(tr);
    });
    table.replaceChildren(caption, thead, body);
    table.dataset.position = String(shown.position);
    table.dataset.row = String(shown.row);
    // The stream's frame heard (none for the rows a song starts with).
    if (shown.frame >= 0) table.dataset.frame = String(shown.frame);
    else delete table.dataset.frame;
  }
}
