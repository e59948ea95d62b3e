// Local run of the fake API server with seeded data: `npm run fake-api [-- --port 4180 --seed demo]`.
// Pair it with `npm run build:local`, whose default API origin is http://127.0.0.1:4180.
import { createFakeApi } from './server.mjs';
import { SMS_CODE } from './seed.mjs';

const args = process.argv.slice(2);
const opt = (name, fallback) => {
  const i = args.indexOf(`--${name}`);
  return i >= 0 && args[i + 1] ? args[i + 1] : fallback;
};
const port = Number(opt('port', process.env.VELQ_FAKE_API_PORT ?? '4180'));
const seedName = opt('seed', 'demo');

const api = await createFakeApi({ port, seedName });
console.log(`fake API server on ${api.url} (seed "${seedName}")`);
console.log(`  log in with 13800000001 / password abcd1234, or any phone with SMS code ${SMS_CODE}`);
const stop = () => api.close().then(() => process.exit(0));
process.on('SIGINT', stop);
process.on('SIGTERM', stop);
