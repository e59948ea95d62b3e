#!/usr/bin/env node
// Checks the pages' import graph, as the TypeScript compiler resolves it, against the layer rules
// below, and finds cycles between areas. Every import form counts: static and type imports,
// re-exports, dynamic import() and import('…') types, in TypeScript and plain JS modules.
//
//   node scripts/check-imports.mjs            # exit 1 and one line per violation
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import ts from 'typescript';

const WEB = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const PAGE_ROOTS = ['main', 'login', 'voice', 'voice-test'];

/** What a module is, by its path under src/: { layer, area? , file }. */
export function classify(rel) {
  const parts = rel.split('/');
  if (parts[0] === 'areas' && parts.length > 2)
    return { layer: 'area', area: parts[1], rest: parts.slice(2).join('/') };
  if (PAGE_ROOTS.includes(parts[0])) return { layer: 'root', root: parts[0], rest: parts.slice(1).join('/') };
  if (parts[0] === 'shared') return { layer: 'shared' };
  if (parts[0] === 'platform') return { layer: 'platform', rest: parts.slice(1).join('/') };
  if (parts[0] === 'config' || parts[0] === 'generated') return { layer: parts[0] };
  return { layer: 'other' };
}

const isIndex = (rest) => /^index\.tsx?$/.test(rest);
const isTest = (rest) => /(\.test\.tsx?|(^|\/)testHarness\.tsx?)$/.test(rest);

/**
 * The rules, one row each: `when` picks the edges a rule speaks about, `ok` says whether such an
 * edge is allowed. Edges are { from, to } paths relative to src/. The layers from the bottom:
 * config and generated code, shared/, platform/ (the API areas are written against), the areas,
 * the page roots (main/ with the page table and the shell).
 */
export const RULES = [
  {
    name: 'shared code never imports the platform, an area or a page root',
    when: (f, t) => f.layer === 'shared' && (t.layer === 'platform' || t.layer === 'area' || t.layer === 'root'),
    ok: () => false,
  },
  {
    name: 'config and generated code import only config, generated and shared code',
    when: (f, t) =>
      (f.layer === 'config' || f.layer === 'generated') &&
      (t.layer === 'platform' || t.layer === 'area' || t.layer === 'root'),
    ok: () => false,
  },
  {
    name: 'the platform imports only shared, config and generated code, never an area or a page root',
    when: (f, t) => f.layer === 'platform' && (t.layer === 'area' || t.layer === 'root'),
    ok: () => false,
  },
  {
    name: "an area imports another area only through that area's index",
    when: (f, t) => f.layer === 'area' && t.layer === 'area' && f.area !== t.area,
    ok: (f, t) => isIndex(t.rest),
  },
  {
    name: 'an area imports the platform only through its index',
    when: (f, t) => f.layer === 'area' && t.layer === 'platform',
    // Tests and test harnesses may provide the shell's context themselves.
    ok: (f, t) => isIndex(t.rest) || (isTest(f.rest) && t.rest === 'shell.ts'),
  },
  {
    name: 'an area never imports a page root (the main window is reached through the platform)',
    when: (f, t) => f.layer === 'area' && t.layer === 'root',
    ok: () => false,
  },
  {
    name: 'a page root imports another page root only through its shell index',
    when: (f, t) => f.layer === 'root' && t.layer === 'root' && f.root !== t.root,
    ok: () => false,
  },
];

/**
 * Cycles between areas tolerated for now, by their sorted member names (none: any cycle fails).
 * A listed cycle that has gone fails too, so the list only shrinks.
 */
export const KNOWN_CYCLES = [];

/** Violations of the rules and cycles between areas, as lines of text. */
export function check(edges, known = KNOWN_CYCLES) {
  const out = [];
  for (const { from, to } of edges) {
    const f = classify(from);
    const t = classify(to);
    for (const r of RULES) if (r.when(f, t) && !r.ok(f, t)) out.push(`${from} -> ${to}: ${r.name}`);
  }
  const found = new Set();
  for (const { members, path } of areaCycles(edges)) {
    const key = members.join(' ');
    found.add(key);
    if (!known.includes(key)) out.push(`areas in a cycle (${key}): ${path.join(' -> ')}`);
  }
  for (const key of known) if (!found.has(key)) out.push(`the cycle of ${key} is gone: take it off KNOWN_CYCLES`);
  return out;
}

/** The strongly connected groups of more than one area: their sorted members and a closed path through them. */
export function areaCycles(edges) {
  const graph = new Map();
  for (const { from, to } of edges) {
    const f = classify(from);
    const t = classify(to);
    if (f.layer !== 'area' || t.layer !== 'area' || f.area === t.area) continue;
    if (!graph.has(f.area)) graph.set(f.area, new Set());
    if (!graph.has(t.area)) graph.set(t.area, new Set());
    graph.get(f.area).add(t.area);
  }
  // Tarjan's algorithm.
  let index = 0;
  const idx = new Map();
  const low = new Map();
  const stack = [];
  const on = new Set();
  const groups = [];
  const visit = (v) => {
    idx.set(v, index);
    low.set(v, index++);
    stack.push(v);
    on.add(v);
    for (const w of graph.get(v)) {
      if (!idx.has(w)) {
        visit(w);
        low.set(v, Math.min(low.get(v), low.get(w)));
      } else if (on.has(w)) low.set(v, Math.min(low.get(v), idx.get(w)));
    }
    if (low.get(v) === idx.get(v)) {
      const g = [];
      let w;
      do {
        w = stack.pop();
        on.delete(w);
        g.push(w);
      } while (w !== v);
      if (g.length > 1) groups.push(g.sort());
    }
  };
  for (const v of [...graph.keys()].sort()) if (!idx.has(v)) visit(v);
  // A readable path through each group: from its first area along edges inside it, back to it.
  return groups.map((g) => {
    const inside = new Set(g);
    const path = [g[0]];
    const seen = new Set(path);
    for (let cur = g[0]; ;) {
      const next = [...graph.get(cur)].filter((w) => inside.has(w)).sort();
      const back = next.includes(g[0]) && path.length > 1;
      const fresh = next.find((w) => !seen.has(w));
      if (back || !fresh) {
        path.push(g[0]);
        break;
      }
      path.push(fresh);
      seen.add(fresh);
      cur = fresh;
    }
    return { members: g, path };
  });
}

/** Every import edge between files of src/, resolved by the compiler with the project's settings. */
export function importEdges(web = WEB) {
  const configPath = resolve(web, 'tsconfig.json');
  const parsed = ts.parseJsonConfigFileContent(ts.readConfigFile(configPath, ts.sys.readFile).config, ts.sys, web);
  const src = resolve(web, 'src');
  const edges = [];
  // Plain JS modules under src/ (the areas' fixtures) are outside the compiler's program.
  const js = readdirSync(src, { recursive: true })
    .filter((f) => /\.(m?js)$/.test(f))
    .map((f) => resolve(src, f));
  for (const file of new Set([...parsed.fileNames, ...js])) {
    if (!file.startsWith(src + '/')) continue;
    const text = readFileSync(file, 'utf8');
    const sf = ts.createSourceFile(file, text, ts.ScriptTarget.Latest, true);
    const specs = [];
    const walk = (node) => {
      if (
        (ts.isImportDeclaration(node) || ts.isExportDeclaration(node)) &&
        node.moduleSpecifier &&
        ts.isStringLiteral(node.moduleSpecifier)
      )
        specs.push(node.moduleSpecifier.text);
      else if (
        ts.isImportEqualsDeclaration(node) &&
        ts.isExternalModuleReference(node.moduleReference) &&
        ts.isStringLiteral(node.moduleReference.expression)
      )
        specs.push(node.moduleReference.expression.text);
      else if (ts.isCallExpression(node) && node.arguments.length > 0 && ts.isStringLiteralLike(node.arguments[0])) {
        const callee = node.expression;
        if (callee.kind === ts.SyntaxKind.ImportKeyword) specs.push(node.arguments[0].text);
      } else if (
        ts.isImportTypeNode(node) &&
        ts.isLiteralTypeNode(node.argument) &&
        ts.isStringLiteral(node.argument.literal)
      )
        specs.push(node.argument.literal.text);
      ts.forEachChild(node, walk);
    };
    walk(sf);
    for (const spec of specs) {
      const r = ts.resolveModuleName(spec, file, parsed.options, ts.sys).resolvedModule;
      let target = r && !r.isExternalLibraryImport ? r.resolvedFileName : null;
      // Stylesheets and other assets resolve as plain paths.
      if (!target && spec.startsWith('.')) target = resolve(dirname(file), spec);
      if (!target || !target.startsWith(src + '/')) continue;
      edges.push({ from: relative(src, file), to: relative(src, target) });
    }
  }
  return edges;
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const problems = check(importEdges());
  for (const p of problems) console.log(`import rule broken: ${p}`);
  if (problems.length) process.exit(1);
  console.log(
    KNOWN_CYCLES.length
      ? `imports: every rule holds, no cycle between areas beyond the ${KNOWN_CYCLES.length} known ones`
      : 'imports: every rule holds, no cycle between areas',
  );
}
