// The page's two modules (web_entry.cpp over the core) under node, with the
// worker's part played by a file in memory: the report for tokens that
// cross the page's 4 MiB blocks and are reread from both ends, the reads
// the core asks for, and the one reason each refusal of the browser gives,
// in English and Polish.
//   node entry_test.mjs SIMD.wasm PORTABLE.wasm
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';

const MiB = 1 << 20;
const bytes = (...parts) => Buffer.concat(parts.map((p) => (typeof p === 'string' ? Buffer.from(p, 'latin1') : p)));
const run = (ch, n) => Buffer.alloc(n, ch);

// Loads a module with a read_at over `data`; `refuse(call)` may return a
// code in place of a read (call: { offset, n, reread, index }).
function load(file, data, refuse = () => undefined) {
  const reads = [];
  let core;
  const read_at = (offset, pointer, n, reread) => {
    const call = { offset, n, reread, index: reads.length };
    reads.push(call);
    const refused = refuse(call);
    if (refused !== undefined) return refused;
    const end = Math.min(data.length, offset + n);
    if (offset >= end) return 0;
    new Uint8Array(core.memory.buffer, pointer, end - offset).set(data.subarray(offset, end));
    return end - offset;
  };
  const module = new WebAssembly.Module(readFileSync(file));
  const imports = { liczarka: { read_at } };
  for (const wanted of WebAssembly.Module.imports(module)) {
    if (wanted.module !== 'liczarka') (imports[wanted.module] ??= {})[wanted.name] = () => 8;
  }
  core = new WebAssembly.Instance(module, imports).exports;
  core._initialize();
  const text = (p) => {
    const all = new Uint8Array(core.memory.buffer, p);
    return Buffer.from(all.subarray(0, all.indexOf(0))).toString('utf8');
  };
  return {
    kernel: () => text(core.liczarka_kernel()),
    run: () => {
      const code = core.liczarka_run();
      if (code !== 0) return { code, en: text(core.liczarka_reason(code, 0)), pl: text(core.liczarka_reason(code, 1)) };
      const report = new Uint8Array(core.memory.buffer, core.liczarka_report(), core.liczarka_report_size());
      return { report: Buffer.from(report).toString('latin1') };
    },
    reads,
  };
}

const [simd, portable] = process.argv.slice(2);
const half = 5 * MiB;
// Each report worked out by hand: an empty token (the 996 or more missing
// ones) is even and reads the same both ways; 'A' (10) and 'Q' (26) are
// even, 'B' (11) and '2' (-5) odd; 'f' normalises to 'A'.
const cases = [
  ['empty file', Buffer.alloc(0), 'b)\t1000\nc)\t1000'],
  ['a mirrored token of 10 MiB between short ones',
    bytes('x ', run(0x51, half), 'z', run(0x51, half), ' 12 ab\n'), 'b)\t999\nc)\t998'],
  ['a 10 MiB token whose ends differ', bytes(run(0x41, 2 * half - 1), 'B 1\n'), 'b)\t999\nc)\t999'],
  ['a 6 MiB token that differs only in its middle pair',
    bytes(run(0x41, 3 * MiB), 'CD', run(0x41, 3 * MiB), '\n'), 'b)\t1000\nc)\t999'],
  ['a 6 MiB token mirrored once normalised', bytes(run(0x66, 3 * MiB), run(0x41, 3 * MiB)), 'b)\t1000\nc)\t1000'],
];

for (const [file, kernel] of [[simd, 'wasm-simd128'], [portable, 'scalar']]) {
  for (const [name, data, expected] of cases) {
    const m = load(file, data);
    assert.equal(m.kernel(), kernel);
    assert.deepEqual(m.run(), { report: expected }, `${kernel}: ${name}`);
    // Blocks in order from 0, none past the file; rereads inside it.
    let next = 0;
    for (const r of m.reads) {
      assert.ok(r.offset + r.n <= Math.max(data.length, next + r.n), `${kernel}: ${name}: read past the blocks`);
      if (r.reread) {
        assert.ok(r.offset + r.n <= data.length, `${kernel}: ${name}: reread past the file`);
      } else {
        assert.equal(r.offset, next, `${kernel}: ${name}: blocks out of order`);
        next = Math.min(data.length, r.offset + r.n);
      }
    }
  }

  // The browser's refusals, in the first block, a later one, and a reread;
  // and a file that ends early while its token is reread (it shrank).
  const data = bytes(run(0x41, 3 * MiB), 'CD', run(0x41, 3 * MiB), '\n');
  const reasons = [
    [-1, 'No such file or directory', 'Nie ma takiego pliku ani katalogu'],
    [-2, 'Permission denied', 'Brak dostępu'],
    [-3, 'Input/output error', 'Błąd wejścia/wyjścia'],
  ];
  for (const [code, en, pl] of reasons) {
    for (const [where, refuse] of [
      ['the first block', (c) => (c.index === 0 ? code : undefined)],
      ['the second block', (c) => (!c.reread && c.offset > 0 ? code : undefined)],
      ['a reread', (c) => (c.reread ? code : undefined)],
    ]) {
      const got = load(file, data, refuse).run();
      assert.deepEqual({ en: got.en, pl: got.pl }, { en, pl }, `${kernel}: ${code} in ${where}`);
    }
  }
  const shrunk = load(file, data, (c) => (c.reread && c.offset > 4 * MiB ? 0 : undefined)).run();
  assert.deepEqual({ en: shrunk.en, pl: shrunk.pl },
    { en: 'the file changed while it was read', pl: 'plik zmienił się w trakcie czytania' }, `${kernel}: shrunk`);
}
console.log('the page modules: reports, reads and refusals as expected');
