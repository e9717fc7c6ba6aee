// Exits 0 when the npm packages installed in the folder given (or the
// working folder) are exactly those its package-lock.json names, as npm's
// record of the installed tree (node_modules/.package-lock.json) tells; 1
// when they differ, the record is missing or unreadable, or a recorded
// package folder is gone. Optional packages for other platforms are in the
// lock file but never installed, so a lock entry may be missing from the
// record only when it is optional.
import { existsSync, readFileSync } from 'node:fs';
import { isDeepStrictEqual } from 'node:util';
import path from 'node:path';

const dir = path.resolve(process.argv[2] ?? '.');

function read(file) {
  try {
    return JSON.parse(readFileSync(path.join(dir, file), 'utf8'));
  } catch {
    return null;
  }
}

function current() {
  const lock = read('package-lock.json');
  const installed = read('node_modules/.package-lock.json');
  if (lock?.packages === undefined || installed?.packages === undefined) return false;
  for (const key of ['name', 'version', 'lockfileVersion']) {
    if (lock[key] !== installed[key]) return false;
  }
  for (const [where, entry] of Object.entries(installed.packages)) {
    if (!isDeepStrictEqual(entry, lock.packages[where])) return false;
    if (!existsSync(path.join(dir, where))) return false;
  }
  for (const [where, entry] of Object.entries(lock.packages)) {
    if (where === '' || where in installed.packages) continue;
    if (!entry.optional) return false;
  }
  return true;
}

process.exit(current() ? 0 : 1);
