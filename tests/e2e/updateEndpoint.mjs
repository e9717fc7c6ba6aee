// The update endpoint of the end-to-end tests: tests/support/update_server.py
// over HTTPS on 127.0.0.1, with a test authority of its own.
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const serverScript = path.join(here, '..', 'support', 'update_server.py');

/** Waits until `file` exists; fails after `timeout` ms. */
export async function waitForFile(file, timeout = 15000) {
  const end = Date.now() + timeout;
  while (!existsSync(file)) {
    if (Date.now() > end) throw new Error(`${file} did not appear`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

/**
 * The update endpoint in `dir`: a test authority, a certificate for
 * 127.0.0.1, and tests/support/update_server.py serving `dir`/www.
 */
export async function startEndpoint(dir) {
  const sh = (cmd) => execFileSync('sh', ['-c', cmd], { cwd: dir, stdio: 'ignore' });
  sh('openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj /CN=tarnelo-e2e-ca'
    + ' -keyout ca.key -out ca.pem'
    + ' && openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=127.0.0.1'
    + ' -keyout server.key -out server.csr'
    + " && printf 'subjectAltName=IP:127.0.0.1\\n' > san.cnf"
    + ' && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile san.cnf'
    + ' -out server.pem');
  const www = path.join(dir, 'www');
  mkdirSync(path.join(www, 'tarnelo'), { recursive: true });
  const portFile = path.join(dir, 'port');
  const server = spawn('python3', [serverScript, 'https', '--cert', 'server.pem', '--key', 'server.key',
    '--root', www, '--port-file', portFile, '--log', path.join(dir, 'requests.log')],
  { cwd: dir, stdio: ['pipe', 'ignore', 'inherit'] });
  await waitForFile(portFile, 10000);
  const port = Number(readFileSync(portFile, 'utf8'));
  return {
    www,
    ca: path.join(dir, 'ca.pem'),
    url: (p) => `https://127.0.0.1:${port}${p}`,
    stop() { server.stdin.end(); },
  };
}
