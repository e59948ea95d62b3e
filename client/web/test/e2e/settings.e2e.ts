// The settings area in the main window: the settings page (update, programs, log upload) and the
// preferences dialog behind the gear, against the fake bridge and the fake API.
import { afterAll, beforeEach, describe, expect, it } from 'vitest';
import { closeBrowser, fixture, openPage, type Harness, type OpenOptions } from './harness';

beforeEach(async () => {
  await fixture('/__fixture/reset', { seed: 'test' });
});
afterAll(closeBrowser);

const ready = (h: Harness) => h.page.locator('[data-testid="main-root"][data-flags-loaded="yes"]').waitFor();
const prefs = (h: Harness) => h.page.getByRole('dialog', { name: '偏好设置' });
const settings = (h: Harness) => h.page.locator('[data-page-root="settings"]');
const fakeSet = (h: Harness, cmd: string, value: unknown) =>
  h.page.evaluate(
    ([c, v]) =>
      (window as never as { __velqFake: { set(c: string, v: unknown): void } }).__velqFake.set(c as string, v),
    [cmd, value] as const,
  );

async function openPrefs(opts: OpenOptions = {}): Promise<Harness> {
  const h = await openPage('main', { session: '13800000001', ...opts });
  await ready(h);
  await h.page.getByRole('button', { name: '设置', exact: true }).click();
  await prefs(h).waitFor();
  return h;
}

/** The settings page through the preferences' "全部设置 ›", on the about tab. */
async function openAbout(opts: OpenOptions = {}): Promise<Harness> {
  const h = await openPrefs(opts);
  await prefs(h).getByRole('button', { name: '全部设置 ›' }).click();
  await settings(h).getByRole('heading', { name: '设置', exact: true }).waitFor();
  expect(await prefs(h).count()).toBe(0);
  await settings(h).getByRole('tab', { name: '关于' }).click();
  return h;
}

describe('settings page, about tab', () => {
  it.each([
    ['nothing back', null, '已是最新版本', '重新检查'],
    [
      'an update record',
      { version: '2.8.0', notes: '修复若干问题', url: 'https://files.velq.invalid/u.exe' },
      '发现新版本 v2.8.0，更新将重启应用',
      '立即更新并重启',
    ],
    ['a rejection', { reject: '网络不可用' }, '检查失败，请重试', '重试'],
  ])('a forced update check answering %s shows its state', async (name, answer, text, button) => {
    const h = await openAbout({ commands: { check_update: answer } });
    const block = settings(h).getByTestId('settings-update');
    await block.getByRole('button', { name: '检查更新' }).click();
    await block.getByText(text).waitFor();
    await block.getByRole('button', { name: button }).waitFor();
    expect(await h.bridgeCalls('check_update')).toEqual([{ cmd: 'check_update', args: { force: true } }]);
    await settings(h)
      .getByTestId('settings-version')
      .filter({ hasText: /版本 \d+\.\d+\.\d+ · 你的智能AI伙伴/ })
      .waitFor();
    if (name === 'a rejection') await h.shot('settings-about-error');
    await h.close();
  });

  it('"立即更新并重启" hands over to the updater; a failed hand-off is the error state', async () => {
    const h = await openAbout({
      commands: { check_update: { version: '2.8.0', notes: '', url: '' }, exit_for_update: { hang: true } },
    });
    const block = settings(h).getByTestId('settings-update');
    await block.getByRole('button', { name: '检查更新' }).click();
    await block.getByRole('button', { name: '立即更新并重启' }).click();
    expect(await block.getByRole('button', { name: '正在退出并更新，应用将自动重启…' }).isDisabled()).toBe(true);
    expect((await h.bridgeCalls('exit_for_update')).length).toBe(1);
    await h.close();

    const f = await openAbout({
      commands: {
        check_update: { version: '2.8.0', notes: '', url: '' },
        exit_for_update: { reject: 'cannot write hand-off' },
      },
    });
    const failed = settings(f).getByTestId('settings-update');
    await failed.getByRole('button', { name: '检查更新' }).click();
    await failed.getByRole('button', { name: '立即更新并重启' }).click();
    await failed.getByText('检查失败，请重试').waitFor();
    await f.close();
  });

  it('program cards: stopped, started with its pid, stopped again; busy while its action runs; downloading', async () => {
    const h = await openAbout({ commands: { get_asr_status: { running: false, pid: null, downloading: true } } });
    const ocr = settings(h).getByTestId('sidecar-ocr');
    const asr = settings(h).getByTestId('sidecar-asr');
    await ocr.getByText('已停止').waitFor();
    await asr.getByText('模型下载中...').waitFor();
    expect(await asr.getByRole('button', { name: '下载中...' }).isDisabled()).toBe(true);
    expect(await asr.getByRole('button', { name: '启动' }).count()).toBe(0);

    await ocr.getByRole('button', { name: '启动' }).click();
    await ocr.getByText('PID: 4100').waitFor();
    expect(await ocr.getByRole('button', { name: '启动' }).isDisabled()).toBe(true);
    await ocr.getByRole('button', { name: '停止' }).click();
    await ocr.getByText('已停止').waitFor();

    // A start that takes long keeps the card busy; the other card stays usable.
    await fakeSet(h, 'start_ocr', { hang: true });
    await ocr.getByRole('button', { name: '启动' }).click();
    await expect.poll(() => ocr.getAttribute('aria-busy')).toBe('true');
    expect(await ocr.getByRole('button', { name: '启动' }).isDisabled()).toBe(true);

    // "刷新" asks both again; a failed status keeps the card as it was.
    await fakeSet(h, 'get_asr_status', { reject: 'sidecar gone' });
    const before = (await h.bridgeCalls('get_ocr_status')).length;
    await settings(h).getByRole('button', { name: '刷新' }).click();
    await expect.poll(async () => (await h.bridgeCalls('get_ocr_status')).length).toBe(before + 1);
    await asr.getByText('模型下载中...').waitFor();
    expect(await h.bridgeCalls('start_ocr')).toHaveLength(2);
    expect(await h.bridgeCalls('kill_ocr')).toHaveLength(1);
    await h.close();
  });

  it('empty logs show "暂无日志" and send nothing', async () => {
    const h = await openAbout({ commands: { upload_logs: '  \n' } });
    await settings(h).getByRole('button', { name: '上传日志' }).click();
    await settings(h).getByTestId('settings-log-result').filter({ hasText: '暂无日志' }).waitFor();
    expect(await h.apiRequests('/api/v1/logs/upload')).toEqual([]);
    await h.close();
  });

  it('logs go out as JSON without authorization; success shows "日志上传成功"', async () => {
    const h = await openAbout({ commands: { upload_logs: '[info] 启动完成\n[error] 连接失败' } });
    await settings(h).getByRole('button', { name: '上传日志' }).click();
    await settings(h).getByTestId('settings-log-result').filter({ hasText: '日志上传成功' }).waitFor();
    const sent = await h.apiRequests('/api/v1/logs/upload');
    expect(sent).toHaveLength(1);
    expect(sent[0]).toMatchObject({
      method: 'POST',
      authorized: false,
      contentType: 'application/json',
      body: { content: '[info] 启动完成\n[error] 连接失败' },
    });
    await h.close();
  });

  it.each([
    ['a traceback detail', '请求失败 (500)', { detail: 'Traceback (most recent call last): File "/srv/app/logs.py"' }],
    ['a plain detail', '日志过大', { detail: '日志过大' }],
  ])('a failed upload with %s shows %j', async (_name, text, body) => {
    await fixture('/__fixture/fail', { method: 'POST', path: '/api/v1/logs/upload', status: 500, body });
    const h = await openAbout({ commands: { upload_logs: '[info] x' } });
    await settings(h).getByRole('button', { name: '上传日志' }).click();
    await settings(h).getByTestId('settings-log-result').filter({ hasText: text }).waitFor();
    expect(await settings(h).getByTestId('settings-log-result').textContent()).toBe(text);
    await h.close();
  });
});

describe('settings page, audio tab', () => {
  it('the volume slider sets the store volume; the switches keep their local settings', async () => {
    const h = await openAbout();
    await settings(h).getByRole('tab', { name: '音频' }).click();
    await settings(h).getByRole('slider', { name: '音量' }).fill('35');
    await settings(h).getByTestId('settings-volume').filter({ hasText: '35%' }).waitFor();
    expect(await h.page.evaluate(() => localStorage.getItem('audio_volume'))).toBe('0.35');

    const speech = settings(h).getByRole('switch', { name: 'AI 语音播报' });
    expect(await speech.getAttribute('aria-checked')).toBe('true');
    await speech.click();
    expect(await speech.getAttribute('aria-checked')).toBe('false');
    const relay = settings(h).getByRole('switch', { name: '语音房仅中继' });
    await relay.click();
    expect(await relay.getAttribute('aria-checked')).toBe('true');
    expect(
      await h.page.evaluate(() => [
        localStorage.getItem('velq_ai_speech_enabled'),
        localStorage.getItem('velq_voice_relay_only'),
      ]),
    ).toEqual(['off', '1']);
    await h.page.waitForTimeout(300); // the switches' transition
    await h.shot('settings-audio');
    await h.close();
  });
});

describe('preferences dialog', () => {
  const key = (h: Harness, action: string) => prefs(h).getByTestId(`hotkey-${action}`);
  const message = (h: Harness) => prefs(h).getByTestId('preferences-message');

  it('reads its state on opening; the close prompt off stores "tray"; a failed write shows its text', async () => {
    const h = await openPrefs({
      commands: { get_window_close_strategy: 'prompt', 'plugin:autostart|is_enabled': true },
    });
    const closePrompt = prefs(h).getByRole('switch', { name: '关闭按钮弹窗的打开' });
    const autostart = prefs(h).getByRole('switch', { name: '开机自动启动' });
    await expect.poll(() => autostart.getAttribute('aria-checked')).toBe('true');
    expect(await closePrompt.getAttribute('aria-checked')).toBe('true');
    for (const cmd of [
      'plugin:autostart|is_enabled',
      'get_window_close_strategy',
      'check_ocr_model',
      'check_asr_model',
    ]) {
      expect((await h.bridgeCalls(cmd)).length, cmd).toBeGreaterThan(0);
    }

    await closePrompt.click();
    await expect.poll(() => closePrompt.getAttribute('aria-checked')).toBe('false');
    expect((await h.bridgeCalls('set_window_close_strategy')).map((c) => c.args)).toEqual([{ strategy: 'tray' }]);

    await autostart.click();
    await expect.poll(() => autostart.getAttribute('aria-checked')).toBe('false');
    expect((await h.bridgeCalls('plugin:autostart|disable')).length).toBe(1);

    await fakeSet(h, 'set_window_close_strategy', { reject: 'disk full' });
    await closePrompt.click();
    await message(h).filter({ hasText: '关闭行为保存失败，请重试。' }).waitFor();
    expect(await closePrompt.getAttribute('aria-checked')).toBe('false');
    await h.close();
  });

  it('captures Ctrl+Shift+K; Escape during a capture ends it and keeps the dialog; Escape after closes it', async () => {
    const h = await openPrefs();
    await key(h, 'start_companion').filter({ hasText: 'Ctrl+Alt+P' }).waitFor();
    await key(h, 'voice_companion').click();
    await key(h, 'voice_companion').filter({ hasText: '请按下快捷键…' }).waitFor();
    await h.page.keyboard.press('Control+Shift+K');
    await key(h, 'voice_companion').filter({ hasText: 'Ctrl+Shift+K' }).waitFor();
    expect(await h.page.evaluate(() => localStorage.getItem('velq_hotkey_voice_companion'))).toBe(
      'CommandOrControl+Shift+K',
    );

    await key(h, 'start_companion').click();
    await h.page.keyboard.press('Escape');
    await key(h, 'start_companion').filter({ hasText: 'Ctrl+Alt+P' }).waitFor();
    expect(await prefs(h).count()).toBe(1);

    await h.page.keyboard.press('Escape');
    await prefs(h).waitFor({ state: 'detached' });
    await h.close();
  });

  it("taking the other action's key moves it; a refused registration shows the failure text", async () => {
    const h = await openPrefs();
    await key(h, 'start_companion').filter({ hasText: 'Ctrl+Alt+P' }).waitFor();
    await key(h, 'voice_companion').click();
    await h.page.keyboard.press('Control+Alt+P');
    await key(h, 'voice_companion').filter({ hasText: 'Ctrl+Alt+P' }).waitFor();
    await key(h, 'start_companion').filter({ hasText: '未设置' }).waitFor();

    await fakeSet(h, 'plugin:global-shortcut|register', { reject: 'already registered' });
    await key(h, 'start_companion').click();
    await h.page.keyboard.press('Control+Shift+J');
    await message(h).filter({ hasText: '该组合键注册失败（可能已被系统或其它程序占用），请换一个组合键。' }).waitFor();
    expect(await key(h, 'start_companion').textContent()).not.toBe('请按下快捷键…');
    await h.close();
  });

  it('"恢复默认" with the strategy write failing states it; the defaults show', async () => {
    const h = await openPrefs({ commands: { 'plugin:autostart|is_enabled': true, get_window_close_strategy: 'tray' } });
    await key(h, 'voice_companion').click();
    await h.page.keyboard.press('Control+Shift+K');
    await key(h, 'voice_companion').filter({ hasText: 'Ctrl+Shift+K' }).waitFor();
    await fakeSet(h, 'set_window_close_strategy', { reject: 'disk full' });

    await prefs(h).getByRole('button', { name: '恢复默认' }).click();
    await message(h).filter({ hasText: '恢复默认时关闭行为保存失败，请重试。' }).waitFor();
    await key(h, 'start_companion').filter({ hasText: 'Ctrl+Alt+P' }).waitFor();
    await key(h, 'voice_companion').filter({ hasText: '未设置' }).waitFor();
    expect(await prefs(h).getByRole('switch', { name: '开机自动启动' }).getAttribute('aria-checked')).toBe('false');
    expect(await prefs(h).getByRole('switch', { name: '关闭按钮弹窗的打开' }).getAttribute('aria-checked')).toBe(
      'true',
    );
    expect((await h.bridgeCalls('set_window_close_strategy')).map((c) => c.args)).toEqual([{ strategy: 'prompt' }]);
    expect((await h.bridgeCalls('plugin:autostart|disable')).length).toBe(1);
    await h.shot('preferences-restore');
    await h.close();
  });

  it('model rows show readiness and sizes; a download that ends ready checks both again', async () => {
    const files = (sizes: number[], exists: boolean) =>
      sizes.map((size, i) => ({ file: `m${i}.onnx`, url: '', exists, size }));
    const h = await openPrefs({
      commands: {
        check_ocr_model: {
          ready: true,
          models_ready: true,
          runtime_ready: true,
          runtime: { available: true, path: 'DirectML.dll', source: 'app', message: '' },
          models: files([1_073_741_824, 536_870_912], true),
        },
        check_asr_model: { ready: false, models: files([52_428_800], false) },
      },
    });
    const ocr = prefs(h).getByTestId('model-row-ocr');
    const asr = prefs(h).getByTestId('model-row-asr');
    await ocr.getByText('（1.5 GB）').waitFor();
    await asr.getByText('（约 50 MB）').waitFor();
    await ocr.getByText('已就绪').waitFor();
    await asr.getByText('未下载').waitFor();
    await ocr.getByRole('button', { name: '重新下载' }).waitFor();
    await h.shot('preferences-models');

    // The download ends ready: both kinds are checked again; the failed OCR check leaves its row.
    await h.page.evaluate(() =>
      (window as never as { __velqFake: { unset(c: string): void } }).__velqFake.unset('check_asr_model'),
    );
    await fakeSet(h, 'check_ocr_model', { reject: 'gone' });
    await asr.getByRole('button', { name: '下载' }).click();
    const dialog = h.page.getByRole('dialog', { name: '下载语音识别模型' });
    await dialog.getByRole('button', { name: '下载' }).click();
    await dialog.getByText('模型已就绪，可以继续使用。').waitFor();
    await asr.getByText('已就绪').waitFor();
    await asr.getByText('（约 86 MB）').waitFor();
    await ocr.getByText('（1.5 GB）').waitFor();
    await ocr.getByText('已就绪').waitFor();
    await dialog.getByRole('button', { name: '完成' }).click();
    await dialog.waitFor({ state: 'detached' });
    expect(await prefs(h).count()).toBe(1);
    await h.close();
  });
});
