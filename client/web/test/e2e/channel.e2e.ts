// Voice channels in a browser against the fake API: two users in one channel ("（我）", presence),
// the channel microphone fed by a tone/silence WAV (slot-tagged frames at the hub only around the
// tones), a moderator's timed silence, the menu and the settings dialog's limits, deleting the
// current channel, an invitation over the partner socket, the management page and the demand
// board. Screenshots: channel-hall, channel-page, channel-menu, channel-manage, channel-board.
import { afterAll, beforeEach, describe, expect, it } from 'vitest';
import { closeBrowser, fixture, openPage, type Harness } from './harness';

beforeEach(async () => {
  await fixture('/__fixture/reset', { seed: 'test' });
});
afterAll(closeBrowser);

/** A 16 kHz mono WAV: 0.5 s tone, 2 s silence, 0.5 s tone, then 1 s silence. */
const TONE_WAV = (() => {
  const rate = 16000;
  const parts: Array<[number, boolean]> = [
    [0.5, true],
    [2, false],
    [0.5, true],
    [1, false],
  ];
  const n = parts.reduce((s, [d]) => s + Math.round(d * rate), 0);
  const b = Buffer.alloc(44 + n * 2);
  b.write('RIFF', 0);
  b.writeUInt32LE(36 + n * 2, 4);
  b.write('WAVEfmt ', 8);
  b.writeUInt32LE(16, 16);
  b.writeUInt16LE(1, 20);
  b.writeUInt16LE(1, 22);
  b.writeUInt32LE(rate, 24);
  b.writeUInt32LE(rate * 2, 28);
  b.writeUInt16LE(2, 32);
  b.writeUInt16LE(16, 34);
  b.write('data', 36);
  b.writeUInt32LE(n * 2, 40);
  let i = 0;
  for (const [d, on] of parts)
    for (let k = 0; k < Math.round(d * rate); k++, i++)
      b.writeInt16LE(on ? Math.round(Math.sin((2 * Math.PI * 440 * i) / rate) * 12000) : 0, 44 + i * 2);
  return b.toString('base64');
})();

/** getUserMedia answered by the WAV played once into a media stream. */
const wavMic = `
  (() => {
    const md = navigator.mediaDevices;
    if (!md) return;
    md.getUserMedia = async () => {
      const ctx = new AudioContext({ sampleRate: 16000 });
      await ctx.resume().catch(() => {});
      const bytes = Uint8Array.from(atob(${JSON.stringify(TONE_WAV)}), (c) => c.charCodeAt(0));
      const buf = await ctx.decodeAudioData(bytes.buffer);
      const src = ctx.createBufferSource();
      src.buffer = buf;
      const dest = ctx.createMediaStreamDestination();
      src.connect(dest);
      src.start();
      return dest.stream;
    };
  })();`;

async function openChannels(phone: string, opts: { mic?: boolean; beforeLoad?: string } = {}): Promise<Harness> {
  const h = await openPage('main', {
    session: phone,
    beforeLoad: `${opts.mic ? wavMic : ''}\n${opts.beforeLoad ?? ''}`,
  });
  await h.page.locator('[data-testid="main-root"][data-flags-loaded="yes"]').waitFor();
  if (phone === '13800000002') await h.page.getByRole('button', { name: /^稍后认证/ }).click();
  await h.page.locator('[data-service-ready="channelInvite"]').waitFor({ state: 'attached' });
  await h.page.evaluate(() => window.dispatchEvent(new CustomEvent('sect-open-channel')));
  await h.page.getByTestId('channel-section').waitFor();
  return h;
}

async function enterSect(h: Harness, name = '星河宗'): Promise<void> {
  await h.page.getByTestId('channel-club').filter({ hasText: name }).click();
  await h.page.getByTestId('channel-head').getByText('已连接').waitFor();
}

const members = (h: Harness) => h.page.getByTestId('channel-members');

describe('voice channels', () => {
  it('two users: "（我）", mic frames only around the tones, a timed silence, the menu and the settings limits', async () => {
    const a = await openChannels('13800000001', { mic: true });
    await a.page.getByTestId('channel-club').first().waitFor();
    await a.shot('channel-hall');
    await enterSect(a);
    await members(a).getByText('星河（我）').waitFor();
    const b = await openChannels('13800000002');
    await enterSect(b);
    await members(b).getByText('新玩家（我）').waitFor();
    await members(a).getByText('新玩家').waitFor();

    const api = a.apiUrl;
    const count = async () =>
      (await (await fetch(`${api}/fake-channel/11/frames`)).json()) as {
        count: number;
        slots: number[];
        times: number[];
      };
    const before = (await count()).count;
    await a.page.getByTestId('channel-voice').getByRole('button', { name: '开麦' }).click();
    await a.page.getByTestId('channel-voice').getByRole('button', { name: '闭麦' }).waitFor();
    await new Promise((r) => setTimeout(r, 4500));
    const got = await count();
    const times = got.times.slice(before);
    expect(got.slots).toEqual([1]);
    expect(times.length).toBeGreaterThan(4);
    // Two bursts: the silence between the tones holds the gate shut for over a second.
    const gaps = times.slice(1).map((t, i) => t - times[i]!);
    expect(gaps.filter((g) => g > 1000).length).toBe(1);
    expect(times.at(-1)! - times[0]!).toBeLessThan(4000);
    await a.page.getByTestId('channel-voice').getByRole('button', { name: '闭麦' }).click();

    const until = new Date(Date.now() + 5 * 60_000 - 1000).toISOString();
    await fixture('/fake-channel/11/push', {
      userId: 1001,
      message: { type: 'muted', user_id: 1001, muted: true, until, reason: '刷屏' },
    });
    await a.page.getByText('你已被禁言，剩余 5 分钟，暂时无法发言').waitFor();
    await expect.poll(() => a.page.getByPlaceholder('被禁言期间无法发言').isDisabled()).toBe(true);
    expect(await a.page.getByTestId('channel-voice').getByRole('button', { name: '开麦' }).isDisabled()).toBe(true);
    await a.shot('channel-page');

    const vp = a.page.viewportSize()!;
    await a.page
      .getByTestId('channel-row-11')
      .evaluate(
        (el, [x, y]) =>
          el.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: x, clientY: y })),
        [vp.width - 2, vp.height - 2],
      );
    const menu = a.page.getByTestId('channel-menu');
    await menu.waitFor();
    const box = (await menu.boundingBox())!;
    // Pointed at the bottom-right corner: pushed to 8 px inside both edges.
    expect(Math.round(box.x + box.width)).toBe(vp.width - 8);
    expect(Math.round(box.y + box.height)).toBeLessThanOrEqual(vp.height - 8);
    expect(Math.round(box.y + box.height)).toBeGreaterThan(vp.height - 30);
    await a.shot('channel-menu');
    await a.page.keyboard.press('Escape');
    await menu.waitFor({ state: 'detached' });

    await a.page.getByRole('button', { name: '更多' }).click();
    await a.page.getByRole('menuitem', { name: '频道设置' }).click();
    const dialog = a.page.getByTestId('channel-settings');
    const save = dialog.getByRole('button', { name: '保存' });
    for (const [name, limit, ok] of [
      ['大厅', '1', false],
      ['大厅', '17', false],
      ['   ', '6', false],
      ['大厅二', '16', true],
    ] as const) {
      await dialog.getByLabel('频道名称（1~40 字）').fill(name);
      await dialog.getByLabel('人数上限（2~16）').fill(limit);
      expect([name, limit, await save.isEnabled()]).toEqual([name, limit, ok]);
    }
    await save.click();
    await a.page.getByTestId('channel-head').getByText('# 大厅二').waitFor();
    await b.close();
    await a.close();
  });

  it('deleting the current channel shows no "频道已关闭" and selects the first channel', async () => {
    const a = await openChannels('13800000001');
    await enterSect(a);
    await a.page.getByTestId('channel-row-11').click({ button: 'right' });
    await a.page.getByRole('menuitem', { name: '删除频道' }).click();
    await a.page.getByTestId('channel-delete').getByRole('button', { name: '删除' }).click();
    await a.page.getByText('频道「大厅」已删除').waitFor();
    await a.page.getByTestId('channel-head').getByText('# 王者开黑').waitFor();
    await a.page.getByTestId('channel-head').getByText('已连接').waitFor();
    expect(await a.page.getByText('频道已关闭').count()).toBe(0);
    await a.close();
  });

  it('an invitation over the partner socket: "接受" opens the channel page with "已进入频道"', async () => {
    const b = await openChannels('13800000002');
    await expect
      .poll(async () =>
        ((await (await fetch(`${b.apiUrl}/__fixture/ws`)).json()) as Array<{ path: string; userId: number }>).some(
          (s) => s.path === '/ws/partner' && s.userId === 1002,
        ),
      )
      .toBe(true);
    await fixture('/__fixture/ws/send', {
      path: '/ws/partner',
      userId: 1002,
      message: { type: 'channel_invite', data: { channel_id: 12, channel_name: '王者开黑', inviter_name: '星河' } },
    });
    const dialog = b.page.getByTestId('channel-invite-dialog');
    await dialog.getByText('「星河」邀请你进入频道「王者开黑」。').waitFor();
    await dialog.getByRole('button', { name: '接受' }).click();
    await b.page.getByText('已进入频道').waitFor();
    await b.page.getByTestId('channel-head').getByText('# 王者开黑').waitFor();
    await b.page.getByTestId('channel-head').getByText('已连接').waitFor();
    await b.close();
  });

  it('management: one tab with only view_logs, 45 entries in 3 pages; a description-only PATCH; a double "取消封禁" sends one DELETE', async () => {
    await fixture('/fake-channel/viewer', {
      user_id: 1001,
      sect_id: 1,
      can_manage: false,
      permissions: { view_logs: true },
    });
    const a = await openChannels('13800000001');
    await enterSect(a);
    await a.page.getByTestId('channel-row-11').click({ button: 'right' });
    await a.page.getByRole('menuitem', { name: '频道设置' }).click();
    const page = a.page.getByTestId('channel-manage');
    expect(await page.getByRole('tab').allTextContents()).toEqual(['管理日志']);
    await page.getByTestId('log-row').first().waitFor();
    await page.getByText('第 1 / 3 页').waitFor();
    await page.getByRole('button', { name: '下一页' }).click();
    await page.getByRole('button', { name: '下一页' }).click();
    await page.getByText('第 3 / 3 页').waitFor();
    expect(await page.getByRole('button', { name: '下一页' }).isDisabled()).toBe(true);
    // The pager moves at the click; the previous page's rows stay until the new page arrives.
    await expect.poll(() => page.getByTestId('log-row').count()).toBe(5);
    await a.close();

    await fixture('/fake-channel/viewer', {
      user_id: 1001,
      sect_id: 1,
      can_manage: true,
      permissions: { manage_info: true, moderate: true, view_logs: true, manage_roles: true, delete_channel: true },
    });
    const c = await openChannels('13800000001');
    await enterSect(c);
    await c.page.getByTestId('channel-row-11').click({ button: 'right' });
    await c.page.getByRole('menuitem', { name: '频道设置' }).click();
    const info = c.page.getByTestId('manage-info');
    await info.getByPlaceholder('请输入频道简介（最多40字）').fill('新的简介');
    // Enter that ends an IME composition saves nothing.
    await info
      .getByPlaceholder('请输入频道简介（最多40字）')
      .evaluate((el) =>
        el.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', isComposing: true, bubbles: true })),
      );
    await c.page.waitForTimeout(200);
    expect((await c.apiRequests('/api/v1/channel/11')).filter((r) => r['method'] === 'PATCH')).toEqual([]);
    await info.getByPlaceholder('请输入频道简介（最多40字）').press('Enter');
    await info.getByText('已保存').waitFor();
    const patches = (await c.apiRequests('/api/v1/channel/11')).filter((r) => r['method'] === 'PATCH');
    expect(patches.map((r) => r['body'])).toEqual([{ description: '新的简介' }]);
    await c.shot('channel-manage');

    await c.page.getByTestId('channel-manage').getByRole('tab', { name: '封禁' }).click();
    const lift = c.page
      .getByTestId('manage-ban')
      .getByRole('row', { name: /捣乱者/ })
      .getByRole('button', { name: '取消封禁' });
    await lift.dblclick();
    await c.page.getByText('已解除对「捣乱者」的封禁').waitFor();
    const deletes = (await c.apiRequests('/api/v1/channel/11/manage/bans/2001')).filter(
      (r) => r['method'] === 'DELETE',
    );
    expect(deletes.length).toBe(1);
    await c.close();
  });

  it('demand board: games 3-5 with the 5th selected, the quota text on step 1, a pushed "demand_created" refreshes', async () => {
    const a = await openChannels('13800000001', {});
    await a.page.route('**/api/v1/exam-applications/dictionary', (route) =>
      route.fulfill({ json: { games: ['G1', 'G2', 'G3', 'G4', 'G5'] } }),
    );
    await enterSect(a);
    await a.page.getByRole('tab', { name: '自助下单' }).click();
    const board = a.page.getByTestId('demand-board');
    await board.getByText('选择你的需求').waitFor();
    await board.getByRole('button', { name: 'G1' }).waitFor();
    expect(await board.locator('.chn-game').allTextContents()).toEqual(['G1', 'G2', 'G3']);
    for (let i = 0; i < 4; i++) await board.getByRole('button', { name: '下一个游戏' }).click();
    expect(await board.getByRole('button', { name: '下一个游戏' }).isDisabled()).toBe(true);
    expect(await board.locator('.chn-game').allTextContents()).toEqual(['G3', 'G4', 'G5']);
    expect(await board.getByRole('button', { name: 'G5' }).getAttribute('aria-pressed')).toBe('true');
    await board.getByRole('button', { name: '上一个游戏' }).click();
    expect(await board.locator('.chn-game').allTextContents()).toEqual(['G3', 'G4', 'G5']);

    // Three open demands elsewhere already: the site-wide quota refuses this one.
    const { token } = (await fixture('/__fixture/token', { phone: '13800000001' })) as { token: string };
    for (const id of [12, 13, 14])
      await fetch(`${a.apiUrl}/api/v1/channel/demand`, {
        method: 'POST',
        headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
        body: JSON.stringify({ channel_id: id, game: 'G1', partner_types: [], quantity_hours: 1, remark: '' }),
      });
    await board.getByRole('button', { name: '发布订单' }).click();
    await board.getByText('同一频道同时只能有 1 条需求（全站最多 3 条）——等它结束或先关闭再发布').waitFor();
    await board.getByText('选择你的需求').waitFor();

    const other = (await fixture('/__fixture/token', { phone: '13800000002' })) as { token: string };
    await fetch(`${a.apiUrl}/api/v1/channel/demand`, {
      method: 'POST',
      headers: { Authorization: `Bearer ${other.token}`, 'Content-Type': 'application/json' },
      body: JSON.stringify({ channel_id: 11, game: 'G2', partner_types: [], quantity_hours: 3, remark: '来个大神' }),
    });
    await board.getByText('频道内需求（1）').waitFor();
    await board.getByText('G2 · 3 小时').waitFor();
    await a.shot('channel-board');
    await a.close();
  });
});
