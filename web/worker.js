'use strict';
// The page's worker: it holds the core's module and reads the chosen file
// for it, synchronously, in slices (FileReaderSync), so that the core's
// tally runs as it does in the program, over a file it can reread. Only
// bytes pass through here; every rule is the module's.
let core = null;
let file = null;
const reader = new FileReaderSync();
const seen = { order: 0, reread: 0, posted: 0 };

// A NUL-terminated UTF-8 string in the module's memory.
function text(pointer) {
  const bytes = new Uint8Array(core.memory.buffer, pointer);
  return new TextDecoder().decode(bytes.subarray(0, bytes.indexOf(0)));
}

// The browser's refusals as the codes web_entry.cpp expects.
function refusal(error) {
  const name = error && error.name;
  if (name === 'NotFoundError') return -1;
  if (name === 'NotReadableError' || name === 'SecurityError') return -2;
  return -3;
}

// Tells the page how far the reading is, at most every 100 ms.
function report_progress() {
  const now = performance.now();
  if (now - seen.posted < 100) return;
  seen.posted = now;
  postMessage({ type: 'progress', order: seen.order, reread: seen.reread, size: file.size });
}

// The module's read_at: at most n bytes of the file at `offset` into its
// memory at `pointer`; how many, 0 at the end, or a negative code.
function read_at(offset, pointer, n, reread) {
  try {
    const end = Math.min(file.size, offset + n);
    if (offset >= end) return 0;
    const bytes = new Uint8Array(reader.readAsArrayBuffer(file.slice(offset, end)));
    new Uint8Array(core.memory.buffer, pointer, bytes.length).set(bytes);
    if (reread) seen.reread += bytes.length;
    else seen.order = offset + bytes.length;
    report_progress();
    return bytes.length;
  } catch (error) {
    return refusal(error);
  }
}

async function start(module) {
  const imports = { liczarka: { read_at } };
  // The C library's system interface is linked in but never reached by
  // the page's calls: each of its functions answers "not supported".
  for (const wanted of WebAssembly.Module.imports(module)) {
    if (wanted.module === 'liczarka') continue;
    imports[wanted.module] = imports[wanted.module] || {};
    imports[wanted.module][wanted.name] = () => 58;
  }
  const instance = await WebAssembly.instantiate(module, imports);
  core = instance.exports;
  if (core._initialize) core._initialize();
  postMessage({
    type: 'ready',
    kernel: text(core.liczarka_kernel()),
    help: { en: text(core.liczarka_help(0)), pl: text(core.liczarka_help(1)) },
  });
}

function run(chosen, polish) {
  file = chosen;
  seen.order = seen.reread = seen.posted = 0;
  const code = core.liczarka_run();
  if (code !== 0) {
    postMessage({ type: 'failed', reason: text(core.liczarka_reason(code, polish ? 1 : 0)) });
    return;
  }
  const report = new Uint8Array(core.memory.buffer, core.liczarka_report(),
                                core.liczarka_report_size()).slice();
  postMessage({ type: 'done', report }, [report.buffer]);
}

onmessage = (event) => {
  const message = event.data;
  if (message.type === 'start') {
    start(message.module).catch((error) => postMessage({ type: 'broken', detail: String(error) }));
  } else if (message.type === 'run') {
    run(message.file, message.polish);
  }
};
