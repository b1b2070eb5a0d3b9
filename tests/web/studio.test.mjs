// The studio (web/studio.html) in a real headless Chromium: what its worklet
// plays, tapped at its output, is compared with the native programs'
// renderings of the same sources.
//
// Environment: as web_player.test.mjs (ZEMPLAY, CHROMIUM, ZEMPLAY_WEB_ARTIFACTS).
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
import { assertSameStream } from './streams.mjs';
import { readPatternTable, writtenStep } from './song_steps.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');
const zemplayBin = path.resolve(process.env.ZEMPLAY ?? path.join(root, 'build/zemplay'));
const zemcBin = path.resolve(process.env.ZEMC ?? path.join(root, 'build/zemc'));
const ring16 = path.join(root, 'tests/data/ring16.ext');
const artifacts = process.env.ZEMPLAY_WEB_ARTIFACTS ?? path.join(root, 'build/web-test');
const tutorialPath = path.join(root, 'tunes/examples/tutorial.zem');
const tutorial = fs.readFileSync(tutorialPath, 'utf8');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'zemplay-studio-test.'));

// Two positions of different tracks on channel 0: a row of track 2 plays
// only in position 1.
const twoPositions = `name "two positions"
channels 4
rows 16
instrument 1 lead "lead"
  volume 64
  wave 32
  envelope 1 64  4 48  20  8 0
  00: +0 sqr
end
track 1
  00: C-3 lead
  04: E-3 lead
  08: G-3 lead
  12: C-4 lead
end
track 2
  00: A-2 lead
  04: C-3 lead
  08: E-3 lead
  12: A-3 lead
end
positions
  1 0 0 0
  2 0 0 0
end
`;

let server;
let browser;
let origin;

before(async () => {
  fs.mkdirSync(artifacts, { recursive: true });
  server = await serveDirectory(path.join(root, 'web'));
  origin = `http://127.0.0.1:${server.address().port}`;
  browser = await launchChromium({ acceptDownloads: true, viewport: { width: 1280, height: 800 } });
});

after(async () => {
  await browser?.close();
  server?.close();
  fs.rmSync(work, { recursive: true, force: true });
});

// Before the page's scripts: every worklet node the page makes is kept, and
// tap(index) records what node `index` plays, quantum by quantum, with the
// context's frame it is heard at, and the stream frames its 'blocks'
// messages give for those context frames. (The blocks go to the page's
// drawing worker through a port of their own: the port is relayed here.)
function tapScript() {
  const Original = window.AudioWorkletNode;
  window.tappedNodes = [];
  window.AudioWorkletNode = class extends Original {
    constructor(...args) {
      super(...args);
      this.blockListeners = [];
      this.commands = [];  // the types of the commands the page sent
      const post = this.port.postMessage.bind(this.port);
      this.port.postMessage = (message, transfer) => {
        this.commands.push(message?.type);
        if (message?.type !== 'view') return post(message, transfer);
        const relay = new MessageChannel();
        const onward = message.port;
        relay.port2.onmessage = (event) => {
          for (const listener of this.blockListeners) listener(event.data);
          const { quanta, voices, scope } = event.data;
          onward.postMessage(event.data, [quanta.buffer, voices.buffer, scope.buffer]);
        };
        return post({ type: 'view', port: relay.port1 }, [relay.port1]);
      };
      window.tappedNodes.push(this);
    }
  };
  const recorder = `registerProcessor('tap', class extends AudioWorkletProcessor {
    process(inputs) {
      const [left, right] = inputs[0];
      if (left) this.port.postMessage({ frame: currentFrame, left: left.slice(), right: (right ?? left).slice() });
      return true;
    }
  });`;
  window.tap = async (index) => {
    const node = window.tappedNodes[index];
    const context = node.context;
    await context.audioWorklet.addModule(URL.createObjectURL(new Blob([recorder], { type: 'text/javascript' })));
    const tapNode = new Original(context, 'tap', { numberOfOutputs: 1 });
    const record = { quanta: new Map(), streamAt: [] };
    tapNode.port.onmessage = (event) => record.quanta.set(event.data.frame, event.data);
    const onBlocks = (data) => {
      if (data.type !== 'blocks') return;
      const { quanta, count } = data;
      for (let q = 0; q < count; ++q) record.streamAt.push([quanta[q * 7], quanta[q * 7 + 1], quanta[q * 7 + 3], quanta[q * 7 + 4]]);
    };
    // Through the drawing worker's port when the page gave one, else on
    // the node's own.
    node.blockListeners.push(onBlocks);
    node.port.addEventListener('message', (event) => onBlocks(event.data));
    node.port.start();  // a port with no onmessage of the page's is not started
    node.connect(tapNode);
    tapNode.connect(context.destination);
    window.records ??= [];
    window.records[index] = record;
  };
  // `frames` frames node `index` played from the context's frame `from`, as
  // 16-bit samples (base64), or null when not all are recorded yet.
  window.recorded = (index, from, frames) => {
    const { quanta } = window.records[index];
    const samples = new Int16Array(2 * frames);
    for (let i = 0; i < frames;) {
      const at = from + i;
      const start = at - (at % 128);
      const quantum = quanta.get(start);
      if (!quantum) return null;
      for (let k = at - start; k < 128 && i < frames; ++k, ++i) {
        samples[2 * i] = quantum.left[k] * 32768;
        samples[2 * i + 1] = quantum.right[k] * 32768;
      }
    }
    let text = '';
    const octets = new Uint8Array(samples.buffer);
    for (let i = 0; i < octets.length; i += 0x8000) text += String.fromCharCode(...octets.subarray(i, i + 0x8000));
    return btoa(text);
  };
  // The context frame at which node `index` played stream frame `frame`
  // (from its 'blocks'), and the position and row after that quantum.
  window.streamQuantum = (index, frame) => {
    const found = window.records[index].streamAt.find(([, start]) => start === frame);
    return found ? { contextFrame: found[0], position: found[2], row: found[3] } : null;
  };
}

// A new page of the studio at `address`; `fresh`: with nothing kept in the
// browser's storage (the studio starts with the last source it kept).
async function openStudio(address = `${origin}/studio.html`, { fresh = true } = {}) {
  const page = await browser.newPage();
  const problems = [];
  page.on('console', (message) => {
    if (message.type() === 'error' || message.type() === 'warning') problems.push(`${message.type()}: ${message.text()}`);
  });
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  if (fresh) await page.addInitScript(() => localStorage.clear());
  await page.addInitScript(tapScript);
  await page.goto(address);
  await page.waitForSelector('body[data-ready="true"]', { timeout: 20_000 });
  return { page, problems };
}

const editorText = (page) => page.evaluate(() => document.getElementById('editor').editorView.state.doc.toString());

// Replaces the editor's text as a paste would.
async function replaceText(page, text) {
  await page.click('.cm-content');
  await page.keyboard.press('Control+A');
  await page.keyboard.insertText(text);
}

// Selects the characters of line `line` (from 1) that `pattern` matches,
// the editor focused, so that typing replaces them.
async function selectInLine(page, line, pattern) {
  await page.evaluate(({ line, source, flags }) => {
    const view = document.getElementById('editor').editorView;
    const at = view.state.doc.line(line);
    const found = new RegExp(source, flags).exec(at.text);
    view.dispatch({ selection: { anchor: at.from + found.index, head: at.from + found.index + found[0].length } });
    view.focus();
  }, { line, source: pattern.source, flags: pattern.flags });
}

// Puts the cursor at the start of line `line` (from 1), the editor focused.
async function placeCursor(page, line) {
  await page.evaluate((line) => {
    const view = document.getElementById('editor').editorView;
    view.dispatch({ selection: { anchor: view.state.doc.line(line).from } });
    view.focus();
  }, line);
}

// Puts the cursor at the end of line `line` (from 1) and types `text` there
// (replacing `remove` characters before it first).
async function typeAtLineEnd(page, line, text, remove = 0) {
  await page.evaluate((line) => {
    const view = document.getElementById('editor').editorView;
    const at = view.state.doc.line(line).to;
    view.dispatch({ selection: { anchor: at } });
    view.focus();
  }, line);
  for (let i = 0; i < remove; ++i) await page.keyboard.press('Backspace');
  await page.keyboard.type(text);
}

async function playAndTap(page) {
  await page.click('#play');
  await page.waitForFunction(() => window.tappedNodes.length === 2);
  await page.evaluate(() => window.tap(0));
}

// Plays, taps node 0, and swaps `source` in; gives the context's rate.
async function playSource(page, source) {
  await playAndTap(page);
  const edited = await swapsSoFar(page);
  await replaceText(page, source);
  await nextSwap(page, edited);
  return rateOf(page);
}

// Ctrl+Enter on line `line`: plays from there; gives the swap it made (one
// swap command only: a second would play the start of the row twice).
async function playFromLine(page, line) {
  await placeCursor(page, line);
  const before = await swapsSoFar(page);
  const sent = await swapCommands(page);
  await page.keyboard.press('Control+Enter');
  const swap = await nextSwap(page, before);
  assert.equal(await swapCommands(page), sent + 1, 'swap commands sent for one Ctrl+Enter');
  return swap;
}

// The first quantum node 0 played from context frame `from` on that the
// next one does not follow (a loop's jump): its context frame, its stream
// frame and the next one's.
async function nextJump(page, from) {
  return (await page.waitForFunction((from) => {
    const at = window.records[0].streamAt;
    const k = at.findIndex(([context, start], i) => context >= from && at[i + 1] && at[i + 1][1] !== start + 128);
    return k < 0 ? null : { contextFrame: at[k][0], start: at[k][1], next: at[k + 1][1] };
  }, from, { timeout: 20_000 })).jsonValue();
}

const swapCommands = (page) => page.evaluate(() => window.tappedNodes[0].commands.filter((type) => type === 'swap').length);

async function swapsSoFar(page) {
  return Number(await page.evaluate(() => document.body.dataset.swaps ?? 0));
}

async function nextSwap(page, before) {
  await page.waitForFunction((before) => Number(document.body.dataset.swaps ?? 0) > before, before, { timeout: 10_000 });
  return page.evaluate(() => ({
    frame: Number(document.body.dataset.swapFrame), contextFrame: Number(document.body.dataset.swapContextFrame),
  }));
}

async function recordedSamples(page, index, from, frames) {
  const handle = await page.waitForFunction(({ index, from, frames }) => window.recorded(index, from, frames),
    { index, from, frames }, { timeout: 10_000 });
  const octets = Buffer.from(await handle.jsonValue(), 'base64');
  return new Int16Array(octets.buffer, octets.byteOffset, octets.length / 2);
}

// The native rendering of `source` from frame `start`, `frames` long.
function nativeFrom(source, start, frames, rate, extra = []) {
  const tune = path.join(work, `tune-${Math.random().toString(36).slice(2)}.zem`);
  const wav = path.join(work, 'out.wav');
  fs.writeFileSync(tune, source);
  const seconds = String(Math.ceil(frames / rate) + 1);
  execFileSync(zemplayBin, ['-t', tune, '--start', (start / rate).toFixed(9), '-r', String(rate), '-l', seconds,
    ...extra, wav], { stdio: 'ignore' });
  const bytes = fs.readFileSync(wav);
  return new Int16Array(bytes.buffer.slice(bytes.byteOffset + 44, bytes.byteOffset + 44 + frames * 4));
}

// The native rendering of `source` played once, whole, as `zemplay --loops 1` plays it.
function nativeSong(source, rate, extra = []) {
  const tune = path.join(work, `tune-${Math.random().toString(36).slice(2)}.zem`);
  const wav = path.join(work, 'out.wav');
  fs.writeFileSync(tune, source);
  execFileSync(zemplayBin, ['--loops', '1', '-r', String(rate), ...extra, tune, wav], { stdio: 'ignore' });
  const bytes = fs.readFileSync(wav);
  return new Int16Array(bytes.buffer.slice(bytes.byteOffset + 44));
}


function assertNotSilent(samples, what) {
  assert.ok(samples.some((s) => s !== 0), `${what}: silent`);
}

const rateOf = async (page) => Number(await page.evaluate(() => document.body.dataset.rate));
const lineOf = (text, pattern) => text.split('\n').findIndex((line) => pattern.test(line)) + 1;
const COMPARED = 24000;  // frames compared after a swap: half a second at 48 kHz

describe('the studio', () => {
  test('starts with the tutorial\'s tune, without a problem or a console error', async () => {
    const { page, problems } = await openStudio();
    assert.equal(await editorText(page), tutorial);
    assert.equal(await page.textContent('#problems'), 'No errors or warnings.');
    // Before anything plays, the pattern view shows the rows the song starts with.
    await page.waitForFunction(() => document.querySelector('#pattern-text caption')?.textContent === 'Position 0, row 0');
    const image = path.join(work, 'tutorial.img');
    execFileSync(zemcBin, [tutorialPath, '-o', image], { stdio: 'ignore' });
    const start = await page.evaluate(readPatternTable, [...fs.readFileSync(image)]);
    assert.deepEqual(start.rows, start.steps.map((row, r) => [String(r).padStart(2, '0'), ...row.map(writtenStep)]));
    assert.ok(start.rows.flat().some((cell) => cell.length > 2 && cell !== '--- .. ... ...'), 'a position with notes');
    await page.screenshot({ path: path.join(artifacts, 'studio-1280x800.png') });
    await page.setViewportSize({ width: 390, height: 844 });
    assert.ok(await page.evaluate(() => document.documentElement.scrollWidth) <= 390, 'nothing wider than a phone');
    await page.screenshot({ path: path.join(artifacts, 'studio-390x844.png'), fullPage: true });
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('the accessibility tree names every control and the editor; a problem is said in the live region', async () => {
    const { page, problems } = await openStudio();
    await page.click('details summary');
    await page.evaluate(() => { document.getElementById('progress').hidden = false; });
    const cdp = await page.context().newCDPSession(page);
    const { nodes } = await cdp.send('Accessibility.getFullAXTree');
    const roles = ['button', 'checkbox', 'combobox', 'progressbar', 'spinbutton', 'link', 'textbox'];
    const controls = nodes.filter((n) => !n.ignored && roles.includes(n.role?.value));
    assert.deepEqual(controls.filter((n) => !n.name?.value?.trim()).map((n) => n.role.value), []);
    assert.ok(controls.some((n) => n.role.value === 'textbox' && n.name.value === 'Tune source'), 'the editor');
    assert.ok(controls.filter((n) => n.role.value === 'button' && /^Mute voice \d+$/.test(n.name.value)).length === 4);
    // An error is said politely, with its line.
    await typeAtLineEnd(page, lineOf(tutorial, /^\s*00: A-2 bass/), ' XYZ');
    await page.waitForFunction(() => /^Problems: 1 error\. tune\.zem:\d+: error: /.test(document.getElementById('announce').textContent));
    assert.equal(await page.getAttribute('#announce', 'aria-live'), 'polite');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('the level check\'s warnings are marked as zemc gives them, for the last source typed', async () => {
    const { page, problems } = await openStudio();
    // Three edits in a row, the last of them loud: its warnings are those shown.
    const gainLine = lineOf(tutorial, /^gain 60/);
    for (const gain of ['70', '80', '120']) {
      await selectInLine(page, gainLine, /(?<=^gain )\d+/);
      await page.keyboard.type(gain);
    }
    const loud = tutorial.replace(/^gain 60/m, 'gain 120');
    assert.equal(await editorText(page), loud);
    const tune = path.join(work, 'tune.zem');
    fs.writeFileSync(tune, loud);
    const native = spawnSync(zemcBin, ['tune.zem', '-o', 'tune.img'], { cwd: work, encoding: 'utf8' }).stderr.trim().split('\n');
    assert.ok(native.some((line) => line.startsWith(`tune.zem:${gainLine}: warning: the main song clips`)), native.join('\n'));
    await page.waitForFunction((count) => document.querySelectorAll('#problems button').length === count, native.length,
      { timeout: 15_000 });
    const listed = await page.$$eval('#problems button', (buttons) => buttons.map((b) => [b.dataset.line, b.className]));
    assert.deepEqual(listed, native.map((line) => {
      const [, at, kind] = /^tune\.zem:(?:(\d+):)? (error|warning|note):/.exec(line) ?? [];
      return [at ?? '0', kind];
    }));
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('an edited note plays from the same song time; an error keeps the song; a fix clears the mark', async () => {
    const { page, problems } = await openStudio();
    await playAndTap(page);
    const rate = await rateOf(page);
    await page.waitForTimeout(1500);
    // A note of the bass: A-2 becomes G-2 on the row of the first bass line.
    const noteLine = lineOf(tutorial, /^\s*00: A-2 bass/);
    assert.ok(noteLine > 0);
    const original = tutorial.split('\n')[noteLine - 1];
    const before = await swapsSoFar(page);
    await selectInLine(page, noteLine, /A(?=-2)/);
    await page.keyboard.type('G');
    const changed = tutorial.replace(original, original.replace('A-2', 'G-2'));
    const swap = await nextSwap(page, before);
    assert.equal(await editorText(page), changed);
    assert.ok(swap.frame > rate, `swapped at frame ${swap.frame}, after the first second`);
    // Playing, the pattern view's table stays empty (it says what is shown
    // when paused): once the drawing worker has told a later place.
    const place = await page.textContent('#place');
    await page.waitForFunction((place) => document.getElementById('place').textContent !== place, place);
    assert.equal(await page.evaluate(() => document.getElementById('pattern-text').rows.length), 0);
    // Up to the swap the first song, from it the changed one, at the same song time.
    const lead = 4800;
    assertSameStream(await recordedSamples(page, 0, swap.contextFrame - lead, lead),
      nativeFrom(tutorial, swap.frame - lead, lead, rate), 'before the swap');
    const after = await recordedSamples(page, 0, swap.contextFrame, COMPARED);
    assertSameStream(after, nativeFrom(changed, swap.frame, COMPARED, rate), 'after the swap');
    assertNotSilent(after, 'after the swap');

    // An error: its line is marked and listed, and the changed song plays on.
    const swaps = await swapsSoFar(page);
    await typeAtLineEnd(page, noteLine, ' XYZ');
    await page.waitForSelector(`#problems button.error[data-line="${noteLine}"]`);
    await page.waitForSelector('.cm-lintRange-error');
    const marked = await page.evaluate(() => document.querySelector('.cm-lintRange-error').closest('.cm-line').textContent);
    assert.match(marked, /XYZ/);
    const heardAt = await page.evaluate(() => window.records[0].quanta.size);
    await page.waitForFunction((size) => window.records[0].quanta.size > size + 200, heardAt);
    assert.equal(await swapsSoFar(page), swaps);
    const from = swap.contextFrame + COMPARED;
    const span = Number(await page.evaluate(() => Math.max(...window.records[0].quanta.keys()))) - from;
    assertSameStream(await recordedSamples(page, 0, from, span), nativeFrom(changed, swap.frame + COMPARED, span, rate),
      'after the error');

    // Fixed: the mark goes.
    await page.keyboard.press('Backspace');
    await page.keyboard.press('Backspace');
    await page.keyboard.press('Backspace');
    await page.keyboard.press('Backspace');
    await page.waitForFunction(() => !document.querySelector('.cm-lintRange-error'));
    assert.equal(await page.textContent('#problems'), 'No errors or warnings.');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('paused, an edit keeps the place the pattern view shows, with the edited steps', async () => {
    const { page, problems } = await openStudio();
    await page.click('#play');
    await page.waitForFunction(() => /row [1-9]/.test(document.getElementById('place').textContent));
    await page.click('#play');
    await page.waitForSelector('#pattern-text[data-frame]');
    const shown = () => page.evaluate(() => {
      const table = document.getElementById('pattern-text');
      return { caption: table.caption?.textContent, frame: table.dataset.frame, place: document.getElementById('place').textContent };
    });
    const paused = await shown();
    assert.match(paused.caption, /^Position 0, row [1-9]/);
    // The bass's first note, in the position shown: A-2 becomes G-2.
    const noteLine = lineOf(tutorial, /^\s*00: A-2 bass/);
    const original = tutorial.split('\n')[noteLine - 1];
    const changed = tutorial.replace(original, original.replace('A-2', 'G-2'));
    const before = await swapsSoFar(page);
    await selectInLine(page, noteLine, /A(?=-2)/);
    await page.keyboard.type('G');
    await nextSwap(page, before);
    await page.waitForFunction((caption) => document.querySelector('#pattern-text caption')?.textContent === caption,
      paused.caption);
    assert.deepEqual(await shown(), paused);
    const tune = path.join(work, 'changed.zem');
    const image = path.join(work, 'changed.img');
    fs.writeFileSync(tune, changed);
    execFileSync(zemcBin, [tune, '-o', image], { stdio: 'ignore' });
    const table = await page.evaluate(readPatternTable, [...fs.readFileSync(image)]);
    assert.deepEqual(table.rows, table.steps.map((row, r) => [String(r).padStart(2, '0'), ...row.map(writtenStep)]));
    assert.ok(table.rows[0].some((cell) => cell.startsWith('G-2')), 'the edited note is shown');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a source that has never compiled: Play says why nothing plays, and plays once the source is fixed', async () => {
    const broken = twoPositions.replace('channels 4', 'channels 40');
    const fragment = zlib.deflateRawSync(Buffer.from(broken)).toString('base64url');
    const { page, problems } = await openStudio(`${origin}/studio.html#${fragment}`);
    assert.equal(await editorText(page), broken);
    await page.waitForSelector('.cm-lintRange-error');
    await page.click('#play');
    assert.equal(await page.textContent('#message'), 'Nothing to play yet: the source has errors (see Problems).');
    assert.equal(await page.textContent('#play'), 'Play');
    const line = lineOf(broken, /^channels 40/);
    await selectInLine(page, line, /0$/);
    await page.keyboard.press('Delete');
    await page.waitForFunction(() => !document.querySelector('.cm-lintRange-error'));
    assert.ok(await page.isHidden('#message'));
    await page.click('#play');
    await page.waitForFunction(() => document.getElementById('play').textContent === 'Pause');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('the address after an edit opens the same source in a new page, which plays it', async () => {
    const { page } = await openStudio();
    await replaceText(page, twoPositions);
    await page.waitForFunction(() => document.body.dataset.shared && document.body.dataset.shared !== 'too long'
      && location.hash.length > 1);
    const address = page.url();
    await page.close();

    const { page: opened, problems } = await openStudio(address, { fresh: false });
    assert.equal(await editorText(opened), twoPositions);
    await playAndTap(opened);
    const rate = await rateOf(opened);
    // From the first quantum tapped on: its stream frame was heard at its context frame.
    // (A batch's first quanta may have played before the tap was on.)
    const [contextFrame, frame] = await (await opened.waitForFunction(() => window.records[0].streamAt[16])).jsonValue();
    const samples = await recordedSamples(opened, 0, contextFrame, COMPARED);
    assertSameStream(samples, nativeFrom(twoPositions, frame, COMPARED, rate), 'the shared tune');
    assertNotSilent(samples, 'the shared tune');
    assert.deepEqual(problems, []);
    await opened.close();
  });

  test('play from the cursor starts at the position and row under it', async () => {
    const { page, problems } = await openStudio();
    const rate = await playSource(page, twoPositions);
    // Row 08 of track 2, which position 1 plays.
    const swap = await playFromLine(page, lineOf(twoPositions, /^\s*08: E-3/));
    const quantum = await (await page.waitForFunction((frame) => window.streamQuantum(0, frame), swap.frame)).jsonValue();
    assert.deepEqual({ position: quantum.position, row: quantum.row }, { position: 1, row: 8 });
    assert.equal(quantum.contextFrame, swap.contextFrame);
    const samples = await recordedSamples(page, 0, swap.contextFrame, COMPARED);
    assertSameStream(samples, nativeFrom(twoPositions, swap.frame, COMPARED, rate), 'from the cursor');
    // The frame is where that row starts: a quantum before it, the song was
    // still in the row before (checked natively: the row before sounds other).
    assert.notDeepEqual(nativeFrom(twoPositions, swap.frame - 128, 128, rate), samples.slice(0, 256));
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('Ctrl+Space plays and pauses, typing in the editor or not', async () => {
    const { page, problems } = await openStudio();
    await placeCursor(page, 1);
    await page.keyboard.press('Control+Space');
    await page.waitForFunction(() => document.getElementById('play').textContent === 'Pause');
    await page.keyboard.press('Control+Space');
    await page.waitForFunction(() => document.getElementById('play').textContent === 'Play');
    await page.click('#loop-position');  // focus out of the editor (the box is ticked, and off again)
    await page.click('#loop-position');
    await page.keyboard.press('Control+Space');
    await page.waitForFunction(() => document.getElementById('play').textContent === 'Pause');
    // One command per press: play, pause, play.
    const commands = await page.evaluate(() => window.tappedNodes[0].commands.filter((t) => t === 'play' || t === 'pause'));
    assert.deepEqual(commands, ['play', 'pause', 'play']);
    assert.equal(await editorText(page), tutorial, 'the keys typed nothing');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('play from the cursor in a subsong plays that song, and an edit there swaps in at the same time of it', async () => {
    const { page, problems } = await openStudio();
    await playAndTap(page);
    const rate = await rateOf(page);
    // Row 04 of track 6: position 4, which only subsong 1 (the jingle) plays.
    const line = lineOf(tutorial, /^\s*04: C-5 lead/);
    const swap = await playFromLine(page, line);
    const quantum = await (await page.waitForFunction((frame) => window.streamQuantum(0, frame), swap.frame)).jsonValue();
    assert.deepEqual({ position: quantum.position, row: quantum.row }, { position: 4, row: 4 });
    assertSameStream(await recordedSamples(page, 0, swap.contextFrame, COMPARED),
      nativeFrom(tutorial, swap.frame, COMPARED, rate, ['-s', '1']), 'the jingle from the cursor');
    await page.waitForFunction(() => document.getElementById('place').textContent.startsWith('Subsong 1, position 4,'));
    // The jingle's last note an octave down, typed while it rings.
    const before = await swapsSoFar(page);
    const noteLine = lineOf(tutorial, /^\s*08: A-4 lead/);
    await selectInLine(page, noteLine, /(?<=A-)4/);
    await page.keyboard.type('3');
    const changed = tutorial.replace(/^(\s*08: )A-4( lead)/m, '$1A-3$2');
    const edit = await nextSwap(page, before);
    const edited = await recordedSamples(page, 0, edit.contextFrame, COMPARED);
    assertSameStream(edited, nativeFrom(changed, edit.frame, COMPARED, rate, ['-s', '1']), 'the changed jingle');
    assertNotSilent(edited, 'the changed jingle');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('looping a position plays it again from its first frame at the first frame after it, exactly', async () => {
    const { page, problems } = await openStudio();
    const rate = await playSource(page, twoPositions);
    const starts = [];
    const ends = [];
    // Position 0 (the song goes on to position 1) and position 1 (the last:
    // the song goes back to its start).
    for (const [position, pattern] of [[0, /^\s*00: C-3 lead/], [1, /^\s*00: A-2 lead/]]) {
      const swap = await playFromLine(page, lineOf(twoPositions, pattern));
      // Looping on: it goes on with the position played from the cursor.
      if (position === 0) {
        await page.waitForFunction(() => document.getElementById('place').textContent.startsWith('Position 0,'));
        await page.check('#loop-position');
      }
      const jump = await nextJump(page, swap.contextFrame);
      // The stream went back to the frame the position starts at (the
      // swap's), having played `played` frames of the quantum up to its end.
      const played = 128 - (jump.next - swap.frame);
      assert.ok(played > 0 && played <= 128, `position ${position}: ${played} frames before the jump`);
      starts.push(swap.frame);
      ends.push(jump.start + played);
      const frames = 4 * 128;
      const samples = await recordedSamples(page, 0, jump.contextFrame, frames);
      const expected = new Int16Array(2 * frames);
      expected.set(nativeFrom(twoPositions, jump.start, played, rate));
      expected.set(nativeFrom(twoPositions, swap.frame, frames - played, rate), 2 * played);
      assertSameStream(samples, expected, `position ${position} looped`);
    }
    // Position 0 ends where position 1 starts; position 1 is as long (16 rows
    // at the same tempo) and ends the song.
    assert.equal(ends[0], starts[1]);
    assert.equal(ends[1] - starts[1], starts[1] - starts[0]);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('looping a position that ends the song on a held row goes back to its start once the song has rung out', async () => {
    const { page, problems } = await openStudio();
    await playAndTap(page);
    const rate = await rateOf(page);
    // Looping on, then the jingle (subsong 1: position 4 alone, ending on a
    // held row) played from the cursor: the loop goes on with it.
    await page.check('#loop-position');
    const swap = await playFromLine(page, lineOf(tutorial, /^\s*00: E-5 lead/));
    const jump = await nextJump(page, swap.contextFrame);
    // Back to the position's first frame at the end `zemplay -s 1 --loops 1`
    // renders (the song once, rung out).
    const once = nativeSong(tutorial, rate, ['-s', '1']);
    const played = 128 - (jump.next - swap.frame);
    assert.equal(jump.start + played, once.length / 2, 'the loop ends where the song played once ends');
    const frames = 4 * 128;
    const expected = new Int16Array(2 * frames);
    expected.set(once.subarray(2 * jump.start, 2 * (jump.start + played)));
    expected.set(nativeFrom(tutorial, swap.frame, frames - played, rate, ['-s', '1']), 2 * played);
    assertSameStream(await recordedSamples(page, 0, jump.contextFrame, frames), expected, 'the jingle looped');
    assert.ok(await page.isHidden('#message'), 'no message');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a voice muted stays muted, on its button and in the sound, when an edit changes the number of voices', async () => {
    const { page, problems } = await openStudio();
    const four = twoPositions.replace('  1 0 0 0\n  2 0 0 0', '  1 1 0 0\n  2 2 0 0');
    const six = four.replace('channels 4', 'channels 6').replace('  1 1 0 0\n  2 2 0 0', '  1 1 0 0 0 0\n  2 2 0 0 0 0');
    const rate = await playSource(page, four);
    await page.click('button.voice >> nth=1');
    await page.waitForFunction(() => document.querySelectorAll('button.voice')[1].getAttribute('aria-pressed') === 'true');
    const before = await swapsSoFar(page);
    await replaceText(page, six);
    const swap = await nextSwap(page, before);
    await page.waitForFunction(() => document.querySelectorAll('button.voice').length === 6);
    const pressed = await page.evaluate(() => [...document.querySelectorAll('button.voice')].map((b) => b.getAttribute('aria-pressed')));
    assert.deepEqual(pressed, ['false', 'true', 'false', 'false', 'false', 'false']);
    const samples = await recordedSamples(page, 0, swap.contextFrame, COMPARED);
    assertSameStream(samples, nativeFrom(six, swap.frame, COMPARED, rate, ['--mute', '2']), 'voice 2 muted');
    assertNotSilent(samples, 'voice 1');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a loop made shorter by an edit while the stream is past its new end goes back to its start at once', async () => {
    const { page, problems } = await openStudio();
    await playSource(page, twoPositions);
    await playFromLine(page, lineOf(twoPositions, /^\s*00: C-3 lead/));
    await page.waitForFunction(() => document.getElementById('place').textContent.startsWith('Position 0,'));
    await page.check('#loop-position');
    // In position 0 (rows of 6 frames), then every row 1 frame long: from
    // row 3 on, the stream is past where the position now ends (and the
    // swap has some ten rows to come before the loop would go round).
    await page.waitForFunction(() => /^Position 0, row [3-5]$/.test(document.getElementById('place').textContent));
    const before = await swapsSoFar(page);
    const faster = twoPositions.replace(/^(\s*00: C-3 lead)$/m, '$1 F01');
    await replaceText(page, faster);
    const swap = await nextSwap(page, before);
    const jump = await nextJump(page, swap.contextFrame);
    assert.equal(jump.next, 0, 'back to the start of position 0');
    const positions = await page.evaluate(({ from, to }) => window.records[0].streamAt
      .filter(([context]) => context >= from && context <= to).map(([, , position]) => position), { from: swap.contextFrame, to: jump.contextFrame });
    assert.ok(positions.length > 0 && positions.length < 40, `${positions.length} quanta from the swap to the jump`);
    assert.ok(await page.isChecked('#loop-position'));
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('with the keyboard playing the instrument, the search field is typed in, and another tune opened plays from its start', async () => {
    const { page, problems } = await openStudio();
    await playAndTap(page);
    await page.check('#keys-play');
    await placeCursor(page, lineOf(tutorial, /^\s*volume 48/));
    await page.keyboard.press('z');  // a note of the instrument
    await page.waitForFunction(() => document.body.dataset.auditions === '1');
    await page.keyboard.press('Control+F');
    await page.waitForSelector('.cm-search input[name="search"]');
    await page.keyboard.type('zebra');
    assert.equal(await page.inputValue('.cm-search input[name="search"]'), 'zebra');
    assert.equal(await page.evaluate(() => document.body.dataset.auditions), '1', 'no note played from the search field');
    // Opened while playing: the new tune from its first frame.
    await page.waitForFunction(() => window.records[0].streamAt.length > 50);
    const tune = path.join(work, 'two.zem');
    fs.writeFileSync(tune, twoPositions);
    const before = await swapsSoFar(page);
    await page.setInputFiles('#file', tune);
    const swap = await nextSwap(page, before);
    assert.equal(swap.frame, 0);
    const rate = await rateOf(page);
    assertSameStream(await recordedSamples(page, 0, swap.contextFrame, COMPARED), nativeFrom(twoPositions, 0, COMPARED, rate),
      'the opened tune from its start');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a link to another tune followed in an open studio opens it', async () => {
    const { page, problems } = await openStudio();
    const fragment = zlib.deflateRawSync(Buffer.from(twoPositions)).toString('base64url');
    await page.goto(`${origin}/studio.html#${fragment}`);
    await page.waitForFunction((text) => document.getElementById('editor').editorView.state.doc.toString() === text,
      twoPositions);
    assert.equal(await page.title(), 'two positions · zemplay studio');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a voice clicked is muted (Shift: heard alone), and stays so across an edit', async () => {
    const { page, problems } = await openStudio();
    await playAndTap(page);
    const rate = await rateOf(page);
    const noteLine = lineOf(tutorial, /^\s*00: A-2 bass/);
    const original = tutorial.split('\n')[noteLine - 1];
    let source = tutorial;
    for (const [click, heard] of [[{}, ['--mute', '2']], [{ modifiers: ['Shift'] }, ['--solo', '3']]]) {
      await page.click(`#voices button:nth-child(${heard[1]})`, click);
      await page.waitForTimeout(500);
      // An edit: the bass note goes down a tone, or back up.
      const changed = source === tutorial ? tutorial.replace(original, original.replace('A-2', 'G-2')) : tutorial;
      const before = await swapsSoFar(page);
      await replaceText(page, changed);
      const swap = await nextSwap(page, before);
      const lead = 4800;
      assertSameStream(await recordedSamples(page, 0, swap.contextFrame - lead, lead),
        nativeFrom(source, swap.frame - lead, lead, rate, heard), `${heard.join(' ')} before the edit`);
      const after = await recordedSamples(page, 0, swap.contextFrame, COMPARED);
      assertSameStream(after, nativeFrom(changed, swap.frame, COMPARED, rate, heard), `${heard.join(' ')} after the edit`);
      source = changed;
    }
    assert.deepEqual(await page.$$eval('#voices button', (buttons) => buttons.map((b) => b.getAttribute('aria-pressed'))),
      ['true', 'true', 'false', 'true']);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a tune file dropped on the editor or the page opens in place of the source (its name the tab\'s); Ctrl+S saves it; Ctrl+Z gives the source back', async () => {
    const { page, problems } = await openStudio();
    // A drop of files, as the browser gives it, on the element `selector`.
    const drop = (selector, name, bytes) => page.evaluate(({ selector, name, bytes }) => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([new Uint8Array(bytes)], name));
      const target = document.querySelector(selector);
      for (const type of ['dragenter', 'dragover', 'drop'])
        target.dispatchEvent(new DragEvent(type, { dataTransfer: transfer, bubbles: true, cancelable: true }));
    }, { selector, name, bytes });
    await drop('.cm-content', 'two.zem', [...Buffer.from(twoPositions)]);
    await page.waitForFunction((text) => document.getElementById('editor').editorView.state.doc.toString() === text,
      twoPositions);
    assert.equal(await page.title(), 'two positions · zemplay studio');
    // Ctrl+S, typing: the source is saved, under the tune's name.
    await page.click('.cm-content');
    const [download] = await Promise.all([page.waitForEvent('download'), page.keyboard.press('Control+S')]);
    assert.equal(download.suggestedFilename(), 'two positions.zem');
    const saved = path.join(work, 'saved.zem');
    await download.saveAs(saved);
    assert.equal(fs.readFileSync(saved, 'utf8'), twoPositions);
    await page.keyboard.press('Control+Z');
    assert.equal(await editorText(page), tutorial);
    await page.waitForFunction(() => document.title === 'First Light · zemplay studio');
    await drop('h1', path.basename(ring16), [...fs.readFileSync(ring16)]);
    const decompiled = execFileSync(zemcBin, ['--decompile', path.basename(ring16)],
      { encoding: 'utf8', cwd: path.dirname(ring16) });
    await page.waitForFunction((text) => document.getElementById('editor').editorView.state.doc.toString() === text,
      decompiled);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('an image opens as its source; the source, the image and a WAV download as zemc and zemplay write them; a problem takes the cursor to its line', async () => {
    const { page, problems } = await openStudio();
    await page.setInputFiles('#file', ring16);
    const decompiled = execFileSync(zemcBin, ['--decompile', path.basename(ring16)],
      { encoding: 'utf8', cwd: path.dirname(ring16) });
    await page.waitForFunction((text) => document.getElementById('editor').editorView.state.doc.toString() === text,
      decompiled);
    const save = async (button, fill = async () => {}) => {
      await fill();
      const [download] = await Promise.all([page.waitForEvent('download', { timeout: 60_000 }), page.click(button)]);
      const saved = path.join(work, download.suggestedFilename());
      await download.saveAs(saved);
      return saved;
    };
    const source = await save('#save-source');
    assert.equal(path.basename(source), 'sixteen ringing voices.zem');
    assert.equal(fs.readFileSync(source, 'utf8'), decompiled);
    const image = await save('#save-image');
    const native = path.join(work, 'native.img');
    execFileSync(zemcBin, [source, '-o', native], { stdio: 'ignore' });
    assert.ok(fs.readFileSync(image).equals(fs.readFileSync(native)), 'the image zemc compiles from the source');
    const wav = await save('#download', async () => {
      await page.click('details summary');
      await page.fill('#loops', '2');
      await page.fill('#fade', '1.5');
      await page.selectOption('#rate', '22050');
    });
    const nativeWav = path.join(work, 'native.wav');
    execFileSync(zemplayBin, ['-t', source, '--loops', '2', '--fade', '1.5', '-r', '22050', nativeWav], { stdio: 'ignore' });
    assert.ok(fs.readFileSync(wav).equals(fs.readFileSync(nativeWav)), 'the WAV file zemplay --loops 2 --fade 1.5 writes');

    // A problem's button puts the cursor on its line.
    const line = lineOf(decompiled, /^track /) + 2;
    await typeAtLineEnd(page, line, ' XYZ');
    await page.click(`#problems button.error[data-line="${line}"]`);
    const cursorLine = await page.evaluate(() => {
      const { state } = document.getElementById('editor').editorView;
      return state.doc.lineAt(state.selection.main.head).number;
    });
    assert.equal(cursorLine, line);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a note key in an instrument block plays the instrument', async () => {
    const { page, problems } = await openStudio();
    await playAndTap(page);
    await page.click('#play');  // paused: only the instrument is heard
    await page.evaluate(() => window.tap(1));
    const rate = await rateOf(page);
    const line = lineOf(tutorial, /^instrument 2 bass/) + 2;
    await placeCursor(page, line);
    await page.check('#keys-play');
    const { code, oneNote } = await page.evaluate(async (line) => {
      const { auditionKeys, noteForKey, instrumentAt, auditionSource } = await import('/js/audition.js');
      const source = document.getElementById('editor').editorView.state.doc.toString();
      const code = Object.keys(auditionKeys)[0];
      return { code, oneNote: auditionSource(source, instrumentAt(source, line), noteForKey(code, 3).name, 1.5) };
    }, line);
    await page.keyboard.press(code.replace(/^Key/, '').toLowerCase());
    assert.equal(await editorText(page), tutorial, 'the key played and did not type');
    const start = await (await page.waitForFunction(() => window.streamQuantum(1, 0))).jsonValue();
    const expected = nativeSong(oneNote, rate);
    const samples = await recordedSamples(page, 1, start.contextFrame, expected.length / 2);
    assertSameStream(samples, expected, 'the instrument');
    assertNotSilent(samples, 'the instrument');
    assert.deepEqual(problems, []);
    await page.close();
  });
});
