// Times the page (build/web/liczarka.html) against the floor page
// (floor.html: the same reading of the file, touching nothing) in the same
// Chromium and run, on 256 MiB in the page cache: 1000 tokens of 256 KiB,
// all scanned, and one 256 MiB token that reads the same both ways and so
// is read twice. Page and floor take turns, best of N (default 3); the
// renderer's memory growth is the sum over renderer processes of peak RSS
// (VmHWM, reset through /proc/PID/clear_refs) less RSS before the file
// is chosen, compared with the floor's reading the file as many times as
// the page must (twice for the mirrored token). Prints the figures, Chromium's version, the processor, the
// load, and PASS/FAIL per goal (scan 1.5x, mirrored 2.5x the floor; memory
// within 128 MiB of the floor's). Exit status 1 if a goal fails.
//
//   (cd tests/web && npm ci) && node bench/web/run.mjs [N]
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import * as b from '../../tests/web/browser.mjs';
import { makeMirror, makeScan } from '../../tests/web/bigfiles.mjs';
import { floorUrl, nativeReport, root } from '../../tests/web/fixtures.mjs';

const rounds = Number(process.argv[2]) || 3;
const pagePath = path.resolve(process.env.LICZARKA_PAGE || path.join(root, 'build/web/liczarka.html'));
const pageUrl = pathToFileURL(pagePath).href;

// One timed run: a fresh page at url, the file chosen, until it is done;
// seconds from choosing to done, the renderer's growth in MiB, and the text
// of #wyniki.
async function once(browser, url, file) {
  const page = await b.openPage(browser, url);
  const memory = b.startMemory(browser);
  const started = process.hrtime.bigint();
  await b.chooseFile(page, file);
  const state = await b.waitState(page, ['done', 'failed', 'cancelled'], 300_000);
  const seconds = Number(process.hrtime.bigint() - started) / 1e9;
  const growth = memory();
  const text = await page.$eval('#wyniki', (e) => e.textContent);
  await page.close();
  if (state !== 'done') throw new Error(`${url}: state ${state}`);
  return { seconds, growth, text };
}

async function main() {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'liczarka-web-bench.'));
  const browser = await b.launch();
  let failed = false;
  try {
    console.log(`${await b.version(browser)}\nProcessor: ${b.processor()}\nLoad average at start: ${b.loadAverage()}`);
    console.log(`page: ${pagePath}, ${fs.statSync(pagePath).size} bytes; best of ${rounds}, page and floor taking turns\n`);
    console.log('case                   page s  floor s   ratio  goal | growth MiB: page  floor  floor read as the page reads (its time)');
    for (const [name, make, goal, passes] of [['scan_1000x256KiB', makeScan, 1.5, 1], ['mirror_256MiB', makeMirror, 2.5, 2]]) {
      const file = path.join(work, `${name}.txt`);
      make(file);
      const expected = nativeReport(file, path.join(work, name)).toString('latin1');
      const sides = [['floor', floorUrl], ['page', pageUrl], ['floorN', `${floorUrl}?passes=${passes}`]];
      const best = Object.fromEntries(sides.map(([w]) => [w, { seconds: Infinity, growth: Infinity }]));
      for (let i = 0; i < rounds; i++) {
        for (const [which, url] of sides) {
          const r = await once(browser, url, file);
          if (which === 'page' && r.text !== expected) throw new Error(`${name}: page ${JSON.stringify(r.text)}, native ${JSON.stringify(expected)}`);
          best[which].seconds = Math.min(best[which].seconds, r.seconds);
          best[which].growth = Math.min(best[which].growth, r.growth);
        }
      }
      const ratio = best.page.seconds / best.floor.seconds;
      const memoryOk = best.page.growth <= best.floorN.growth + 128;
      console.log(`${name.padEnd(20)} ${best.page.seconds.toFixed(3).padStart(8)} ${best.floor.seconds.toFixed(3).padStart(8)} ${ratio.toFixed(2).padStart(7)} ${goal.toFixed(1).padStart(5)} | ${best.page.growth.toFixed(1).padStart(17)} ${best.floor.growth.toFixed(1).padStart(6)}  ${best.floorN.growth.toFixed(1)} (${passes} pass${passes > 1 ? 'es' : ''}, ${best.floorN.seconds.toFixed(3)} s)`);
      console.log(`${ratio <= goal ? 'PASS' : 'FAIL'}  ${name}: ${ratio.toFixed(2)}x the floor, goal ${goal}x`);
      console.log(`${memoryOk ? 'PASS' : 'FAIL'}  ${name}: renderer growth ${best.page.growth.toFixed(1)} MiB, the floor's reading it ${passes}x ${best.floorN.growth.toFixed(1)} MiB, goal within 128 MiB`);
      failed ||= ratio > goal || !memoryOk;
      fs.rmSync(file);
    }
    console.log(`(seconds: from choosing the file to the state done, the best of ${rounds}; growth: the smallest of ${rounds}, as garbage`);
    console.log(' collected late makes it vary by tens of MiB; the floor times are of one pass; the page\'s memory is compared with');
    console.log(' the floor reading the file as often as the page must: once for the scan, twice for the mirrored token)');
    console.log(`Load average at end: ${b.loadAverage()}`);
  } finally {
    await browser.close();
    fs.rmSync(work, { recursive: true, force: true });
  }
  process.exitCode = failed ? 1 : 0;
}

await main();
