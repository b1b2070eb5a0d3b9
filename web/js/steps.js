// A step of a song as the tune language writes it: note, instrument, two
// effects ("C-3 01 A0F ..."), for the pattern views.
const noteNames = ['C-', 'C#', 'D-', 'D#', 'E-', 'F-', 'F#', 'G-', 'G#', 'A-', 'A#', 'B-'];
const hex = (value, digits) => value.toString(16).toUpperCase().padStart(digits, '0');

export function stepText(step) {
  const note = step.note ? `${noteNames[(step.note - 1) % 12]}${Math.floor((step.note - 1) / 12) + 1}` : '---';
  const instrument = step.instrument ? String(step.instrument).padStart(2, '0') : '..';
  const effect = (kind, param) => (kind || param ? hex(kind, 1) + hex(param, 2) : '...');
  return `${note} ${instrument} ${effect(step.effect, step.effectParam)} ${effect(step.effect2, step.effect2Param)}`;
}
