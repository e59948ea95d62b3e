// The "语音包" tab and the AI-partner mode in a browser against the fake bridge: the cards, adding
// uploaded and synthesised clips, toggling and deleting, and the monitor the mode starts (CS2's
// game-state server, clips or only the pet notice, the OCR model dialog, the LoL client check, the
// game lock). Screenshots: voice-packs, clip-dialog, companion-on.
import { afterAll, beforeEach, describe, expect, it } from 'vitest';
import { closeBrowser, fixture, openPage, type Harness, WAIT_MS } from './harness';

beforeEach(async () => {
  await fixture('/__fixture/reset', { seed: 'test' });
});
afterAll(closeBrowser);

const SEED_CLIPS = `
  globalThis.__velqFakeClips.clips.push(
    { id: 1, game: 'lol', gameevent: 'kill', original_filename: '一血.mp3', file_size: 2048, enabled: true, data: 'QUJD' },
    { id: 2, game: 'lol', gameevent: 'death', original_filename: '阵亡.mp3', file_size: 512, enabled: true, data: 'QUJD' },
    { id: 3, game: 'csgo', gameevent: 'kill', original_filename: 'ace.mp3', file_size: 3 * 1024 * 1024, enabled: true, data: 'QUJD' },
  );
  globalThis.__velqFakeClips.nextId = 4;
  window.__played = [];
  const RealAudio = window.Audio;
  window.Audio = function (url) {
    const a = new RealAudio();
    if (url) window.__played.push(String(url));
    a.play = () => Promise.resolve();
    return a;
  };
`;

const root = (h: Harness) => h.page.getByTestId('main-root');
const toast = (h: Harness, text: string) =>
  h.page.getByRole('status').filter({ hasText: text }).waitFor({ timeout: WAIT_MS });
const played = (h: Harness) => h.page.evaluate(() => (window as never as { __played: string[] }).__played);
const calls = (h: Harness, cmd: string) =>
  h.page.evaluate(
    (c) =>
      (
        window as never as { __velqFake: { calls: Array<{ cmd: string; args?: Record<string, unknown> }> } }
      ).__velqFake.calls
        .filter((x) => x.cmd === c)
        .map((x) => {
          const a = { ...(x.args ?? {}) };
          if (typeof a['dataBase64'] === 'string') a['dataBase64'] = (a['dataBase64'] as string).length;
          return a;
        }),
    cmd,
  );
const petEvents = async (h: Harness) =>
  (await calls(h, 'plugin:event|emit')).filter((a) => a['event'] === 'pet-game-event').map((a) => a['payload']);

async function companion(beforeLoad = '', commands: Record<string, unknown> = {}): Promise<Harness> {
  const h = await openPage('main', {
    session: '13800000001',
    commands: { detect_active_game: null, ...commands },
    beforeLoad: SEED_CLIPS + beforeLoad,
  });
  await h.page.locator('[data-testid="main-root"][data-flags-loaded="yes"]').waitFor();
  await h.page.getByRole('navigation', { name: '主导航' }).getByRole('button', { name: 'AI陪伴' }).click();
  await h.page.getByTestId('voice-tab').click();
  await h.page.getByTestId('voice-packs').waitFor();
  await h.page.getByTestId('pack-card-lol').getByText('2 个语音').waitFor();
  return h;
}

const card = (h: Harness, game: string) => h.page.getByTestId(`pack-card-${game}`);

describe('voice packs', () => {
  it('cards follow the game table with their counts; the selected game lists its kill and death clips', async () => {
    const h = await companion();
    const cards = h.page.locator('[data-testid^="pack-card-"]');
    expect(await cards.evaluateAll((els) => els.map((e) => e.getAttribute('data-testid')!.slice(10)))).toEqual([
      'lol',
      'valorant',
      'deltaforce',
      'yj',
      'pubg',
      'csgo',
    ]);
    expect(
      await card(h, 'lol')
        .getByText(/个语音/)
        .textContent(),
    ).toBe('2 个语音');
    expect(
      await card(h, 'csgo')
        .getByText(/个语音/)
        .textContent(),
    ).toBe('1 个语音');
    expect(await h.page.getByTestId('pack-section-kill').textContent()).toContain('一血.mp32.0 KB');
    await card(h, 'csgo').click();
    await h.page.getByText('CS2 — 本地语音').waitFor();
    expect(await h.page.getByTestId('clip-3').textContent()).toContain('3.0 MB');
    expect(await h.page.getByTestId('pack-section-death').textContent()).toContain('暂无本地语音，点击 + 添加');
    await h.shot('voice-packs');
    await h.close();
  });

  it('an MP3 of exactly 20 MiB is added; one byte more and a ".wav" are refused', async () => {
    const h = await companion();
    await h.page.getByTestId('pack-section-kill').getByRole('button', { name: '添加本地语音' }).click();
    const dlg = h.page.getByRole('dialog', { name: '添加到本地' });
    await dlg.getByRole('tab', { name: '上传 MP3' }).click();
    const input = dlg.getByLabel('MP3 文件');
    await input.setInputFiles({ name: 'big.mp3', mimeType: 'audio/mpeg', buffer: Buffer.alloc(20_971_521) });
    await toast(h, 'big.mp3 超过 20 MB 限制');
    await input.setInputFiles({ name: 'x.wav', mimeType: 'audio/wav', buffer: Buffer.alloc(10) });
    await toast(h, '格式不支持：x.wav，请选择 MP3 文件');
    await dlg.getByRole('button', { name: '添加到本地' }).click();
    await toast(h, '请选择 MP3 文件');
    await input.setInputFiles({ name: 'edge.mp3', mimeType: 'audio/mpeg', buffer: Buffer.alloc(20_971_520, 7) });
    await dlg.getByRole('button', { name: '添加到本地' }).click();
    await toast(h, '已添加到本地：edge.mp3');
    await dlg.waitFor({ state: 'detached' });
    expect(await calls(h, 'save_audio_file')).toEqual([
      { filename: 'edge.mp3', dataBase64: Math.ceil(20_971_520 / 3) * 4, game: 'lol', gameevent: 'kill' },
    ]);
    await card(h, 'lol').getByText('3 个语音').waitFor();
    await h.close();
  });

  it('an AI clip is synthesised once for preview and adding, and saved under its tts name', async () => {
    const h = await companion();
    await card(h, 'pubg').click();
    await h.page.getByTestId('pack-section-death').getByRole('button', { name: '添加本地语音' }).click();
    const dlg = h.page.getByRole('dialog', { name: '添加到本地' });
    expect(await dlg.getByTestId('clip-location').textContent()).toBe('将添加到本地：pubg · death');
    await dlg.getByRole('button', { name: '添加到本地' }).click();
    await toast(h, '请输入文本内容');
    await dlg.getByLabel('文本内容').fill('别怕 我:来救你！');
    await dlg.getByLabel('音色').selectOption('loongjohn');
    await dlg.getByLabel('语速').fill('1.5');
    expect(await dlg.getByTestId('clip-speed').textContent()).toBe('1.5x');
    await h.shot('clip-dialog');
    await dlg.getByRole('button', { name: '试听' }).click();
    await toast(h, '试听失败，请确认合成结果有效');
    await dlg.getByRole('button', { name: '添加到本地' }).click();
    await dlg.waitFor({ state: 'detached' });
    const saved = await calls(h, 'save_audio_file');
    expect(saved).toHaveLength(1);
    expect(saved[0]!['filename']).toMatch(/^tts_别怕我来救你！_\d{13}\.mp3$/);
    expect(saved[0]).toMatchObject({ game: 'pubg', gameevent: 'death' });
    const synth = await h.apiRequests('/api/v1/tts/synthesize');
    expect(synth.map((r) => r['body'])).toEqual([{ text: '别怕 我:来救你！', voice: 'loongjohn', speed: 1.5 }]);
    await h.close();
  });

  it('Escape closes the dialog like "取消"', async () => {
    const h = await companion();
    await h.page.getByTestId('pack-section-kill').getByRole('button', { name: '添加本地语音' }).click();
    const dlg = h.page.getByRole('dialog', { name: '添加到本地' });
    await dlg.waitFor();
    await h.page.keyboard.press('Escape');
    await dlg.waitFor({ state: 'detached' });
    await h.close();
  });

  it('a failing toggle is reverted with its text; a clip that cannot play says so; deleting asks first and reloads', async () => {
    const h = await companion('', { toggle_audio_file: { reject: '数据库已锁定' } });
    const box = h.page.getByLabel('启用 一血.mp3');
    await box.click();
    await toast(h, '数据库已锁定');
    await expect.poll(() => box.isChecked()).toBe(true);
    await h.page.getByTestId('clip-1').getByRole('button', { name: '试听' }).click();
    await toast(h, '播放失败: 一血.mp3');
    await h.page.getByTestId('clip-2').getByRole('button', { name: '删除' }).click();
    const confirm = h.page.getByRole('dialog', { name: '删除语音包' });
    await confirm.getByText('「阵亡.mp3」删除后不可恢复。').waitFor();
    await confirm.getByRole('button', { name: '删除' }).click();
    await toast(h, '已删除');
    await h.page.getByTestId('clip-2').waitFor({ state: 'detached' });
    expect(await calls(h, 'delete_audio_file')).toEqual([{ id: 2 }]);
    await h.close();
  });
});

describe('AI-partner mode', () => {
  it('the CS2 switch starts the game-state server; a kill plays a random clip', async () => {
    const h = await companion();
    await h.page.getByRole('switch', { name: '监控CS2' }).check();
    await expect.poll(() => root(h).getAttribute('data-ai')).toBe('on');
    await expect.poll(() => calls(h, 'start_gsi_server')).toEqual([{ port: 31337 }]);
    await card(h, 'csgo').getByText('1 个语音 · 监控中').waitFor();
    await h.emit('velq-event', { GsiKdaUpdate: { kills: 1, deaths: 0, round_kills: 1, kill_count: 1 } });
    await expect.poll(() => calls(h, 'get_random_voice')).toEqual([{ game: 'csgo', gameevent: 'kill' }]);
    await expect.poll(() => played(h)).toContain('data:audio/mpeg;base64,QUJD');
    expect(await petEvents(h)).toEqual([{ event: 'kill', emotionId: '10' }]);
    await h.shot('companion-on');
    await h.page.getByRole('switch', { name: '监控CS2' }).uncheck();
    await expect.poll(() => root(h).getAttribute('data-ai')).toBe('off');
    await expect.poll(async () => (await calls(h, 'stop_gsi_server')).length).toBe(1);
    expect(await h.page.evaluate(() => localStorage.getItem('game_response_mode'))).toBe('llm_text');
    await h.close();
  });

  it('with "llm_text" a kill plays no clip but still sends "pet-game-event"', async () => {
    const h = await companion(
      `localStorage.setItem('game_response_mode', 'llm_text'); localStorage.setItem('velq_selected_game', 'csgo');`,
    );
    // The mode's own button sits in the chat stage of a persona.
    await h.page.getByTestId('companion-tabs').getByRole('tab', { name: '角色' }).click();
    await h.page.getByTestId('builtin-card').first().getByRole('button', { name: '开始对话' }).click();
    await h.page.getByRole('button', { name: '游戏陪伴' }).click();
    await expect.poll(() => calls(h, 'start_gsi_server')).toEqual([{ port: 31337 }]);
    // What the stage itself played (its welcome line) is not the kill's.
    const before = (await played(h)).length;
    await h.emit('velq-event', { GsiKdaUpdate: { kills: 1, deaths: 0, round_kills: 1, kill_count: 1 } });
    await expect.poll(() => petEvents(h)).toEqual([{ event: 'kill', emotionId: '10' }]);
    await h.page.waitForTimeout(200);
    expect(await calls(h, 'get_random_voice')).toEqual([]);
    expect((await played(h)).slice(before)).toEqual([]);
    await h.close();
  });

  it('an OCR game without models opens the model dialog with its reason; once ready the mode is on', async () => {
    const h = await companion();
    await h.page.getByRole('switch', { name: '监控绝地求生' }).click();
    const dialog = h.page.getByRole('dialog', { name: '下载 OCR 模型' });
    await dialog.getByText('启动陪伴需要对局画面的文字识别（OCR 模型）').waitFor();
    expect(await root(h).getAttribute('data-ai')).toBe('off');
    await dialog.getByRole('button', { name: '下载' }).click();
    await expect.poll(() => root(h).getAttribute('data-ai')).toBe('on');
    expect(await root(h).getAttribute('data-game')).toBe('pubg');
    await expect.poll(async () => (await calls(h, 'capture_and_ocr')).length).toBeGreaterThan(0);
    expect((await calls(h, 'capture_and_ocr'))[0]).toEqual({ x: 0.318, y: 0.53, w: 0.368, h: 0.337 });
    await h.close();
  });

  it('lol without a client: after the retries the error shows and the mode is off again', async () => {
    const h = await companion();
    await h.page.clock.install();
    await h.page.getByRole('switch', { name: '监控英雄联盟' }).check();
    await expect.poll(() => root(h).getAttribute('data-ai')).toBe('on');
    await h.page.clock.runFor(16_000);
    await toast(h, '未检测到英雄联盟客户端，无法开始陪伴');
    await expect.poll(() => root(h).getAttribute('data-ai')).toBe('off');
    expect((await calls(h, 'fetch_liveclient_data')).filter((a) => a['endpoint'] === 'activeplayer')).toHaveLength(5);
    await h.close();
  });

  it('switching the game while the mode is on is refused', async () => {
    const h = await companion();
    await h.page.getByRole('switch', { name: '监控CS2' }).check();
    await expect.poll(() => root(h).getAttribute('data-ai')).toBe('on');
    await h.page.getByRole('switch', { name: '监控无畏契约' }).click();
    await toast(h, '陪伴进行中，请先停止播报再切换游戏');
    expect(await root(h).getAttribute('data-game')).toBe('csgo');
    expect(await h.page.getByRole('switch', { name: '监控无畏契约' }).isChecked()).toBe(false);
    await h.close();
  });
});
