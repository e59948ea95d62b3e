// @ts-check
// Joins ES modules into one classic script, as embed_script.cmake does for the shell: each module
// loses its import lines (which may name only modules listed before it) and the `export` keyword
// of its declarations, and the whole runs in strict mode in one function scope, ending with `call`
// when given.
// The browser tests' fake bridge is built the same way around surface.js.
//
//   new Function(joinModules([frames, surface, pageBridge], 'main()'))();
import { readFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';

/**
 * @param {string[]} files absolute paths, dependencies first
 * @param {string} [call] a statement run last, e.g. "main()"
 * @returns {string}
 */
export function joinModules(files, call) {
  /** @type {string[]} */
  const seen = [];
  const parts = files.map((file) => {
    const text = readFileSync(file, 'utf8');
    for (const m of text.matchAll(/^import\b[^\n]*/gm)) {
      const from = /^import \{[^}]*\} from '([^']+)';$/.exec(m[0]);
      if (!from) throw new Error(`${file}: "${m[0]}" cannot be joined`);
      if (!seen.includes(resolve(dirname(file), /** @type {string} */ (from[1]))))
        throw new Error(`${file}: "${m[0]}" does not import a module listed before it`);
    }
    for (const m of text.matchAll(/^export\b[^\n]*/gm))
      if (!/^export (async function|function|const|let|class) /.test(m[0])) throw new Error(`${file}: "${m[0]}" cannot be joined`);
    seen.push(resolve(file));
    return text.replace(/^import\b[^\n]*/gm, '').replace(/^export /gm, '');
  });
  return "(() => {\n'use strict';\n" + parts.join('\n') + (call ? call + ';\n' : '') + '})();\n';
}
