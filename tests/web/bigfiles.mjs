// The 256 MiB data files of the page's tests and benchmark, made without
// holes so that every byte is read from the page cache: 1000 tokens of
// 256 KiB, all of which must be scanned, and one 256 MiB token that reads
// the same both ways, which must be read twice.
import fs from 'node:fs';

const MiB = 1 << 20;
const alphabet = Buffer.from('0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz');

// Deterministic letters and digits (xorshift), so a run is repeatable.
function letters(n, seed) {
  const out = Buffer.allocUnsafe(n);
  let x = seed >>> 0 || 1;
  for (let i = 0; i < n; i++) {
    x ^= x << 13; x >>>= 0; x ^= x >>> 17; x ^= x << 5; x >>>= 0;
    out[i] = alphabet[x % alphabet.length];
  }
  return out;
}

// makeScan(path): 1000 tokens of 256 KiB less one byte, each ending in a
// line feed; each differs from the last in its first and last bytes.
export function makeScan(path) {
  const token = letters(256 * 1024, 7);
  token[token.length - 1] = 0x0a;
  const fd = fs.openSync(path, 'w');
  for (let i = 0; i < 1000; i++) {
    token[0] = alphabet[i % alphabet.length];
    token[token.length - 2] = alphabet[(i * 7) % alphabet.length];
    fs.writeSync(fd, token);
  }
  fs.writeSync(fd, letters(256 * MiB - 1000 * token.length, 9).fill(0x20));
  fs.closeSync(fd);
}

// makeMirror(path): one token of 256 MiB whose second half is its first
// reversed.
export function makeMirror(path) {
  const half = letters(128 * MiB, 11);
  const fd = fs.openSync(path, 'w');
  fs.writeSync(fd, half);
  fs.writeSync(fd, half.reverse());
  fs.closeSync(fd);
}
