// The page's side of the audio worklet (js/worklet.js): one player node per
// audio context, live (AudioContext) or offline (OfflineAudioContext).

// What the worklet tells of each render quantum it plays (see worklet.js):
// the context's frame it is heard at, the stream's frame it starts at, the
// frames it rendered, and the state after it.
export const QUANTUM_FIELDS = ['contextFrame', 'frame', 'frames', 'position', 'row', 'tempo', 'loops'];

const workletsLoaded = new WeakMap();

// A node that plays `image` (bytes of a tune image) from the start of
// `subsong` at the context's rate; it starts paused unless `playing`.
// settings: once (end after one play), gain (millibels).
export async function createPlayerNode(context, module, image, subsong, playing = false, settings = {}) {
  if (!workletsLoaded.has(context))
    workletsLoaded.set(context, context.audioWorklet.addModule(new URL('./worklet.js', import.meta.url)));
  await workletsLoaded.get(context);
  return new AudioWorkletNode(context, 'zemplay-player', {
    numberOfInputs: 0,
    numberOfOutputs: 1,
    outputChannelCount: [2],
    processorOptions: { module, image: image.slice().buffer, subsong, playing, ...settings },
  });
}
