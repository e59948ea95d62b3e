import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  FALLBACK_GAME_ICON,
  GAME_LIST,
  GAMES,
  gameArtwork,
  gameByName,
  gameNames,
  isOcrGame,
  killLabel,
} from '../../config/games';
import { button, cleanup, click, render } from '../../test-util/render';
import { createAppStore } from '../store';
import { EmptyState, LoadNotice, OrderCard, Pager } from './components';
import { compressImage, readImageSize, scaledSize, type ImageDeps } from './images';
import { finishedLabel, HALL_TABS, orderKind, orderKindLabel } from './labels';
import { openPrivateChat } from './openPrivateChat';
import { clockHms, dotDate, fullDateTime, orderPeriod, secondsUntil, shortDateTime } from './time';

afterEach(cleanup);

describe('list time helpers', () => {
  const now = new Date(2024, 4, 1, 10, 20, 30, 0).getTime();
  it.each<[string, () => unknown, unknown]>([
    ['1.2 s ahead is 2 s', () => secondsUntil('2024-05-01 10:20:31.200000', now), 2],
    ['a past time is 0', () => secondsUntil('2024-05-01 10:00:00', now), 0],
    ['an unparsable time is 0', () => secondsUntil('soon', now), 0],
    ['90061 s', () => clockHms(90061), '25:01:01'],
    ['negative and fractional seconds', () => clockHms(-5.5), '00:00:00'],
    ['59.9 s floors', () => clockHms(59.9), '00:00:59'],
    ['short date time', () => shortDateTime('2024-05-01 08:02:03'), '05/01 08:02'],
    ['short date time of garbage', () => shortDateTime('x'), ''],
    ['full date time', () => fullDateTime('2024-05-01 08:02:03.123456'), '2024/05/01 08:02:03'],
    ['full date time of empty', () => fullDateTime(''), ''],
    ['full date time of bad input is that input', () => fullDateTime('明天'), '明天'],
    ['dot date', () => dotDate('2024-05-01 08:02:03'), '2024.5.1'],
    ['dot date of a bare date is that local day', () => dotDate('2024-05-01'), '2024.5.1'],
    ['dot date of garbage', () => dotDate('—'), ''],
    [
      'period of a completed order',
      () =>
        orderPeriod({ status: 'completed', created_at: '2024-05-01 08:00:00', completed_at: '2024-05-01 09:30:00' }),
      '2024.5.1 08:00:00——2024.5.1 09:30:00',
    ],
    [
      'period of a refunded order ends at its update',
      () => orderPeriod({ status: 'refunded', created_at: '2024-05-01 08:00:00', updated_at: '2024-05-02 01:00:00' }),
      '2024.5.1 08:00:00——2024.5.2 01:00:00',
    ],
    [
      'period of a running order',
      () =>
        orderPeriod({ status: 'in_progress', created_at: '2024-05-01 08:00:00', updated_at: '2024-05-02 01:00:00' }),
      '2024.5.1 08:00:00',
    ],
  ])('%s', (_n, run, expected) => {
    expect(run()).toEqual(expected);
  });
});

describe('order kinds and labels', () => {
  it.each<[object, string]>([
    [{ order_kind: 'ride' }, '顺风单'],
    [{ order_kind: 'group', pool_source: 'random' }, '拼单'],
    [{ pool_source: 'random' }, '随机单'],
    [{ order_kind: null, pool_source: null }, '指定单'],
    [{ order_kind: 'normal', pool_source: 'designated' }, '指定单'],
  ])('%j is shown as %s', (order, label) => {
    expect(orderKindLabel(order)).toBe(label);
  });

  it('kinds, finished states and tabs', () => {
    expect(orderKind({ order_kind: 'ride' })).toBe('tail');
    expect(
      ['settled', 'completed', 'cancelled', 'refunded', 'to_confirm', 'in_progress'].map(
        (s) => finishedLabel(s)?.text ?? null,
      ),
    ).toEqual(['已完成', '已完成', '已取消', '已取消', '未完成', null]);
    expect(HALL_TABS.map((t) => t.key)).toEqual(['random', 'group', 'tail', 'designated', 'history']);
  });
});

describe('game table', () => {
  it('holds the six games in table order and the display order with "全部"', () => {
    expect(GAME_LIST.map((g) => g.id)).toEqual(['lol', 'valorant', 'deltaforce', 'yj', 'pubg', 'csgo']);
    expect(gameNames(['all', 'lol', 'valorant', 'csgo', 'deltaforce', 'pubg', 'yj', 'naraka'])).toEqual([
      '全部',
      '英雄联盟',
      '无畏契约',
      'CS2',
      '三角洲行动',
      '绝地求生',
      '永劫无间',
      'naraka',
    ]);
    expect(GAME_LIST.filter(isOcrGame).map((g) => g.id)).toEqual(['deltaforce', 'yj', 'pubg']);
    expect(GAMES.yj.profiles.default.regions.map((r) => r.label)).toEqual(['击败计数', '死亡信息']);
    expect(GAMES.lol.profiles.default.regions).toEqual([{ x: 0.74, y: 0, w: 0.235, h: 0.124, label: 'KDA' }]);
    expect(GAMES.csgo.background).toBe('linear-gradient(135deg,#1a1a2e 0%,#16213e 40%,#f59e0b 100%)');
    expect([1, 2, 3, 4, 5, 9].map(killLabel)).toEqual(['击杀', '双杀', '三杀', '四杀', '五杀', '五杀']);
  });

  it('finds entries and artwork by trimmed display name; unknown games get the fallback icon', () => {
    expect(gameByName(' CS2 ')?.id).toBe('csgo');
    expect(gameByName('Dota')).toBeNull();
    expect(gameArtwork(' 永劫无间 ')).toEqual({ background: '/bg/yj.png', icon: '/games/naraka.png' });
    expect(gameArtwork('王者荣耀')).toEqual({ background: null, icon: FALLBACK_GAME_ICON });
  });
});

function deps(width: number, height: number, urlLength = 1000): ImageDeps & { drawn: number[][] } {
  const drawn: number[][] = [];
  return {
    drawn,
    decode: async () => ({ naturalWidth: width, naturalHeight: height }) as never,
    canvas: (w, h) => ({
      getContext: () => ({ drawImage: (_img: unknown, ...args: number[]) => drawn.push([w, h, ...args]) }) as never,
      toDataURL: () => `data:image/jpeg;base64,${'A'.repeat(urlLength)}`,
    }),
  };
}
const picture = (bytes = 10, type = 'image/png') => new File([new Uint8Array(bytes)], 'a.png', { type });

describe('compressImage', () => {
  it.each<[string, [number, number, number], { width: number; height: number }]>([
    ['4000 x 1000 with the support preset', [4000, 1000, 480], { width: 480, height: 120 }],
    ['a tall picture scales by its height', [600, 2400, 1200], { width: 300, height: 1200 }],
    ['a small picture is never enlarged', [200, 100, 480], { width: 200, height: 100 }],
    ['a thin picture keeps at least one pixel', [10000, 2, 480], { width: 480, height: 1 }],
  ])('%s', (_n, [w, h, longest], expected) => {
    expect(scaledSize(w, h, longest)).toEqual(expected);
  });

  it('draws onto a canvas of the scaled size and returns the JPEG data URL', async () => {
    const d = deps(4000, 1000);
    const url = await compressImage(picture(), undefined, undefined, undefined, d);
    expect(url.startsWith('data:image/jpeg;base64,')).toBe(true);
    expect(d.drawn).toEqual([[480, 120, 0, 0, 480, 120]]);
  });

  it.each<[string, File, ImageDeps, string]>([
    ['not an image', picture(10, 'text/plain'), deps(1, 1), '请选择图片文件'],
    ['larger than 5 MiB', picture(5 * 1024 * 1024 + 1), deps(1, 1), '图片不能超过 5MB'],
    ['too long after encoding', picture(), deps(100, 100, 450 * 1024), '图片过大，请选择较小的图片'],
    ['cannot decode', picture(), { ...deps(1, 1), decode: () => Promise.reject(new Error('x')) }, '图片解析失败'],
    [
      'no 2D context',
      picture(),
      { ...deps(1, 1), canvas: () => ({ getContext: () => null, toDataURL: () => '' }) },
      '无法创建画布上下文',
    ],
  ])('fails when %s', async (_n, file, d, message) => {
    await expect(compressImage(file, undefined, undefined, undefined, d)).rejects.toThrow(message);
  });

  it('a larger limit lets a bigger file through, and names itself when exceeded', async () => {
    const big = picture(7 * 1024 * 1024);
    await expect(
      compressImage(big, undefined, undefined, undefined, deps(100, 100), 10 * 1024 * 1024),
    ).resolves.toMatch(/^data:image\/jpeg/);
    await expect(
      compressImage(picture(10 * 1024 * 1024 + 1), undefined, undefined, undefined, undefined, 10 * 1024 * 1024),
    ).rejects.toThrow('图片不能超过 10MB');
  });

  it('reads the natural size', async () => {
    expect(await readImageSize(picture(), deps(640, 360))).toEqual({ width: 640, height: 360 });
  });
});

describe('list components', () => {
  it('OrderCard lays out rows side by side, pads the shorter list and shows the tone chip', async () => {
    const r = await render(
      <OrderCard
        game="王者荣耀"
        orderNo="VQ7"
        whoLabel="陪玩"
        who="阿北"
        date="05/01 08:02"
        payText="120"
        statusLabel="进行中"
        statusTone="warning"
        leftRows={[
          { label: '时长', value: '2 小时' },
          { label: '段位', value: '钻石' },
        ]}
        rightRows={[{ label: '人数', value: 1 }]}
        actions={<button type="button">详情</button>}
        highlight
      />,
    );
    const card = r.container.querySelector('article')!;
    expect(card.className).toBe('mord-card mord-hl');
    expect(card.querySelector('img')!.getAttribute('src')).toBe(FALLBACK_GAME_ICON);
    expect(card.querySelector('.mord-line1')!.textContent).toBe('订单号：VQ7- 120');
    expect(card.querySelector('.mord-line2')!.textContent).toBe('陪玩：阿北 · 05/01 08:02进行中');
    expect(card.querySelector('.mord-st')!.className).toBe('mord-st warn');
    const rows = [...card.querySelectorAll('.mord-row')].map((row) => [...row.children].map((c) => c.textContent));
    expect(rows).toEqual([
      ['时长2 小时', '人数1'],
      ['段位钻石', ''],
    ]);
    expect(card.querySelector('.mord-actions')!.textContent).toBe('详情');
  });

  it('Pager hides with one page and disables its ends', async () => {
    const onPage = vi.fn();
    const one = await render(<Pager page={1} totalPages={1} onPage={onPage} />);
    expect(one.container.innerHTML).toBe('');
    const r = await render(<Pager page={1} totalPages={3} onPage={onPage} />);
    expect(r.container.textContent).toBe('上一页1/3下一页');
    expect(button(r.container, '上一页')!.disabled).toBe(true);
    await click(button(r.container, '下一页'));
    expect(onPage).toHaveBeenCalledWith(2);
  });

  it('LoadNotice and EmptyState', async () => {
    const retry = vi.fn();
    const loading = await render(<LoadNotice loading error="x" onRetry={retry} />);
    expect(loading.container.textContent!.trim()).toBe('加载中…');
    const failed = await render(<LoadNotice loading={false} error="加载失败" onRetry={retry} />);
    await click(button(failed.container, '重试'));
    expect(retry).toHaveBeenCalledTimes(1);
    const idle = await render(<LoadNotice loading={false} />);
    expect(idle.container.innerHTML).toBe('');
    const empty = await render(<EmptyState art="/empty/orders.png" text="暂无订单" actionLabel="去下单" />);
    expect(empty.container.querySelector('button')).toBeNull();
  });

  it('openPrivateChat sets the pending chat peer', () => {
    const store = createAppStore({ storage: { getItem: () => null, setItem() {}, removeItem() {} } });
    openPrivateChat({ user_id: 7, nickname: '阿北', avatar_url: null }, store);
    expect(store.getState().chat.pendingChatPeer).toEqual({ user_id: 7, nickname: '阿北', avatar_url: null });
  });
});
