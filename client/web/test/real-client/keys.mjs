// Provider keys in the real client with no Secret Service on its session bus: the scenario starts a
// private session bus that activates nothing. The model settings dialog shows the memory-only note
// when it opens; an own key saved there is held for the run by the back end, so after the page is
// reloaded (its own memory gone) an own-key chat still reaches a fake provider with the key in its
// Authorization header. Fails on any console error; a screenshot of each step.
import { mkdtempSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { scenario, until } from './harness.mjs';
import { KEY as KEYS } from './webdriver.mjs';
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
  const p = t.spawn('dbus-daemon', ['--nofork', '--print-address=1', `--config-file=${conf}`], {
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  return new Promise((res, rej) => {
    createInterface({ input: p.stdout }).once('line', (l) => res(l.trim()));
    p.once('exit', (code) => rej(new Error(`dbus-daemon ended (${code})`)));
  });
}

await scenario('keys', async (t) => {
  const fp = await startFakeProvider();
  try {
    const bus = await privateBus(t);
    const d = await t.launch({ DBUS_SESSION_BUS_ADDRESS: bus });
    await t.signIn(d);

    // An own key saved in the dialog: the store is unreachable, the note says where the key lives.
    await d.run(`window.dispatchEvent(new Event('velq-open-model-settings'));`);
    await d.find(DIALOG);
    const note = () =>
      until(
        'the memory-only note',
        async () =>
          (await d.run(`return document.querySelector(${JSON.stringify(NOTE)})?.textContent ?? '';`)) === MEMORY_ONLY,
      );
    await note();
    await t.shot(d, '1-memory-only-note.png');
    await d.click('[data-testid="module-llm"]');
    await until('the llm module', () => d.run(present('[data-testid="module-body-llm"]')));
    await d.click('[data-testid="add-source"]');
    await d.type('[data-testid="form-key"]', KEY);
    await d.click('[data-testid="form-save"]');
    await until(
      'the saved source',
      async () =>
        (await d.run(`return document.querySelector('[data-testid="module-tag-llm"]')?.textContent ?? '';`)) === '我的',
    );

    await d.key(KEYS.escape);
    await until('the dialog to close', async () => !(await d.run(present(DIALOG))));

    // The saved source at the fake provider: this build points the provider at an unreachable host,
    // so its address is changed in the stored config (which never holds the key); then the page
    // reloads, forgetting every key it held.
    const base = await d.run(`
      const c = JSON.parse(localStorage.getItem('velq_ai_models_v1'));
      const s = c.sources.llm.find((x) => x.id === c.active.llm);
      const had = s.key;
      s.base = ${JSON.stringify(fp.url)};
      localStorage.setItem('velq_ai_models_v1', JSON.stringify(c));
      return { had, provider: s.providerId };`);
    if (base.had !== '' || base.provider !== 'deepseek') throw new Error(`stored source: ${JSON.stringify(base)}`);
    await d.run('window.__beforeReload = true; location.reload();');
    await until('the reloaded page', () =>
      d.run('return !window.__beforeReload && !!document.querySelector(\'[data-testid="user"]\');').catch(() => false),
    );
    // The shell takes the request once its listeners are up (an effect after the first paint).
    await until(
      'the model settings',
      () =>
        d.run(`window.dispatchEvent(new Event('velq-open-model-settings'));
      return !!document.querySelector(${JSON.stringify(DIALOG)});`),
      20000,
    );
    await note();
    await d.key(KEYS.escape);
    await until('the dialog to close again', async () => !(await d.run(present(DIALOG))));

    // A chat with a built-in character: the reply comes from the fake provider, which got the key.
    await d.clickText('nav[aria-label="主导航"] button', 'AI陪伴');
    await d.click('[data-testid="builtin-card"][data-id="tao-tao"] .ui-btn-primary');
    await d.type('input[aria-label="消息"]', '今天演侦探');
    await d.key(KEYS.enter);
    const posts = await until('the provider request', () => {
      const p = fp.requests.filter((r) => r.path === '/v1/chat/completions');
      return p.length ? p : null;
    });
    if (posts.some((p) => p.headers['authorization'] !== `Bearer ${KEY}`)) {
      throw new Error(
        `provider requests: ${JSON.stringify(posts.map((p) => ({ path: p.path, authorization: p.headers['authorization'] ?? null })))}`,
      );
    }
    await until('the reply', () =>
      d.run(
        `return [...document.querySelectorAll('[data-testid="messages"] .companion-bubble')].some((b) => b.textContent.includes(${JSON.stringify(FAKE_REPLY)}));`,
      ),
    );
    await t.shot(d, '2-own-key-chat.png');
    if (t.output().includes(KEY)) throw new Error('the key appears in the client output');

    const errors = t.consoleErrors();
    if (errors.length) throw new Error(`console errors:\n${errors.join('\n')}`);
  } finally {
    await fp.close();
  }
});
