// Runs a wasm32-wasi program under node 18 or newer, as CMAKE_CROSSCOMPILING_EMULATOR
// for the web preset: node run-wasm.mjs PROGRAM.wasm ARGUMENT...
// The program sees the whole file system at its own paths, the
// environment, and the working directory; its exit status is node's.
import { readFile } from 'node:fs/promises';
import { WASI } from 'node:wasi';

const [program, ...args] = process.argv.slice(2);
const wasi = new WASI({
  version: 'preview1',
  args: [program, ...args],
  env: { ...process.env, PWD: process.cwd() },
  preopens: { '/': '/' },
  returnOnExit: true,
});
const module = await WebAssembly.compile(await readFile(program));
// wasiImport rather than getImportObject(), which node 18 (Debian 12's) lacks.
const instance = await WebAssembly.instantiate(module, { wasi_snapshot_preview1: wasi.wasiImport });
process.exitCode = wasi.start(instance);
