// The settings area in the main window: the settings page (update, programs, log upload) and the
// preferences dialog behind the gear, against the fake bridge and the fake API.
import { afterAll, beforeEach, describe, expect, it } from 'vitest';
import { closeBrowser, fixture, openPage, type Harness, type OpenOptions } from './harness';

beforeEach(async () => {
  await fixture('/__fixture/reset', { seed: 'demo' });
});
afterAll(closeBrowser);

const ready = (h: Harness) => h.page.locator('[data-testid="main-root"][data-flags-loaded="yes"]').waitFor();
const prefs = (h: Harness) => h.page.getByRole('dialog', { name: '偏好设置' });
const settings = (h: Harness) => h.page.locator('[data-page-root="settings"]');
const fakeSet = (h: Harness, cmd: string, value: unknown) =>
  h.page.evaluate(([c, v]) => (window as never as { __velqFake: { set(c: string, v: unknown): void } }).__velqFake.set(c as string, v), [cmd, value] as const);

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
    ['an update record', { version: '2.8.0', notes: '修复若干问题', url: 'https://files.velq.invalid/u.exe' }, '发现新版本 v2.8.0，更新将重启应用', '立即更新并重启'],
    ['a rejection', { reject: '网络不可用' }, '检查失败，请重试', '重试'],
  ])('a forced update check answering %s shows its state', async (name, answer, text, button) => {
    const h = await openAbout({ commands: { check_update: answer } });
    const block = settings(h).getByTestId('settings-update');
    await block.getByRole('button', { name: '检查更新' }).click();
    await block.getByText(text).waitFor();
    await block.getByRole('button', { name: button }).waitFor();
    expect(await h.bridgeCalls('check_update')).toEqual([{ cmd: 'check_update', args: { force: true } }]);
    await settings(h).getByTestId('settings-version').filter({ hasText: /版本 \d+\.\d+\.\d+ · 你的智能AI伙伴/ }).waitFor();
    if (name === 'a rejection') await h.shot('settings-about-error');
    await h.close();
  });

  it('"立即更新并重启" hands over to the updater; a failed hand-off is the error state', async () => {
    const h = await openAbout({ commands: { check_update: { version: '2.8.0', notes: '', url: '' }, exit_for_update: { hang: true } } });
    const block = settings(h).getByTestId('settings-update');
    await block.getByRole('button', { name: '检查更新' }).click();
    await block.getByRole('button', { name: '立即更新并重启' }).click();
    expect(await block.getByRole('button', { name: '正在退出并更新，应用将自动重启…' }).isDisabled()).toBe(true);
    expect((await h.bridgeCalls('exit_for_update')).length).toBe(1);
    await h.close();

    const f = await openAbout({ commands: { check_update: { version: '2.8.0', notes: '', url: '' }, exit_for_update: { reject: 'cannot write hand-off' } } });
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
    expect(sent[0]).toMatchObject({ method: 'POST', authorized: false, contentType: 'application/json', body: { content: '[info] 启动完成\n[error] 连接失败' } });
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
    expect(await h.page.evaluate(() => [localStorage.getItem('velq_ai_speech_enabled'), localStorage.getItem('velq_voice_relay_only')])).toEqual(['off', '1']);
    await h.page.waitForTimeout(300); // the switches' transition
    await h.shot('settings-audio');
    await h.close();
  });
});
