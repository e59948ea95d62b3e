// The fake bridge as one script text for a page: every area's src/areas/<area>/fixtures/bridge.js
// (in folder-name order), then fake-bridge.js. Browser tests add it as an init script, unit tests
// run it in their jsdom window.
//
//   await context.addInitScript({ content: fakeBridgeScript() });
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';

const web = resolve(import.meta.dirname, '../..');

export function areaBridgeFiles(areasDir = join(web, 'src/areas')) {
  if (!existsSync(areasDir)) return [];
  return readdirSync(areasDir, { withFileTypes: true })
    .filter((d) => d.isDirectory())
    .map((d) => join(areasDir, d.name, 'fixtures', 'bridge.js'))
    .filter((f) => existsSync(f))
    .sort();
}

export function fakeBridgeScript() {
  const parts = areaBridgeFiles().map((f) => readFileSync(f, 'utf8'));
  parts.push(readFileSync(join(web, 'test/fake-bridge/fake-bridge.js'), 'utf8'));
  return parts.join('\n;\n');
}
