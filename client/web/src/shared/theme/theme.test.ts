// @vitest-environment node
// Static checks over the sources: every CSS variable used is defined, and every fixed asset path
// the code names exists in public/.
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { describe, expect, it } from 'vitest';

const web = resolve(__dirname, '../../..');
const src = join(web, 'src');

function files(dir: string, exts: RegExp): string[] {
  return readdirSync(dir).flatMap((name) => {
    const p = join(dir, name);
    if (statSync(p).isDirectory()) return files(p, exts);
    return exts.test(name) && !/\.test\.tsx?$/.test(name) ? [p] : [];
  });
}

const sources = files(src, /\.(css|ts|tsx)$/).map((p) => ({
  path: p.slice(web.length + 1),
  text: readFileSync(p, 'utf8'),
}));
const documents = ['index.html', 'login.html', 'voice.html'].map((p) => ({
  path: p,
  text: readFileSync(join(web, p), 'utf8'),
}));

describe('theme', () => {
  it('every var(--name) in the sources is defined by a stylesheet', () => {
    const defined = new Set<string>();
    for (const f of [...sources, ...documents])
      for (const m of f.text.matchAll(/(--[A-Za-z0-9_-]+)\s*:/g)) defined.add(m[1]!);
    const missing: string[] = [];
    for (const f of [...sources, ...documents])
      for (const m of f.text.matchAll(/var\(\s*(--[A-Za-z0-9_-]+)/g))
        if (!defined.has(m[1]!)) missing.push(`${f.path}: ${m[1]}`);
    expect(missing).toEqual([]);
  });

  it('defines the tokens inline styles rely on, with their values', () => {
    const tokens = readFileSync(join(src, 'shared/theme/tokens.css'), 'utf8');
    const families = readFileSync(join(src, 'shared/theme/families.css'), 'utf8');
    const value = (css: string, name: string) => new RegExp(`${name}:\\s*([^;]+);`).exec(css)?.[1];
    expect(value(tokens, '--bg-primary')).toBe('#0f0f12');
    expect(value(tokens, '--accent-primary')).toBe('#8b5cf6');
    expect(value(tokens, '--transition')).toBe('0.25s cubic-bezier(0.4, 0, 0.2, 1)');
    expect(value(tokens, '--lg-line')).toBe('#8b5cf657');
    expect(value(families, '--accent-12')).toBe('#8b5cf61f');
    expect(value(families, '--white-92')).toBe('#ffffffeb');
    expect(value(families, '--black-70')).toBe('#000000b3');
  });
});

describe('assets', () => {
  it('every fixed asset path named in the sources exists in public/', () => {
    const named = new Set<string>();
    const code = (text: string) =>
      text
        .split('\n')
        .filter((l) => !/^\s*(\/\/|\*|\/\*)/.test(l))
        .join('\n');
    for (const f of sources)
      for (const m of code(f.text).matchAll(
        /['"`](\/(?:[A-Za-z0-9_-]+\/)*[A-Za-z0-9_.-]+\.(?:png|jpe?g|mp3|svg|webp))['"`]/g,
      ))
        named.add(m[1]!);
    expect(named.size).toBeGreaterThan(20);
    expect([...named].filter((p) => !existsSync(join(web, 'public', p)))).toEqual([]);
  });
});
