// The harness's leftover check: a scenario that leaves a marked process alive fails, names the
// process, and the process is gone afterwards. Needs no display and no client.
import { spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const run = spawnSync(process.execPath, [join(here, 'fixtures/leaky.mjs'), '/bin/true'], {
  env: process.env,
  encoding: 'utf8',
  timeout: 60000,
});
const fail = (msg) => {
  console.error(`FAIL leftovers: ${msg}\n--- stdout\n${run.stdout}\n--- stderr\n${run.stderr}`);
  process.exit(1);
};
const pid = /LEAKED (\d+)/.exec(run.stdout ?? '')?.[1];
if (!pid) fail('the leaky scenario did not start its process');
if (run.status !== 1) fail(`the leaky scenario ended with ${run.status}, not 1`);
if (!new RegExp(`1 process\\(es\\) left after the scenario:\\n  ${pid} (setsid )?sleep 300`).test(run.stderr))
  fail('the failure does not name the process');
if (existsSync(`/proc/${pid}`) && !/\) Z /.test(String(spawnSync('cat', [`/proc/${pid}/stat`]).stdout)))
  fail(`process ${pid} is still alive`);
console.log('PASS leftovers');
