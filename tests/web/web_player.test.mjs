// The web player in a real headless Chromium (Debian's chromium package,
// driven by playwright-core; nothing here downloads a browser). The page is
// served from web/ on 127.0.0.1 by this test, and what it plays and writes is
// compared with the native programs' output.
//
// Environment: ZEMPLAY and ZEMC (the native programs, default build/zemplay
// and build/zemc), CHROMIUM (default /usr/bin/chromium), ZEMPLAY_WEB_ARTIFACTS
// (where the screenshots go, default build/web-test).
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchChromium } from './browser.mjs';
import { serveDirectory } from './static_server.mjs';
import { assertSameStream } from './streams.mjs';
import { readPatternTable, writtenStep } from './song_steps.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');
const zemplayBin = path.resolve(process.env.ZEMPLAY ?? path.join(root, 'build/zemplay'));
const zemcBin = path.resolve(process.env.ZEMC ?? path.join(root, 'build/zemc'));
const artifacts = process.env.ZEMPLAY_WEB_ARTIFACTS ?? path.join(root, 'build/web-test');
const ring16 = path.join(root, 'tests/data/ring16.ext');
const classic = path.join(root, 'tests/data/classic.kro');

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'zemplay-web-test.'));
// A song that ends on a held row while its note still sounds: played once
// (--loops 1) it rings out past its length until the note's envelope is at 0.
const ringingEnd = path.join(work, 'ringing-end.zem');
fs.writeFileSync(ringingEnd, `name "ringing end"
channels 4
rows 2
instrument 1 "fading"
  volume 64
  wave 32
  envelope 1 64  10 40  20  50 0
  00: +0 sqr
end
track 1
  00: C-3 01 F06
  01: --- .. F00
end
positions
  1 0 0 0
end
`);
let server;
let browser;
let origin;

before(async () => {
  fs.mkdirSync(artifacts, { recursive: true });
  // A tune beside the page, as a site would keep one for its links (?tune=).
  server = await serveDirectory(path.join(root, 'web'), { '/tunes/ring16.ext': ring16 });
  origin = `http://127.0.0.1:${server.address().port}`;
  browser = await launchChromium({ acceptDownloads: true, viewport: { width: 900, height: 1000 } });
});

after(async () => {
  await browser?.close();
  server?.close();
  fs.rmSync(work, { recursive: true, force: true });
});

// A page of the player, ready, with every console message, page error and
// request it makes recorded.
async function openPlayer() {
  const page = await browser.newPage();
  const problems = [];
  const requests = [];
  page.on('console', (message) => {
    if (message.type() === 'error' || message.type() === 'warning') problems.push(`${message.type()}: ${message.text()}`);
  });
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.on('request', (request) => requests.push(request.url()));
  page.on('worker', (worker) => worker.on('console', (message) => {
    if (message.type() === 'error' || message.type() === 'warning') problems.push(`worker ${message.type()}: ${message.text()}`);
  }));
  await page.goto(`${origin}/`);
  await page.waitForSelector('body[data-ready="true"]', { timeout: 20_000 });
  return { page, problems, requests };
}

// The native listing (`zemplay -i`): the name, the instrument names, and the
// lengths at 44,100 Hz, one line per subsong ("Length: 2:48.96, loops to
// 0:30.72", "Subsong 1: ...").
function nativeListing(...args) {
  const lines = execFileSync(zemplayBin, [...args, '-i'], { encoding: 'utf8' }).trimEnd().split('\n');
  const inside = lines.slice(lines.indexOf('===========') + 1, lines.lastIndexOf('==========='));
  const lengths = lines.slice(lines.lastIndexOf('===========') + 1).map((line) => line.replace(/^(Length|Subsong \d+): /, ''));
  return { name: inside[0], instruments: inside.slice(1), lengths };
}

// The 16-bit samples of a native rendering's WAV (`zemplay ... -r RATE -l SECONDS`).
function nativeSamples(args) {
  const file = path.join(work, `native-${Math.random().toString(36).slice(2)}.wav`);
  execFileSync(zemplayBin, [...args, file], { stdio: 'ignore' });
  const wav = fs.readFileSync(file);
  fs.rmSync(file);
  return new Int16Array(wav.buffer.slice(wav.byteOffset + 44, wav.byteOffset + wav.length));
}

async function shownTune(page) {
  return page.evaluate(() => ({
    name: document.getElementById('tune-name').textContent,
    length: document.getElementById('length-exact').textContent,
    instruments: [...document.querySelectorAll('#instruments li')].map((item) => item.textContent),
    message: document.getElementById('message').hidden ? null : document.getElementById('message').textContent,
  }));
}

// The page's worklet path, rendered through an OfflineAudioContext: the tune
// (bytes, or the built-in one when null) from its start, `seconds` long at
// `rate`; each of `commands` ({at, message}) is sent to the worklet after
// `at` seconds (0: before the first frame), and rendering goes on once the
// worklet has answered it. Gives the samples scaled back to 16 bits, and
// counts those that were not whole 16-bit values.
async function renderOffline(page, { image = null, seconds, rate, commands = [], settings = {} }) {
  const result = await page.evaluate(async ({ image, seconds, rate, commands, settings }) => {
    const { createPlayerNode } = await import('/js/audio.js');
    const { compileModule, instantiate } = await import('/js/zemplay.js');
    const module = await compileModule('/zemplay.wasm');
    const bytes = image ? new Uint8Array(image) : instantiate(module).builtinImage();
    const context = new OfflineAudioContext(2, seconds * rate, rate);
    const node = await createPlayerNode(context, module, bytes, 0, true, settings);
    node.connect(context.destination);
    commands.forEach(({ at, message }, i) => {
      context.suspend(at).then(() => {
        // The worklet answers every command with its state: resume on that
        // answer, or after 5 s without it (the comparison then tells).
        const gaveUp = setTimeout(() => context.resume(), 5000);
        node.port.onmessage = (event) => {
          if (event.data.type !== 'state' || event.data.serial !== i + 1) return;
          clearTimeout(gaveUp);
          context.resume();
        };
        node.port.postMessage({ ...message, serial: i + 1 });
      });
    });
    const buffer = await context.startRendering();
    const left = buffer.getChannelData(0);
    const right = buffer.getChannelData(1);
    const samples = new Int16Array(2 * left.length);
    let notWhole = 0;
    for (let i = 0; i < left.length; ++i) {
      const l = left[i] * 32768;
      const r = right[i] * 32768;
      if (!Number.isInteger(l) || !Number.isInteger(r) || Math.abs(l) > 32768 || Math.abs(r) > 32768) ++notWhole;
      samples[2 * i] = l;
      samples[2 * i + 1] = r;
    }
    let text = '';
    const octets = new Uint8Array(samples.buffer);
    for (let i = 0; i < octets.length; i += 0x8000) text += String.fromCharCode(...octets.subarray(i, i + 0x8000));
    return { samples: btoa(text), notWhole };
  }, { image: image ? [...image] : null, seconds, rate, commands, settings });
  const octets = Buffer.from(result.samples, 'base64');
  return { samples: new Int16Array(octets.buffer, octets.byteOffset, octets.length / 2), notWhole: result.notWhole };
}


describe('the page', () => {
  test('loads with no console error or warning, only from its own origin, and shows the built-in tune', async () => {
    const { page, problems, requests } = await openPlayer();
    const shown = await shownTune(page);
    const native = nativeListing();
    assert.equal(shown.name, native.name);
    assert.deepEqual(shown.instruments, native.instruments);
    assert.equal(shown.message, null);
    // Lengths at 44,100 Hz before the first Play: 168.96 s, looping to 30.72 s.
    assert.equal(shown.length, native.lengths[0]);
    assert.equal(shown.length, '2:48.96, loops to 0:30.72');
    await page.selectOption('#subsong', '1');
    assert.equal((await shownTune(page)).length, native.lengths[1]);
    assert.deepEqual(problems, []);
    const foreign = requests.filter((url) => !url.startsWith(`${origin}/`));
    assert.deepEqual(foreign, []);
    // The tune compiler comes only with the first tune source.
    assert.ok(requests.some((url) => url.endsWith('/zemplay.wasm')));
    assert.ok(!requests.some((url) => url.endsWith('/zemplay-compiler.wasm')));
    await page.close();
  });
});

describe('the worklet at 48,000 Hz equals the native stream', () => {
  test('the built-in tune, its first 10 s', async () => {
    const { page, problems } = await openPlayer();
    const rendered = await renderOffline(page, { seconds: 10, rate: 48000 });
    assert.equal(rendered.notWhole, 0, 'samples that are not 16-bit values divided by 32768');
    assertSameStream(rendered.samples, nativeSamples(['-r', '48000', '-l', '10']), 'built-in tune');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('the 16-voice tune, its first 10 s', async () => {
    const { page, problems } = await openPlayer();
    const rendered = await renderOffline(page, { image: fs.readFileSync(ring16), seconds: 10, rate: 48000 });
    assert.equal(rendered.notWhole, 0, 'samples that are not 16-bit values divided by 32768');
    assertSameStream(rendered.samples, nativeSamples(['-t', ring16, '-r', '48000', '-l', '10']), '16-voice tune');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('seeks while playing continue at exactly the frame asked for, forward and back', async () => {
    const { page, problems } = await openPlayer();
    const native = nativeSamples(['-r', '48000', '-l', '100']);
    // After 1 s (375 quanta of 128 frames) on to 1:31.00035, after 2 s back
    // to 0:05.00006; 1 s of each.
    const forward = 91 * 48000 + 17;
    const back = 5 * 48000 + 3;
    const rendered = await renderOffline(page, { seconds: 3, rate: 48000, commands: [
      { at: 1, message: { type: 'seek', frame: forward } }, { at: 2, message: { type: 'seek', frame: back } }] });
    const second = (i) => rendered.samples.subarray(2 * 48000 * i, 2 * 48000 * (i + 1));
    const from = (frame) => native.subarray(2 * frame, 2 * (frame + 48000));
    assertSameStream(second(0), from(0), 'before the seeks');
    assertSameStream(second(1), from(forward), 'after the seek forward');
    assertSameStream(second(2), from(back), 'after the seek back');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('voices muted by the page\'s messages, before the first frame and while playing, equal zemplay --mute', async () => {
    const { page, problems } = await openPlayer();
    // Voice 3 (counted from 1 on the command line) before the start; then,
    // after 2 s, the 16-voice tune's voice 1 on its own.
    const rendered = await renderOffline(page, { seconds: 4, rate: 48000, commands: [
      { at: 0, message: { type: 'mute', voice: 2, muted: true } }] });
    assertSameStream(rendered.samples, nativeSamples(['--mute', '3', '-r', '48000', '-l', '4']), 'voice 3 muted');
    const ring = await renderOffline(page, { image: fs.readFileSync(ring16), seconds: 2, rate: 48000, commands: [
      { at: 0, message: { type: 'solo', voice: 0 } }] });
    assertSameStream(ring.samples, nativeSamples(['-t', ring16, '--solo', '1', '-r', '48000', '-l', '2']), 'voice 1 alone');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('played once, a song that ends on a held row rings out as zemplay --loops 1 does, then ends', async () => {
    const { page, problems } = await openPlayer();
    const image = path.join(work, 'ringing-end.ext');
    execFileSync(zemcBin, [ringingEnd, '-o', image], { stdio: 'ignore' });
    const native = nativeSamples(['-t', ringingEnd, '--loops', '1', '-r', '48000']);
    // Its length is 0.14 s; the note rings on for 1.44 s more.
    assert.equal(native.length / 2, 75840);
    const rendered = await renderOffline(page, { image: fs.readFileSync(image), seconds: 2, rate: 48000,
      settings: { once: true } });
    assertSameStream(rendered.samples.subarray(0, native.length), native, 'rung out');
    assert.ok(native.subarray(native.length - 9600).some((sample) => sample !== 0), 'still sounding in its last 0.1 s');
    assert.ok(rendered.samples.subarray(native.length).every((sample) => sample === 0), 'silence after the end');
    assert.deepEqual(problems, []);
    await page.close();
  });

  // The volume is the library's gain after the engine: every sample s of the
  // stream becomes clip(floor((s * g + 32768) / 65536)), g = 65536 *
  // 10^(millibels / 2000) rounded half away from zero.
  const scaled = (stream, millibels) => {
    const exact = 65536 * 10 ** (millibels / 2000);
    const g = Math.sign(exact) * Math.round(Math.abs(exact));
    return stream.map((s) => Math.max(-32768, Math.min(32767, Math.floor((s * g + 32768) / 65536))));
  };
  const gains = [
    { what: '-6 dB from the start', settings: { gain: -600 } },
    { what: '-0.01 dB, the smallest step', settings: { gain: -1 } },
    { what: '+24 dB, the most, clipping', settings: { gain: 2400 } },
    { what: 'the volume\'s mute (the lowest gain: silence)', settings: { gain: -9600 } },
  ];
  for (const c of gains) {
    test(`the worklet's gain equals the library's formula on the native stream: ${c.what}`, async () => {
      const { page, problems } = await openPlayer();
      const native = nativeSamples(['-r', '48000', '-l', '3']);
      const rendered = await renderOffline(page, { seconds: 3, rate: 48000, settings: c.settings });
      const expected = scaled(native, c.settings.gain);
      assertSameStream(rendered.samples, expected, c.what);
      if (c.settings.gain > 0) assert.ok(expected.some((s) => s === 32767 || s === -32768), 'something clips');
      assert.deepEqual(problems, []);
      await page.close();
    });
  }

  test('a volume changed while playing (-9 dB after 1 s) takes effect at the next frame', async () => {
    const { page, problems } = await openPlayer();
    const native = nativeSamples(['-r', '48000', '-l', '2']);
    const rendered = await renderOffline(page, { seconds: 2, rate: 48000,
      commands: [{ at: 1, message: { type: 'gain', millibels: -900 } }] });
    const expected = new Int16Array(native);
    expected.set(scaled(native.subarray(96000), -900), 96000);
    assertSameStream(rendered.samples, expected, 'changed after 1 s');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('each quantum\'s scope samples and levels are the library\'s for the same frames', async () => {
    const { page, problems } = await openPlayer();
    const mismatches = await page.evaluate(async (image) => {
      const { createPlayerNode, QUANTUM_FIELDS } = await import('/js/audio.js');
      const { compileModule, instantiate } = await import('/js/zemplay.js');
      const module = await compileModule('/zemplay.wasm');
      const rate = 48000;
      const bytes = new Uint8Array(image);
      // 48 batches of 8 quanta (a batch is sent once full).
      const context = new OfflineAudioContext(2, 48 * 8 * 128, rate);
      const node = await createPlayerNode(context, module, bytes, 0, true);
      const batches = [];
      node.port.onmessage = (event) => { if (event.data.type === 'blocks') batches.push(event.data); };
      node.connect(context.destination);
      await context.startRendering();
      await new Promise((resolve) => setTimeout(resolve, 500));  // the last messages
      // The library's own, a quantum at a time.
      const z = instantiate(module);
      const song = z.openSong(bytes).song;
      const channels = z.songInfo(song).channels;
      const player = z.newPlayer(song, rate, 0).player;
      z.setScopes(player, channels, 128);
      const fields = QUANTUM_FIELDS.length;
      const wrong = [];
      let quanta = 0;
      for (const batch of batches) {
        for (let q = 0; q < batch.count; ++q, ++quanta) {
          const frame = batch.quanta[q * fields + 1];
          if (frame !== z.tell(player)) wrong.push(`quantum ${quanta} starts at ${frame}, not ${z.tell(player)}`);
          z.renderFloat(player, 128);
          const state = z.state(player);
          const place = [...batch.quanta.subarray(q * fields + 3, q * fields + 7)];
          if (place.join() !== [state.position, state.row, state.tempo, state.loops].join())
            wrong.push(`quantum ${quanta}: state ${place} instead of ${[state.position, state.row, state.tempo, state.loops]}`);
          for (let v = 0; v < channels; ++v) {
            const ours = batch.scope.subarray(v * batch.batchFrames + q * 128, v * batch.batchFrames + (q + 1) * 128);
            const library = z.scopeSamples.subarray(v * 128, (v + 1) * 128);
            if (ours.join() !== library.join()) wrong.push(`quantum ${quanta}, voice ${v}: scope samples differ`);
            if (batch.voices[2 * (q * channels + v)] !== z.voiceState(player, v).level)
              wrong.push(`quantum ${quanta}, voice ${v}: level ${batch.voices[2 * (q * channels + v)]}`);
          }
        }
      }
      return { wrong: wrong.slice(0, 5), quanta, silent: batches.every((b) => b.scope.every((x) => x === 0)) };
    }, [...fs.readFileSync(ring16)]);
    assert.equal(mismatches.quanta, 384, 'quanta reported');
    assert.equal(mismatches.silent, false);
    assert.deepEqual(mismatches.wrong, []);
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('opening tune files', () => {
  test('both image formats through the file input show their names and instruments', async () => {
    const { page, problems } = await openPlayer();
    for (const file of [ring16, classic]) {
      await page.setInputFiles('#file', file);
      const native = nativeListing('-t', file);
      await page.waitForFunction((name) => document.getElementById('tune-name').textContent === name, native.name);
      const shown = await shownTune(page);
      assert.deepEqual(shown.instruments, native.instruments, path.basename(file));
      assert.equal(shown.length, native.lengths[0], path.basename(file));
      assert.equal(shown.message, null);
    }
    assert.match(await page.textContent('#tune-facts'), /^classic\.kro · 4 voices$/);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a tune source is compiled in the page, also when dropped on it', async () => {
    const { page, problems } = await openPlayer();
    const source = fs.readFileSync(path.join(root, 'tunes/builtin.zem'));
    // Dropped: the page compiles it (text, so a source whatever its name),
    // and it is the built-in tune again, subsong and all.
    await page.setInputFiles('#file', ring16);
    await page.waitForFunction(() => document.getElementById('tune-name').textContent === 'sixteen ringing voices');
    await page.evaluate((bytes) => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([new Uint8Array(bytes)], 'lanterns.txt'));
      for (const type of ['dragenter', 'dragover', 'drop'])
        document.getElementById('drop-area').dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: transfer }));
    }, [...source]);
    const native = nativeListing();
    await page.waitForFunction((name) => document.getElementById('tune-name').textContent === name, native.name);
    assert.deepEqual((await shownTune(page)).instruments, native.instruments);
    assert.match(await page.textContent('#tune-facts'), /^lanterns\.txt · 8 voices · main song and 1 subsong$/);
    assert.equal(await page.isHidden('#drop-overlay'), true);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('malformed images are refused with the reason, and the tune before stays', async () => {
    const { page, problems } = await openPlayer();
    const image = fs.readFileSync(ring16);
    // Cut short; and a header asking for 4,095 positions (bytes 6 and 7 hold the count).
    const asksTooMuch = Buffer.from(image);
    asksTooMuch[6] |= 0x0f;
    asksTooMuch[7] = 0xff;
    const cases = [
      ['cut.ext', image.subarray(0, 600), 'Cannot open cut.ext: not a tune image, or a damaged one.'],
      ['huge.ext', asksTooMuch, 'Cannot open huge.ext: the tune image\'s header asks for more than a song can hold.'],
    ];
    for (const [name, buffer, line] of cases) {
      await page.setInputFiles('#file', { name, mimeType: 'application/octet-stream', buffer });
      await page.waitForFunction((text) => document.getElementById('message').textContent === text, line);
      const shown = await shownTune(page);
      assert.equal(shown.message, line);
      assert.equal(shown.name, nativeListing().name);
    }
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('the library tells what a file is: images open whatever their names, other bytes go to the reader, sources to the compiler', async () => {
    const { page, problems, requests } = await openPlayer();
    const refused = (name) => `Cannot open ${name}: not a tune image, or a damaged one.`;
    // In this order: the compiler is fetched only by the last, the one source.
    const cases = [
      { name: 'ring16.zem', bytes: fs.readFileSync(ring16), tune: 'sixteen ringing voices' },
      { name: 'kr.zem', bytes: Buffer.from('KR'), message: refused('kr.zem') },
      { name: 'odd.bin', bytes: Buffer.from([0x00, 0x01, 0xff, 0x61]), message: refused('odd.bin') },
      { name: 'one line.txt', bytes: Buffer.from('name "one line"'), message: refused('one line.txt') },
      { name: 'odd.zem', bytes: Buffer.from([0x00, 0x01, 0x61]), message: /^Cannot compile odd\.zem:\nodd\.zem:1: error: / },
    ];
    for (const c of cases) {
      const compilerFetched = requests.some((url) => url.endsWith('/zemplay-compiler.wasm'));
      assert.equal(compilerFetched, false, `before ${c.name}`);
      await page.setInputFiles('#file', { name: c.name, mimeType: 'application/octet-stream', buffer: c.bytes });
      await page.waitForFunction((name) => document.getElementById('tune-facts').textContent.startsWith(`${name} · `) ||
        document.getElementById('message').textContent.includes(name), c.name);
      const shown = await shownTune(page);
      if (c.tune) {
        assert.equal(shown.name, c.tune, c.name);
        assert.equal(shown.message, null, c.name);
      } else {
        if (c.message instanceof RegExp) assert.match(shown.message, c.message, c.name);
        else assert.equal(shown.message, c.message, c.name);
        assert.equal(shown.name, 'sixteen ringing voices', `${c.name}: the tune before stays`);
      }
    }
    assert.ok(requests.some((url) => url.endsWith('/zemplay-compiler.wasm')));
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a tune source with an error shows the compiler\'s error line', async () => {
    const { page, problems } = await openPlayer();
    const source = 'name "broken"\nchannels 4\ntempo 5\n';
    const file = path.join(work, 'broken.zem');
    fs.writeFileSync(file, source);
    const compiled = spawnSync(zemcBin, [file, '-o', path.join(work, 'broken.img')], { encoding: 'utf8', cwd: work });
    assert.equal(compiled.status, 2, 'zemc refuses the source');
    const errorLines = compiled.stderr.trim().split('\n').map((line) => line.replace(file, 'broken.zem'));
    assert.ok(errorLines.length > 0 && errorLines[0].startsWith('broken.zem:3: '), compiled.stderr);
    await page.setInputFiles('#file', file);
    await page.waitForSelector('#message:not([hidden])');
    const shown = await shownTune(page);
    assert.equal(shown.message, ['Cannot compile broken.zem:', ...errorLines].join('\n'));
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('Download WAV', () => {
  // Each case: the tune, its subsong, loops, fade and rate in the page, and
  // the same asked of `zemplay --loops N --fade S`.
  const cases = [
    { what: 'the built-in tune, subsong 1, twice, a 1.99999 s fade (44,099.78 frames) at 22,050 Hz', file: null, subsong: 1, loops: 2, fade: '1.99999', rate: 22050 },
    { what: 'the 16-voice tune, three times, a 0.35 s fade at 48,000 Hz', file: ring16, subsong: 0, loops: 3, fade: '0.35', rate: 48000 },
    { what: 'the built-in tune, twice at 96,000 Hz (over 100 MB)', file: null, subsong: 0, loops: 2, fade: '0', rate: 96000 },
    { what: 'a song that ends on a held row, twice, rung out, at 48,000 Hz', file: ringingEnd, subsong: 0, loops: 2, fade: '0', rate: 48000 },
  ];
  for (const c of cases) {
    test(`equals zemplay's file, made of parts of at most 4 MiB: ${c.what}`, async () => {
      const { page, problems } = await openPlayer();
      // Chromium refuses to put one ArrayBuffer over 2 GiB into a Blob, so a
      // long rendering must reach the page's Blob in parts: record the size
      // of each part of every Blob made.
      await page.evaluate(() => {
        const NativeBlob = window.Blob;
        window.blobParts = [];
        window.Blob = class extends NativeBlob {
          constructor(parts, options) {
            super(parts, options);
            window.blobParts.push(parts.map((part) => part.byteLength ?? part.size ?? part.length));
          }
        };
      });
      if (c.file) {
        await page.setInputFiles('#file', c.file);
        await page.waitForFunction((name) => document.getElementById('tune-name').textContent === name, nativeListing('-t', c.file).name);
      }
      if (c.subsong) await page.selectOption('#subsong', String(c.subsong));
      await page.click('summary');
      await page.fill('#loops', String(c.loops));
      await page.fill('#fade', c.fade);
      await page.selectOption('#rate', String(c.rate));
      const [download] = await Promise.all([page.waitForEvent('download', { timeout: 60_000 }), page.click('#download')]);
      const saved = path.join(work, 'download.wav');
      await download.saveAs(saved);
      const expected = path.join(work, 'expected.wav');
      execFileSync(zemplayBin, [...(c.file ? ['-t', c.file] : []), '-s', String(c.subsong), '-r', String(c.rate),
        '--loops', String(c.loops), '--fade', c.fade, expected], { stdio: 'ignore' });
      const ours = fs.readFileSync(saved);
      const theirs = fs.readFileSync(expected);
      assert.equal(ours.length, theirs.length, 'file size');
      assert.ok(ours.equals(theirs), 'the bytes differ');
      const [parts] = await page.evaluate(() => window.blobParts);
      assert.equal(parts[0], 44, 'the header comes first, alone');
      assert.ok(Math.max(...parts) <= 4 << 20, `a part of ${Math.max(...parts)} bytes`);
      assert.equal(parts.reduce((sum, part) => sum + part, 0), theirs.length, 'the parts add up to the file');
      // The file name carries the subsong.
      assert.equal(download.suggestedFilename(), c.file ? path.basename(c.file).replace(/\.[^.]*$/, '.wav')
        : c.subsong ? 'Tidewater Lanterns (subsong 1).wav' : 'Tidewater Lanterns.wav');
      await page.waitForSelector('#progress', { state: 'hidden' });
      assert.deepEqual(problems, []);
      await page.close();
    });
  }

  test('longer than a WAV file holds is refused with the reason, before rendering', async () => {
    const { page, problems } = await openPlayer();
    // 10,000 times 2:48.96 at 48,000 Hz: far more than 2^30 frames.
    await page.click('summary');
    await page.fill('#loops', '10000');
    await page.selectOption('#rate', '48000');
    await page.click('#download');
    await page.waitForSelector('#message:not([hidden])');
    assert.equal((await shownTune(page)).message,
      'Cannot render the WAV file: a rendering of that length does not fit a WAV file (4 GiB).');
    assert.equal(await page.isEnabled('#download'), true);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('of a song that never reaches a new row is refused with the reason', async () => {
    const { page, problems } = await openPlayer();
    const source = 'name "never moves on"\nchannels 4\ntrack 1\n  00: --- .. ED3 F00\nend\npositions\n  1 0 0 0\nend\n';
    await page.setInputFiles('#file', { name: 'stuck.zem', mimeType: 'text/plain', buffer: Buffer.from(source) });
    await page.waitForFunction(() => document.getElementById('tune-name').textContent === 'never moves on');
    assert.equal((await shownTune(page)).length, 'none (stuck: the song never reaches a new row)');
    await page.click('summary');
    assert.equal(await page.isDisabled('#seek'), true);
    await page.fill('#loops', '2');
    await page.click('#download');
    await page.waitForSelector('#message:not([hidden])');
    assert.equal((await shownTune(page)).message,
      'Cannot render the WAV file: the song never reaches a new row, so it has no length to play 2 times.');
    assert.deepEqual(problems, []);
    await page.close();
  });
});


// A short tune source: `rows` rows of `tempo` engine frames (1/50 s each).
function shortTune(name, rows, tempo) {
  return `name "${name}"\nchannels 4\nrows ${rows}\ntrack 1\n  00: C-3 .. F${tempo.toString(16).padStart(2, '0')}\nend\npositions\n  1 0 0 0\nend\n`;
}

// Frames of `zemplay ARGS --loops 1` at `rate`, from its WAV file's size.
function nativeFrames(args, rate) {
  const file = path.join(work, 'frames.wav');
  execFileSync(zemplayBin, [...args, '-r', String(rate), '--loops', '1', file], { stdio: 'ignore' });
  const frames = (fs.statSync(file).size - 44) / 4;
  fs.rmSync(file);
  return frames;
}

const clockSeconds = (text) => {
  const [m, s] = text.split(':');
  return Number(m) * 60 + Number(s);
};

describe('playing', () => {
  test('plays, pauses with the context suspended, seeks and changes songs by keys; the pattern view shows the steps of the state heard', async () => {
    const { page, problems } = await openPlayer();
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.click('#play');
    await page.waitForFunction(() => document.getElementById('elapsed').textContent !== '0:00', null, { timeout: 15_000 });
    assert.equal(await page.textContent('#play'), 'Pause');
    assert.equal(await page.getAttribute('#play', 'aria-pressed'), null, 'one way of saying it: the label');
    // Up: 60 s on; right: 10 s on; left: 10 s back (the clock moves on meanwhile).
    await page.focus('h1');
    const before = clockSeconds(await page.textContent('#elapsed'));
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('ArrowRight');
    const moved = clockSeconds(await page.textContent('#elapsed'));
    assert.ok(moved >= before + 70 && moved < before + 73, `from ${before} s to ${moved} s`);
    await page.keyboard.press('ArrowLeft');
    assert.ok(clockSeconds(await page.textContent('#elapsed')) < moved);
    const seeked = await page.textContent('#elapsed');
    await page.waitForFunction((shown) => document.getElementById('elapsed').textContent !== shown, seeked);
    await page.screenshot({ path: path.join(artifacts, 'laptop-1280x800.png'), fullPage: false });
    // p pauses: the clock stands still and the context stops.
    await page.keyboard.press('p');
    assert.equal(await page.textContent('#play'), 'Play');
    await page.waitForTimeout(300);
    const paused = await page.textContent('#elapsed');
    await page.waitForTimeout(400);
    assert.equal(await page.textContent('#elapsed'), paused);
    // Paused, the pattern view's table says what the view shows: the row
    // marked is the state after the frames heard, its cells the song's steps
    // there.
    await page.waitForSelector('#pattern-text[data-frame]');
    const shown = await page.evaluate(async () => {
      const pattern = document.getElementById('pattern-text');
      const { compileModule, instantiate } = await import('/js/zemplay.js');
      const z = instantiate(await compileModule('/zemplay.wasm'));
      const song = z.openSong(z.builtinImage()).song;
      const player = z.newPlayer(song, Number(document.body.dataset.rate), 0).player;
      z.seek(player, Number(pattern.dataset.frame));
      const state = z.state(player);
      const row = pattern.querySelector('tbody tr[aria-current="true"]');
      // Every row of the position the view holds, and the song's steps there.
      const position = [...pattern.tBodies[0].rows].map((tr) => [...tr.cells].map((cell) => cell.textContent));
      const steps = position.map((_, r) => Array.from({ length: z.songInfo(song).channels },
        (__, v) => z.step(song, state.position, v, r)));
      return {
        shown: { position: Number(pattern.dataset.position), row: Number(pattern.dataset.row) },
        state: { position: state.position, row: state.row },
        rowNumber: row.cells[0].textContent,
        cells: [...row.cells].slice(1).map((cell) => cell.textContent),
        position,
        steps,
      };
    });
    assert.deepEqual(shown.shown, shown.state);
    assert.equal(Number(shown.rowNumber), shown.state.row);
    assert.deepEqual(shown.cells, shown.steps[shown.state.row].map(writtenStep));
    assert.deepEqual(shown.position, shown.steps.map((row, r) => [String(r).padStart(2, '0'), ...row.map(writtenStep)]));
    assert.ok(shown.position.flat().some((cell) => cell.length > 2 && cell !== '--- .. ... ...'), 'a position with something in it');
    await page.click('#stop');
    assert.equal(await page.textContent('#elapsed'), '0:00');
    // Stopped: the rows the song starts with, nothing heard.
    await page.waitForFunction(() => document.querySelector('#pattern-text caption')?.textContent === 'Position 0, row 0');
    const start = await page.evaluate(readPatternTable, null);
    assert.equal(start.frame, undefined);
    assert.deepEqual(start.rows, start.steps.map((row, r) => [String(r).padStart(2, '0'), ...row.map(writtenStep)]));
    // ] and [: the next and the previous song, round the list, by name.
    await page.focus('h1');
    await page.keyboard.press(']');
    assert.equal(await page.inputValue('#subsong'), '1');
    await page.keyboard.press(']');
    assert.equal(await page.inputValue('#subsong'), '0');
    await page.keyboard.press('[');
    assert.equal(await page.inputValue('#subsong'), '1');
    assert.deepEqual(await page.$$eval('#subsong option', (options) => options.map((o) => o.textContent)), ['Main song', 'Subsong 1']);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a voice clicked is muted, Shift-click hears it alone, and again all', async () => {
    const { page, problems } = await openPlayer();
    const pressed = () => page.$$eval('#voices button', (buttons) => buttons.map((b) => b.getAttribute('aria-pressed')));
    await page.click('#voices button:nth-child(2)');
    assert.deepEqual(await pressed(), ['false', 'true', 'false', 'false', 'false', 'false', 'false', 'false']);
    await page.click('#voices button:nth-child(4)', { modifiers: ['Shift'] });
    assert.deepEqual(await pressed(), ['true', 'true', 'true', 'false', 'true', 'true', 'true', 'true']);
    await page.click('#voices button:nth-child(4)', { modifiers: ['Shift'] });
    assert.deepEqual(await pressed(), Array(8).fill('false'));
    await page.focus('#voices button:nth-child(1)');
    await page.keyboard.press('Enter');
    assert.equal((await pressed())[0], 'true');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('three files play in order, each once, for zemplay --loops 1\'s length', async () => {
    const { page, problems } = await openPlayer();
    const tunes = [['first', 2, 25], ['second', 3, 20], ['third', 2, 30]];
    const files = tunes.map(([name, rows, tempo]) => {
      const file = path.join(work, `${name}.zem`);
      fs.writeFileSync(file, shortTune(name, rows, tempo));
      return file;
    });
    await page.setInputFiles('#file', files);
    await page.waitForFunction(() => document.getElementById('tune-name').textContent === 'first');
    await page.evaluate(() => {
      window.namesPlayed = [];
      new MutationObserver(() => window.namesPlayed.push(document.getElementById('tune-name').textContent))
        .observe(document.getElementById('tune-name'), { childList: true });
    });
    await page.click('#play');
    await page.waitForFunction(() => document.querySelectorAll('#playlist button[data-played]').length === 3, null, { timeout: 20_000 });
    // The list is over: the last tune stays, from its start.
    assert.deepEqual(await page.evaluate(() => window.namesPlayed), ['second', 'third']);
    assert.equal(await page.textContent('#play'), 'Play');
    assert.equal(await page.textContent('#elapsed'), '0:00');
    const rate = Number(await page.getAttribute('body', 'data-rate'));
    const played = await page.$$eval('#playlist button', (buttons) => buttons.map((b) => [b.firstChild.textContent, b.dataset.played ?? null]));
    assert.deepEqual(played, [['Tidewater Lanterns', null],
      ...tunes.map(([name], i) => [name, String(nativeFrames(['-t', files[i]], rate))])]);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a link with a song and a second opens there, and the address follows a pause', async () => {
    const { page, problems } = await openPlayer();
    await page.goto(`${origin}/?subsong=1&t=60`);
    await page.waitForSelector('body[data-ready="true"]');
    assert.equal(await page.inputValue('#subsong'), '1');
    assert.equal(await page.textContent('#elapsed'), '1:00');
    assert.equal(await page.getAttribute('#seek', 'aria-valuetext'), `1:00 of ${await page.textContent('#length')}`);
    await page.click('#play');
    await page.waitForFunction(() => document.getElementById('elapsed').textContent === '1:01', null, { timeout: 15_000 });
    await page.click('#play');
    // Paused, the page asks the drawing worker what was heard, then writes the address.
    await page.waitForURL(/\?subsong=1&t=6[12]$/, { timeout: 5_000 });
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a link with ?tune= opens that tune of the site, at the song and second asked for, and keeps it in the address', async () => {
    const { page, problems } = await openPlayer();
    await page.goto(`${origin}/?tune=tunes/ring16.ext&t=5`);
    await page.waitForSelector('body[data-ready="true"]');
    assert.equal(await page.textContent('#tune-name'), nativeListing('-t', ring16).name);
    assert.equal(await page.textContent('#elapsed'), '0:05');
    assert.equal(await page.locator('#voices button').count(), 16);
    assert.deepEqual(await page.$$eval('#playlist button', (buttons) => buttons.map((b) => b.getAttribute('aria-current'))),
      [null, 'true']);
    assert.match(page.url(), /\?tune=tunes%2Fring16\.ext&t=5$/);
    // A tune the site does not have: said, and the built-in tune plays.
    await page.goto(`${origin}/?tune=tunes/none.ext`);
    await page.waitForSelector('body[data-ready="true"]');
    assert.match(await page.textContent('#message'), /^Cannot open the tune of the link: tunes\/none\.ext: 404/);
    assert.equal(await page.textContent('#tune-name'), 'Tidewater Lanterns');
    assert.deepEqual(problems.filter((p) => !p.includes('404')), []);
    await page.close();
  });

  test('the media keys (mediaSession actions) play, pause, go to the next tune and seek', async () => {
    const page = await browser.newPage();
    // The handlers the page gives the browser, kept where the test can call them.
    await page.addInitScript(() => {
      window.mediaHandlers = {};
      const set = navigator.mediaSession.setActionHandler.bind(navigator.mediaSession);
      navigator.mediaSession.setActionHandler = (action, handler) => {
        window.mediaHandlers[action] = handler;
        set(action, handler);
      };
    });
    await page.goto(`${origin}/`);
    await page.waitForSelector('body[data-ready="true"]');
    await page.setInputFiles('#file', ring16);
    await page.waitForFunction(() => document.getElementById('tune-name').textContent === 'sixteen ringing voices');
    const act = (action, details = {}) => page.evaluate(([a, d]) => window.mediaHandlers[a]({ action: a, ...d }), [action, details]);
    await act('play');
    await page.waitForFunction(() => document.getElementById('play').textContent === 'Pause');
    assert.equal(await page.evaluate(() => navigator.mediaSession.playbackState), 'playing');
    await act('seekto', { seekTime: 20 });
    await page.waitForFunction(() => document.getElementById('elapsed').textContent.startsWith('0:2'));
    await act('pause');
    await page.waitForFunction(() => document.getElementById('play').textContent === 'Play');
    assert.equal(await page.evaluate(() => navigator.mediaSession.playbackState), 'paused');
    await act('nexttrack');
    await page.waitForFunction(() => document.getElementById('tune-name').textContent === 'Tidewater Lanterns');
    assert.equal(await page.evaluate(() => navigator.mediaSession.metadata.title), 'Tidewater Lanterns');
    await act('previoustrack');
    await page.waitForFunction(() => document.getElementById('tune-name').textContent === 'sixteen ringing voices');
    await page.close();
  });

  test('Space on a focused control is that control\'s: Stop stops, Download downloads, the file input opens the chooser', async () => {
    const { page, problems } = await openPlayer();
    // The browser is told to hand file choosers to the test without waiting
    // for an answer: told now, it is surely doing so when Space comes.
    page.on('filechooser', () => {});
    await page.click('#play');
    await page.waitForFunction(() => document.getElementById('elapsed').textContent !== '0:00', null, { timeout: 15_000 });
    await page.focus('#stop');
    await page.keyboard.press(' ');
    await page.waitForFunction(() => document.getElementById('elapsed').textContent === '0:00');
    assert.equal(await page.textContent('#play'), 'Play');
    await page.click('summary');
    await page.fill('#loops', '1');
    await page.selectOption('#rate', '22050');
    await page.focus('#download');
    const [download] = await Promise.all([page.waitForEvent('download', { timeout: 60_000 }), page.keyboard.press(' ')]);
    assert.equal(download.suggestedFilename(), 'Tidewater Lanterns.wav');
    assert.equal(await page.textContent('#play'), 'Play', 'Space did not play');
    await page.focus('#file');
    const [chooser] = await Promise.all([page.waitForEvent('filechooser', { timeout: 30_000 }), page.keyboard.press(' ')]);
    assert.equal(chooser.isMultiple(), true);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('the accessibility tree names every control, the time slider says a time; mediaSession has the title', async () => {
    const { page, problems } = await openPlayer();
    await page.click('summary');
    await page.evaluate(() => { document.getElementById('progress').hidden = false; });
    const cdp = await page.context().newCDPSession(page);
    const { nodes } = await cdp.send('Accessibility.getFullAXTree');
    const controls = nodes.filter((n) => !n.ignored && ['button', 'slider', 'combobox', 'checkbox', 'progressbar', 'spinbutton', 'link', 'textbox'].includes(n.role?.value));
    const unnamed = controls.filter((n) => !n.name?.value?.trim()).map((n) => n.role.value);
    assert.deepEqual(unnamed, []);
    assert.ok(controls.filter((n) => n.role.value === 'button').length >= 8 + 6, 'the voices and the player\'s buttons');
    const time = controls.find((n) => n.role.value === 'slider' && n.name.value === 'Time in the song');
    // This Chromium's tree gives a native slider's number as its value text
    // whatever aria-valuetext says: what a screen reader reads is the attribute.
    assert.ok(time, 'the time slider is named');
    assert.equal(await page.getAttribute('#seek', 'aria-valuetext'), '0:00 of 2:48');
    assert.ok(nodes.some((n) => n.role?.value === 'progressbar' && n.name?.value === 'Rendering the WAV file'));
    assert.equal(await page.evaluate(() => navigator.mediaSession.metadata.title), 'Tidewater Lanterns');
    // A new tune is said in the live region.
    await page.setInputFiles('#file', ring16);
    await page.waitForFunction(() => document.getElementById('announce').textContent === 'sixteen ringing voices');
    assert.equal(await page.getAttribute('#announce', 'aria-live'), 'polite');
    assert.equal(await page.evaluate(() => navigator.mediaSession.metadata.title), 'sixteen ringing voices');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('is readable on a phone: nothing wider than the screen, 16 voices in a compact form', async () => {
    const { page, problems } = await openPlayer();
    await page.setViewportSize({ width: 390, height: 844 });
    await page.setInputFiles('#file', ring16);
    await page.waitForFunction(() => document.querySelectorAll('#voices button').length === 16);
    await page.click('#play');
    await page.waitForFunction(() => document.getElementById('elapsed').textContent !== '0:00', null, { timeout: 15_000 });
    const widest = await page.evaluate(() => document.documentElement.scrollWidth);
    assert.ok(widest <= 390, `the page is ${widest} px wide`);
    const open = await page.getAttribute('label.file-button', 'class');
    assert.ok(open);
    const box = await page.locator('label.file-button').first().boundingBox();
    assert.ok(box.height >= 32 && box.width >= 100, `the open button is ${box.width}x${box.height} px`);
    await page.screenshot({ path: path.join(artifacts, 'phone-390x844.png'), fullPage: true });
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a page without its module says how to build it', async () => {
    const page = await browser.newPage();
    await page.route('**/zemplay.wasm', (route) => route.fulfill({ status: 404, body: '' }));
    await page.goto(`${origin}/`);
    await page.waitForSelector('#message:not([hidden])');
    assert.match(await page.textContent('#message'), /missing .*bash scripts\/web-build\.sh/);
    await page.close();
  });
});

test('a page opened from disk says it must be served, and how', async () => {
  const page = await browser.newPage();
  await page.goto(`file://${path.join(root, 'web/index.html')}`);
  await page.waitForSelector('#message:not([hidden])');
  assert.match(await page.textContent('#message'), /must be served .*bash scripts\/web\.sh/);
  await page.close();
});
