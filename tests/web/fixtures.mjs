// What the page's tests compare it with: the native program's reports on
// the end-to-end suite's data (made by data_cases.sh) and on any file, and
// a local server for the page.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { fileURLToPath, pathToFileURL } from 'node:url';

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const release = path.join(root, 'build/release');
export const native = path.resolve(process.env.LICZARKA || path.join(release, 'program/liczarka'));
const model = path.resolve(process.env.LICZARKA_MODEL || path.join(release, 'tests/liczarka_model'));
export const floorUrl = pathToFileURL(path.join(root, 'bench/web/floor.html')).href;

// dataCases(dir, past4gib): the suite's data cases as {name, file, size,
// expected}, each file with the report the native program wrote for it.
export function dataCases(dir, past4gib) {
  const args = [path.join(root, 'tests/web/data_cases.sh'), dir];
  if (past4gib) args.push('--past-4gib');
  let log;
  try {
    log = execFileSync('bash', args, {
      encoding: 'utf8',
      env: { ...process.env, LICZARKA: native, LICZARKA_MODEL: model, LICZARKA_SOURCE: root },
    });
  } catch (e) {
    throw new Error(`the native suite's data cases failed:\n${e.stdout}${e.stderr}`);
  }
  for (const line of log.split('\n')) if (line.startsWith('skipped')) console.log(line);
  return fs.readdirSync(dir).filter((n) => !n.endsWith('.log')).sort().map((name) => {
    const file = path.join(dir, name, 'dane.txt');
    return { name, file, size: fs.statSync(file).size, expected: fs.readFileSync(path.join(dir, name, 'wyniki.txt')) };
  });
}

// nativeReport(file, dir): the native program's wyniki.txt for file, run
// in the new directory dir with file linked there as dane.txt.
export function nativeReport(file, dir) {
  fs.mkdirSync(dir);
  fs.linkSync(file, path.join(dir, 'dane.txt'));
  execFileSync(native, [], { cwd: dir, stdio: 'inherit' });
  return fs.readFileSync(path.join(dir, 'wyniki.txt'));
}

// serve(file): an HTTP server on 127.0.0.1 giving file at /NAME and
// nothing else; server.requests records every path asked for.
export async function serve(file) {
  const name = '/' + path.basename(file);
  const server = http.createServer((req, res) => {
    server.requests.push(req.url);
    if (req.url === name) {
      res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
      res.end(fs.readFileSync(file));
    } else {
      res.writeHead(404);
      res.end();
    }
  });
  server.requests = [];
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  server.url = `http://127.0.0.1:${server.address().port}${name}`;
  return server;
}
