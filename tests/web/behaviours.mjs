// The page's behaviours beyond the reports on the suite's data: each a
// test(name, fn(ctx)) with ctx = {work, pageUrl, browser (English),
// polish() (a Polish browser, launched once), cases (the data cases), small
// (a few of them)}.
import fs from 'node:fs';
import path from 'node:path';
import * as b from './browser.mjs';
import { check, expectClean, expectDone, expectReport, runCase, show } from './checks.mjs';
import { floorUrl, nativeReport, serve } from './fixtures.mjs';
import { makeMirror, makeScan } from './bigfiles.mjs';

const GiB = 2 ** 30;

// A sparse file of `bytes` bytes of NUL, which takes the page a while.
function sparse(ctx, name, bytes) {
  const file = path.join(ctx.work, name);
  fs.closeSync(fs.openSync(file, 'w'));
  fs.truncateSync(file, bytes);
  return file;
}

// drop(page, bytes, name): drops a file of these bytes on the element at
// the middle of the page, as a user drags one from a file manager.
async function drop(page, bytes, name) {
  await page.evaluate((base64, fileName) => {
    const raw = atob(base64);
    const data = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; i++) data[i] = raw.charCodeAt(i);
    const transfer = new DataTransfer();
    transfer.items.add(new File([data], fileName));
    const target = document.elementFromPoint(innerWidth / 2, innerHeight / 2) || document.body;
    for (const type of ['dragenter', 'dragover', 'drop']) {
      target.dispatchEvent(new DragEvent(type, { dataTransfer: transfer, bubbles: true, cancelable: true }));
    }
  }, bytes.toString('base64'), name);
}

// What a reader of each language sees: Polish letters in Polish, and none
// in English, whose text has English words.
const polishLetters = /[ąćęłńóśźżĄĆĘŁŃÓŚŹŻ]/;

export function behaviours(test) {
  test('drag-and-drop of the suite\'s data onto the middle of the page', async (ctx) => {
    for (const c of ctx.small) {
      const page = await b.openPage(ctx.browser, ctx.pageUrl);
      await drop(page, fs.readFileSync(c.file), 'dane.txt');
      await expectDone(page, 60_000);
      await expectReport(ctx, page, c.expected).catch((e) => { throw new Error(`${c.name}: ${e.message}`); });
      expectClean(page);
      await page.close();
    }
  });

  test('an English and a Polish browser: the language of the page, and the same report', async (ctx) => {
    const c = ctx.small[0];
    const texts = {};
    const labels = {};
    // Headless Chromium keeps en-US in navigator.languages whatever --lang
    // says; each browser's language is therefore also given to its pages.
    for (const [lang, browser, locale] of [['en', ctx.browser, 'en-US'], ['pl', await ctx.polish(), 'pl-PL']]) {
      const page = await runCase(ctx, browser, c.file, 60_000, { locale });
      const got = await page.evaluate(() => document.documentElement.lang);
      check(got === lang, `documentElement.lang ${show(got)} in a browser set to ${lang}`);
      texts[lang] = await page.evaluate(() => document.body.innerText);
      labels[lang] = await page.$eval('input#dane', (e) => [...e.labels].map((l) => l.innerText.trim()).join(' '));
      check(labels[lang] !== '', `input#dane has no visible label in ${lang}`);
      await expectReport(ctx, page, c.expected);
      expectClean(page);
      await page.close();
    }
    check(polishLetters.test(texts.pl), `no Polish letter in the Polish page: ${show(texts.pl.slice(0, 200))}`);
    check(!polishLetters.test(texts.en), `Polish letters in the English page: ${show(texts.en.slice(0, 200))}`);
    check(labels.en !== labels.pl, `input#dane is labelled ${show(labels.en)} in both languages`);
    check(/\b(the|file|and)\b/i.test(texts.en), `no English words in the English page: ${show(texts.en.slice(0, 200))}`);
    // The page follows the language it is given, not the one Chromium started in.
    const page = await b.openPage(ctx.browser, ctx.pageUrl, { locale: 'pl-PL' });
    const got = await page.evaluate(() => document.documentElement.lang);
    check(got === 'pl', `documentElement.lang ${show(got)} with the locale pl-PL`);
    await page.close();
  });

  test('the portable module, which an engine without SIMD gets: the suite\'s data', async (ctx) => {
    // The page picks its module by WebAssembly.validate; an engine that
    // cannot validate the SIMD module is made here by refusing every one.
    let kernel = null;
    for (const c of ctx.cases.filter((x) => x.size < 2 ** 30)) {
      const p = await b.openPage(ctx.browser, ctx.pageUrl, { noSimd: true });
      kernel = await p.evaluate(() => document.documentElement.dataset.kernel);
      check(kernel && !/simd/i.test(kernel), `kernel ${show(kernel)} in an engine without SIMD`);
      await b.chooseFile(p, c.file);
      await expectDone(p, 60_000);
      await expectReport(ctx, p, c.expected).catch((e) => { throw new Error(`${c.name}: ${e.message}`); });
      expectClean(p);
      await p.close();
    }
    console.log(`       kernel without SIMD: ${kernel}`);
  });

  test('a file removed while it is read: one line naming it and a reason, no report', async (ctx) => {
    const file = sparse(ctx, 'znika.txt', 3 * GiB);
    const page = await b.openPage(ctx.browser, ctx.pageUrl);
    await b.chooseFile(page, file);
    await b.waitState(page, ['busy', 'done', 'failed'], 10_000);
    fs.unlinkSync(file);
    const s = await b.waitState(page, ['done', 'failed', 'cancelled'], 120_000);
    check(s === 'failed', `state ${s} after the file went`);
    const line = await page.$eval('#blad', (e) => e.textContent);
    check(/^liczarka: znika\.txt: [^\n]*\S[^\n]*\n?$/.test(line), `#blad ${show(line)}`);
    console.log(`       ${show(line)}`);
    const report = await page.$eval('#wyniki', (e) => e.textContent);
    check(report === '', `a report after a failure: ${show(report)}`);
    expectClean(page);
    await page.close();
  });

  test('cancel from the keyboard on a long file, then a report on the next', async (ctx) => {
    const file = sparse(ctx, 'dlugi.txt', 3 * GiB);
    const page = await b.openPage(ctx.browser, ctx.pageUrl);
    await b.chooseFile(page, file);
    await b.waitState(page, ['busy'], 10_000);
    const shown = await page.$eval('progress#postep', (e) => e.checkVisibility());
    check(shown, 'no progress bar while a long file is read');
    // The worker that replaces the cancelled one is kept from being ready
    // until the next file has been chosen: that file waits, then runs.
    await page.evaluate(() => { window.slowWorkerStart = 2000; });
    await page.focus('button#anuluj');
    await page.keyboard.press('Enter');
    const s = await b.waitState(page, ['done', 'failed', 'cancelled'], 10_000);
    check(s === 'cancelled', `state ${s} after cancelling`);
    const c = ctx.small[0];
    await b.chooseFile(page, c.file);
    await expectDone(page, 60_000);
    await expectReport(ctx, page, c.expected);
    expectClean(page);
    await page.close();
  });

  test('served from 127.0.0.1, then offline', async (ctx) => {
    const server = await serve(ctx.pagePath);
    try {
      const [first, second] = ctx.small;
      const page = await b.openPage(ctx.browser, server.url);
      await b.goOffline(page);
      check(!(await page.evaluate(() => navigator.onLine)), 'the page is still online');
      for (const c of [first, second]) {
        await b.chooseFile(page, c.file);
        await expectDone(page, 60_000);
        await expectReport(ctx, page, c.expected);
      }
      expectClean(page);
      await page.close();
      const asked = server.requests.filter((r) => r !== '/favicon.ico');
      check(asked.length === 1 && server.url.endsWith(asked[0]), `the server was asked for ${show(server.requests)}`);
    } finally {
      server.close();
    }
  });

  test('from file:// with the browser offline from the start', async (ctx) => {
    const c = ctx.small[1];
    const offline = await b.openPage(ctx.browser, ctx.pageUrl, { offline: true });
    await b.chooseFile(offline, c.file);
    await expectDone(offline, 60_000);
    await expectReport(ctx, offline, c.expected);
    expectClean(offline);
    await offline.close();
  });

  // The memory goal compares the page with the floor reading what the page
  // must read: the scan once, the mirrored token twice. Chromium's memory
  // grows with the bytes read, as garbage that is collected late and so
  // by amounts that vary from run to run by tens of MiB: each side's figure
  // is the smaller of two runs.
  for (const [name, make, passes] of [['scan of 1000 tokens of 256 KiB', makeScan, 1], ['mirrored token of 256 MiB', makeMirror, 2]]) {
    test(`256 MiB: ${name}, the renderer's memory beside the floor page's`, async (ctx) => {
      const file = path.join(ctx.work, `${make.name}.txt`);
      make(file);
      const expected = nativeReport(file, path.join(ctx.work, make.name));
      const growth = { floor: Infinity, page: Infinity };
      for (const [which, url] of [['floor', `${floorUrl}?passes=${passes}`], ['page', ctx.pageUrl]].flatMap((x) => [x, x])) {
        const page = await b.openPage(ctx.browser, url);
        const memory = b.startMemory(ctx.browser);
        const started = Date.now();
        await b.chooseFile(page, file);
        await expectDone(page, 120_000);
        const grew = memory();
        growth[which] = Math.min(growth[which], grew);
        console.log(`       ${which}: ${((Date.now() - started) / 1000).toFixed(2)} s, renderer growth ${grew.toFixed(1)} MiB`);
        if (which === 'page') await expectReport(ctx, page, expected);
        expectClean(page);
        await page.close();
      }
      check(growth.page <= growth.floor + 128,
        `the renderer grew ${growth.page.toFixed(1)} MiB, the floor page's ${growth.floor.toFixed(1)} MiB reading the file ${passes} time(s)`);
      fs.unlinkSync(file);
    });
  }
}
