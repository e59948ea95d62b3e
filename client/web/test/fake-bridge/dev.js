// `npm run dev`: runs every area's fake bridge commands, then the fake bridge (see fake-bridge.js).
import.meta.glob('../../src/areas/*/fixtures/bridge.js', { eager: true });
await import('./fake-bridge.js');
