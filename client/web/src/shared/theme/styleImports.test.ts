// @vitest-environment node
// Every class a module names in its markup has its rule in a stylesheet that is loaded whenever
// the module is: one the module imports itself (directly or through the modules it imports), one
// that every module importing it is sure to have loaded, or one every page loads (the theme, the
// icons). A module loaded by `import()` is sure of its own imports only. A page then looks the
// same whichever chunk happened to load first.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import ts from 'typescript';
import { describe, expect, it } from 'vitest';

const SRC = resolve(__dirname, '../..');

function walk(dir: string, out: string[] = []): string[] {
  for (const name of readdirSync(dir)) {
    const p = join(dir, name);
    if (statSync(p).isDirectory()) walk(p, out);
    else out.push(p);
  }
  return out;
}

const files = walk(SRC);
const isTest = (p: string) => /\.test\.tsx?$/.test(p) || p.includes('/test-util/') || p.includes('/test-types/');
const modules = files.filter((p) => /\.tsx?$/.test(p) && !p.endsWith('.d.ts') && !isTest(p));

/** Class selectors of a stylesheet, with those of the sheets it @imports (relative ones). */
const cssCache = new Map<string, Set<string>>();
function cssClasses(path: string): Set<string> {
  const hit = cssCache.get(path);
  if (hit) return hit;
  const set = new Set<string>();
  cssCache.set(path, set);
  const text = readFileSync(path, 'utf8').replace(/\/\*[\s\S]*?\*\//g, '');
  for (const m of text.matchAll(/@import\s+['"](\.[^'"]+)['"]/g))
    for (const c of cssClasses(resolve(dirname(path), m[1]!))) set.add(c);
  // Selectors only: drop declaration blocks (innermost first, so nested at-rules keep their selectors).
  let sel = text.replace(/url\([^)]*\)/g, '');
  for (let prev = ''; prev !== sel;) {
    prev = sel;
    sel = sel.replace(/\{[^{}]*\}/g, ' ');
  }
  for (const m of sel.matchAll(/\.(-?[_a-zA-Z][\w-]*)/g)) set.add(m[1]!);
  return set;
}

function resolveModule(from: string, spec: string): string | null {
  const base = resolve(dirname(from), spec);
  for (const p of [base, `${base}.ts`, `${base}.tsx`, join(base, 'index.ts'), join(base, 'index.tsx')]) {
    try {
      if (statSync(p).isFile()) return p;
    } catch {
      // next candidate
    }
  }
  return null;
}

interface ModuleInfo {
  imports: string[];
  lazy: string[];
  sheets: string[];
  classes: Map<string, number>;
}

/** Static value imports (no type-only ones, no `import()`), stylesheets, and the literal class
 *  names of every className attribute with the line of their first use. */
function parse(path: string): ModuleInfo {
  const text = readFileSync(path, 'utf8');
  const sf = ts.createSourceFile(
    path,
    text,
    ts.ScriptTarget.Latest,
    true,
    path.endsWith('.tsx') ? ts.ScriptKind.TSX : ts.ScriptKind.TS,
  );
  const info: ModuleInfo = { imports: [], lazy: [], sheets: [], classes: new Map() };
  for (const st of sf.statements) {
    if (
      (ts.isImportDeclaration(st) || ts.isExportDeclaration(st)) &&
      st.moduleSpecifier &&
      ts.isStringLiteral(st.moduleSpecifier)
    ) {
      if (ts.isImportDeclaration(st) && st.importClause?.isTypeOnly) continue;
      if (ts.isExportDeclaration(st) && st.isTypeOnly) continue;
      const spec = st.moduleSpecifier.text;
      if (!spec.startsWith('.')) continue;
      if (spec.endsWith('.css')) info.sheets.push(resolve(dirname(path), spec));
      else {
        const m = resolveModule(path, spec);
        if (m) info.imports.push(m);
      }
    }
  }
  const addWords = (s: string, node: ts.Node) => {
    for (const w of s.split(/\s+/)) {
      if (/^[a-z][\w-]*$/i.test(w) && !info.classes.has(w))
        info.classes.set(w, sf.getLineAndCharacterOfPosition(node.getStart()).line + 1);
    }
  };
  // An interpolation that gives nothing or a leading space (`${on ? ' on' : ''}`) ends the word before it.
  const spaced = (e: ts.Expression): boolean =>
    ts.isParenthesizedExpression(e)
      ? spaced(e.expression)
      : ts.isConditionalExpression(e)
        ? spaced(e.whenTrue) && spaced(e.whenFalse)
        : ts.isStringLiteral(e) || ts.isNoSubstitutionTemplateLiteral(e)
          ? e.text === '' || /^\s/.test(e.text)
          : ts.isTemplateExpression(e)
            ? /^\s/.test(e.head.text)
            : false;
  // Whole words of string pieces only: a piece glued to an interpolation (`tag-${kind}`) is left out.
  const collect = (node: ts.Node) => {
    if (ts.isStringLiteral(node) || ts.isNoSubstitutionTemplateLiteral(node)) addWords(node.text, node);
    else if (ts.isTemplateExpression(node)) {
      const pieces = [node.head.text, ...node.templateSpans.map((s) => s.literal.text)];
      pieces.forEach((p, i) => {
        const words = p.split(/\s+/);
        const from = i > 0 ? 1 : 0;
        const next = node.templateSpans[i]?.expression;
        const to = next && !spaced(next) ? words.length - 1 : words.length;
        addWords(words.slice(from, to).join(' '), node);
      });
      node.templateSpans.forEach((s) => collect(s.expression));
    } else if (ts.isBinaryExpression(node)) {
      // `a && 'x'`, `a ?? 'x'` give names; comparisons and concatenations do not.
      const op = node.operatorToken.kind;
      if (
        op === ts.SyntaxKind.AmpersandAmpersandToken ||
        op === ts.SyntaxKind.BarBarToken ||
        op === ts.SyntaxKind.QuestionQuestionToken
      )
        collect(node.right);
      if (op === ts.SyntaxKind.BarBarToken || op === ts.SyntaxKind.QuestionQuestionToken) collect(node.left);
    } else if (ts.isConditionalExpression(node)) {
      collect(node.whenTrue);
      collect(node.whenFalse);
    } else if (ts.isCallExpression(node)) node.arguments.forEach(collect);
    else if (ts.isElementAccessExpression(node) || ts.isPropertyAccessExpression(node)) return;
    else ts.forEachChild(node, collect);
  };
  const visit = (node: ts.Node) => {
    if (ts.isCallExpression(node) && node.expression.kind === ts.SyntaxKind.ImportKeyword) {
      const arg = node.arguments[0];
      const m = arg && ts.isStringLiteral(arg) && arg.text.startsWith('.') ? resolveModule(path, arg.text) : null;
      if (m) info.lazy.push(m);
    }
    if (ts.isJsxAttribute(node) && node.name.getText(sf) === 'className' && node.initializer) collect(node.initializer);
    ts.forEachChild(node, visit);
  };
  visit(sf);
  return info;
}

const info = new Map(modules.map((m) => [m, parse(m)]));

/** Every stylesheet loaded once the module is: its own, and those of its static imports. */
function sheetsOf(path: string): Set<string> {
  const out = new Set<string>();
  const seen = new Set<string>([path]);
  const todo = [path];
  while (todo.length) {
    const i = info.get(todo.pop()!);
    if (!i) continue;
    i.sheets.forEach((s) => out.add(s));
    for (const m of i.imports)
      if (!seen.has(m)) {
        seen.add(m);
        todo.push(m);
      }
  }
  return out;
}

const GLOBAL = [join(SRC, 'shared/theme/theme.css'), join(SRC, 'shared/theme/icons.css')];
const globalClasses = new Set(GLOBAL.flatMap((g) => [...cssClasses(g)]));
const ownSheets = files.filter((p) => p.endsWith('.css'));
const definedAnywhere = new Map<string, string[]>();
for (const s of ownSheets)
  for (const c of cssClasses(s)) definedAnywhere.set(c, [...(definedAnywhere.get(c) ?? []), relative(SRC, s)]);

/** The stylesheets sure to be loaded while a module is: the greatest fixed point of
 *  sure(M) = sheetsOf(M) ∪ ⋂ sure(importer), where a module loaded lazily or by no module at all
 *  (a page's entry) is sure of its own sheets only. */
function sureSheets(): Map<string, Set<string>> {
  const importers = new Map<string, string[]>();
  const lazy = new Set<string>();
  for (const [m, i] of info) {
    for (const t of i.imports) importers.set(t, [...(importers.get(t) ?? []), m]);
    i.lazy.forEach((t) => lazy.add(t));
  }
  const own = new Map([...info.keys()].map((m) => [m, sheetsOf(m)]));
  const root = (m: string) => lazy.has(m) || !importers.has(m);
  const sure = new Map([...info.keys()].map((m) => [m, root(m) ? own.get(m)! : new Set(ownSheets)]));
  for (let changed = true; changed;) {
    changed = false;
    for (const m of info.keys()) {
      if (root(m)) continue;
      const from = importers.get(m)!.map((i) => sure.get(i)!);
      const next = new Set([...own.get(m)!, ...[...from[0]!].filter((s) => from.every((f) => f.has(s)))]);
      if (next.size !== sure.get(m)!.size) {
        sure.set(m, next);
        changed = true;
      }
    }
  }
  return sure;
}

describe('stylesheet imports', () => {
  it('reads class names from markup and selectors as the check needs them', () => {
    // A guard on the parser itself: the shell's own classes and an area's are found.
    expect(cssClasses(join(SRC, 'main/main.css')).has('topbar')).toBe(true);
    expect(globalClasses.has('fas')).toBe(true);
    const sidebar = info.get(join(SRC, 'main/shell/Sidebar.tsx'))!;
    expect([...sidebar.classes.keys()]).toEqual(
      expect.arrayContaining(['nav-item', 'shell-quick', 'shell-nav-bottom']),
    );
  });

  it('every class with a rule in our stylesheets is loaded by the module that names it', () => {
    const missing: string[] = [];
    const sure = sureSheets();
    for (const [path, i] of info) {
      const reach = sure.get(path)!;
      for (const [cls, line] of i.classes) {
        const where = definedAnywhere.get(cls);
        if (!where || globalClasses.has(cls)) continue;
        if ([...reach].some((s) => cssClasses(s).has(cls))) continue;
        missing.push(`${relative(SRC, path)}:${line} "${cls}" (rule in ${where.join(', ')})`);
      }
    }
    expect(missing).toEqual([]);
  });
});
