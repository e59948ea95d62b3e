// Launch at login of a local run: a client started by the local-run launcher (VELQ_LOCAL_LAUNCHER)
// writes an autostart entry that starts the launcher again on the same API port.
import { chmodSync, existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { scenario, until } from './harness.mjs';

const entry = (t) => join(t.sandbox, '.config/autostart/com.brelmondix.app.desktop');
const enable = (d) =>
  d.runAsync(`const done = arguments[arguments.length - 1];
    window.__VELQ_IPC__.invoke('plugin:autostart|enable', {}).then(() => done('ok'), (e) => done(String(e)));`);
const execLine = (t) => /^Exec=(.*)$/m.exec(readFileSync(entry(t), 'utf8'))?.[1];

await scenario('autostart', async (t) => {
  const launcher = join(t.sandbox, 'local run');
  writeFileSync(launcher, '#!/bin/sh\n');
  chmodSync(launcher, 0o755);

  const d = await t.launch({ VELQ_LOCAL_LAUNCHER: launcher });
  await t.signIn(d);
  const r = await enable(d);
  if (r !== 'ok') throw new Error(`enable: ${r}`);
  await until('the autostart entry', () => existsSync(entry(t)));
  const want = `"${launcher}" --port ${t.api.port}`;
  if (execLine(t) !== want) throw new Error(`Exec=${execLine(t)}, expected ${want}`);
});
