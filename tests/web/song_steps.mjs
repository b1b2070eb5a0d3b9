// The steps of a song as the tests read them from the pattern view's table.

// A step as the tune language writes it (note, instrument, two effects).
const noteNames = ['C-', 'C#', 'D-', 'D#', 'E-', 'F-', 'F#', 'G-', 'G#', 'A-', 'A#', 'B-'];
export function writtenStep(step) {
  const note = step.note ? `${noteNames[(step.note - 1) % 12]}${Math.floor((step.note - 1) / 12) + 1}` : '---';
  const instrument = step.instrument ? String(step.instrument).padStart(2, '0') : '..';
  const effect = (kind, param) => (kind || param ? `${kind.toString(16)}${param.toString(16).padStart(2, '0')}`.toUpperCase() : '...');
  return `${note} ${instrument} ${effect(step.effect, step.effectParam)} ${effect(step.effect2, step.effect2Param)}`;
}

// In the page: the table #pattern-text's rows (row number, then a cell per
// voice), its position and row, and the steps of that position in the tune
// image `image` (bytes; the built-in tune when null), row by row.
export function readPatternTable(image) {
  return (async () => {
    const table = document.getElementById('pattern-text');
    const { compileModule, instantiate } = await import('/js/zemplay.js');
    const z = instantiate(await compileModule('/zemplay.wasm'));
    const song = z.openSong(image ? new Uint8Array(image) : z.builtinImage()).song;
    const position = Number(table.dataset.position);
    const rows = [...table.tBodies[0].rows].map((tr) => [...tr.cells].map((cell) => cell.textContent));
    const steps = rows.map((_, r) => Array.from({ length: z.songInfo(song).channels }, (__, v) => z.step(song, position, v, r)));
    return { caption: table.caption.textContent, position, row: Number(table.dataset.row), frame: table.dataset.frame, rows, steps };
  })();
}
