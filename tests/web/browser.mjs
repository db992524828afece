// The system's Chromium driven by puppeteer-core, shared by the page's tests
// (tests/web/run.mjs) and its benchmark (bench/web/run.mjs): launching,
// pages whose every request is checked, choosing a file, waiting for the
// page's state, and the renderer's memory read from /proc.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

export const chromiumPath = process.env.CHROMIUM || '/usr/bin/chromium';

// launch({lang}): a headless Chromium in the given language, with a
// profile of its own that goes when it closes. The profile is made in
// $LICZARKA_WEB_PROFILES when set, so that .ci/web.sh can tell its own
// Chromium from any other on the machine.
export async function launch({ lang = 'en-US' } = {}) {
  const profile = fs.mkdtempSync(path.join(process.env.LICZARKA_WEB_PROFILES || os.tmpdir(), 'liczarka-chromium.'));
  const args = [`--lang=${lang}`, '--no-first-run', '--no-default-browser-check',
    '--disable-background-networking', '--disable-component-update',
    '--disable-sync', '--disable-extensions', '--disable-dev-shm-usage'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({
    executablePath: chromiumPath, headless: true, args, userDataDir: profile,
    env: { ...process.env, LANGUAGE: lang.replace('-', '_'), LANG: 'C.UTF-8' },
    protocolTimeout: 600_000,
  });
  // Chromium may still be writing the profile as it goes.
  browser.on('disconnected', () => setTimeout(() => {
    try { fs.rmSync(profile, { recursive: true, force: true, maxRetries: 5 }); } catch { /* left in TMPDIR */ }
  }, 200));
  return browser;
}

// openPage(browser, url, {allowed}): a new page at url whose requests are
// all intercepted; any request but url itself, blob: and data: is aborted
// and recorded in page.leaks. `allowed` (a URL prefix) widens that to a
// server of the test's own; `locale` overrides the browser's language;
// `offline` cuts the network before the page loads; `noSimd` makes
// WebAssembly.validate refuse every module, as an engine without SIMD
// refuses the SIMD one.
export async function openPage(browser, url, { allowed = null, locale = null, offline = false, noSimd = false } = {}) {
  const page = await browser.newPage();
  page.leaks = [];
  page.consoleErrors = [];
  page.on('console', (m) => { if (m.type() === 'error') page.consoleErrors.push(m.text()); });
  page.on('pageerror', (e) => page.consoleErrors.push(String(e)));
  await page.setRequestInterception(true);
  page.on('request', (request) => {
    const u = request.url();
    const mine = u === url || u.startsWith('blob:') || u.startsWith('data:') ||
      (allowed !== null && u.startsWith(allowed));
    if (mine) request.continue();
    else { page.leaks.push(u); request.abort(); }
  });
  if (locale) {
    const session = await page.createCDPSession();
    await session.send('Emulation.setLocaleOverride', { locale });
    await page.evaluateOnNewDocument((l) => {
      Object.defineProperty(navigator, 'language', { get: () => l });
      Object.defineProperty(navigator, 'languages', { get: () => [l] });
    }, locale);
  }
  if (noSimd) await page.evaluateOnNewDocument(() => { WebAssembly.validate = () => false; });
  // window.slowWorkerStart = ms holds each new worker's start back, so a
  // test can choose a file while the worker is not yet ready.
  await page.evaluateOnNewDocument(() => {
    const post = Worker.prototype.postMessage;
    Worker.prototype.postMessage = function (message, transfer) {
      const ms = window.slowWorkerStart;
      if (ms && message && message.type === 'start') setTimeout(() => post.call(this, message, transfer), ms);
      else post.call(this, message, transfer);
    };
  });
  if (offline) await goOffline(page);
  await page.goto(url, { waitUntil: 'load' });
  await waitState(page, ['ready'], 30_000);
  return page;
}

// goOffline(page): the page's network is cut, as if the machine had none.
// (Through a session of the page's own: puppeteer's setOfflineMode also
// asks the page's worker, which refuses.)
export async function goOffline(page) {
  const session = await page.createCDPSession();
  await session.send('Network.enable');
  await session.send('Network.emulateNetworkConditions',
    { offline: true, latency: 0, downloadThroughput: -1, uploadThroughput: -1 });
}

// The page's state: documentElement.dataset.state.
export function state(page) {
  return page.evaluate(() => document.documentElement.dataset.state);
}

// waitState(page, states, ms): resolves with the state once it is one of
// states; fails with the state it stayed in after ms.
export async function waitState(page, states, ms) {
  try {
    await page.waitForFunction(
      (s) => s.includes(document.documentElement.dataset.state),
      { polling: 'mutation', timeout: ms }, states);
  } catch (e) {
    throw new Error(`state ${await state(page)}, waited ${ms} ms for ${states.join('/')}`);
  }
  return state(page);
}

// chooseFile(page, path): sets the file on input#dane, as a user picks it.
export async function chooseFile(page, path) {
  const input = await page.$('input#dane');
  if (!input) throw new Error('no input#dane');
  await input.uploadFile(path);
}

// The pids of the renderer processes under the browser.
export function rendererPids(browser) {
  const root = browser.process().pid;
  const found = [];
  const walk = (pid) => {
    let children = '';
    try {
      children = fs.readFileSync(`/proc/${pid}/task/${pid}/children`, 'utf8');
    } catch { return; }
    for (const c of children.split(' ').filter(Boolean).map(Number)) {
      let cmd = '';
      try { cmd = fs.readFileSync(`/proc/${c}/cmdline`, 'utf8'); } catch { continue; }
      if (cmd.includes('--type=renderer')) found.push(c);
      walk(c);
    }
  };
  walk(root);
  return found;
}

function statusKiB(pid, field) {
  const text = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  const m = text.match(new RegExp(`^${field}:\\s+(\\d+) kB`, 'm'));
  return m ? Number(m[1]) : 0;
}

// startMemory(browser): resets the renderers' peak RSS (clear_refs 5) and
// notes their RSS now; the returned function gives the growth in MiB, the
// sum over renderers of peak (VmHWM) less RSS at the start. Needs write
// access to /proc/PID/clear_refs (the same user, or root).
export function startMemory(browser) {
  const pids = rendererPids(browser);
  const start = new Map();
  for (const pid of pids) {
    fs.writeFileSync(`/proc/${pid}/clear_refs`, '5');
    start.set(pid, statusKiB(pid, 'VmRSS'));
  }
  return () => {
    let kib = 0;
    for (const pid of rendererPids(browser)) {
      try { kib += statusKiB(pid, 'VmHWM') - (start.get(pid) ?? 0); } catch { /* gone */ }
    }
    return kib / 1024;
  };
}

// Chromium's version, as it gives it.
export async function version(browser) {
  return browser.version();
}

// The processor: model name, family and model from /proc/cpuinfo.
export function processor() {
  const info = fs.readFileSync('/proc/cpuinfo', 'utf8');
  const get = (k) => (info.match(new RegExp(`^${k}\\s*:\\s*(.*)$`, 'm')) || [])[1] || '?';
  return `${get('model name')}, CPU family ${get('cpu family')}, model ${get('model')}`;
}

export function loadAverage() {
  return fs.readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
}
