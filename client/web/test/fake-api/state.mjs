// The fake API's state file: users, tokens and every area's state as one JSON document, so a local
// run keeps its sessions across restarts. The folder that holds it is opened once, at start, by
// walking down from the allowed root (the build tree) one folder at a time without following a
// link; every later read and write goes beneath that folder's descriptor (/proc/self/fd/N/name,
// the final name never followed), so a folder swapped for a link or a link planted at the file's
// or the temporary file's name later cannot send users and tokens elsewhere.
//
//   const file = stateFileIn(path, root);        // throws when outside root or through a link
//   const saved = file.read((why) => console.error(why));   // null: use the seed
//   file.write(document);                        // a new file, renamed over the old one

import {
  closeSync,
  constants,
  existsSync,
  fstatSync,
  fsyncSync,
  mkdirSync,
  openSync,
  readFileSync,
  realpathSync,
  renameSync,
  writeSync,
} from 'node:fs';
import { randomBytes } from 'node:crypto';
import { basename, dirname, isAbsolute, relative, resolve, sep } from 'node:path';

export const STATE_FORMAT = 1;

const { O_RDONLY, O_WRONLY, O_CREAT, O_EXCL, O_NOFOLLOW, O_DIRECTORY, O_NONBLOCK } = constants;

/** The components of `path` below `root`, or null when it does not lie below it. */
function below(root, path) {
  const rel = relative(root, path);
  if (rel === '' || rel.startsWith('..') || isAbsolute(rel)) return null;
  return rel.split(sep);
}

/** Opens (making when missing) the folder `names` below the folder `fd`, refusing links. */
function openBeneath(fd, names, shown) {
  let current = fd;
  for (const name of names) {
    const at = `/proc/self/fd/${current}/${name}`;
    try {
      mkdirSync(at, { mode: 0o700 });
    } catch (e) {
      if (e?.code !== 'EEXIST') throw e;
    }
    let next;
    try {
      next = openSync(at, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    } catch (e) {
      if (current !== fd) closeSync(current);
      if (e?.code === 'ELOOP' || e?.code === 'ENOTDIR')
        throw new Error(`state file ${shown} lies under a symbolic link or a file (${name})`);
      throw e;
    }
    if (current !== fd) closeSync(current);
    current = next;
  }
  return current;
}

/**
 * The state file at `path`, whose folder is opened now. `root` bounds it: the path must lie
 * below root (as written, or below root's resolved form), and no folder between them nor the file
 * itself may be a link. Without a root the file's own folder is the root.
 */
export function stateFileIn(path, root = dirname(resolve(path))) {
  const wanted = resolve(path);
  let names = below(resolve(root), wanted);
  if (!names && existsSync(root)) names = below(realpathSync(root), wanted);
  if (!names) throw new Error(`state file ${path} lies outside ${root}`);
  mkdirSync(root, { recursive: true });
  const realRoot = realpathSync(root);
  const file = names.pop();
  const rootFd = openSync(realRoot, O_RDONLY | O_DIRECTORY);
  let dirFd;
  try {
    dirFd = names.length ? openBeneath(rootFd, names, path) : rootFd;
  } finally {
    if (dirFd !== rootFd) closeSync(rootFd);
  }
  const at = (name) => `/proc/self/fd/${dirFd}/${name}`;
  const shown = [realRoot, ...names, file].join(sep);
  // A link already at the name is refused now; one planted later is never followed (read) and
  // replaced, not written through (write).
  try {
    closeSync(openSync(at(file), O_RDONLY | O_NOFOLLOW | O_NONBLOCK));
  } catch (e) {
    if (e?.code === 'ELOOP') {
      closeSync(dirFd);
      throw new Error(`state file ${path} is a symbolic link`);
    }
  }
  return new StateFile(shown, file, at, () => closeSync(dirFd));
}

class StateFile {
  constructor(path, name, at, close) {
    this.path = path;
    this.name = name;
    this.at = at;
    this.close = close;
  }

  toString() {
    return this.path;
  }

  /** The saved document, or null (with `report` told why) when there is none or it cannot be used. */
  read(report) {
    let text;
    try {
      // Non-blocking, so a FIFO planted at the name is refused, not waited on.
      const fd = openSync(this.at(this.name), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
      try {
        if (!fstatSync(fd).isFile()) throw Object.assign(new Error('not a regular file'), { code: 'EINVAL' });
        text = readFileSync(fd, 'utf8');
      } finally {
        closeSync(fd);
      }
    } catch (e) {
      if (e && e.code === 'ENOENT') return null;
      report(
        `fake API: cannot read the state file ${this.path} (${e.code === 'ELOOP' ? 'a symbolic link' : e.message}); starting from the seed`,
      );
      return null;
    }
    // An unusable file is kept beside the new one for a look, not overwritten.
    const setAside = () => {
      try {
        renameSync(this.at(this.name), this.at(`${this.name}.corrupt`));
        return ` (kept as ${basename(this.name)}.corrupt)`;
      } catch {
        return '';
      }
    };
    let doc;
    try {
      doc = JSON.parse(text);
    } catch (e) {
      report(`fake API: the state file ${this.path} is corrupted (${e.message})${setAside()}; starting from the seed`);
      return null;
    }
    const ok =
      doc !== null &&
      typeof doc === 'object' &&
      doc.format === STATE_FORMAT &&
      Array.isArray(doc.core?.users) &&
      doc.tokens !== null &&
      typeof doc.tokens === 'object' &&
      doc.areas !== null &&
      typeof doc.areas === 'object';
    if (!ok) {
      report(
        `fake API: the state file ${this.path} is not a state document of format ${STATE_FORMAT}${setAside()}; starting from the seed`,
      );
      return null;
    }
    return doc;
  }

  /** Writes a new file under a fresh name (created, never opened through a link) and renames it over the old. */
  write(doc) {
    const data = JSON.stringify(doc);
    let tmp;
    let fd;
    for (let i = 0; fd === undefined; i++) {
      tmp = `.${this.name}.${process.pid}.${randomBytes(6).toString('hex')}.tmp`;
      try {
        fd = openSync(this.at(tmp), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0o600);
      } catch (e) {
        if (e?.code !== 'EEXIST' || i >= 8) throw e;
      }
    }
    try {
      let off = 0;
      const buf = Buffer.from(data);
      while (off < buf.length) off += writeSync(fd, buf, off);
      fsyncSync(fd);
    } finally {
      closeSync(fd);
    }
    renameSync(this.at(tmp), this.at(this.name));
  }
}

/** A state file given as a path or as an opened one. */
export function asStateFile(file) {
  if (file === null || file === undefined) return null;
  return typeof file === 'string' ? stateFileIn(file) : file;
}
