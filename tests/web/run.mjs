// The page (build/web/liczarka.html) in headless Chromium, checked against
// the native program: every data case of the end-to-end suite through the
// file picker, its #wyniki and its download compared byte for byte with the
// native wyniki.txt; then drag-and-drop, Polish and English, a file that
// goes while it is read, cancelling, served and offline, and the 256 MiB
// files with the renderer's memory beside the floor page's
// (behaviours.mjs). Every request a page makes is intercepted, and any but
// the page itself, blob: and data: fails its case.
//
//   node tests/web/run.mjs [NAME-SUBSTRING...]
//
// Environment: LICZARKA_PAGE (default build/web/liczarka.html), LICZARKA
// and LICZARKA_MODEL (default build/release's), CHROMIUM (default
// /usr/bin/chromium), LICZARKA_WEB_PAST_4GIB=0 leaves out the cases past
// 4 GiB. Prints each case's time; exit status 1 if any case failed.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import * as b from './browser.mjs';
import { behaviours } from './behaviours.mjs';
import { check, expectClean, expectReport, runCase } from './checks.mjs';
import { dataCases, root } from './fixtures.mjs';

const filters = process.argv.slice(2);
const tests = [];
const test = (name, fn) => tests.push({ name, fn });

// The data cases' tests: each file chosen in a fresh page.
function dataTests(cases) {
  for (const c of cases) {
    test(`data ${c.name} (${c.size} bytes)`, async (ctx) => {
      const page = await runCase(ctx, ctx.browser, c.file, c.size > 2 ** 30 ? 180_000 : 60_000);
      await expectReport(ctx, page, c.expected);
      expectClean(page);
      await page.close();
    });
  }
}

// Runs the tests the filters select, each timed; the failed ones.
async function runAll(ctx) {
  const failed = [];
  let ran = 0;
  for (const t of tests) {
    if (filters.length && !filters.some((f) => t.name.includes(f))) continue;
    const started = Date.now();
    let error = null;
    try {
      await t.fn(ctx);
    } catch (e) {
      error = e.message;
      failed.push(t.name);
    }
    ran++;
    const seconds = ((Date.now() - started) / 1000).toFixed(2).padStart(7);
    console.log(`${error ? 'FAIL' : 'ok  '} ${seconds} s  ${t.name}${error ? `\n       ${error}` : ''}`);
  }
  check(ran > 0, `no test matches ${filters.join(' ')}`);
  return failed;
}

async function main() {
  const pagePath = path.resolve(process.env.LICZARKA_PAGE || path.join(root, 'build/web/liczarka.html'));
  check(fs.existsSync(pagePath), `no page at ${pagePath}: cmake --preset web && cmake --build --preset web`);
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'liczarka-web.'));
  const started = Date.now();
  let polish = null;
  const ctx = { work, pagePath, pageUrl: pathToFileURL(pagePath).href };
  try {
    ctx.cases = dataCases(path.join(work, 'data'), process.env.LICZARKA_WEB_PAST_4GIB !== '0');
    console.log(`native reports on ${ctx.cases.length} data files: ${((Date.now() - started) / 1000).toFixed(1)} s`);
    ctx.small = ['three_tokens.1', 'bytes_above_127_and_nul.1', 'large_random_data.1']
      .map((n) => ctx.cases.find((c) => c.name === n));
    check(ctx.small.every(Boolean), 'the suite lacks a data case the behaviours use');
    ctx.browser = await b.launch({ lang: 'en-US' });
    ctx.polish = async () => (polish ??= await b.launch({ lang: 'pl' }));
    console.log(`${await b.version(ctx.browser)}; ${b.processor()}; load ${b.loadAverage()}`);
    console.log(`page: ${pagePath}, ${fs.statSync(pagePath).size} bytes`);
    const kernel = await (async () => {
      const page = await b.openPage(ctx.browser, ctx.pageUrl);
      const k = await page.evaluate(() => document.documentElement.dataset.kernel);
      await page.close();
      return k;
    })();
    console.log(`kernel: ${kernel}`);
    // Chromium has SIMD128: the data cases must run the SIMD module (the
    // portable one has a case of its own).
    check(/simd/i.test(kernel || ''), `kernel ${kernel} in a Chromium with SIMD128`);
    dataTests(ctx.cases);
    behaviours(test);
    const failed = await runAll(ctx);
    console.log(`${failed.length ? `FAILED: ${failed.join(', ')}` : 'all passed'}; ${((Date.now() - started) / 1000).toFixed(1)} s in all, load ${b.loadAverage()}`);
    process.exitCode = failed.length ? 1 : 0;
  } finally {
    await ctx.browser?.close();
    await polish?.close();
    fs.rmSync(work, { recursive: true, force: true });
  }
}

await main();
