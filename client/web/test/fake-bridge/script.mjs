// The fake bridge as one script text for a page: every area's src/areas/<area>/fixtures/bridge.js
// (in folder-name order), then fake-bridge.js joined with the shell's page surface it imports.
// Browser tests add it as an init script, unit tests run it in their jsdom window.
//
//   await context.addInitScript({ content: fakeBridgeScript() });
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { joinModules } from '../../../../shell/gtk/js/join.mjs';

const web = resolve(import.meta.dirname, '../..');
const shellJs = resolve(web, '../../shell/gtk/js');

export function areaBridgeFiles(areasDir = join(web, 'src/areas')) {
  if (!existsSync(areasDir)) return [];
  return readdirSync(areasDir, { withFileTypes: true })
    .filter((d) => d.isDirectory())
    .map((d) => join(areasDir, d.name, 'fixtures', 'bridge.js'))
    .filter((f) => existsSync(f))
    .sort();
}

/** fake-bridge.js with the page surface, without any area's commands. */
export function fakeBridgeCore() {
  return joinModules([join(shellJs, 'surface.js'), join(web, 'test/fake-bridge/fake-bridge.js')]);
}

export function fakeBridgeScript() {
  const parts = areaBridgeFiles().map((f) => readFileSync(f, 'utf8'));
  parts.push(fakeBridgeCore());
  return parts.join('\n;\n');
}
