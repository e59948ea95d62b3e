// `npm run dev` outside the shell: installs the fake bridge with the real permission set so the
// pages run in a plain browser. Never part of a production bundle (imported only in dev mode).
import capabilities from '../../../context/capabilities.json';
import app from '../../../context/app.json';

export async function installDevBridge(label: string): Promise<void> {
  (window as unknown as Record<string, unknown>)['__VELQ_FAKE_CONFIG__'] = { label, capabilities, app };
  await import('../../../test/fake-bridge/dev.js');
}
