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

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');
const zemplayBin = path.resolve(process.env.ZEMPLAY ?? path.join(root, 'build/zemplay'));
const zemcBin = path.resolve(process.env.ZEMC ?? path.join(root, 'build/zemc'));
const artifacts = process.env.ZEMPLAY_WEB_ARTIFACTS ?? path.join(root, 'build/web-test');
const ring16 = path.join(root, 'tests/data/ring16.ext');
const classic = path.join(root, 'tests/data/classic.kro');

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'zemplay-web-test.'));
let server;
let browser;
let origin;

before(async () => {
  fs.mkdirSync(artifacts, { recursive: true });
  server = await serveDirectory(path.join(root, 'web'));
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
    length: `${document.getElementById('length').textContent}, ${document.getElementById('loop-start').textContent}`,
    instruments: [...document.querySelectorAll('#instruments li')].map((item) => item.textContent),
    message: document.getElementById('message').hidden ? null : document.getElementById('message').textContent,
  }));
}

// The page's worklet path, rendered through an OfflineAudioContext: the tune
// (bytes, or the built-in one when null) from its start, `seconds` long at
// `rate`; for each of `seeks`, after `at` seconds the page's seek message
// moves the worklet to `frame`. Gives the samples scaled back to 16 bits, and
// counts those that were not whole 16-bit values.
async function renderOffline(page, { image = null, seconds, rate, seeks = [] }) {
  const result = await page.evaluate(async ({ image, seconds, rate, seeks }) => {
    const { createPlayerNode } = await import('/js/audio.js');
    const { compileModule, instantiate } = await import('/js/zemplay.js');
    const module = await compileModule('/zemplay.wasm');
    const bytes = image ? new Uint8Array(image) : instantiate(module).builtinImage();
    const context = new OfflineAudioContext(2, seconds * rate, rate);
    const node = await createPlayerNode(context, module, bytes, 0, true);
    node.connect(context.destination);
    for (const seek of seeks) {
      context.suspend(seek.at).then(() => {
        // The worklet answers every command with its state: resume on that
        // answer, or after 5 s without it (the comparison then tells).
        const gaveUp = setTimeout(() => context.resume(), 5000);
        node.port.onmessage = (event) => {
          if (event.data.type !== 'state' || event.data.frame !== seek.frame) return;
          clearTimeout(gaveUp);
          context.resume();
        };
        node.port.postMessage({ type: 'seek', frame: seek.frame });
      });
    }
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
  }, { image: image ? [...image] : null, seconds, rate, seeks });
  const octets = Buffer.from(result.samples, 'base64');
  return { samples: new Int16Array(octets.buffer, octets.byteOffset, octets.length / 2), notWhole: result.notWhole };
}

// The first frame where two streams differ, for a readable failure.
function firstDifference(a, b) {
  const n = Math.min(a.length, b.length);
  for (let i = 0; i < n; ++i) if (a[i] !== b[i]) return `frame ${i >> 1}: ${a[i]} instead of ${b[i]}`;
  return a.length === b.length ? null : `${a.length / 2} frames instead of ${b.length / 2}`;
}

function assertSameStream(actual, expected, what) {
  const difference = firstDifference(actual, expected);
  assert.equal(difference, null, `${what}: ${difference}`);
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
    const rendered = await renderOffline(page, { seconds: 3, rate: 48000, seeks: [{ at: 1, frame: forward }, { at: 2, frame: back }] });
    const second = (i) => rendered.samples.subarray(2 * 48000 * i, 2 * 48000 * (i + 1));
    const from = (frame) => native.subarray(2 * frame, 2 * (frame + 48000));
    assertSameStream(second(0), from(0), 'before the seeks');
    assertSameStream(second(1), from(forward), 'after the seek forward');
    assertSameStream(second(2), from(back), 'after the seek back');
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
    assert.match(await page.textContent('#tune-facts'), /^classic\.kro · 4 voices · /);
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
    assert.match(await page.textContent('#tune-facts'), /^lanterns\.txt · 8 voices · 22 positions · 1 subsong$/);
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
      assert.equal(download.suggestedFilename(), c.file ? 'ring16.wav' : 'Tidewater Lanterns.wav');
      await page.waitForSelector('#progress', { state: 'hidden' });
      assert.deepEqual(problems, []);
      await page.close();
    });
  }

  test('longer than a WAV file holds is refused with the reason, before rendering', async () => {
    const { page, problems } = await openPlayer();
    // 10,000 times 2:48.96 at 48,000 Hz: far more than 2^30 frames.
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
    assert.equal((await shownTune(page)).length, 'none, (stuck: the song never reaches a new row)');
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

describe('playing', () => {
  test('plays in a live audio context, pauses, seeks and changes subsongs by keys; the screenshot shows it playing', async () => {
    const { page, problems } = await openPlayer();
    const elapsed = async () => {
      const [m, s] = (await page.textContent('#elapsed')).split(':');
      return Number(m) * 60 + Number(s);
    };
    await page.click('#play');
    await page.waitForFunction(() => document.getElementById('elapsed').textContent >= '0:01.00', null, { timeout: 15_000 });
    assert.equal(await page.textContent('#play'), 'Pause');
    assert.match(await page.textContent('#tempo'), /^\d+$/);
    // Up: 60 s on; right: 10 s on; left: 10 s back (the page's clock moves on meanwhile).
    const before = await elapsed();
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('ArrowRight');
    const moved = await elapsed();
    assert.ok(moved >= before + 70 && moved < before + 75, `from ${before} s to ${moved} s`);
    await page.keyboard.press('ArrowLeft');
    assert.ok((await elapsed()) < moved);
    await page.waitForFunction(() => Number(document.getElementById('position').textContent) >= 7);
    await page.screenshot({ path: path.join(artifacts, 'screenshot.png'), fullPage: true });
    // Space pauses: the time stands still.
    await page.keyboard.press(' ');
    assert.equal(await page.textContent('#play'), 'Play');
    await page.waitForTimeout(200);
    const paused = await elapsed();
    await page.waitForTimeout(400);
    assert.equal(await elapsed(), paused);
    await page.click('#stop');
    assert.equal(await page.textContent('#elapsed'), '0:00.00');
    // n and p: the next and the previous subsong, round the list.
    await page.keyboard.press('n');
    assert.equal(await page.inputValue('#subsong'), '1');
    await page.keyboard.press('n');
    assert.equal(await page.inputValue('#subsong'), '0');
    await page.keyboard.press('p');
    assert.equal(await page.inputValue('#subsong'), '1');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('is readable on a phone-sized screen: nothing wider than the screen', async () => {
    const { page, problems } = await openPlayer();
    await page.setViewportSize({ width: 360, height: 740 });
    const widest = await page.evaluate(() => document.documentElement.scrollWidth);
    assert.ok(widest <= 360, `the page is ${widest} px wide`);
    await page.screenshot({ path: path.join(artifacts, 'phone.png'), fullPage: true });
    assert.deepEqual(problems, []);
    await page.close();
  });
});
