// Sects against the fake API: the market with its tabs, header states, creation and ranking; the
// sect page with the leave lock, member filters, announcements and the partner opening; and the
// leader's management and commission dialogs.
import { deflateSync } from 'node:zlib';
import { afterAll, beforeEach, describe, expect, inject, it } from 'vitest';
import { closeBrowser, fixture, openPage, type Harness } from './harness';

beforeEach(async () => {
  await fixture('/__fixture/reset', { seed: 'test' });
});
afterAll(closeBrowser);

const LEADER = '13800000001';
const PLAYER = '13800000002';
const ready = (h: Harness) => h.page.locator('[data-testid="main-root"][data-flags-loaded="yes"]').waitFor();
const toast = (h: Harness, text: string | RegExp) =>
  h.page.getByRole('status').filter({ hasText: text }).first().waitFor();
const clearLog = () => fetch(`${inject('apiUrl')}/__fixture/requests`, { method: 'DELETE' });
const calls = async (h: Harness, path: string, method = 'GET') =>
  (await h.apiRequests(path)).filter((r) => r['method'] === method);
const card = (h: Harness, id: number) => h.page.locator(`.sect-card[data-sect-id="${id}"]`);
const headButton = (h: Harness) => h.page.getByTestId('sect-head-button');

/** A small opaque PNG the page can decode and compress. */
function png(width = 40, height = 30): Buffer {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (b: Buffer) => {
    let c = 0xffffffff;
    for (const x of b) c = crcTable[(c ^ x) & 0xff]! ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type: string, data: Buffer) => {
    const len = Buffer.alloc(4);
    len.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type), data]);
    const sum = Buffer.alloc(4);
    sum.writeUInt32BE(crc(body));
    return Buffer.concat([len, body, sum]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr.set([8, 2, 0, 0, 0], 8);
  const rows = Buffer.concat(
    Array.from({ length: height }, (_, y) =>
      Buffer.concat([
        Buffer.from([0]),
        Buffer.from(Array.from({ length: width * 3 }, (_, i) => (i * 7 + y * 13) % 256)),
      ]),
    ),
  );
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', deflateSync(rows)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}
const image = (name: string) => ({ name, mimeType: 'image/png', buffer: png() });

/** The main page signed in; a step that waits longer than 8 s fails with its locator. */
async function openMain(session: string): Promise<Harness> {
  // The unverified player has put the real-name prompt off.
  const h = await openPage('main', {
    session,
    beforeLoad: `sessionStorage.setItem('velq_identity_prompt_dismissed', '1');`,
  });
  await ready(h);
  return h;
}

async function openSects(session: string): Promise<Harness> {
  const h = await openMain(session);
  await h.page.getByRole('navigation', { name: '主导航' }).getByRole('button', { name: '宗门', exact: true }).click();
  await h.page.getByTestId('sect-grid').waitFor();
  return h;
}

async function openSect(h: Harness, id: number) {
  await card(h, id).locator('.sect-card-name').click();
  await h.page.locator(`[data-testid="sect-detail"][data-sect-id="${id}"]`).waitFor();
}

/** The served form of a local moment of the page: tomorrow at hh:mm. */
const tomorrowAt = (h: Harness, hh: number, mm: number) =>
  h.page.evaluate(
    ([hour, minute]) => {
      const d = new Date(Date.now() + 86_400_000);
      d.setHours(hour!, minute!, 0, 0);
      const p = (n: number) => String(n).padStart(2, '0');
      return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())} ${p(d.getHours())}:${p(d.getMinutes())}:00.000000`;
    },
    [hh, mm],
  );

describe('sect market', () => {
  it('the following tab sends no category, game or tag; unfollowing the last card shows its empty text', async () => {
    const h = await openSects(LEADER);
    await expect.poll(() => headButton(h).textContent()).toBe('进入宗门待审核 2');
    await h.page.getByRole('region', { name: '推荐宗门' }).waitFor();
    // "uploads/…" is no picture: the card shows the placeholder; a data image is loaded.
    expect(await card(h, 2).locator('img').count()).toBe(0);
    expect(await card(h, 1).locator('img.sect-card-cover').count()).toBe(1);
    await h.page.getByRole('button', { name: /加载更多（12\/14）/ }).waitFor();
    await h.shot('sect-market');

    await h.page.getByRole('group', { name: '宗门分类' }).getByRole('button', { name: /端游/ }).click();
    await h.page.getByRole('group', { name: '宗门标签' }).getByRole('button', { name: '技术' }).click();
    await h.page.getByRole('group', { name: '游戏' }).getByRole('button', { name: /CS2/ }).click();
    await card(h, 1).waitFor();
    const filtered = (await calls(h, '/api/v1/sect')).at(-1)!['query'] as Record<string, string>;
    expect([filtered['category'], filtered['tag'], filtered['game']]).toEqual(['pc', 'pro', 'CS2']);

    await clearLog();
    await h.page.getByRole('tab', { name: '关注宗门' }).click();
    await card(h, 3).waitFor();
    const following = (await calls(h, '/api/v1/sect')).at(-1)!['query'] as Record<string, string>;
    expect(following).toEqual({ page: '1', page_size: '12', sort_by: 'level', tab: 'following', level: '0' });
    expect(await h.page.getByTestId('sect-filters').count()).toBe(0);

    for (const id of [2, 3]) {
      await card(h, id).getByRole('button', { name: '取消关注' }).click();
      await card(h, id).waitFor({ state: 'detached' });
    }
    await toast(h, '已取消关注');
    expect(await h.page.getByTestId('sect-empty').textContent()).toBe('还没有关注任何宗门，去「全部宗门」看看');
    await h.close();
  });

  it('shows my pending application and the cool-down on the header button', async () => {
    await fixture('/fake-sect/membership', { phone: PLAYER, sect_id: 2, status: 'pending' });
    const h = await openSects(PLAYER);
    await expect.poll(() => headButton(h).textContent()).toBe('审核中');
    await headButton(h).click();
    await toast(h, /^已申请「天音阁」，等待宗主审核（\d\d:\d\d 提交）$/);
    await h.close();

    await fixture('/fake-sect/membership', { phone: PLAYER, sect_id: 2, status: '' });
    const cooling = await openMain(PLAYER);
    await fixture('/fake-sect/cooldown', { phone: PLAYER, until: await tomorrowAt(cooling, 8, 30) });
    await cooling.page
      .getByRole('navigation', { name: '主导航' })
      .getByRole('button', { name: '宗门', exact: true })
      .click();
    await expect
      .poll(() => headButton(cooling).getAttribute('title'))
      .toBe('退出宗门后 7 天内不可创建（明天 08:30 后恢复资格）');
    await headButton(cooling).click({ force: true });
    await toast(cooling, '退出宗门后 7 天内不可创建（明天 08:30 后恢复资格）');
    expect(await cooling.page.getByTestId('sect-create').count()).toBe(0);
    await cooling.close();
  });

  it('creates a sect with a compressed cover and opens its page; the ranking shows my place', async () => {
    const h = await openSects(PLAYER);
    await expect.poll(() => headButton(h).getAttribute('aria-disabled')).toBe('false');
    await headButton(h).click();
    const dialog = h.page.getByTestId('sect-create');
    await dialog.getByRole('group', { name: '宗门标签' }).waitFor();
    for (const t of ['娱乐', '技术', '女神', '夜猫子', '萌新友好'])
      await dialog.getByRole('group', { name: '宗门标签' }).getByRole('button', { name: t }).click();
    await dialog.getByText('已选 5/5（已达上限，需先取消才能更换）').waitFor();
    await dialog.getByRole('group', { name: '宗门标签' }).getByRole('button', { name: '聊天' }).click();
    await dialog.getByText('标签最多选 5 个，请先取消已选项').waitFor();
    await dialog.getByLabel('封面').setInputFiles(image('cover.png'));
    await dialog
      .getByTestId('cover-size')
      .filter({ hasText: /^约 \d+KB$/ })
      .waitFor();
    await dialog.getByPlaceholder('2~12 字').fill('🐉'.repeat(13));
    await dialog.getByRole('button', { name: '创建宗门' }).click();
    await dialog.getByText('宗门名称需 2~12 字').waitFor();
    await dialog.getByPlaceholder('2~12 字').fill('凌霄殿');
    await h.page.waitForTimeout(300); // the mask's fade-in
    await h.shot('sect-create');
    await dialog.getByRole('button', { name: '创建宗门' }).click();
    await toast(h, '宗门创建成功，已自动成为宗主');
    await h.page.locator('.sect-detail-name', { hasText: '凌霄殿' }).waitFor();
    const [create] = await calls(h, '/api/v1/sect', 'POST');
    const body = create!['body'] as Record<string, unknown>;
    expect(Object.keys(body).sort()).toEqual(['cover_base64', 'name', 'tags']);
    expect(String(body['cover_base64'])).toMatch(/^data:image\/jpeg/);
    expect((body['tags'] as string[]).length).toBe(5);
    await h.close();

    await fixture('/fake-sect/my-rank', { phone: LEADER, my_rank: { sect_id: 1, rank: 3 } });
    const r = await openSects(LEADER);
    await r.page.getByRole('button', { name: '排行榜' }).click();
    await r.page.getByTestId('sect-rank-line').filter({ hasText: '我宗排名：第 3 名' }).waitFor();
    const ranking = await calls(r, '/api/v1/sect/ranking');
    expect(ranking.map((q) => (q['query'] as Record<string, string>)['limit'])).toEqual(['50']);
    await r.page.getByRole('tab', { name: '平均评分' }).click();
    await expect.poll(async () => (await calls(r, '/api/v1/sect/ranking')).length).toBe(2);
    await r.page.getByRole('button', { name: '返回宗门市场' }).click();
    await r.page.getByTestId('sect-market').waitFor();
    await r.close();
  });
});

describe('sect page', () => {
  it('locks leaving until can_leave_at, then opens it; filters without a result say so', async () => {
    const h = await openMain(PLAYER);
    await fixture('/fake-sect/membership', {
      phone: PLAYER,
      sect_id: 2,
      status: 'approved',
      can_leave_at: await tomorrowAt(h, 10, 15),
    });
    await h.page.clock.install();
    await h.page.getByRole('navigation', { name: '主导航' }).getByRole('button', { name: '宗门', exact: true }).click();
    await h.page.getByTestId('sect-grid').waitFor();
    await openSect(h, 2);
    const leave = h.page.getByRole('button', { name: '退出宗门' });
    await h.page.getByTestId('sect-leave-note').filter({ hasText: '加入满 7 天后可退出（明天 10:15 解锁）' }).waitFor();
    expect(await leave.isDisabled()).toBe(true);
    expect(await leave.getAttribute('title')).toBe('加入满 7 天后可退出');
    await h.page.clock.fastForward('40:00:00');
    await expect.poll(() => leave.isDisabled()).toBe(false);
    expect(await h.page.getByTestId('sect-leave-note').count()).toBe(0);

    await h.page.getByRole('combobox').filter({ hasText: '全部类型' }).selectOption('CS2');
    await h.page.getByTestId('sect-members-empty').filter({ hasText: '暂无符合条件的弟子' }).waitFor();
    const last = (await calls(h, '/api/v1/sect/:id')).at(-1)!['query'] as Record<string, string>;
    expect(last).toEqual({ page: '1', page_size: '20', game: 'CS2' });

    await leave.click();
    await h.page.getByRole('dialog', { name: '退出宗门' }).getByRole('button', { name: '确定退出' }).click();
    await toast(h, '已退出宗门，7 天后可再次申请');
    await h.page.getByRole('button', { name: '申请加入' }).waitFor();

    await h.page.getByRole('tab', { name: '频道大厅' }).click();
    await h.page.evaluate(() =>
      window.addEventListener('sect-open-channel', () => ((window as unknown as { __channel: number }).__channel = 1)),
    );
    await h.page.getByRole('button', { name: '进入频道大厅' }).click();
    expect(await h.page.evaluate(() => (window as unknown as { __channel?: number }).__channel)).toBe(1);
    await h.close();
  });

  it('raises sect-open-partner with the profile; unknown kinds read 普通公告; the editor refuses a long title', async () => {
    const h = await openSects(LEADER);
    await openSect(h, 1);
    await h.page
      .locator('[data-testid="sect-commission-line"]', { hasText: '本月分成 11 金币　·　累计分成 11 金币' })
      .waitFor();
    await h.page.getByTestId('sect-carousel').getByRole('img', { name: '宗门横幅 1' }).waitFor();
    await h.page.getByRole('button', { name: '上一张' }).click();
    await h.page.getByRole('img', { name: '宗门横幅 3' }).waitFor();
    expect(await h.page.getByRole('button', { name: '第 3 张' }).getAttribute('aria-pressed')).toBe('true');
    await h.shot('sect-page');

    await h.page.getByRole('tab', { name: '公告' }).click();
    const festival = h.page.locator('.sect-ann', { hasText: '新年活动' });
    expect(await festival.locator('.sect-ann-kind').textContent()).toBe('普通公告');
    expect(await h.page.locator('.sect-ann').first().locator('.sect-ann-pin').textContent()).toBe('置顶');

    await festival.getByRole('button', { name: '新年活动' }).click();
    await h.page.getByRole('menuitem', { name: '置顶此公告' }).waitFor();
    await h.page.keyboard.press('Escape');
    await h.page.getByRole('menu').waitFor({ state: 'detached' });
    await festival.getByRole('button', { name: '新年活动' }).click();
    await h.page.getByRole('menuitem', { name: '置顶此公告' }).click();
    await toast(h, '已置顶');
    expect((await calls(h, '/api/v1/sect/:id/announcements/:aid', 'PUT'))[0]!['body']).toEqual({ pinned: true });

    await h.page.getByRole('button', { name: '发布公告' }).click();
    const editor = h.page.getByTestId('sect-ann-editor');
    await editor.getByLabel('公告标题').fill('标'.repeat(21));
    await editor.getByLabel('公告内容').fill('内容');
    await editor.getByRole('button', { name: '发布' }).click();
    await editor.getByText('公告标题不超过 20 个字').waitFor();
    expect(await calls(h, '/api/v1/sect/:id/announcements', 'POST')).toEqual([]);
    await editor.getByLabel('公告标题').fill('  新规  ');
    await editor.getByRole('button', { name: '发布' }).click();
    await toast(h, '公告已发布');
    expect((await calls(h, '/api/v1/sect/:id/announcements', 'POST'))[0]!['body']).toEqual({
      kind: 'urgent',
      title: '新规',
      content: '内容',
    });

    // The shell opens the raised profile in the partner market.
    await h.page.getByRole('tab', { name: '主页' }).click();
    await h.page.evaluate(() => {
      (window as unknown as { __opened: unknown[] }).__opened = [];
      window.addEventListener('sect-open-partner', (e) =>
        (window as unknown as { __opened: unknown[] }).__opened.push((e as CustomEvent).detail),
      );
    });
    await h.page.locator('.mk-member', { hasText: '阿北' }).getByRole('button', { name: '去看看' }).click();
    await expect
      .poll(() =>
        h.page.evaluate(() =>
          (window as unknown as { __opened: Array<{ id: number; nickname: string }> }).__opened.map((p) => [
            p.id,
            p.nickname,
          ]),
        ),
      )
      .toEqual([[1, '阿北']]);
    const profile = h.page.getByRole('dialog', { name: '陪玩主页' });
    await profile.waitFor();
    await h.page.keyboard.press('Escape');
    await profile.waitFor({ state: 'detached' });

    await h.close();
  });
});

describe('leader tools', () => {
  it('replaces banners as a whole, clears them, leaves an untouched cover out, reviews and reads commissions', async () => {
    const h = await openSects(LEADER);
    await openSect(h, 1);
    await h.page.getByRole('button', { name: '宗门管理' }).click();
    const dialog = h.page.getByTestId('sect-manage');
    await dialog.getByText('待审核申请（2）').waitFor();
    await dialog.getByText('宗门成员（4）').waitFor();
    await h.page.waitForTimeout(300); // the mask's fade-in
    await h.shot('sect-management');

    await dialog.getByLabel('选择轮播图').setInputFiles([image('a.png'), image('b.png')]);
    await dialog.locator('[data-testid="manage-banners"][data-replaced="yes"] img').nth(1).waitFor();
    expect(await dialog.locator('[data-testid="manage-banners"] img').count()).toBe(2);
    await dialog.getByRole('button', { name: '保存资料' }).click();
    await toast(h, '宗门资料已更新');
    const [first] = await calls(h, '/api/v1/sect/:id', 'PUT');
    const body = first!['body'] as Record<string, unknown>;
    expect((body['banner_base64s'] as string[]).length).toBe(2);
    expect('cover_base64' in body).toBe(false);
    expect(body['game_keys']).toEqual(['英雄联盟', 'CS2']);

    await dialog.getByRole('button', { name: '清空轮播图' }).click();
    await dialog.getByText('未设置轮播图').waitFor();
    await dialog.getByRole('button', { name: '保存资料' }).click();
    await expect.poll(async () => (await calls(h, '/api/v1/sect/:id', 'PUT')).length).toBe(2);
    expect(
      ((await calls(h, '/api/v1/sect/:id', 'PUT'))[1]!['body'] as Record<string, unknown>)['banner_base64s'],
    ).toEqual([]);

    await clearLog();
    await dialog.locator('li[data-partner-id="6"]').getByRole('button', { name: '通过' }).click();
    await dialog.getByText('待审核申请（1）').waitFor();
    await dialog.getByText('宗门成员（5）').waitFor();
    const reloads = (await calls(h, '/api/v1/sect/:id')).map((r) => r['query'] as Record<string, string>);
    expect(reloads).toContainEqual({ page: '1', page_size: '50' });
    expect(reloads).toContainEqual({ page: '1', page_size: '20' });
    await h.page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });

    await h.page.getByRole('button', { name: '分成明细' }).click();
    const ledger = h.page.getByTestId('sect-commission');
    await ledger.locator('[data-entry-id="3"]').waitFor();
    expect(await ledger.locator('[data-entry-id="3"] [data-testid="commission-amount"]').textContent()).toBe('-8 金币');
    expect(await ledger.locator('[data-entry-id="1"] [data-testid="commission-amount"]').textContent()).toBe('+6 金币');
    expect(await ledger.locator('[data-entry-id="3"]').textContent()).toContain('陪玩#4');
    await h.page.keyboard.press('Escape');
    await ledger.waitFor({ state: 'detached' });

    // Dissolving returns to the market, which reloads without the sect.
    await h.page.getByRole('button', { name: '宗门管理' }).click();
    await dialog.getByRole('button', { name: '注销宗门' }).click();
    await h.page.getByRole('dialog', { name: '注销宗门' }).getByRole('button', { name: '确定注销' }).click();
    await h.page.getByTestId('sect-market').waitFor();
    await card(h, 1).waitFor({ state: 'detached' });
    await card(h, 2).waitFor();
    await expect.poll(() => headButton(h).textContent()).toBe('创建宗门');
    await h.close();
  });
});
