// Where a line of a tune source plays: the tune language lays a track out a
// row per line (a row number `NN:` jumps ahead; `every` lines fill rows
// without taking one) and the positions block a position per line, a track
// number (and transpose) per channel. From that the studio finds the
// position and row under the cursor.

// The words of a line without its comment (a `;` outside a quoted string).
function words(line) {
  let code = '';
  let quoted = false;
  for (let i = 0; i < line.length; ++i) {
    const c = line[i];
    if (c === ';' && !quoted) break;
    if (c === '"') quoted = !quoted;
    if (c === '\\' && quoted) {
      code += c + (line[++i] ?? '');
      continue;
    }
    code += c;
  }
  return code.trim().split(/\s+/).filter((word) => word !== '');
}

const isNumber = (word) => /^(?:\d+|0x[0-9a-f]+|\$[0-9a-f]+)$/i.test(word);
const numberOf = (word) => (word.startsWith('$') ? Number.parseInt(word.slice(1), 16) : Number(word));

// What each line of `source` is: an array, a place per line (index 0 is
// line 1): {track, row} for a row of a track, {position} for a line of the
// positions block, or null. Also gives the tracks of each position.
export function sourcePlaces(source) {
  const lines = source.split('\n');
  const places = new Array(lines.length).fill(null);
  const positions = [];  // per position: the track of each channel
  let block = null;      // {kind, number}
  let row = -1;          // of the track's last row line
  lines.forEach((line, index) => {
    const w = words(line);
    if (!w.length) return;
    const first = w[0].toLowerCase();
    if (!block) {
      if (first === 'track' && isNumber(w[1] ?? '')) {
        block = { kind: 'track', number: numberOf(w[1]) };
        row = -1;
      } else if (first === 'instrument') {
        block = { kind: 'instrument' };
      } else if (first === 'positions') {
        block = { kind: 'positions' };
      }
      return;
    }
    if (first === 'end') {
      block = null;
      return;
    }
    if (block.kind === 'track') {
      if (first === 'every') return;
      const label = /^(\d+):$/.exec(w[0]);
      row = label ? Number(label[1]) : row + 1;
      places[index] = { track: block.number, row };
    } else if (block.kind === 'positions') {
      // An optional label or index, then a track (with its transpose) per channel.
      const tracks = (w[0].endsWith(':') ? w.slice(1) : w).map((word) => numberOf(word.replace(/[+-]\d+$/, '')));
      places[index] = { position: positions.length };
      positions.push(tracks);
    }
  });
  return { places, positions };
}

// The position and row that line `line` (from 1) of `source` plays, the
// position `preferred` when it holds the line's track (the one playing),
// else the first that does: {position, row}, or null for a line that is
// neither a row of a track the song plays nor a position.
export function placeOfLine(source, line, preferred = -1) {
  const { places, positions } = sourcePlaces(source);
  const place = places[line - 1];
  if (!place) return null;
  if ('position' in place) return { position: place.position, row: 0 };
  if (!('track' in place)) return null;
  const holds = (position) => positions[position]?.includes(place.track);
  if (holds(preferred)) return { position: preferred, row: place.row };
  const position = positions.findIndex((tracks) => tracks.includes(place.track));
  return position < 0 ? null : { position, row: place.row };
}

