// tools/npm_current.mjs decides whether set-up installs a folder's npm
// packages afresh: only when what is installed differs from the lock file.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';

const script = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..', 'tools', 'npm_current.mjs');

const lock = {
  name: 'page',
  version: '1.0.0',
  lockfileVersion: 3,
  requires: true,
  packages: {
    '': { name: 'page', version: '1.0.0', dependencies: { a: '^1.0.0' } },
    'node_modules/a': { version: '1.0.0', resolved: 'https://r/a-1.0.0.tgz', integrity: 'sha512-a' },
    'node_modules/a-binding-win32': { version: '1.0.0', optional: true, dev: true, os: ['win32'] },
  },
};

// What npm records after installing `lock` on Linux.
function record(from) {
  const packages = { ...from.packages };
  delete packages[''];
  delete packages['node_modules/a-binding-win32'];
  return { name: from.name, version: from.version, lockfileVersion: from.lockfileVersion, requires: true, packages };
}

function isCurrent({ lockFile = lock, installed = record(lock), folders = ['node_modules/a'] } = {}) {
  const dir = mkdtempSync(path.join(tmpdir(), 'npm-current-'));
  try {
    writeFileSync(path.join(dir, 'package-lock.json'), JSON.stringify(lockFile));
    mkdirSync(path.join(dir, 'node_modules'));
    for (const folder of folders) mkdirSync(path.join(dir, folder), { recursive: true });
    if (installed !== null) {
      const text = typeof installed === 'string' ? installed : JSON.stringify(installed);
      writeFileSync(path.join(dir, 'node_modules', '.package-lock.json'), text);
    }
    execFileSync(process.execPath, [script, dir]);
    return true;
  } catch (error) {
    if (error.status === 1) return false;
    throw error;
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

const changed = structuredClone(lock);
changed.packages['node_modules/a'] = { version: '1.0.1', resolved: 'https://r/a-1.0.1.tgz', integrity: 'sha512-b' };
const added = structuredClone(lock);
added.packages['node_modules/b'] = { version: '2.0.0', resolved: 'https://r/b-2.0.0.tgz', integrity: 'sha512-c' };
const renamed = { ...structuredClone(lock), version: '1.1.0' };

test('the installed tree counts as current only when it is what the lock file names', () => {
  const cases = [
    ['installed from this lock file (the other platforms\' optional packages absent)', {}, true],
    ['no record of an install', { installed: null }, false],
    ['a record that is not JSON', { installed: '{"packages":' }, false],
    ['a package of another version in the lock file', { lockFile: changed }, false],
    ['a package added to the lock file', { lockFile: added }, false],
    ['the project\'s own version changed', { lockFile: renamed }, false],
    ['a package removed from the lock file', { installed: record(added), folders: ['node_modules/a', 'node_modules/b'] }, false],
    ['a recorded package folder deleted by hand', { folders: [] }, false],
  ];
  for (const [what, setup, expected] of cases) assert.equal(isCurrent(setup), expected, what);
});
