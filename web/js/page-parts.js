// What the player page and the studio do alike: messages and what is said
// to screen readers, the audio context's clock, voices muted and soloed,
// and files saved (the WAV export rendered in a worker).

// A line (or lines) in the page's message box: an error, or a note.
export function showMessage(box, text, kind = 'error') {
  box.textContent = text;
  box.className = kind === 'note' ? 'note' : '';
  box.hidden = false;
}

export function hideMessage(box) {
  box.hidden = true;
  box.textContent = '';
}

// The context's frame being heard now: by the output's timestamp when the
// browser gives one, otherwise by the context's clock less its latencies.
export function heardContextFrame(context) {
  const stamp = context.getOutputTimestamp?.();
  if (stamp && stamp.performanceTime > 0)
    return (stamp.contextTime + (performance.now() - stamp.performanceTime) / 1000) * context.sampleRate;
  return (context.currentTime - (context.outputLatency || 0) - context.baseLatency) * context.sampleRate;
}

// The clock the drawing worker follows (view.js): the context's frame heard
// at a time in ms since the epoch.
export function readClock(context) {
  return { contextFrame: heardContextFrame(context), time: performance.timeOrigin + performance.now(),
    rate: context.sampleRate };
}

// A click on a voice: `muted` (a flag per voice) after it, and the worklet's
// command that does the same. Solo hears the voice alone, or every voice
// again when it already was alone.
export function clickVoice(muted, voice, solo) {
  if (solo) {
    const alone = muted.every((on, v) => on === (v !== voice));
    return { muted: muted.map((_, v) => !alone && v !== voice), command: { type: 'solo', voice: alone ? -1 : voice } };
  }
  const after = [...muted];
  after[voice] = !after[voice];
  return { muted: after, command: { type: 'mute', voice, muted: after[voice] } };
}

// Offers `parts` (ArrayBuffers or strings, in order) as a file to save. A
// Blob of parts, since Chromium refuses one ArrayBuffer over 2 GiB in a Blob
// (see wav-worker.js).
export function saveFile(parts, name, type) {
  const url = URL.createObjectURL(new Blob(parts, { type }));
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60_000);
}

// The export form's WAV file of song `subsong` of `image`, saved as `name`:
// `form` holds the inputs loops, fade (seconds) and rate, the button and
// the progress bar; `box` the message box, for what is wrong.
export async function exportWav(form, box, module, image, subsong, name) {
  const loops = Number(form.loops.value);
  const fadeSeconds = Number(form.fade.value);
  const rate = Number(form.rate.value);
  if (!Number.isInteger(loops) || loops < 1) return showMessage(box, 'Loops: a whole number, 1 or more.');
  if (!Number.isFinite(fadeSeconds) || fadeSeconds < 0) return showMessage(box, 'Fade: a number of seconds, 0 or more.');
  hideMessage(box);
  form.button.disabled = true;
  form.progress.value = 0;
  form.progress.hidden = false;
  try {
    const parts = await renderWav(module, image, subsong, { loops, fadeSeconds, rate }, (done) => {
      form.progress.value = done;
    });
    saveFile(parts, name, 'audio/wav');
  } catch (error) {
    showMessage(box, `Cannot render the WAV file: ${error.message}`);
  } finally {
    form.button.disabled = false;
    form.progress.hidden = true;
  }
}

// Renders a WAV file in a worker (wav-worker.js): resolves with its parts,
// rejects with the reason; onProgress(fraction done) as it goes.
function renderWav(module, image, subsong, { loops, fadeSeconds, rate }, onProgress) {
  return new Promise((resolve, reject) => {
    const worker = new Worker(new URL('./wav-worker.js', import.meta.url), { type: 'module' });
    const parts = [];
    worker.onmessage = (event) => {
      const message = event.data;
      if (message.type === 'part') {
        parts.push(message.bytes);
      } else if (message.type === 'progress') {
        onProgress(message.done / message.total);
      } else if (message.type === 'done') {
        worker.terminate();
        resolve(parts);
      } else if (message.type === 'error') {
        worker.terminate();
        reject(new Error(`${message.text}.`));
      }
    };
    worker.onerror = (event) => {
      event.preventDefault();
      worker.terminate();
      reject(new Error(event.message));
    };
    worker.postMessage({ module, image: image.slice().buffer, subsong, rate, loops, fadeSeconds });
  });
}
