// Local run of the fake API server with seeded data:
//   npm run fake-api [-- --port 4180 --seed demo --state ../../build/release/fake-api/state.json --fresh]
// Pair it with `npm run build:local`, whose default API origin is http://127.0.0.1:4180.
// --state keeps users, sessions and tokens in that file across restarts (it must lie inside the
// repository's build/ tree); --fresh starts from the seed even when the file holds a saved state.
import { resolve } from 'node:path';
import { createFakeApi } from './server.mjs';
import { SMS_CODE } from './seed.mjs';
import { stateFileIn } from './state.mjs';

const BUILD_TREE = resolve(import.meta.dirname, '../../../../build');

const args = process.argv.slice(2);
const opt = (name, fallback) => {
  const i = args.indexOf(`--${name}`);
  return i >= 0 && args[i + 1] ? args[i + 1] : fallback;
};
const port = Number(opt('port', process.env.VELQ_FAKE_API_PORT ?? '4180'));
const seedName = opt('seed', 'demo');
const fresh = args.includes('--fresh');
let stateFile = null;
const wanted = opt('state', null);
if (wanted !== null) {
  try {
    stateFile = stateFileIn(wanted, BUILD_TREE);
  } catch (e) {
    console.error(`fake API: ${e.message}`);
    process.exit(2);
  }
}

let api;
try {
  api = await createFakeApi({ port, seedName, stateFile, fresh, clock: 'real' });
} catch (e) {
  console.error(`fake API: cannot start on 127.0.0.1:${port}: ${e.code ?? e.message}`);
  process.exit(1);
}
console.log(`fake API server on ${api.url} (seed "${seedName}"${stateFile ? `, state in ${stateFile}` : ''})`);
console.log(`  log in with 13800000001 / password abcd1234, or any phone with SMS code ${SMS_CODE}`);
const stop = () => api.close().then(() => process.exit(0));
process.on('SIGINT', stop);
process.on('SIGTERM', stop);
