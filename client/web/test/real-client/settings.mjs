// The settings area in the real client: the preferences dialog from the title bar's gear with a
// shortcut captured, "全部设置 ›" to the settings page, and on its about tab the update check,
// the real sidecars' cards with a start (and a stop when the start took) and the log upload.
// Fails on any console error; a screenshot of each step.
import { scenario, until } from './harness.mjs';
import { PREFERENCES } from './tour-pages.mjs';
import { KEY } from './webdriver.mjs';

const UPDATE = '[data-testid="settings-update"]';
// The text each settled update state shows.
const UPDATE_TEXT = { upToDate: '已是最新版本', available: '发现新版本', error: '检查失败，请重试' };
const CARD_STATES = /^(已停止|运行中|PID: \d+|模型下载中\.\.\.)$/;

await scenario(
  'settings',
  async (t) => {
    const d = await t.launch();
    await t.signIn(d);

    // Preferences from the gear; a new shortcut for the voice companion.
    await d.click('[data-testid="titlebar"] button[aria-label="设置"]');
    await d.find(PREFERENCES);
    const key = `${PREFERENCES} [data-testid="hotkey-voice_companion"]`;
    // The dialog has read the stored shortcuts once the start shortcut shows its default (a fresh
    // profile has no voice shortcut, so that one reads "未设置").
    const start = `${PREFERENCES} [data-testid="hotkey-start_companion"]`;
    await until(
      'the stored shortcuts',
      async () =>
        (await d.run('return document.querySelector(arguments[0])?.textContent ?? "";', start)) === 'Ctrl+Alt+P',
    );
    await t.shot(d, '1-preferences.png');
    await d.click(key);
    await until('the capture', async () => (await d.text(key)) === '请按下快捷键…');
    await d.chord(KEY.control, KEY.shift, 'k');
    const captured = await until('the captured shortcut', async () => {
      const shown = await d.text(key);
      if (shown === 'Ctrl+Shift+K') return shown;
      const msg = await d.run(
        'return document.querySelector(\'[data-testid="preferences-message"]\')?.textContent ?? null;',
      );
      return msg ? `refused: ${msg}` : null;
    });
    if (captured !== 'Ctrl+Shift+K') throw new Error(`shortcut not taken: ${captured}`);
    await t.shot(d, '2-shortcut.png');

    // "全部设置 ›" closes the dialog and opens the settings page.
    await d.clickText(`${PREFERENCES} button`, '全部设置 ›');
    await d.find('[data-page-root="settings"]');
    await until(
      'the dialog to close',
      async () => !(await d.run(`return !!document.querySelector('${PREFERENCES}');`)),
    );
    await t.shot(d, '3-settings.png');

    // About: the update check settles and shows its state's text.
    await d.clickText('[role="tab"]', '关于');
    await d.clickText(`${UPDATE} button`, '检查更新');
    const state = await until(
      'the update check to settle',
      async () => {
        const s = await d.run(`return document.querySelector('${UPDATE}')?.dataset.state;`);
        return s in UPDATE_TEXT ? s : null;
      },
      30000,
    );
    // The state's text may render a turn after its data attribute.
    let updateText = '';
    await until(
      `the text of update state ${state}`,
      async () => (updateText = await d.text(UPDATE)).includes(UPDATE_TEXT[state]),
      10000,
    ).catch(() => Promise.reject(new Error(`update state ${state} reads "${updateText}"`)));
    await t.shot(d, '4-about-update.png');

    // The real sidecars: each card shows a state; a start ends (up to its 30 s) in a state again,
    // and a sidecar that did start stops again.
    const card = (kind) => `[data-testid="sidecar-${kind}"]`;
    const status = (kind) =>
      d.run(`return document.querySelector('${card(kind)} .settings-row-title + span')?.textContent ?? null;`);
    const idle = (kind) =>
      until(
        `the ${kind} card to settle`,
        async () =>
          (await d.run(`return document.querySelector('${card(kind)}').getAttribute('aria-busy');`)) === 'false',
        45000,
      );
    const lines = [];
    for (const kind of ['ocr', 'asr']) {
      await until(`the ${kind} card`, async () => CARD_STATES.test((await status(kind)) ?? ''));
      const before = await status(kind);
      let after = before;
      if (before === '已停止') {
        await d.clickText(`${card(kind)} button`, '启动');
        await idle(kind);
        after = await status(kind);
        if (!CARD_STATES.test(after ?? '')) throw new Error(`${kind} card after a start reads "${after}"`);
      }
      let stopped = null;
      if (after !== '已停止' && after !== '模型下载中...') {
        await d.clickText(`${card(kind)} button`, '停止');
        await idle(kind);
        stopped = await status(kind);
        if (stopped !== '已停止') throw new Error(`${kind} card after a stop reads "${stopped}"`);
      }
      lines.push(`${kind}: ${before} → start → ${after}${stopped ? ` → stop → ${stopped}` : ''}`);
    }
    console.log(`Sidecar cards: ${lines.join('; ')}`);
    await t.shot(d, '5-sidecars.png');

    // Log upload: a result line; a sent log went out once, without the session.
    await d.clickText('button', '上传日志');
    const result = await d.text('[data-testid="settings-log-result"]');
    const sent = await t.requests('/api/v1/logs/upload');
    if (result === '日志上传成功') {
      if (sent.length !== 1 || sent[0].authorized) throw new Error(`log upload requests: ${JSON.stringify(sent)}`);
    } else if (result === '暂无日志') {
      if (sent.length !== 0) throw new Error('a blank log was sent');
    } else throw new Error(`log upload reads "${result}"`);
    console.log(`Update check: ${state}; log upload: ${result}.`);
    await t.shot(d, '6-log-upload.png');

    const errors = t.consoleErrors();
    if (errors.length) throw new Error(`console errors:\n${errors.join('\n')}`);
  },
  { timeoutMs: 170000 },
);
