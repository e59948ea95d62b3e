// Installs the browser tests' fake bridge into this test file's jsdom window (once per file;
// Vitest gives every file a fresh window) and returns its hooks.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { fakeBridgeScript } from '../../test/fake-bridge/script.mjs';

export interface Fake {
  label: string;
  calls: Array<{ cmd: string; args?: unknown }>;
  logs: Array<{ level: string; message: string }>;
  set(cmd: string, answer: unknown): void;
  unset(cmd: string): void;
  emit(event: string, payload: unknown): void;
  press(id: number, msg: unknown): void;
  listenerCount(event: string): number;
}

const web = resolve(__dirname, '../..');

export function installFakeBridge(label = 'main', commands: Record<string, unknown> = {}): Fake {
  const w = window as unknown as { __velqFake?: Fake; __VELQ_FAKE_CONFIG__?: unknown };
  if (!w.__velqFake) {
    w.__VELQ_FAKE_CONFIG__ = {
      label,
      capabilities: JSON.parse(readFileSync(resolve(web, 'context/capabilities.json'), 'utf8')),
      app: JSON.parse(readFileSync(resolve(web, 'context/app.json'), 'utf8')),
      commands,
    };
    new Function(fakeBridgeScript())();
  }
  return w.__velqFake!;
}

export const callsOf = (fake: Fake, cmd: string) => fake.calls.filter((c) => c.cmd === cmd);
