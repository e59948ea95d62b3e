// Provider keys in the real client with no Secret Service on its session bus: the scenario starts a
// private session bus that activates nothing. Saving an own key in the model settings dialog shows
// the memory-only note, and an own-key chat reaches a fake provider with the key in its
// Authorization header. Fails on any console error; a screenshot of the note.
import { mkdtempSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { scenario, until } from './harness.mjs';
import { FAKE_REPLY, startFakeProvider } from '../../src/areas/ai/fixtures/provider.mjs';

const DIALOG = '[data-testid="model-settings"]';
const NOTE = '[data-testid="model-settings-memory-note"]';
const MEMORY_ONLY = '系统密钥服务不可用：Key 只保存在本次运行的内存中，重启应用后需重新填写';
const KEY = 'sk-real-client-keys-7d1e';
const present = (css) => `return !!document.querySelector(${JSON.stringify(css)});`;

/** A session bus of its own: no service directories, so no keyring is ever activated. */
async function privateBus(t) {
  const dir = mkdtempSync(join(t.sandbox, 'bus-'));
  const conf = join(dir, 'session.conf');
  writeFileSync(
    conf,
    `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:dir=${dir}</listen>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>`,
  );
  const p = t.spawn('dbus-daemon', ['--nofork', '--print-address=1', `--config-file=${conf}`], { stdio: ['ignore', 'pipe', 'inherit'] });
  const lines = createInterface({ input: p.stdout });
  return until('the private session bus', () => new Promise((res) => lines.once('line', (l) => res(l.trim() || null))), 10000);
}

await scenario('keys', async (t) => {
  const fp = await startFakeProvider();
  try {
    const bus = await privateBus(t);
    const d = await t.launch(process.env.KEYS_DEFAULT_BUS ? {} : { DBUS_SESSION_BUS_ADDRESS: bus });
    await t.signIn(d);

    // An own key saved in the dialog: the store is unreachable, the note says where the key lives.
    await d.run(`window.dispatchEvent(new Event('velq-open-model-settings'));`);
    await d.find(DIALOG);
    await d.click('[data-testid="module-llm"]');
    await until('the llm module', () => d.run(present('[data-testid="module-body-llm"]')));
    await d.click('[data-testid="add-source"]');
    await d.type('[data-testid="form-key"]', KEY);
    await d.click('[data-testid="form-save"]');
    await until('the memory-only note', async () => (await d.run(`return document.querySelector(${JSON.stringify(NOTE)})?.textContent ?? '';`)) === MEMORY_ONLY);
    await t.shot(d, '1-memory-only-note.png');

    // An own-key chat at the fake provider: the key held in memory goes in the Authorization header.
    const answer = await d.runAsync(`
      const done = arguments[arguments.length - 1];
      const ai = window.__velqAi;
      if (!ai) return done({ error: 'no AI probe in this build' });
      ai.addSource('llm', { id: 's-fake', providerId: 'deepseek', key: ${JSON.stringify(KEY)}, base: ${JSON.stringify(fp.url)}, model: 'deepseek-chat', name: '' });
      ai.chatWithAi('你好', '你是搭子').then((r) => done({ reply: r.content, mode: ai.keyStoreMode() }), (e) => done({ error: String(e && e.message) }));
    `);
    if (answer.reply !== FAKE_REPLY || answer.mode !== 'memory') throw new Error(`own-key chat: ${JSON.stringify(answer)}`);
    const posts = fp.requests.filter((r) => r.path === '/v1/chat/completions');
    if (posts.length !== 1 || posts[0].headers['authorization'] !== `Bearer ${KEY}`) {
      throw new Error(`provider requests: ${JSON.stringify(posts.map((p) => ({ path: p.path, authorization: p.headers['authorization'] ?? null })))}`);
    }
    if (t.output().includes(KEY)) throw new Error('the key appears in the client output');

    const errors = t.consoleErrors();
    if (errors.length) throw new Error(`console errors:\n${errors.join('\n')}`);
  } finally {
    await fp.close();
  }
});
