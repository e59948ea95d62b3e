#!/usr/bin/env node
// Fails when a window's first-load JavaScript (its entry script and every module the page
// preloads, as the built HTML names them) grows past its budget.
//
//   node scripts/check-bundle-budget.mjs <built pages folder>
import { readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';

// KiB of JavaScript a window loads before its first render. React DOM and the shared boot code
// (about 210 KiB) are in every window.
export const BUDGETS_KIB = { 'index.html': 350, 'login.html': 280, 'voice.html': 320 };

/** The first-load scripts of a built page: [path, bytes] for the entry and its preloads. */
export function firstLoad(dir, page) {
  const html = readFileSync(join(dir, page), 'utf8');
  const refs = new Set();
  for (const m of html.matchAll(/<script\b[^>]*\bsrc="([^"]+)"/g)) refs.add(m[1]);
  for (const m of html.matchAll(/<link\b[^>]*\brel="modulepreload"[^>]*\bhref="([^"]+)"/g)) refs.add(m[1]);
  return [...refs].filter((r) => r.endsWith('.js')).map((r) => [r, statSync(join(dir, r.replace(/^\//, ''))).size]);
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const dir = process.argv[2];
  if (!dir) {
    console.error('usage: check-bundle-budget.mjs <built pages folder>');
    process.exit(2);
  }
  let bad = 0;
  for (const [page, budget] of Object.entries(BUDGETS_KIB)) {
    const files = firstLoad(dir, page);
    const kib = files.reduce((n, [, b]) => n + b, 0) / 1024;
    const over = kib > budget;
    console.log(
      `${over ? 'OVER' : 'ok  '} ${page.padEnd(12)} ${kib.toFixed(1).padStart(7)} KiB of ${budget} KiB (${files.length} scripts)`,
    );
    if (over) {
      bad++;
      for (const [f, b] of files.sort((x, y) => y[1] - x[1]).slice(0, 8))
        console.log(`       ${(b / 1024).toFixed(1).padStart(7)} KiB ${f}`);
    }
  }
  process.exit(bad ? 1 : 0);
}
