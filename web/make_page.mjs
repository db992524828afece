// Puts the page together: node make_page.mjs OUT SOURCE_DIR SIMD.wasm PORTABLE.wasm
// page.html holds the markers the style, the two scripts and the two
// modules (as base64) replace; the result is one self-contained file.
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const [out, dir, simd, portable] = process.argv.slice(2);
const text = (name) => readFileSync(join(dir, name), 'utf8');
const parts = {
  '@STYLE@': text('page.css'),
  '@PAGE_SCRIPT@': text('page.js'),
  '@WORKER_SCRIPT@': text('worker.js'),
  '@MODULE_SIMD@': readFileSync(simd).toString('base64'),
  '@MODULE_PORTABLE@': readFileSync(portable).toString('base64'),
};
for (const [marker, part] of Object.entries(parts)) {
  // A script may not hold "</script", which would end its element early.
  if (/<\/script/i.test(part)) throw new Error(`${marker} holds </script`);
}
let page = text('page.html');
for (const [marker, part] of Object.entries(parts)) {
  if (!page.includes(marker)) throw new Error(`page.html lacks ${marker}`);
  page = page.split(marker).join(part);
}
writeFileSync(out, page);
