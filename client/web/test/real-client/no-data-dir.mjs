// Without a home directory there is no data directory: the client reports the setup failure in
// its own words and ends with 1, before any window shows.
import { spawnSync } from 'node:child_process';
import { scenario } from './harness.mjs';

await scenario('no-data-dir', async (t) => {
  const { HOME: _home, XDG_DATA_HOME: _dataHome, ...env } = t.env;
  const r = spawnSync(process.argv[2], [], { env, encoding: 'utf8', timeout: 60000 });
  const lines = r.stderr.split('\n').filter((l) => l.startsWith('Failed to setup app'));
  if (r.status !== 1) throw new Error(`exit ${r.status} (signal ${r.signal}), expected 1\n${r.stderr.slice(-2000)}`);
  if (lines.length !== 1 || lines[0] !== 'Failed to setup app: 获取数据目录失败: HOME is not set')
    throw new Error(`setup failure reported as ${JSON.stringify(lines)}`);
});
