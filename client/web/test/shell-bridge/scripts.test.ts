// The injected scripts as the shell builds them: the modules joined into one classic script by
// embed_script.cmake, which join.mjs (the fake bridge's joiner) must match.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import { joinModules } from '../../../../shell/gtk/js/join.mjs';

const js = resolve(__dirname, '../../../../shell/gtk/js');
const tmp = mkdtempSync(join(tmpdir(), 'velq-scripts-'));
afterAll(() => rmSync(tmp, { recursive: true, force: true }));

// Name and modules of each script, as shell/CMakeLists.txt embeds them.
const cmakeLists = readFileSync(resolve(js, '../../CMakeLists.txt'), 'utf8');
const SCRIPTS = Object.fromEntries(
  [...cmakeLists.matchAll(/^velq_embed_script\(\S+ (\w+) ([^)]+)\)$/gm)].map((m) => [m[1]!, m[2]!.split(' ')]),
);

/** The raw string embed_script.cmake writes for `files`, or its error text. */
function embedded(name: string, files: string[]): string {
  const out = join(tmp, `${name}.hpp`);
  execFileSync(
    'cmake',
    [`-DOUT=${out}`, `-DNAME=${name}`, `-DFILES=${files.join(';')}`, '-P', join(js, 'embed_script.cmake')],
    {
      stdio: 'pipe',
    },
  );
  const header = readFileSync(out, 'utf8');
  const m = new RegExp(`${name} = R"JS\\(([\\s\\S]*)\\)JS";`).exec(header);
  if (!m) throw new Error(`no raw string in ${header}`);
  return m[1]!;
}

function module(name: string, text: string): string {
  const file = join(tmp, name);
  writeFileSync(file, text);
  return file;
}

describe('joined scripts', () => {
  it('covers the four scripts the shell injects', () => {
    expect(Object.keys(SCRIPTS).sort()).toEqual(['kBridgeScript', 'kFirstShowScript', 'kMediaScript', 'kWorldScript']);
  });

  it.each(Object.entries(SCRIPTS))('%s: the shell embeds what join.mjs joins, and it parses', (name, files) => {
    const paths = files.map((f) => join(js, f));
    const text = joinModules(paths, 'main()');
    expect(embedded(name, paths)).toBe(text);
    expect(() => new Function(text)).not.toThrow();
  });

  it('leaves a page outside our origin untouched', () => {
    new Function(
      joinModules(
        SCRIPTS['kBridgeScript']!.map((f) => join(js, f)),
        'main()',
      ),
    )();
    new Function(joinModules([join(js, 'media.js')], 'main()'))();
    expect('__VELQ_IPC__' in window).toBe(false);
    expect('__velqMediaShim' in window).toBe(false);
  });

  it.each([
    [
      'an import of a module not listed before it',
      "import { frame } from './frames.js';\nexport function main() {}\n",
      'does not import',
    ],
    ['a default export', 'export default function main() {}\n', 'cannot be joined'],
    ['an export list', 'function main() {}\nexport { main };\n', 'cannot be joined'],
    ['a namespace import', "import * as f from './a.js';\nexport function main() {}\n", 'cannot be joined'],
  ])('both joiners refuse %s', (_name, text, words) => {
    const file = module('bad.js', text);
    expect(() => joinModules([file])).toThrow(words);
    expect(() => embedded('kBad', [file])).toThrow(words);
  });

  it('the shell refuses a text that holds the raw string end', () => {
    const file = module('clash.js', "export function main() { return ')JS\"'; }\n");
    expect(() => embedded('kClash', [file])).toThrow('raw string');
  });
});
