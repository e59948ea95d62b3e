// The fake API's state file: users, tokens and every area's state as one JSON document, so a local
// run keeps its sessions across restarts. The file must lie inside the allowed root (the build
// tree) after resolving symbolic links, and is replaced atomically (written beside it, then
// renamed), so a link planted at its name is replaced, never followed.
//
//   const file = stateFileIn(path, root);            // throws when outside root
//   const saved = readState(file, (why) => console.error(why));   // null: use the seed
//   writeState(file, document);

import { existsSync, lstatSync, mkdirSync, readFileSync, realpathSync, renameSync, writeFileSync } from 'node:fs';
import { basename, dirname, isAbsolute, join, relative, resolve } from 'node:path';

export const STATE_FORMAT = 1;

function inside(root, path) {
  const rel = relative(root, path);
  return rel !== '' && !rel.startsWith('..') && !isAbsolute(rel);
}

/** `path` with links resolved as far as it exists; the folders still to be made are plain names. */
function resolvedAsFarAsItExists(path) {
  let dir = resolve(path);
  const missing = [];
  while (!existsSync(dir)) {
    missing.unshift(basename(dir));
    const up = dirname(dir);
    if (up === dir) break;
    dir = up;
  }
  return join(realpathSync(dir), ...missing);
}

/** The absolute state-file path, refused (thrown) unless it lies inside `root` once links are resolved. */
export function stateFileIn(path, root) {
  const realRoot = resolvedAsFarAsItExists(root);
  const real = resolvedAsFarAsItExists(path);
  if (!inside(realRoot, real)) throw new Error(`state file ${path} lies outside ${root}`);
  if (lstatSync(real, { throwIfNoEntry: false })?.isSymbolicLink()) throw new Error(`state file ${path} is a symbolic link`);
  return real;
}

/** The saved document, or null (with `report` told why) when there is none or it cannot be used. */
export function readState(file, report) {
  let text;
  try {
    text = readFileSync(file, 'utf8');
  } catch (e) {
    if (e && e.code === 'ENOENT') return null;
    report(`fake API: cannot read the state file ${file} (${e.message}); starting from the seed`);
    return null;
  }
  // An unusable file is kept beside the new one for a look, not overwritten.
  const setAside = () => {
    try {
      renameSync(file, `${file}.corrupt`);
      return ` (kept as ${basename(file)}.corrupt)`;
    } catch {
      return '';
    }
  };
  let doc;
  try {
    doc = JSON.parse(text);
  } catch (e) {
    report(`fake API: the state file ${file} is corrupted (${e.message})${setAside()}; starting from the seed`);
    return null;
  }
  const ok =
    doc !== null && typeof doc === 'object' && doc.format === STATE_FORMAT &&
    Array.isArray(doc.core?.users) && doc.tokens !== null && typeof doc.tokens === 'object' &&
    doc.areas !== null && typeof doc.areas === 'object';
  if (!ok) {
    report(`fake API: the state file ${file} is not a state document of format ${STATE_FORMAT}${setAside()}; starting from the seed`);
    return null;
  }
  return doc;
}

export function writeState(file, doc) {
  mkdirSync(dirname(file), { recursive: true });
  const tmp = `${file}.${process.pid}.tmp`;
  writeFileSync(tmp, JSON.stringify(doc), { mode: 0o600 });
  renameSync(tmp, file);
}
