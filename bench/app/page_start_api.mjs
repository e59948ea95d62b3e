// The fake API for page_start_bench: the server of the real-client scenarios (seed "test", port 0,
// users, sessions and tokens in a state file), driven over stdin one line at a time:
//   snapshot   keeps the state as it is now (after the bench signed in)
//   restore    starts the server again on the same port from the kept state, so the stored
//              session's token is valid again (the main window renews it at start, and the
//              server retires a renewed token shortly after)
// Each command answers "ok" (or "error <why>") on stdout; the first line is
// "fake API server on <url>". Ends with stdin.
//
//   node page_start_api.mjs <state file>
import { copyFileSync } from 'node:fs';
import { createInterface } from 'node:readline';
import { createFakeApi } from '../../client/web/test/fake-api/server.mjs';

const stateFile = process.argv[2];
if (!stateFile) {
  console.error('usage: node page_start_api.mjs <state file>');
  process.exit(2);
}
const kept = `${stateFile}.kept`;
const start = (port) => createFakeApi({ port, seedName: 'test', stateFile, report: () => {} });
let api = await start(0);
console.log(`fake API server on ${api.url}`);

for await (const line of createInterface({ input: process.stdin })) {
  try {
    if (line === 'snapshot') {
      copyFileSync(stateFile, kept);
    } else if (line === 'restore') {
      const port = api.port;
      await api.close();
      copyFileSync(kept, stateFile);
      api = await start(port);
    } else {
      throw new Error(`unknown command ${line}`);
    }
    console.log('ok');
  } catch (e) {
    console.log(`error ${e?.message ?? e}`);
  }
}
await api.close();
process.exit(0);
