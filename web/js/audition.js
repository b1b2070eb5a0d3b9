// Auditioning an instrument in the studio: the computer keyboard as two
// octaves of notes, the instrument block the cursor is in, and the source of
// a tiny song that plays one note of it. The page compiles that source with
// the compiler module and plays the image as any song, so what is heard is
// the engine's own sound of the instrument.

// The layout trackers use, by KeyboardEvent.code (where the key sits, whatever
// the keyboard's language): the bottom letter row and the row above it for
// the lower octave, the top letter row and the digits for the upper one.
// Values: semitones above C of the base octave.
export const auditionKeys = Object.freeze({
  KeyZ: 0, KeyS: 1, KeyX: 2, KeyD: 3, KeyC: 4, KeyV: 5, KeyG: 6,
  KeyB: 7, KeyH: 8, KeyN: 9, KeyJ: 10, KeyM: 11,
  KeyQ: 12, Digit2: 13, KeyW: 14, Digit3: 15, KeyE: 16, KeyR: 17, Digit5: 18,
  KeyT: 19, Digit6: 20, KeyY: 21, Digit7: 22, KeyU: 23, KeyI: 24,
});

const noteLetters = ['C-', 'C#', 'D-', 'D#', 'E-', 'F-', 'F#', 'G-', 'G#', 'A-', 'A#', 'B-'];
const HIGHEST_NOTE = 60;  // B-5: the highest note that sounds different

// A note as the tune language writes it ('C-3', 'F#4'), from its number (C-1 is 1).
export function noteName(number) {
  return noteLetters[(number - 1) % 12] + (Math.floor((number - 1) / 12) + 1);
}

// The note a key plays with the lower octave at `baseOctave` (1..5):
// { name, number }, or null for a key outside the layout or a note outside
// C-1..B-5.
export function noteForKey(code, baseOctave) {
  if (!Object.hasOwn(auditionKeys, code)) return null;
  const number = (baseOctave - 1) * 12 + auditionKeys[code] + 1;
  if (!Number.isInteger(number) || number < 1 || number > HIGHEST_NOTE) return null;
  return { name: noteName(number), number };
}

// The words of a source line before its comment; a quoted string is one word
// (its text, with the language's escapes) and `quoted` says which were.
function lineWords(line) {
  const words = [];
  for (let i = 0; i < line.length;) {
    const c = line[i];
    if (c === ';') break;
    if (c === ' ' || c === '\t' || c === '\r') {
      ++i;
    } else if (c === '"') {
      let text = '';
      for (++i; i < line.length && line[i] !== '"'; ++i) {
        if (line[i] === '\\' && line[i + 1] === 'x') {
          text += String.fromCharCode(parseInt(line.slice(i + 2, i + 4), 16));
          i += 3;
        } else {
          if (line[i] === '\\') ++i;
          text += line[i] ?? '';
        }
      }
      ++i;
      words.push({ text, quoted: true });
    } else {
      let end = i;
      while (end < line.length && !' \t\r;"'.includes(line[end])) ++end;
      words.push({ text: line.slice(i, end), quoted: false });
      i = end;
    }
  }
  return words;
}

// A number as the language writes one: decimal, or hexadecimal after 0x or $.
function sourceNumber(text) {
  if (/^[0-9]+$/.test(text)) return Number(text);
  const hex = /^(?:0x|\$)([0-9a-f]+)$/i.exec(text);
  return hex ? parseInt(hex[1], 16) : NaN;
}

const blockWords = ['instrument', 'track', 'positions'];

// The source's blocks, each { kind, words (of its first line), first, last }
// with 1-based lines; a block left open runs to the end of the source.
function sourceBlocks(lines) {
  const blocks = [];
  let open = null;
  lines.forEach((line, index) => {
    const words = lineWords(line);
    const first = words[0] && !words[0].quoted ? words[0].text : '';
    if (open) {
      if (first === 'end') {
        open.last = index + 1;
        open = null;
      }
    } else if (blockWords.includes(first)) {
      open = { kind: first, words, first: index + 1, last: lines.length };
      blocks.push(open);
    }
  });
  return blocks;
}

// The instrument block that 1-based `line` of `source` lies in, its first and
// last lines included: { number, alias, name } (alias '' and name '' when the
// block gives none; number NaN when its number is not one), or null when the
// line is outside every instrument block.
export function instrumentAt(source, line) {
  const block = sourceBlocks(source.split('\n'))
    .find((b) => b.kind === 'instrument' && line >= b.first && line <= b.last);
  if (!block) return null;
  const [, number, ...rest] = block.words;
  const alias = rest.find((word) => !word.quoted)?.text ?? '';
  const name = rest.find((word) => word.quoted)?.text ?? '';
  return { number: number ? sourceNumber(number.text) : NaN, alias, name };
}

// Header lines left out of an audition: they name positions or tracks of
// the song, or size its image or its tracks, which the one-note song has
// its own of.
const songHeaderWords = ['restart', 'subsong', 'tracks', 'size', 'rows'];

const HELD_ROW = 'F00 C00';  // tempo 0: play stays on this row; C00: the note is cut, the song has ended

// The source of a song with the header and instruments of `source` that
// plays `note` (a name such as 'C-3', or a number) with instrument
// `instrument` (a number, or what instrumentAt gives) on the first channel
// for `seconds` (at least one frame), and then stops on a held row that cuts
// it: a song that ends, which a player with ring-out plays once. The
// instrument is heard for as long as its envelope lets it within `seconds`.
export function auditionSource(source, instrument, note, seconds) {
  const number = typeof instrument === 'object' ? instrument.number : instrument;
  const noteText = typeof note === 'number' ? noteName(note) : note;
  const kept = [];
  let speed = 1;
  let channels = 4;
  let skipping = false;
  let inBlock = false;
  for (const line of source.split('\n')) {
    const words = lineWords(line);
    const first = words[0] && !words[0].quoted ? words[0].text : '';
    if (inBlock) {
      if (!skipping) kept.push(line);
      if (first === 'end') inBlock = skipping = false;
      continue;
    }
    if (blockWords.includes(first)) {
      inBlock = true;
      skipping = first !== 'instrument';
      if (!skipping) kept.push(line);
      continue;
    }
    if (songHeaderWords.includes(first)) continue;
    if (first === 'speed') speed = sourceNumber(words[1]?.text ?? '') || 1;
    if (first === 'channels') channels = sourceNumber(words[1]?.text ?? '') || 4;
    kept.push(line);
  }
  // The note's row lasts `seconds`: up to 255 frames a row (effect F), over
  // as many rows as that takes.
  const frames = Math.max(1, Math.round(seconds * 50 * speed));
  const rows = Math.ceil(frames / 255);
  const tempo = Math.round(frames / rows);
  const hex = (n) => n.toString(16).toUpperCase().padStart(2, '0');
  const track = [
    'track 1',
    `  00: ${noteText} ${number} F${hex(tempo)}`,
    `  ${String(rows).padStart(2, '0')}: --- .. ${HELD_ROW}`,
    'end',
    '',
    'positions',
    `  1${' 0'.repeat(Math.max(channels - 1, 0))}`,
    'end',
  ];
  return [...kept, '', ...track, ''].join('\n');
}
