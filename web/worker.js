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

// Bytes [start, end) of the file.
function slice(start, end) {
  return new Uint8Array(reader.readAsArrayBuffer(file.slice(start, end)));
}

// A long token is reread in pairs of reads, its front then its back, each
// pair further in, in chunks of up to 256 KiB. The browser's cost is per
// call, so each side is read ahead in its own direction, in windows up to
// 16 times the chunk asked for (at most 4 MiB), and served from there.
const rereading = { side: 0, windows: [null, null] };
const longestWindow = 4 << 20;

function reread_slice(offset, end) {
  for (const w of rereading.windows) {
    if (w && offset >= w.start && end <= w.start + w.bytes.length) {
      rereading.side ^= 1;
      return w.bytes.subarray(offset - w.start, end - w.start);
    }
  }
  const span = Math.max(end - offset, Math.min(longestWindow, 16 * (end - offset)));
  const front = rereading.side === 0;
  const start = front ? offset : Math.max(0, end - span);
  const bytes = slice(start, front ? Math.min(file.size, start + span) : end);
  rereading.windows[rereading.side] = { start, bytes };
  rereading.side ^= 1;
  return bytes.subarray(offset - start, end - start);
}

// The module's read_at: at most n bytes of the file at `offset` into its
// memory at `pointer`; how many, 0 at the end, or a negative code.
function read_at(offset, pointer, n, reread) {
  try {
    const end = Math.min(file.size, offset + n);
    if (offset >= end) return 0;
    let bytes;
    if (reread) {
      bytes = reread_slice(offset, end);
      seen.reread += bytes.length;
    } else {
      // A new token's rereading starts with its front.
      rereading.side = 0;
      rereading.windows = [null, null];
      bytes = slice(offset, end);
      seen.order = offset + bytes.length;
    }
    new Uint8Array(core.memory.buffer, pointer, bytes.length).set(bytes);
    report_progress();
    return bytes.length;
  } catch (error) {
    return refusal(error);
  }
}

async function start(module) {
  const imports = { liczarka: { read_at } };
  // The C library's system interface is linked in (for the spill file the
  // page never needs) but grants the page nothing: no descriptor (EBADF,
  // which also ends the C library's search for granted directories at
  // start-up), an empty environment, and an exit that stops the call.
  const system = {
    environ_sizes_get(count, size) {
      new Uint32Array(core.memory.buffer, count, 1)[0] = 0;
      new Uint32Array(core.memory.buffer, size, 1)[0] = 0;
      return 0;
    },
    environ_get() { return 0; },
    proc_exit(status) { throw new Error(`the module exited with status ${status}`); },
  };
  for (const wanted of WebAssembly.Module.imports(module)) {
    if (wanted.module === 'liczarka') continue;
    imports[wanted.module] = imports[wanted.module] || {};
    imports[wanted.module][wanted.name] = system[wanted.name] || (() => 8);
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
  rereading.side = 0;
  rereading.windows = [null, null];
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
