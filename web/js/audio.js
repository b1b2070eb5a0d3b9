// The page's side of the audio worklet (js/worklet.js): one player node per
// audio context, live (AudioContext) or offline (OfflineAudioContext).

const workletsLoaded = new WeakMap();

// A node that plays `image` (bytes of a tune image) from the start of
// `subsong` at the context's rate; it starts paused unless `playing`.
export async function createPlayerNode(context, module, image, subsong, playing = false) {
  if (!workletsLoaded.has(context))
    workletsLoaded.set(context, context.audioWorklet.addModule(new URL('./worklet.js', import.meta.url)));
  await workletsLoaded.get(context);
  return new AudioWorkletNode(context, 'zemplay-player', {
    numberOfInputs: 0,
    numberOfOutputs: 1,
    outputChannelCount: [2],
    processorOptions: { module, image: image.slice().buffer, subsong, playing },
  });
}
