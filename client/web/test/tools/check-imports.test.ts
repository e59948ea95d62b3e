// @vitest-environment node
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import { check, importEdges } from '../../scripts/check-imports.mjs';

type Edge = { from: string; to: string };
const e = (from: string, to: string): Edge => ({ from, to });

describe('import rules', () => {
  it.each([
    ['shared code reaching an area', e('shared/ui/Modal.tsx', 'areas/money/index.ts'), 1],
    ['shared code reaching a page root', e('shared/boot/x.ts', 'main/shell/Shell.tsx'), 1],
    ['shared code reaching the platform', e('shared/boot/x.ts', 'platform/index.ts'), 1],
    ['generated code reaching an area', e('generated/commands.ts', 'areas/ai/index.ts'), 1],
    ['generated code reaching the platform', e('generated/commands.ts', 'platform/shell.ts'), 1],
    ['the platform reaching an area', e('platform/routes.ts', 'areas/money/index.ts'), 1],
    ['the platform reaching the page table', e('platform/shell.ts', 'main/shell/pageTable.ts'), 1],
    ['the platform using shared code', e('platform/shell.ts', 'shared/store/index.ts'), 0],
    ["an area reaching another area's internals", e('areas/orders/List.tsx', 'areas/money/WalletPage.tsx'), 1],
    ["an area through another area's index", e('areas/orders/List.tsx', 'areas/money/index.ts'), 0],
    ['an area inside itself', e('areas/orders/List.tsx', 'areas/orders/api.ts'), 0],
    ['an area through the platform index', e('areas/orders/List.tsx', 'platform/index.ts'), 0],
    ["an area reaching the platform's internals", e('areas/orders/List.tsx', 'platform/providers.ts'), 1],
    ["an area reaching the shell's context outside a test", e('areas/orders/List.tsx', 'platform/shell.ts'), 1],
    ["a test providing the shell's context", e('areas/orders/List.test.tsx', 'platform/shell.ts'), 0],
    ["a test harness providing the shell's context", e('areas/money/testHarness.tsx', 'platform/shell.ts'), 0],
    ['an area reaching the shell', e('areas/orders/List.tsx', 'main/shell/Shell.tsx'), 1],
    ['an area reaching the page table', e('areas/orders/List.tsx', 'main/shell/pageTable.ts'), 1],
    ['an area reaching another page root', e('areas/orders/List.tsx', 'login/LoginRoot.tsx'), 1],
    ['the page table loading an area', e('main/shell/pageTable.ts', 'areas/orders/OrderCenter.tsx'), 0],
    ['a page root reaching another', e('voice/main.tsx', 'main/shell/Shell.tsx'), 1],
  ])('%s', (_, edge, broken) => {
    expect(check([edge], [])).toHaveLength(broken);
  });

  it('reports any cycle between areas by default, keeps a listed one, and asks to drop a listed one that is gone', () => {
    const cycle = [
      e('areas/a/x.ts', 'areas/b/index.ts'),
      e('areas/b/y.ts', 'areas/c/index.ts'),
      e('areas/c/z.ts', 'areas/a/index.ts'),
    ];
    expect(check(cycle)).toEqual(['areas in a cycle (a b c): a -> b -> c -> a']);
    expect(check([e('areas/a/x.ts', 'areas/b/index.ts'), e('areas/b/y.ts', 'areas/a/index.ts')])).toEqual([
      'areas in a cycle (a b): a -> b -> a',
    ]);
    expect(check(cycle, ['a b c'])).toEqual([]);
    expect(check(cycle.slice(1), ['a b c'])).toEqual(['the cycle of a b c is gone: take it off KNOWN_CYCLES']);
  });
});

describe('import graph', () => {
  const web = mkdtempSync(join(tmpdir(), 'velq-imports-'));
  afterAll(() => rmSync(web, { recursive: true, force: true }));
  const put = (rel: string, text: string) => {
    mkdirSync(dirname(join(web, rel)), { recursive: true });
    writeFileSync(join(web, rel), text);
  };

  it('sees every import form the compiler resolves, comments and line breaks included', () => {
    put(
      'tsconfig.json',
      JSON.stringify({
        compilerOptions: { module: 'esnext', moduleResolution: 'bundler', jsx: 'react-jsx', strict: true },
        include: ['src'],
      }),
    );
    put('src/areas/b/index.ts', 'export const b = 1;\nexport type T = number;\n');
    put('src/areas/b/inner.ts', 'export const inner = 1;\n');
    put('src/main/shell/Shell.tsx', 'export const Shell = 1;\n');
    put('src/login/LoginRoot.tsx', 'export const L = 1;\n');
    put(
      'src/areas/a/probe.ts',
      [
        '/* a comment */ import { inner } from "../b/inner";',
        'import {',
        '  b,',
        "} from '../b';",
        "import type { T } from '../b/index';",
        "export { Shell } from '../../main/shell/Shell';",
        "const later = () => import('../../login/LoginRoot');",
        "type Q = typeof import('../b/inner');",
        "import './a.css';",
        'export const all = [inner, b, later] as const; export type U = T | Q;',
      ].join('\n'),
    );
    // The platform below the areas: a type import of an area breaks its rule.
    put('src/platform/routes.ts', "// route map\nimport type {\n  T,\n} from '../areas/b';\nexport type R = T;\n");
    const edges = (importEdges(web) as Edge[])
      .filter((x) => x.from === 'areas/a/probe.ts')
      .map((x) => x.to)
      .sort();
    expect(edges).toEqual([
      'areas/a/a.css',
      'areas/b/index.ts',
      'areas/b/index.ts',
      'areas/b/inner.ts',
      'areas/b/inner.ts',
      'login/LoginRoot.tsx',
      'main/shell/Shell.tsx',
    ]);
    expect(check(importEdges(web), [])).toHaveLength(5);
    expect(check(importEdges(web), []).filter((p: string) => p.startsWith('platform/'))).toEqual([
      'platform/routes.ts -> areas/b/index.ts: the platform imports only shared, config and generated code, never an area or a page root',
    ]);
  });
});
