#!/usr/bin/env node
// Fails when page code calls the bridge's `invoke` itself instead of the generated command
// wrappers (generated/commands.ts), whose argument and result types come from the command table.
// Only the bridge (shared/bridge/) and the generated folder may call it.
//
//   node check_raw_invokes.mjs client/web/src      # prints each offending line, exits 1 on any
import { readdirSync, readFileSync } from 'node:fs';
import { join, relative, sep } from 'node:path';

const root = process.argv[2];
if (!root) {
  console.error('usage: check_raw_invokes.mjs <pages source folder>');
  process.exit(2);
}
const allowed = [join('shared', 'bridge') + sep, 'generated' + sep];

// A bare call `invoke(...)` or `invoke<T>(...)` (a method such as `ipc.invoke(` is the bridge's own
// transport and is not reachable from a page without the bridge), or an import that renames it.
const call = /(^|[^.\w$])invoke\s*(<[^()]*>)?\s*\(/;
const renamed = /\binvoke\s+as\s+[\w$]+/;

function* files(dir) {
  for (const e of readdirSync(dir, { withFileTypes: true })) {
    const p = join(dir, e.name);
    if (e.isDirectory()) yield* files(p);
    else if (/\.(ts|tsx|js|jsx|mjs)$/.test(e.name)) yield p;
  }
}

let bad = 0;
for (const file of files(root)) {
  const rel = relative(root, file);
  if (allowed.some((a) => rel.startsWith(a))) continue;
  readFileSync(file, 'utf8')
    .split('\n')
    .forEach((line, i) => {
      const code = line.replace(/\/\/.*$/, '');
      if (call.test(code) || renamed.test(code)) {
        console.log(`raw invoke: ${rel}:${i + 1}: ${line.trim()}`);
        bad += 1;
      }
    });
}
if (bad === 0) console.log('raw invokes: none');
process.exit(bad === 0 ? 0 : 1);
