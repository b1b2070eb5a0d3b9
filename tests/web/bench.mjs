// How fast the web player renders in Chromium, as a multiple of real time:
// the 16-voice test tune (tests/data/ring16.ext) at 48,000 Hz,
//   - worklet: through the page's audio worklet in an OfflineAudioContext
//     (the whole path a listener's sound takes: worklet, engine, Web Audio's
//     graph), and
//   - module alone: the wrapper's renderFloat (zemplay_player_render_float)
//     in blocks of 128 frames on the page's thread, for comparison.
// Each is timed by the clock on the wall and by the processor time that
// Chromium's processes used meanwhile (from /proc: the machine is shared, and
// processor time depends less on what else runs). Several runs, round after
// round; the median and the best are given.
//
//   node bench.mjs [SECONDS [RUNS]]    (after scripts/web-build.sh and npm ci)
import fs from 'node:fs';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { launchChromium } from './browser.mjs';
import { serveDirectory } from './static_server.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');
const seconds = Number(process.argv[2] ?? 300);
const runs = Number(process.argv[3] ?? 5);
const rate = 48000;
const image = [...fs.readFileSync(path.join(root, 'tests/data/ring16.ext'))];
const clockTicks = 100;  // USER_HZ of /proc/PID/stat

// Processor seconds used so far by the browser's processes (the ones started
// with its profile folder).
function chromiumSeconds(profile) {
  let ticks = 0;
  for (const pid of fs.readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      if (!fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes(profile)) continue;
      const fields = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
      ticks += Number(fields[11]) + Number(fields[12]);  // utime, stime
    } catch {
      // gone meanwhile
    }
  }
  return ticks / clockTicks;
}

const server = await serveDirectory(path.join(root, 'web'));
const browser = await launchChromium();
try {
  const page = await browser.newPage();
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  await page.waitForSelector('body[data-ready="true"]');
  await page.evaluate(async (image) => {
    const { compileModule, instantiate } = await import('/js/zemplay.js');
    window.bench = { module: await compileModule('/zemplay.wasm'), instantiate, bytes: new Uint8Array(image) };
  }, image);
  const results = { worklet: [], 'module alone': [] };
  for (let run = 0; run < runs; ++run) {
    await page.evaluate(async ({ seconds, rate }) => {
      const { createPlayerNode } = await import('/js/audio.js');
      const context = new OfflineAudioContext(2, seconds * rate, rate);
      const node = await createPlayerNode(context, window.bench.module, window.bench.bytes, 0, true);
      node.connect(context.destination);
      window.bench.context = context;
    }, { seconds, rate });
    let before = chromiumSeconds(browser.profile);
    let wall = await page.evaluate(async () => {
      const start = performance.now();
      await window.bench.context.startRendering();
      window.bench.context = null;
      return (performance.now() - start) / 1000;
    });
    results.worklet.push({ wall, cpu: chromiumSeconds(browser.profile) - before });

    before = chromiumSeconds(browser.profile);
    wall = await page.evaluate(({ seconds, rate }) => {
      const z = window.bench.instantiate(window.bench.module);
      const player = z.newPlayer(z.openSong(window.bench.bytes).song, rate, 0).player;
      const block = 128;
      z.renderFloat(player, block);  // the buffer, before the clock starts
      const start = performance.now();
      for (let done = block; done < seconds * rate; done += block) z.renderFloat(player, block);
      return (performance.now() - start) / 1000;
    }, { seconds, rate });
    results['module alone'].push({ wall, cpu: chromiumSeconds(browser.profile) - before });
  }
  for (const module of ['zemplay.wasm', 'zemplay-compiler.wasm']) {
    const file = path.join(root, 'web', module);
    const gzipped = execFileSync('gzip', ['-9c', file]).length;
    console.log(`${module}: ${fs.statSync(file).size} bytes, ${gzipped} gzipped (gzip -9)`);
  }
  const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
  console.log(`${seconds} s of ring16.ext at ${rate} Hz, ${runs} runs (median, best):`);
  for (const [what, times] of Object.entries(results)) {
    const describe = (key) => {
      const m = median(times.map((t) => t[key]));
      const b = Math.min(...times.map((t) => t[key]));
      return `${m.toFixed(2)} s (${(seconds / m).toFixed(0)}x real time), best ${b.toFixed(2)} s (${(seconds / b).toFixed(0)}x)`;
    };
    console.log(`  ${what}: wall clock ${describe('wall')}; processor time ${describe('cpu')}`);
  }
} finally {
  await browser.close();
  server.close();
}
