// Prints the build targets (paths inside the build tree, one a line) that the tests a ctest
// selection picks need: the build-tree files their commands name, and the test binaries whose
// cases are discovered when they run, filtered by label when the selection gives one.
// Usage: node scripts/test-targets.mjs <build dir> [ctest selection arguments...]
import { execFileSync } from 'node:child_process';
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';

const [build, ...selection] = process.argv.slice(2);
const ninjaOutputs = new Set(
  execFileSync('ninja', ['-C', build, '-t', 'targets', 'all'], { encoding: 'utf8', maxBuffer: 1 << 28 })
    .split('\n')
    .map((l) => l.slice(0, l.lastIndexOf(':')))
    .filter(Boolean),
);
const wanted = new Set();
const want = (file) => {
  const rel = relative(build, file);
  if (!rel.startsWith('..') && ninjaOutputs.has(rel)) wanted.add(rel);
};

// Tests ctest already knows, with their commands.
const shown = JSON.parse(
  execFileSync('ctest', ['--test-dir', build, '--show-only=json-v1', ...selection], { encoding: 'utf8', maxBuffer: 1 << 28 }),
);
// A test whose program is not built yet shows no command: take its arguments from the test files.
const registered = new Map();
const walkTestfiles = (dir) => {
  for (const name of readdirSync(dir)) {
    const p = join(dir, name);
    if (name === 'CMakeFiles' || name.startsWith('_deps')) continue;
    if (statSync(p).isDirectory()) walkTestfiles(p);
    else if (name === 'CTestTestfile.cmake')
      for (const m of readFileSync(p, 'utf8').matchAll(/^add_test\(\[=\[(.*?)\]=\] (.*)\)$/gm))
        registered.set(m[1], [...m[2].matchAll(/"((?:[^"\\]|\\.)*)"/g)].map((a) => a[1]));
  }
};
walkTestfiles(build);
for (const t of shown.tests)
  for (const arg of t.command ?? registered.get(t.name) ?? []) for (const part of String(arg).split(/[\s=]/)) want(part);

// Binaries whose cases ctest learns only once they are built (GoogleTest discovery).
const labelRe = (flag) => {
  const i = selection.findIndex((a) => a === flag || a === `--label-${flag === '-L' ? 'regex' : 'exclude'}`);
  return i >= 0 && selection[i + 1] ? new RegExp(selection[i + 1]) : null;
};
const include = labelRe('-L');
const exclude = labelRe('-LE');
const walk = (dir) => {
  for (const name of readdirSync(dir)) {
    const p = join(dir, name);
    if (name === 'CMakeFiles' || name.startsWith('_deps')) continue;
    if (statSync(p).isDirectory()) walk(p);
    else if (name.endsWith('_include.cmake')) {
      const text = readFileSync(p, 'utf8');
      const exe = /TEST_EXECUTABLE \[==\[(.*?)\]==\]/.exec(text)?.[1];
      const props = /TEST_PROPERTIES \[==\[(.*?)\]==\]/.exec(text)?.[1].split(';') ?? [];
      const i = props.indexOf('LABELS');
      const label = i >= 0 ? props[i + 1] : '';
      if (!exe || (include && !include.test(label)) || (exclude && exclude.test(label))) continue;
      want(exe);
    }
  }
};
walk(build);
console.log([...wanted].sort().join('\n'));
