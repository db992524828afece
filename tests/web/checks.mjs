// What every case of the page's tests checks: the report in #wyniki and in
// the download, requests that left the page, errors thrown in it.
import fs from 'node:fs';
import path from 'node:path';
import * as b from './browser.mjs';

export function check(ok, message) {
  if (!ok) throw new Error(message);
}

export const show = (s) => JSON.stringify(s);

// No request left the page, and nothing in it threw.
export function expectClean(page) {
  check(page.leaks.length === 0, `requests left the page: ${page.leaks.join(' ')}`);
  const thrown = page.consoleErrors.filter((e) => !e.startsWith('Failed to load resource'));
  check(thrown.length === 0, `errors in the page: ${thrown.join(' | ')}`);
}

// expectReport(ctx, page, expected): #wyniki holds exactly the native
// report, and a#pobierz saves exactly its bytes as wyniki.txt.
export async function expectReport(ctx, page, expected) {
  const want = expected.toString('latin1');
  const got = await page.$eval('#wyniki', (e) => e.textContent);
  check(got === want, `#wyniki ${show(got)}, native ${show(want)}`);
  const link = await page.$eval('a#pobierz', (a) => ({ href: a.href, download: a.getAttribute('download') }));
  check(link.download === 'wyniki.txt', `a#pobierz download=${show(link.download)}`);
  check(link.href.startsWith('blob:'), `a#pobierz href ${show(link.href)}`);
  const saved = await download(ctx, page);
  check(saved.equals(expected), `the download ${show(saved.toString('latin1'))}, native ${show(want)}`);
}

let downloads = 0;
// download(ctx, page): clicks a#pobierz; the bytes Chromium saved, under
// the name the page gave.
async function download(ctx, page) {
  const dir = path.join(ctx.work, `download.${++downloads}`);
  fs.mkdirSync(dir);
  const cdp = await page.browser().target().createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: dir, eventsEnabled: true });
  let name = null;
  let timer;
  const finished = new Promise((resolve, reject) => {
    cdp.on('Browser.downloadWillBegin', (e) => { name = e.suggestedFilename; });
    cdp.on('Browser.downloadProgress', (e) => {
      if (e.state === 'completed') resolve();
      if (e.state === 'canceled') reject(new Error('the download was cancelled'));
    });
    timer = setTimeout(() => reject(new Error('no download within 20 s')), 20_000);
  });
  try {
    await page.click('a#pobierz');
    await finished;
  } finally {
    clearTimeout(timer);
    await cdp.detach();
  }
  check(name === 'wyniki.txt', `the download is named ${show(name)}`);
  const files = fs.readdirSync(dir);
  check(files.length === 1 && files[0] === 'wyniki.txt', `the download directory holds ${show(files)}`);
  return fs.readFileSync(path.join(dir, 'wyniki.txt'));
}

// runCase(ctx, browser, file, ms, options): opens the page (options as
// for openPage, and url), chooses the file and waits until it is done.
export async function runCase(ctx, browser, file, ms, options = {}) {
  const page = await b.openPage(browser, options.url || ctx.pageUrl, options);
  await b.chooseFile(page, file);
  await expectDone(page, ms);
  return page;
}

// expectDone(page, ms): the page finishes with a report within ms.
export async function expectDone(page, ms) {
  const s = await b.waitState(page, ['done', 'failed', 'cancelled'], ms);
  if (s !== 'done') {
    const why = await page.$eval('#blad', (e) => e.textContent).catch(() => '');
    throw new Error(`state ${s}: ${why}`);
  }
}
