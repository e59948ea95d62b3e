// The about tab of the local run: the update check asks the local update server (https on loopback,
// its certificate from a CA that only this local build trusts through VELQ_LOCAL_CA) and says the
// version is current; a start of the OCR sidecar that fails shows its reason in the card.
// Fails on any console error; a screenshot of each step.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { startUpdateServer, MANIFEST_PATH } from '../../../../scripts/local-update-server.mjs';
import { scenario, until } from './harness.mjs';
import { PREFERENCES } from './tour-pages.mjs';

const UPDATE = '[data-testid="settings-update"]';
const OCR = '[data-testid="sidecar-ocr"]';
// The client's own version, which the local server's manifest names.
const VERSION = /project\(tessarine VERSION (\S+?)[ )]/.exec(
  readFileSync(new URL('../../../../CMakeLists.txt', import.meta.url), 'utf8'),
)[1];

await scenario(
  'update-check',
  async (t) => {
    const storage = await startUpdateServer({ dir: join(t.sandbox, 'update-storage'), version: VERSION });
    try {
      const d = await t.launch({ VELQ_UPDATE_URL: storage.manifestUrl, VELQ_LOCAL_CA: storage.caFile });
      await t.signIn(d);
      // The start-up check went to the local server before the first window.
      const manifestGets = () => storage.requests.filter((r) => r.method === 'GET' && r.path === MANIFEST_PATH).length;
      if (manifestGets() !== 1) throw new Error(`manifest requests at start-up: ${manifestGets()}`);

      await d.click('[data-testid="titlebar"] button[aria-label="设置"]');
      await d.find(PREFERENCES);
      await d.clickText(`${PREFERENCES} button`, '全部设置 ›');
      await d.find('[data-page-root="settings"]');
      await d.clickText('[role="tab"]', '关于');
      await d.clickText(`${UPDATE} button`, '检查更新');
      const state = await until(
        'the update check to settle',
        async () => {
          const s = await d.run(`return document.querySelector('${UPDATE}')?.dataset.state;`);
          return s === 'checking' || s === 'idle' ? null : s;
        },
        30000,
      );
      const text = await d.text(UPDATE);
      await t.shot(d, '1-update-current.png');
      if (state !== 'upToDate' || !text.includes('已是最新版本')) throw new Error(`update check: ${state}, "${text}"`);
      if (manifestGets() !== 2) throw new Error(`manifest requests after the check: ${manifestGets()}`);

      // The OCR card: a start either runs (then it stops again) or leaves the reason it failed.
      const status = () =>
        d.run(`return document.querySelector('${OCR} .settings-row-title + span')?.textContent ?? null;`);
      await until('the OCR card', async () => (await status()) === '已停止');
      await d.clickText(`${OCR} button`, '启动');
      await until(
        'the start to end',
        async () => (await d.run(`return document.querySelector('${OCR}').getAttribute('aria-busy');`)) === 'false',
        45000,
      );
      const after = await status();
      const reason = await d.run(
        `return document.querySelector('[data-testid="sidecar-ocr-error"]')?.textContent ?? '';`,
      );
      await t.shot(d, '2-ocr-start.png');
      if (after === '已停止') {
        if (!reason.trim()) throw new Error('a failed OCR start shows no reason');
      } else {
        if (reason) throw new Error(`a started OCR sidecar shows a failure: ${reason}`);
        await d.clickText(`${OCR} button`, '停止');
        await until('the stop', async () => (await status()) === '已停止', 30000);
      }
      console.log(`Update check: ${state}; OCR start: ${after}${reason ? ` (${reason})` : ''}.`);

      const errors = t.consoleErrors();
      if (errors.length) throw new Error(`console errors:\n${errors.join('\n')}`);
    } finally {
      await storage.close();
    }
  },
  { timeoutMs: 170000 },
);
