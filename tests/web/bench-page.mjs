// What the playing page costs the browser's threads: the page plays the
// 16-voice test tune (tests/data/ring16.ext) in a live audio context for
// SECONDS, with the scopes and the pattern view on screen (1280x800), and the
// processor time each thread of the page's renderer process used meanwhile
// is read from /proc (user and system time), as a share of one core.
//
//   node bench-page.mjs [SECONDS [RUNS]]    (after scripts/web-build.sh and npm ci)
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchChromium } from './browser.mjs';
import { serveDirectory } from './static_server.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');
const seconds = Number(process.argv[2] ?? 20);
const runs = Number(process.argv[3] ?? 3);
const clockTicks = 100;  // USER_HZ of /proc/PID/stat

// Processor ticks per thread name of the renderer processes of the profile.
function rendererThreads(profile) {
  const ticks = {};
  for (const pid of fs.readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      const cmdline = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8');
      if (!cmdline.includes(profile) || !cmdline.includes('--type=renderer')) continue;
      for (const tid of fs.readdirSync(`/proc/${pid}/task`)) {
        const stat = fs.readFileSync(`/proc/${pid}/task/${tid}/stat`, 'utf8');
        const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
        const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
        ticks[name] = (ticks[name] ?? 0) + Number(fields[11]) + Number(fields[12]);
      }
    } catch {
      // gone meanwhile
    }
  }
  return ticks;
}

const server = await serveDirectory(path.join(root, 'web'));
const browser = await launchChromium({ viewport: { width: 1280, height: 800 } });
try {
  const shares = {};
  for (let run = 0; run < runs; ++run) {
    const page = await browser.newPage();
    await page.goto(`http://127.0.0.1:${server.address().port}/`);
    await page.waitForSelector('body[data-ready="true"]');
    await page.setInputFiles('#file', path.join(root, 'tests/data/ring16.ext'));
    await page.waitForFunction(() => document.querySelectorAll('#voices button').length === 16);
    await page.click('#play');
    await page.waitForFunction(() => document.getElementById('elapsed').textContent !== '0:00');
    const before = rendererThreads(browser.profile);
    await page.waitForTimeout(seconds * 1000);
    const after = rendererThreads(browser.profile);
    for (const [name, ticks] of Object.entries(after)) {
      const share = (100 * (ticks - (before[name] ?? 0))) / clockTicks / seconds;
      (shares[name] ??= []).push(share);
    }
    await page.close();
  }
  const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
  console.log(`The page playing ring16.ext (16 voices) for ${seconds} s with scopes and pattern view, ${runs} runs:`);
  for (const [name, values] of Object.entries(shares).sort((a, b) => median(b[1]) - median(a[1]))) {
    if (median(values) < 0.05) continue;
    console.log(`  ${name}: ${median(values).toFixed(1)} % of a core (median; runs ${values.map((v) => v.toFixed(1)).join(', ')})`);
  }
} finally {
  await browser.close();
  server.close();
}
