// Edit-to-sound in the studio: the time from a keystroke that changes a note
// of the built-in tune's source (tunes/builtin.zem) to the new song playing
// (the worklet's report that the swapped-in player rendered its first
// quantum), while the song plays late in its course (from a position near
// the end, played from the cursor), where the new player has the most to
// catch up. It covers the pause
// that starts a compile, the compile, opening the song and preparing the new
// player at the song time in the worklet. Also the gzipped size of the
// studio's JavaScript (its modules and the editor bundle).
//
//   node bench-studio.mjs [EDITS]    (after scripts/web-build.sh and npm ci)
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { fileURLToPath } from 'node:url';
import { launchChromium } from './browser.mjs';
import { serveDirectory } from './static_server.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');
const edits = Number(process.argv[2] ?? 20);
const source = fs.readFileSync(path.join(root, 'tunes/builtin.zem'), 'utf8');

const studioScripts = ['studio.js', 'editor.bundle.js', 'zemplay.js', 'audio.js', 'view.js', 'worklet.js',
  'source-places.js', 'problems.js', 'share.js', 'audition.js', 'check-worker.js', 'wav-worker.js', 'view-worker.js',
  'steps.js', 'page-parts.js'];
const gzipped = studioScripts.reduce((sum, name) =>
  sum + zlib.gzipSync(fs.readFileSync(path.join(root, 'web/js', name)), { level: 9 }).length, 0);
console.log(`studio JavaScript: ${studioScripts.length} files, ${(gzipped / 1024).toFixed(1)} KiB gzipped`);

const server = await serveDirectory(path.join(root, 'web'));
const browser = await launchChromium();
try {
  const page = await browser.newPage();
  await page.addInitScript((text) => localStorage.setItem('zemplay-studio-source', text), source);
  await page.goto(`http://127.0.0.1:${server.address().port}/studio.html`);
  await page.waitForSelector('body[data-ready="true"]', { timeout: 30_000 });
  await page.click('#play');
  await page.waitForTimeout(1000);
  await page.evaluate(() => {
    const view = document.getElementById('editor').editorView;
    const line = view.state.doc.line(view.state.doc.lines - 3);
    view.dispatch({ selection: { anchor: line.from } });
    view.focus();
  });
  await page.keyboard.press('Control+Enter');
  // The note edited: the first A-2 of track 1 (the bass), A-2 and G-2 in turn.
  const lineNumber = source.split('\n').findIndex((line) => /^\s*00: A-2 bass/.test(line)) + 1;
  const times = [];
  for (let i = 0; i < edits; ++i) {
    const swaps = Number(await page.evaluate(() => {
      delete document.body.dataset.editToSound;
      return document.body.dataset.swaps ?? 0;
    }));
    await page.evaluate((lineNumber) => {
      const view = document.getElementById('editor').editorView;
      const line = view.state.doc.line(lineNumber);
      const column = line.text.search(/[AG]-2/);
      view.dispatch({ selection: { anchor: line.from + column, head: line.from + column + 1 } });
    }, lineNumber);
    await page.keyboard.type(i % 2 ? 'A' : 'G');
    await page.waitForFunction((swaps) => Number(document.body.dataset.swaps ?? 0) > swaps
      && document.body.dataset.editToSound, swaps, { timeout: 10_000 });
    times.push(Number(await page.evaluate(() => document.body.dataset.editToSound)));
    await page.waitForTimeout(300);
  }
  times.sort((a, b) => a - b);
  const median = times[Math.floor(times.length / 2)];
  console.log(`edit-to-sound, built-in tune (${edits} edits): median ${median.toFixed(1)} ms, ` +
    `best ${times[0].toFixed(1)} ms, worst ${times.at(-1).toFixed(1)} ms`);
} finally {
  await browser.close();
  server.close();
}
