// Colouring of the tune language (docs/tune-language.md), line by line: the
// block a line is in (header, instrument, track, positions) and the field of
// the line decide what a word is. Every token gets a class of its own
// (tok-note, tok-effect, ...) that web/studio.css colours.
import { StreamLanguage, HighlightStyle } from '@codemirror/language';
import { Tag } from '@lezer/highlight';

const blockWords = new Set(['instrument', 'track', 'positions', 'end']);
const headerWords = new Set(['name', 'version', 'channels', 'speed', 'rows', 'tracks', 'gain', 'stereo', 'restart',
  'subsong', 'inside', 'size']);
const instrumentSettings = new Set(['volume', 'wave', 'envelope', 'filter', 'square', 'vibrato', 'hardcut',
  'release', 'program_speed']);
const waveforms = new Set(['tri', 'saw', 'sqr', 'noi', 'triangle', 'sawtooth', 'square', 'noise']);
const programCommands = new Set(['filter', 'up', 'down', 'width', 'sweep', 'jump', 'ringtri', 'ringsaw', 'pan',
  'vol', 'pvol', 'cvol', 'speed', 'off']);
const trackWords = new Set(['slide', 'every', 'from']);

const NOTE = /^(?:[A-Ga-g][-#]\d+|---)(?=\s|;|$)/;
const EFFECT = /^(?:[0-9A-Fa-f]{3}|B:[A-Za-z]\w*|\.\.\.)(?=\s|;|$)/;

// The tags the tokens map to, one per kind of word.
export const tags = Object.fromEntries(['block', 'header', 'setting', 'note', 'instrument', 'effect', 'waveform',
  'command', 'label', 'number', 'string', 'comment', 'empty'].map((name) => [name, Tag.define()]));

function startLine(state) {
  state.field = 0;
  state.labelled = false;
}

function token(stream, state) {
  if (stream.sol()) startLine(state);
  if (stream.eatSpace()) return null;
  if (stream.peek() === ';') {
    stream.skipToEnd();
    return 'comment';
  }
  if (stream.peek() === '"') {
    stream.next();
    let escaped = false;
    for (let c = stream.next(); c !== undefined; c = stream.next()) {
      if (c === '"' && !escaped) break;
      escaped = c === '\\' && !escaped;
    }
    return 'string';
  }
  const field = state.field++;
  // A row, entry or position label: "07:", "intro:", "every 2:" ends its field.
  if (stream.match(/^[A-Za-z_]\w*:(?=\s|;|$)/) || stream.match(/^\d+:/)) {
    state.field = 0;
    state.labelled = true;
    return 'label';
  }
  if (state.block === 'track' || state.block === 'instrument') {
    if (stream.match(NOTE) || stream.match(/^(?:[+=](?:[A-Ga-g][-#]\d+|--|\d+)|--)(?=\s|;|$)/)) return 'note';
  }
  if (state.block === 'track') {
    if (field >= 2 && stream.match(EFFECT)) return 'effect';
    if (stream.match(/^\.\.(?=\s|;|$)/)) return 'empty';
  }
  if (state.block === 'instrument' && stream.match(/^---(?=\s|;|$)/)) return 'empty';
  const word = stream.match(/^[^\s;]+/)?.[0] ?? (stream.next(), '');
  const lower = word.toLowerCase();
  if (field === 0 && blockWords.has(lower)) {
    state.block = lower === 'end' ? 'header' : lower;
    return 'block';
  }
  if (/^(?:0x[0-9a-f]+|\$[0-9a-f]+|[+-]?\d+)$/i.test(word)) return 'number';
  switch (state.block) {
    case 'header': return headerWords.has(lower) ? 'header' : null;
    case 'instrument':
      if (field === 0 && !state.labelled && instrumentSettings.has(lower)) return 'setting';
      if (waveforms.has(lower)) return 'waveform';
      if (programCommands.has(lower) || lower === 'release') return 'command';
      return field === 1 && !state.labelled ? 'instrument' : null;
    case 'track':
      if (trackWords.has(lower)) return 'header';
      return 'instrument';
    default: return null;
  }
}

export const tuneLanguage = StreamLanguage.define({
  name: 'zem',
  startState: () => ({ block: 'header', field: 0, labelled: false }),
  copyState: (state) => ({ ...state }),
  token,
  tokenTable: tags,
  languageData: { commentTokens: { line: ';' } },
});

export const tuneHighlight = HighlightStyle.define(Object.entries(tags).map(([name, tag]) => ({
  tag, class: `tok-${name}`,
})));
