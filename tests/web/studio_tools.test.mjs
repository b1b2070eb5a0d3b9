// The studio's tools in a real headless Chromium, each compared with the
// native programs: zemc's lines for a source from the check worker, an
// image's source, auditioning an instrument, and a source kept in a link.
//
// Environment: ZEMPLAY and ZEMC (the native programs, default build/zemplay
// and build/zemc), CHROMIUM (default /usr/bin/chromium).
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import zlib from 'node:zlib';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchChromium } from './browser.mjs';
import { serveDirectory } from './static_server.mjs';
import { SHARE_LIMIT } from '../../web/js/share.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');
const zemplayBin = path.resolve(process.env.ZEMPLAY ?? path.join(root, 'build/zemplay'));
const zemcBin = path.resolve(process.env.ZEMC ?? path.join(root, 'build/zemc'));
const tutorial = fs.readFileSync(path.join(root, 'tunes/examples/tutorial.zem'), 'utf8');
const builtinSource = fs.readFileSync(path.join(root, 'tunes/builtin.zem'), 'utf8');

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'zemplay-studio-tools.'));
let server;
let browser;
let page;
let problems = [];

before(async () => {
  server = await serveDirectory(path.join(root, 'web'));
  browser = await launchChromium();
  page = await browser.newPage();
  page.on('console', (message) => {
    if (message.type() === 'error' || message.type() === 'warning') problems.push(`${message.type()}: ${message.text()}`);
  });
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.on('worker', (worker) => worker.on('console', (message) => {
    if (message.type() === 'error' || message.type() === 'warning') problems.push(`worker ${message.type()}: ${message.text()}`);
  }));
  // Any page of the site will do: the tests import its modules.
  await page.goto(`http://127.0.0.1:${server.address().port}/index.html`);
});

after(async () => {
  assert.deepEqual(problems, []);
  await browser?.close();
  server?.close();
  fs.rmSync(work, { recursive: true, force: true });
});

// `text` with each [from, to] replaced once; each must be there.
function edited(text, ...changes) {
  for (const [from, to] of changes) {
    assert.ok(text.includes(from), `the source has ${JSON.stringify(from)}`);
    text = text.replace(from, to);
  }
  return text;
}

// What `zemc FILE -o IMAGE` prints on standard error for `text` saved as
// `fileName` (run in the file's folder, so that it names the file as given),
// and the image it writes.
function nativeCheck(fileName, text) {
  const folder = fs.mkdtempSync(path.join(work, 'check.'));
  fs.writeFileSync(path.join(folder, fileName), text);
  const run = spawnSync(zemcBin, [fileName, '-o', 'out.img'], { cwd: folder, encoding: 'utf8' });
  const imageFile = path.join(folder, 'out.img');
  return {
    status: run.status,
    lines: run.stderr === '' ? [] : run.stderr.replace(/\n$/, '').split('\n'),
    image: fs.existsSync(imageFile) ? [...fs.readFileSync(imageFile)] : null,
  };
}

describe('zemc\'s lines in the page', () => {
  test('the check worker gives the lines zemc prints, in its order, and the same image', async () => {
    const cases = [
      // The tutorial's jingle before its fix: notes left ringing on the held row.
      { fileName: 'jingle.zem', source: edited(tutorial, [' F00 C50', ' F00']) },
      // Too loud: the level check's clipping warnings, at the gain line.
      { fileName: 'loud.zem', source: edited(tutorial, ['gain 60', 'gain 120']) },
      // The compiler's warning first, then the level check's.
      { fileName: 'runs on.zem', source: edited(tutorial, [' F00 C50', ' F00'], [' B02 ', ' ... ']) },
      // Errors: no image, no level check.
      { fileName: 'broken.zem', source: edited(tutorial, ['gain 60', 'gain 999'], ['E-5 lead', 'H-5 lead']) },
      // A clean source: no lines at all.
      { fileName: 'builtin.zem', source: builtinSource },
    ];
    const answers = await page.evaluate(async (cases) => {
      const worker = new Worker('/js/check-worker.js', { type: 'module' });
      const answered = new Map();
      await new Promise((resolve, reject) => {
        worker.onerror = (event) => reject(new Error(event.message));
        worker.onmessage = ({ data }) => {
          answered.set(data.id, { ...data, image: data.image && [...data.image] });
          if (answered.size === cases.length) resolve();
        };
        cases.forEach((c, id) => worker.postMessage({ id, source: c.source, fileName: c.fileName }));
      });
      worker.terminate();
      return cases.map((c, id) => answered.get(id));
    }, cases);

    const kinds = new Set();
    cases.forEach((c, id) => {
      const native = nativeCheck(c.fileName, c.source);
      const answer = answers[id];
      assert.equal(answer.id, id);
      assert.deepEqual(answer.lines, native.lines, c.fileName);
      assert.equal(answer.ok, native.status === 0, c.fileName);
      assert.deepEqual(answer.image, native.image, `${c.fileName}: the image`);
      assert.equal(answer.errors, native.lines.filter((line) => / error: /.test(line)).length, c.fileName);
      assert.equal(answer.warnings, native.lines.filter((line) => / warning: /.test(line)).length, c.fileName);
      for (const line of native.lines) kinds.add(line.match(/ (error|warning): (the main song clips|channel \d+: )?/).slice(1, 3).join(' '));
    });
    // The cases above reach every kind of line they are there for.
    for (const kind of ['error ', 'warning ', 'warning the main song clips', 'warning channel 1: '])
      assert.ok([...kinds].some((k) => k.startsWith(kind)), `some case gives a "${kind}" line`);
    assert.deepEqual(answers.at(-1).lines, [], 'the built-in source has no lines');
  });
});

describe('an image\'s source', () => {
  // What `zemc --decompile FILE` prints (run in the file's folder).
  function nativeDecompile(file) {
    const run = spawnSync(zemcBin, ['--decompile', path.basename(file)], { cwd: path.dirname(file), encoding: 'latin1' });
    return { status: run.status, stdout: run.stdout, stderr: run.stderr };
  }

  async function pageDecompile(cases) {
    return page.evaluate(async (cases) => {
      const { compileModule, instantiate } = await import('/js/zemplay.js');
      const compiler = instantiate(await compileModule('/zemplay-compiler.wasm'));
      // Sources compared as bytes: names in an image have no declared encoding.
      const bytesOf = (text) => text === null ? null : [...new TextEncoder().encode(text)];
      return cases.map(({ bytes, fileName }) => {
        const result = compiler.decompile(new Uint8Array(bytes), fileName);
        return { ok: result.ok, source: bytesOf(result.source), message: result.message };
      });
    }, cases.map((c) => ({ bytes: [...fs.readFileSync(c.file)], fileName: path.basename(c.file) })));
  }

  test('tune images decompile as zemc --decompile prints them; damaged ones give zemc\'s reason', async () => {
    const damagedFolder = fs.mkdtempSync(path.join(work, 'damaged.'));
    const ring16 = fs.readFileSync(path.join(root, 'tests/data/ring16.ext'));
    const damaged = [
      ['cut.ext', ring16.subarray(0, Math.floor(ring16.length / 2))],
      ['empty.ext', Buffer.alloc(0)],
      ['text.img', Buffer.from(builtinSource)],
    ].map(([name, bytes]) => {
      fs.writeFileSync(path.join(damagedFolder, name), bytes);
      return { file: path.join(damagedFolder, name) };
    });
    const cases = [
      ...['tests/data/classic.kro', 'tests/data/ring16.ext', 'tests/data/speed4.ext', 'tunes/builtin.img']
        .map((file) => ({ file: path.join(root, file) })),
      ...damaged,
    ];
    const results = await pageDecompile(cases);
    cases.forEach((c, i) => {
      const native = nativeDecompile(c.file);
      const result = results[i];
      const name = path.basename(c.file);
      assert.equal(result.ok, native.status === 0, name);
      if (native.status === 0) {
        assert.ok(native.stdout.length > 0);
        assert.deepEqual(result.source, [...Buffer.from(native.stdout, 'latin1')], `${name}: the source`);
      } else {
        assert.equal(result.source, null, name);
      }
      // zemc's line on standard error, without its "zemc: ".
      assert.equal(result.message === '' ? '' : `zemc: ${result.message}\n`, native.stderr, name);
    });
    assert.ok(damaged.every((_, i) => !results[cases.length - damaged.length + i].ok), 'no damaged image opens');
  });
});

describe('auditioning an instrument', () => {
  // The layout as a tracker's manual gives it: lower octave, then upper.
  const layout = ['KeyZ', 'KeyS', 'KeyX', 'KeyD', 'KeyC', 'KeyV', 'KeyG', 'KeyB', 'KeyH', 'KeyN', 'KeyJ', 'KeyM',
    'KeyQ', 'Digit2', 'KeyW', 'Digit3', 'KeyE', 'KeyR', 'Digit5', 'KeyT', 'Digit6', 'KeyY', 'Digit7', 'KeyU', 'KeyI'];

  test('keys play two octaves up from C of the base octave; the names are the notes the compiler reads', async () => {
    const result = await page.evaluate(async (layout) => {
      const { auditionKeys, noteForKey, auditionSource } = await import('/js/audition.js');
      const { compileModule, instantiate } = await import('/js/zemplay.js');
      const compiler = instantiate(await compileModule('/zemplay-compiler.wasm'));
      const player = instantiate(await compileModule('/zemplay.wasm'));
      const source = 'instrument 1\n  wave 32\n  envelope 1 64 0 0 0 0 0\n  00: +0 sqr\nend\n';
      const heard = {};
      for (const base of [1, 3, 4]) {
        heard[base] = layout.map((code) => {
          const note = noteForKey(code, base);
          if (!note) return null;
          // The note the engine reads from the audition's first row.
          const { image, lines } = compiler.compile(new TextEncoder().encode(auditionSource(source, 1, note.name, 0.1)), 'a.zem');
          if (!image) return { note, lines };
          const { song } = player.openSong(image);
          const step = player.step(song, 0, 0, 0);
          player.closeSong(song);
          return { note, stepNote: step.note, instrument: step.instrument };
        });
      }
      return { keys: Object.keys(auditionKeys), heard, outside: ['KeyA', 'Digit1', 'Space', 'KeyP'].map((code) => noteForKey(code, 3)) };
    }, layout);
    assert.deepEqual([...result.keys].sort(), [...layout].sort());
    for (const [base, notes] of Object.entries(result.heard)) {
      notes.forEach((heard, i) => {
        const number = (base - 1) * 12 + i + 1;
        if (number > 60) {
          assert.equal(heard, null, `${layout[i]} at octave ${base}: above B-5`);
          return;
        }
        assert.equal(heard.note.number, number, `${layout[i]} at octave ${base}`);
        assert.equal(heard.stepNote, number, `${layout[i]} at octave ${base}: ${heard.note.name} ${heard.lines ?? ''}`);
        assert.equal(heard.instrument, 1);
      });
    }
    assert.ok(result.heard[4].some((n) => n === null) && result.heard[4][0] !== null, 'octave 4 runs past B-5');
    assert.deepEqual(result.outside, [null, null, null, null]);
  });

  test('the instrument block under the cursor is the one the image names', async () => {
    const names = execFileSync(zemplayBin, ['-t', path.join(root, 'tunes/examples/tutorial.zem'), '-i'], { encoding: 'utf8' })
      .split('\n===========\n')[0].split('\n').slice(2);
    const lines = tutorial.split('\n');
    const found = await page.evaluate(async ({ source, count }) => {
      const { instrumentAt } = await import('/js/audition.js');
      return Array.from({ length: count }, (_, i) => instrumentAt(source, i + 1));
    }, { source: tutorial, count: lines.length });
    const numbers = new Set();
    found.forEach((instrument, i) => {
      if (!instrument) return;
      numbers.add(instrument.number);
      assert.equal(instrument.name, names[instrument.number - 1], `line ${i + 1}`);
    });
    assert.deepEqual([...numbers].sort(), names.map((_, i) => i + 1), 'every instrument has its block');
    // A block's first and last lines are in it; header lines and track rows are not.
    const first = lines.findIndex((line) => line.startsWith('instrument ')) ;
    assert.ok(found[first] && found[first + 1]);
    const end = lines.findIndex((line, i) => i > first && line.trim().startsWith('end'));
    assert.deepEqual(found[end], found[first]);
    for (const text of ['gain 60', '00: E-5 lead', 'positions'])
      assert.equal(found[lines.findIndex((line) => line.includes(text))], null, text);
  });

  test('the audition song sounds in the page as zemplay renders it', async () => {
    const lines = tutorial.split('\n');
    const auditions = [
      { alias: 'lead', key: 'KeyQ', octave: 3, seconds: 1.5 },
      { alias: 'bass', key: 'KeyZ', octave: 2, seconds: 7 },
      { alias: 'snare', key: 'KeyC', octave: 3, seconds: 0.3 },
    ].map((a) => ({ ...a, line: lines.findIndex((line) => new RegExp(`^instrument \\d+ ${a.alias}\\b`).test(line)) + 2 }));
    const rendered = await page.evaluate(async ({ source, auditions }) => {
      const { noteForKey, instrumentAt, auditionSource } = await import('/js/audition.js');
      const { compileModule, instantiate } = await import('/js/zemplay.js');
      const compiler = instantiate(await compileModule('/zemplay-compiler.wasm'));
      const z = instantiate(await compileModule('/zemplay.wasm'));
      return auditions.map(({ key, octave, seconds, line }) => {
        const instrument = instrumentAt(source, line);
        const text = auditionSource(source, instrument, noteForKey(key, octave).name, seconds);
        const { image, lines } = compiler.compile(new TextEncoder().encode(text), 'audition.zem');
        if (!image) return { text, lines };
        const { song } = z.openSong(image);
        const { player } = z.newPlayer(song, 44100, 0);
        z.setRingOut(player, true);
        z.setRepeats(player, 1);
        const samples = [];
        for (let n; (n = z.render(player, 4096)) > 0;) samples.push(...z.samples.subarray(0, 2 * n));
        z.freePlayer(player);
        z.closeSong(song);
        return { text, instrument, samples };
      });
    }, { source: tutorial, auditions });
    rendered.forEach((r, i) => {
      assert.ok(r.samples, `${auditions[i].alias}: ${r.lines}`);
      assert.equal(r.instrument.alias, auditions[i].alias);
      const file = path.join(work, `audition-${i}.zem`);
      fs.writeFileSync(file, r.text);
      const wav = path.join(work, `audition-${i}.wav`);
      execFileSync(zemplayBin, ['-t', file, '--loops', '1', '-r', '44100', wav], { stdio: 'ignore' });
      const bytes = fs.readFileSync(wav);
      const native = new Int16Array(bytes.buffer.slice(bytes.byteOffset + 44, bytes.byteOffset + bytes.length));
      assert.ok(native.some((v) => v !== 0), `${auditions[i].alias} is heard`);
      assert.equal(r.samples.length, native.length, `${auditions[i].alias}: length`);
      assert.ok(r.samples.every((v, j) => v === native[j]), `${auditions[i].alias}: samples`);
      // It lasts the seconds asked for, then the held row: no longer.
      assert.ok(native.length / 2 < (auditions[i].seconds + 0.2) * 44100, `${auditions[i].alias}: ends`);
    });
  });
});

describe('a source in a link', () => {
  // Each text through the page's encodeSource and decodeSource; the fragment
  // is also inflated here with zlib, a second implementation of raw deflate.
  async function roundTrips(texts) {
    return page.evaluate(async (texts) => {
      const { encodeSource, decodeSource } = await import('/js/share.js');
      const out = [];
      for (const text of texts) {
        const fragment = await encodeSource(text);
        out.push({ fragment, back: await decodeSource(fragment), backWithHash: await decodeSource('#' + fragment) });
      }
      return out;
    }, texts);
  }

  async function decodeFailures(fragments) {
    return page.evaluate(async (fragments) => {
      const { decodeSource, SHARE_LIMIT, shareTooLongMessage } = await import('/js/share.js');
      const out = [];
      for (const fragment of fragments) {
        try {
          out.push({ decoded: (await decodeSource(fragment)).length });
        } catch (error) {
          out.push({ error: error instanceof Error, message: error.message });
        }
      }
      return { out, SHARE_LIMIT, shareTooLongMessage };
    }, fragments);
  }

  test('sources come back whole: the built-in tune, text beyond ASCII, nothing', async () => {
    const texts = [builtinSource, 'name "Lied über Brücken – 夜の歌 🎵"\n; ä\r\n', ''];
    const results = await roundTrips(texts);
    results.forEach(({ fragment, back, backWithHash }, i) => {
      assert.equal(back, texts[i]);
      assert.equal(backWithHash, texts[i]);
      assert.match(fragment, /^[A-Za-z0-9_-]+$/, 'base64url, no padding');
      assert.equal(zlib.inflateRawSync(Buffer.from(fragment, 'base64url')).toString('utf8'), texts[i]);
    });
    assert.ok(results[0].fragment.length < builtinSource.length / 2, 'compressed');
  });

  test('damaged and overlong links are refused with a message; the longest taken still opens', async () => {
    const good = zlib.deflateRawSync(Buffer.from(builtinSource)).toString('base64url');
    // Text that hardly compresses, to make fragments of a chosen length.
    const noise = (bytes) => Array.from({ length: bytes }, (_, i) => String.fromCharCode(33 + ((i * 7919) ^ (i >> 3) * 104729) % 90)).join('');
    const fragmentOf = (text) => zlib.deflateRawSync(Buffer.from(text), { level: 9 }).toString('base64url');
    let near = 40_000;
    while (fragmentOf(noise(near + 500)).length <= SHARE_LIMIT) near += 500;
    const longestTaken = fragmentOf(noise(near));
    const damaged = [
      good.slice(0, good.length >> 1),                                      // cut short
      good.slice(0, 40) + '$%' + good.slice(42),                            // not base64url
      zlib.deflateRawSync(Buffer.from([0x66, 0xff, 0xfe, 0x80])).toString('base64url'),  // not UTF-8
      Buffer.from('plain words, not deflate').toString('base64url'),
      '',
    ];
    const { out, SHARE_LIMIT: pageLimit, shareTooLongMessage } =
      await decodeFailures([...damaged, longestTaken, 'A'.repeat(SHARE_LIMIT + 1)]);
    assert.equal(pageLimit, SHARE_LIMIT);
    damaged.forEach((fragment, i) => {
      assert.equal(out[i].error, true, `case ${i} is refused`);
      assert.match(out[i].message, /^This link's tune is damaged: /, `case ${i}`);
    });
    assert.ok(longestTaken.length <= SHARE_LIMIT && longestTaken.length > SHARE_LIMIT - 1000);
    assert.equal(out[damaged.length].decoded, near, 'a fragment just within the limit opens');
    assert.deepEqual(out[damaged.length + 1], { error: true, message: shareTooLongMessage });
    assert.match(shareTooLongMessage, /too long/);
  });
});
