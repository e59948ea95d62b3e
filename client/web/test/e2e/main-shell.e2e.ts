// Main window shell with the fake bridge (window "main") and the fake API.
import { afterAll, beforeEach, describe, expect, it } from 'vitest';
import { PAGE_TABLE } from '../../src/main/shell/pageTable';
import { closeBrowser, fixture, openPage, type Harness, WAIT_MS } from './harness';

beforeEach(async () => {
  await fixture('/__fixture/reset', { seed: 'test' });
});
afterAll(closeBrowser);

const shell = (h: Harness) => h.page.getByTestId('main-root');
const ready = (h: Harness) => h.page.locator('[data-testid="main-root"][data-flags-loaded="yes"]').waitFor();
const toast = (h: Harness, text: string) => h.page.getByRole('status').filter({ hasText: text }).waitFor();
const sidebar = (h: Harness) => h.page.getByRole('navigation', { name: '主导航' });
const dispatch = (h: Harness, name: string, detail?: unknown) =>
  h.page.evaluate(([n, d]) => window.dispatchEvent(new CustomEvent(n as string, { detail: d })), [
    name,
    detail,
  ] as const);
const fakeSet = (h: Harness, cmd: string, value: unknown) =>
  h.page.evaluate(
    ([c, v]) =>
      (window as never as { __velqFake: { set(c: string, v: unknown): void } }).__velqFake.set(c as string, v),
    [cmd, value] as const,
  );

describe('main window frame', () => {
  it('with every flag on the sidebar lists the flagged areas; navigation shows the page by name', async () => {
    const h = await openPage('main', { session: '13800000001' });
    await ready(h);
    await h.page.getByTestId('user').filter({ hasText: '星河' }).waitFor();
    const items = await sidebar(h).getByRole('button').allTextContents();
    // The quick-order button, then the table's top items and its bottom items, in table order.
    const listed = (where: 'top' | 'bottom') => PAGE_TABLE.filter((p) => p.nav === where).map((p) => p.title);
    expect(items.map((t) => t.trim())).toEqual(['快速下单', ...listed('top'), ...listed('bottom')]);
    expect(items.map((t) => t.trim())).toEqual(
      expect.arrayContaining(['首页', '宗门', '语音厅', '评审团', '订单中心', '个人中心']),
    );
    expect(await sidebar(h).getByRole('button', { name: '首页' }).getAttribute('aria-current')).toBe('page');
    await h.shot('main-frame');

    await sidebar(h).getByRole('button', { name: '语音厅' }).click();
    await h.page.locator('[data-page-root="voiceHall"] [data-testid="voicehall-list"]').waitFor();
    expect(await sidebar(h).getByRole('button', { name: '语音厅' }).getAttribute('aria-current')).toBe('page');
    await sidebar(h).getByRole('button', { name: '语音频道' }).click();
    await h.page.locator('[data-page-root="channel"] [data-testid="channel-section"]').waitFor();
    await h.page.getByRole('searchbox', { name: '搜索' }).fill('阿北');
    await h.page.getByRole('searchbox', { name: '搜索' }).press('Enter');
    await h.page.locator('[data-testid="page"][data-page="partner"]').waitFor();

    await expect
      .poll(() => h.bridgeCalls('write_gsi_cfg'))
      .toEqual([
        {
          cmd: 'write_gsi_cfg',
          args: { params: { port: 31337, game_path: null, timeout: 5, throttle: 0.5, heartbeat: 30 } },
        },
      ]);
    await expect.poll(async () => (await h.apiRequests('/api/v1/auth/renew')).length).toBe(1);
    await h.close();
  });

  it('with flags "sect" and "voice_hall" off there is no 宗门 or 语音厅, and "sect-open-partner" answers the upgrade notice', async () => {
    await fixture('/__fixture/flags', { sect: false, voice_hall: false });
    const h = await openPage('main', { session: '13800000001' });
    await ready(h);
    expect(await sidebar(h).getByRole('button', { name: '宗门' }).count()).toBe(0);
    expect(await sidebar(h).getByRole('button', { name: '语音厅' }).count()).toBe(0);
    expect(await sidebar(h).getByRole('button', { name: '语音频道' }).count()).toBe(1);
    await dispatch(h, 'sect-open-partner', { id: 3 });
    await toast(h, '功能升级中，请稍后再试');
    expect(await shell(h).getAttribute('data-page')).toBe('overview');

    await h.close();
  });

  it('signed out, "#/wallet/gold" clears the fragment and asks to log in; signed in it opens the wallet', async () => {
    const out = await openPage('main');
    await ready(out);
    await out.page.evaluate(() => (location.hash = '#/wallet/gold'));
    await toast(out, '请先登录');
    expect(await out.page.evaluate(() => location.hash)).toBe('');
    expect(await shell(out).getAttribute('data-page')).toBe('overview');
    await sidebar(out).getByRole('button', { name: '陪玩中心' }).click();
    expect(await shell(out).getAttribute('data-page')).toBe('overview');
    await out.close();

    const inside = await openPage('main', { session: '13800000001' });
    await ready(inside);
    await inside.page.getByTestId('user').filter({ hasText: '星河' }).waitFor();
    await inside.page.evaluate(() => (location.hash = '#gold'));
    await inside.page.locator('[data-page-root="wallet"] [data-testid="wallet-page"]').waitFor();
    expect(await inside.page.evaluate(() => location.hash)).toBe('');
    await inside.page.evaluate(() => (location.hash = '#/arbitration'));
    await inside.page.locator('[data-testid="page"][data-page="arbitration"]').waitFor();
    await inside.page.evaluate(() => (location.hash = '#/elsewhere'));
    await inside.page.locator('[data-testid="page"][data-page="overview"]').waitFor();
    await inside.close();
  });
});

describe('window buttons and the close confirmation', () => {
  it('close with strategy "tray" opens no dialog', async () => {
    const h = await openPage('main', { session: '13800000001', commands: { request_window_close: 'tray' } });
    await ready(h);
    await h.page.getByRole('button', { name: '关闭', exact: true }).click();
    await expect.poll(async () => (await h.bridgeCalls('request_window_close')).length).toBe(1);
    expect(await h.page.getByRole('dialog').count()).toBe(0);
    await h.close();
  });

  it('"prompt" opens the dialog; "不再提示" + "最小化到托盘" stores the strategy, then confirms', async () => {
    const h = await openPage('main', { session: '13800000001', commands: { request_window_close: 'prompt' } });
    await ready(h);
    await h.page.getByRole('button', { name: '关闭', exact: true }).click();
    const dialog = h.page.getByRole('dialog', { name: '确定要退出吗？' });
    await dialog.waitFor();
    await dialog.getByText('点击关闭按钮后，应用会驻留托盘继续运行。').waitFor();
    expect(await dialog.getByLabel('不再提示').isChecked()).toBe(false);
    await dialog.getByLabel('不再提示').check();
    await h.shot('main-close-confirm');
    await dialog.getByRole('button', { name: '最小化到托盘' }).click();
    await dialog.waitFor({ state: 'detached' });
    await expect
      .poll(async () => (await h.bridgeCalls()).filter((c) => /window_close/.test(c.cmd)).map((c) => [c.cmd, c.args]))
      .toEqual([
        ['request_window_close', {}],
        ['set_window_close_strategy', { strategy: 'tray' }],
        ['confirm_window_close', { action: 'tray' }],
      ]);

    // The back end's request opens it again, unchecked; "直接退出" without the box only confirms.
    await h.emit('velq-event', 'CloseConfirmRequested');
    await dialog.waitFor();
    expect(await dialog.getByLabel('不再提示').isChecked()).toBe(false);
    await dialog.getByRole('button', { name: '直接退出' }).click();
    await expect
      .poll(async () => (await h.bridgeCalls('confirm_window_close')).map((c) => c.args))
      .toEqual([{ action: 'tray' }, { action: 'exit' }]);
    expect(await h.bridgeCalls('set_window_close_strategy')).toHaveLength(1);
    await h.close();
  });

  it('a focus of the window withdraws an open close dialog and resets the pending flag', async () => {
    const h = await openPage('main', { session: '13800000001' });
    await ready(h);
    await h.emit('velq-event', 'CloseConfirmRequested');
    await h.page.getByRole('dialog', { name: '确定要退出吗？' }).waitFor();
    await h.page.evaluate(() => window.dispatchEvent(new Event('focus')));
    await h.page.getByRole('dialog', { name: '确定要退出吗？' }).waitFor({ state: 'detached' });
    expect(await h.bridgeCalls('reset_close_confirm_state')).toHaveLength(1);
    expect(await h.bridgeCalls('confirm_window_close')).toHaveLength(0);
    await h.close();
  });

  it('maximize asks the window state; a refused minimize is ignored; a title-bar press drags', async () => {
    const h = await openPage('main', { session: '13800000001', commands: { 'plugin:window|is_maximized': true } });
    await ready(h);
    await h.page.getByRole('button', { name: '最大化' }).click();
    await expect
      .poll(async () =>
        (await h.bridgeCalls()).map((c) => c.cmd).filter((c) => c.includes('maximize') || c.includes('is_maximized')),
      )
      .toEqual(['plugin:window|is_maximized', 'plugin:window|unmaximize']);
    await fakeSet(h, 'plugin:window|is_maximized', { reject: 'no window' });
    await h.page.keyboard.press('Alt+Enter');
    await expect.poll(async () => (await h.bridgeCalls('toggle_maximize')).length).toBe(1);

    await h.page.getByTestId('titlebar').click({ position: { x: 700, y: 20 } });
    await expect.poll(async () => (await h.bridgeCalls('start_window_drag')).length).toBe(1);
    await h.page.getByRole('button', { name: '灵石购买' }).click();
    expect(await h.bridgeCalls('start_window_drag')).toHaveLength(1);
    await h.page.getByRole('dialog', { name: '灵石购买' }).waitFor();
    await h.close();
  });
});

describe('session end', () => {
  it('401s on session calls end the session and ask for the login window once', async () => {
    await fixture('/__fixture/fail', { method: 'GET', path: '/api/v1/user/me', status: 401 });
    await fixture('/__fixture/fail', { method: 'GET', path: '/api/v1/features', status: 401 });
    const h = await openPage('main', { session: '13800000001' });
    await expect.poll(async () => (await h.bridgeCalls('request_login')).length).toBe(1);
    await expect.poll(async () => (await h.apiRequests('/api/v1/features')).length).toBe(1);
    await h.page.evaluate(() => window.dispatchEvent(new Event('focus')));
    await h.page.waitForTimeout(300);
    expect(await h.bridgeCalls('request_login')).toHaveLength(1);
    expect(await h.page.evaluate(() => localStorage.getItem('auth_token'))).toBeNull();
    await h.close();
  });

  it('logout asks first, then clears the session and asks for the login window', async () => {
    const h = await openPage('main', { session: '13800000001' });
    await ready(h);
    await h.page.getByTestId('user').filter({ hasText: '星河' }).waitFor();
    await h.page.getByRole('button', { name: '星河' }).click();
    await h.page.getByRole('menuitem', { name: '退出登录' }).click();
    const confirm = h.page.getByRole('dialog', { name: '确定退出登录？' });
    await confirm.getByText('退出后需要重新登录才能继续使用。').waitFor();
    await confirm.getByRole('button', { name: '取消' }).click();
    expect(await h.bridgeCalls('request_login')).toHaveLength(0);

    await h.page.getByRole('button', { name: '星河' }).click();
    await h.page.getByRole('menuitem', { name: '退出登录' }).click();
    await confirm.getByRole('button', { name: '退出登录' }).click();
    await expect.poll(async () => (await h.bridgeCalls('request_login')).length).toBe(1);
    expect(
      await h.page.evaluate(() => [localStorage.getItem('auth_token'), localStorage.getItem('auth_user')]),
    ).toEqual([null, null]);
    await h.close();
  });
});

describe('real-name verification', () => {
  it('an unverified user is asked after login', async () => {
    const h = await openPage('main', { session: '13800000002' });
    const dialog = h.page.getByRole('dialog', { name: '实名认证' });
    await dialog.getByRole('button', { name: '稍后认证（下单 / 提现前仍需完成）' }).waitFor();
    await h.shot('main-real-name');
    await dialog.getByRole('button', { name: '稍后认证（下单 / 提现前仍需完成）' }).click();
    expect(await h.page.evaluate(() => sessionStorage.getItem('velq_identity_prompt_dismissed'))).toBe('1');
    await h.close();
  });

  it('403 IDENTITY_VERIFICATION_REQUIRED → the dialog → verified on the server → the call repeated once', async () => {
    const h = await openPage('main', {
      session: '13800000002',
      beforeLoad: `sessionStorage.setItem('velq_identity_prompt_dismissed', '1');`,
    });
    await ready(h);
    await h.page.getByTestId('user').filter({ hasText: '新玩家' }).waitFor();
    // A gated call as the areas make it: refused, verification requested through the DOM event, repeated.
    const outcome = h.page.evaluate(async (api) => {
      const call = () =>
        fetch(api + '/api/v1/auth/change-password', {
          method: 'POST',
          headers: {
            'Content-Type': 'application/json',
            Authorization: 'Bearer ' + localStorage.getItem('auth_token'),
          },
          body: JSON.stringify({ new_password: 'abcd5678' }),
        }).then((r) => r.status);
      const first = await call();
      if (first !== 403) return [first];
      await new Promise<void>((resolve, reject) =>
        window.dispatchEvent(new CustomEvent('identity-verification-required', { detail: { resolve, reject } })),
      );
      return [first, await call()];
    }, h.apiUrl);
    const dialog = h.page.getByRole('dialog', { name: '实名认证' });
    await dialog.getByRole('button', { name: '取消操作' }).waitFor();
    await dialog.getByLabel('姓名').fill('张三');
    await dialog.getByLabel('18位身份证号码').fill('11010119900307123x');
    await dialog.getByRole('button', { name: '提交实名认证' }).click();
    expect(await outcome).toEqual([403, 200]);
    await toast(h, '实名认证成功');
    expect(await h.apiRequests('/api/v1/auth/change-password')).toHaveLength(2);
    expect((await h.apiRequests('/api/v1/user/identity-verification')).map((r) => r['body'])).toEqual([
      { real_name: '张三', id_card: '11010119900307123X' },
    ]);
    expect(await h.page.evaluate(() => JSON.parse(localStorage.getItem('auth_user') ?? '{}').identity_verified)).toBe(
      true,
    );
    await h.close();
  });
});

describe('cross-page requests', () => {
  it.each([
    ['velq-open-order-center', { orderId: 42 }, 'orderCenter'],
    ['velq-open-order-center', { orderId: 0 }, 'overview'],
    ['sect-open-channel', undefined, 'channel'],
    ['sect-open-partner', { id: 5 }, 'partner'],
  ] as const)('%s %j shows %s', async (name, detail, page) => {
    const h = await openPage('main', { session: '13800000001' });
    await ready(h);
    await dispatch(h, name, detail);
    await h.page.locator(`[data-testid="page"][data-page="${page}"]`).waitFor();
    await h.close();
  });

  it("the tray's profile request opens the partner center when signed in, else asks to log in", async () => {
    const out = await openPage('main');
    await ready(out);
    await out.emit('velq-event', 'ProfileRequested');
    await toast(out, '请先登录');
    expect(await shell(out).getAttribute('data-page')).toBe('overview');
    await out.close();

    const h = await openPage('main', { session: '13800000001' });
    await ready(h);
    await h.page.getByTestId('user').filter({ hasText: '星河' }).waitFor();
    await h.emit('velq-event', 'ProfileRequested');
    await h.page.locator('[data-testid="page"][data-page="center"]').waitFor();
    await h.close();
  });

  it('deposit, recharge and model download requests open their dialogs', async () => {
    const h = await openPage('main', {
      session: '13800000001',
      commands: {
        check_ocr_model: {
          ready: false,
          models_ready: false,
          runtime_ready: true,
          runtime: { available: true, path: null, source: null, message: '' },
          models: [],
        },
      },
    });
    await ready(h);
    await dispatch(h, 'deposit-required', { message: '押金不足' });
    const deposit = h.page.getByRole('dialog', { name: '需要先缴纳押金' });
    await deposit.getByText('押金 200 元（真实支付）；未缴纳无法开启接单 · 押金不足').waitFor();
    await deposit.getByRole('button', { name: '去缴纳押金' }).click();
    await h.page.locator('[data-testid="page"][data-page="center"]').waitFor();

    await dispatch(h, 'deposit-recharge-requested');
    await h.page.getByRole('dialog', { name: '灵石购买' }).waitFor();
    await h.page.keyboard.press('Escape');

    await dispatch(h, 'velq-model-download-request', { kind: 'ocr', reason: '识别击杀需要 OCR 模型' });
    await h.page.getByText('识别击杀需要 OCR 模型').waitFor();
    await h.close();
  });

  it('detect_active_game switches the game only while the AI partner is off', async () => {
    const h = await openPage('main', { session: '13800000001', commands: { detect_active_game: null } });
    await ready(h);
    expect(await shell(h).getAttribute('data-game')).toBe('lol');
    await h.emit('hotkey-triggered', 'start_companion');
    await expect.poll(() => shell(h).getAttribute('data-ai')).toBe('on');

    await fakeSet(h, 'detect_active_game', 'valorant');
    const before = (await h.bridgeCalls('detect_active_game')).length;
    await expect
      .poll(async () => (await h.bridgeCalls('detect_active_game')).length, { timeout: WAIT_MS })
      .toBeGreaterThan(before);
    await h.page.waitForTimeout(100);
    expect(await shell(h).getAttribute('data-game')).toBe('lol');

    await h.emit('hotkey-triggered', 'start_companion');
    await expect.poll(() => shell(h).getAttribute('data-ai')).toBe('off');
    await expect.poll(() => shell(h).getAttribute('data-game'), { timeout: WAIT_MS }).toBe('valorant');
    expect(await h.page.evaluate(() => localStorage.getItem('velq_selected_game'))).toBe('valorant');
    await h.close();
  });

  it('switching the AI partner on for a screen-read game checks the OCR model first', async () => {
    const h = await openPage('main', {
      session: '13800000001',
      commands: { detect_active_game: null },
      beforeLoad: `localStorage.setItem('velq_selected_game', 'deltaforce');`,
    });
    await ready(h);
    expect(await shell(h).getAttribute('data-game')).toBe('deltaforce');
    await h.emit('hotkey-triggered', 'start_companion');
    await h.page.getByText('启动陪伴需要对局画面的文字识别（OCR 模型）').waitFor();
    expect(await shell(h).getAttribute('data-ai')).toBe('off');
    await h.page.keyboard.press('Escape');
    await h.page.getByText('启动陪伴需要对局画面的文字识别（OCR 模型）').waitFor({ state: 'detached' });
    expect(await shell(h).getAttribute('data-ai')).toBe('off');

    const runtimeMissing = {
      ready: false,
      models_ready: true,
      runtime_ready: false,
      runtime: { available: false, path: null, source: null, message: '' },
      models: [],
    };
    await fakeSet(h, 'check_ocr_model', runtimeMissing);
    await h.page.waitForTimeout(500);
    await h.emit('hotkey-triggered', 'start_companion');
    await toast(h, 'DirectML 运行库缺失（DirectML.dll）');
    expect(await shell(h).getAttribute('data-ai')).toBe('off');
    await h.close();
  });
});

describe('dismissing the close dialog', () => {
  it('its ×, Escape and a click outside each withdraw the request, so the next × asks again', async () => {
    const h = await openPage('main', { session: '13800000001', commands: { request_window_close: 'prompt' } });
    await ready(h);
    const dialog = h.page.getByRole('dialog', { name: '确定要退出吗？' });
    const ways: Array<[string, () => Promise<void>]> = [
      ['its ×', () => dialog.getByRole('button', { name: '关闭' }).click()],
      ['Escape', () => h.page.keyboard.press('Escape')],
      ['a click outside', () => h.page.mouse.click(8, 792)],
    ];
    for (const [i, [way, dismiss]] of ways.entries()) {
      await h.page.getByTestId('titlebar').getByRole('button', { name: '关闭', exact: true }).click();
      await dialog.waitFor();
      await dismiss();
      await dialog.waitFor({ state: 'detached' });
      await expect
        .poll(async () => (await h.bridgeCalls('reset_close_confirm_state')).length, { message: way })
        .toBe(i + 1);
    }
    await h.page.getByTestId('titlebar').getByRole('button', { name: '关闭', exact: true }).click();
    await dialog.waitFor();
    expect(await h.bridgeCalls('request_window_close')).toHaveLength(4);
    expect(await h.bridgeCalls('confirm_window_close')).toHaveLength(0);
    await h.close();
  });

  it('a choice confirms without withdrawing', async () => {
    const h = await openPage('main', { session: '13800000001', commands: { request_window_close: 'prompt' } });
    await ready(h);
    await h.page.getByTestId('titlebar').getByRole('button', { name: '关闭', exact: true }).click();
    await h.page.getByRole('dialog', { name: '确定要退出吗？' }).getByRole('button', { name: '直接退出' }).click();
    await expect.poll(async () => (await h.bridgeCalls('confirm_window_close')).length).toBe(1);
    expect(await h.bridgeCalls('reset_close_confirm_state')).toHaveLength(0);
    await h.close();
  });
});

describe('keyboard', () => {
  it('Escape closes the account menu and gives the focus back to the account button', async () => {
    const h = await openPage('main', { session: '13800000001' });
    await ready(h);
    const account = h.page.getByRole('button', { name: '星河' });
    await account.click();
    await h.page.getByRole('menu').waitFor();
    await h.page.keyboard.press('Escape');
    await h.page.getByRole('menu').waitFor({ state: 'detached' });
    expect(await account.evaluate((el) => el === document.activeElement)).toBe(true);
    await h.close();
  });
});

describe('model download opened by the shell', () => {
  it('after the download the dialog shows its ready step; the pending switch-on goes ahead; "完成" closes it', async () => {
    const h = await openPage('main', {
      session: '13800000001',
      commands: { detect_active_game: null },
      beforeLoad: `localStorage.setItem('velq_selected_game', 'deltaforce');`,
    });
    await ready(h);
    await h.emit('hotkey-triggered', 'start_companion');
    const dialog = h.page.getByRole('dialog', { name: '下载 OCR 模型' });
    await dialog.getByRole('button', { name: '下载' }).click();
    await dialog.getByText('模型已就绪，可以继续使用。').waitFor();
    await expect.poll(() => shell(h).getAttribute('data-ai')).toBe('on');
    await h.shot('main-model-ready');
    await dialog.getByRole('button', { name: '完成' }).click();
    await dialog.waitFor({ state: 'detached' });
    expect(await shell(h).getAttribute('data-ai')).toBe('on');
    await h.close();
  });
});

describe('captcha on the main page', () => {
  it('the configuration (region "cn", the account prefix) is in place and the script is requested once', async () => {
    const h = await openPage('main', { session: '13800000001' });
    await ready(h);
    expect(await h.page.evaluate(() => (window as never as Record<string, unknown>)['velqCaptchaConfig'])).toEqual({
      region: 'cn',
      prefix: 'placeholder',
    });
    expect(await h.page.locator('script[data-captcha]').count()).toBe(1);
    await h.close();
  });
});

/** Shown inputs narrower than their placeholder (its text, padding and border). */
const cutPlaceholders = (h: Harness) =>
  h.page.evaluate(() => {
    const c = document.createElement('canvas').getContext('2d')!;
    return [
      ...document.querySelectorAll<HTMLInputElement | HTMLTextAreaElement>('input[placeholder], textarea[placeholder]'),
    ]
      .filter((el) => el.getClientRects().length > 0)
      .flatMap((el) => {
        const s = getComputedStyle(el);
        c.font = `${s.fontWeight} ${s.fontSize} ${s.fontFamily}`;
        const px = (v: string) => parseFloat(v) || 0;
        const need =
          c.measureText(el.placeholder).width +
          px(s.paddingLeft) +
          px(s.paddingRight) +
          px(s.borderLeftWidth) +
          px(s.borderRightWidth);
        const has = el.getBoundingClientRect().width;
        return has + 0.5 < need ? [`${el.placeholder}: ${Math.round(has)} < ${Math.ceil(need)}`] : [];
      });
  });

describe('narrow windows', () => {
  // The breakpoints themselves, and the narrowest width of each band (one pixel above the next
  // breakpoint, or the window's minimum of 700), where the band's items have the least room.
  it.each([1600, 1360, 1180, 960, 760, 640, 600, 560, 480, 1361, 1181, 961, 761, 700])(
    'at %i px the window buttons stay whole inside the title bar, and its inputs show their whole placeholder',
    async (width) => {
      const h = await openPage('main', { session: '13800000001' });
      await ready(h);
      await h.page.setViewportSize({ width, height: 700 });
      // Measured in the page's own faces: the fallback face is wider, and the faces load beside
      // the first render.
      await h.page.evaluate(() => document.fonts.ready);
      const bar = h.page.getByTestId('titlebar');
      for (const name of ['最小化', '最大化', '关闭']) {
        const box = await bar.getByRole('button', { name, exact: true }).boundingBox();
        expect(box, name).not.toBeNull();
        expect(box!.x + box!.width, name).toBeLessThanOrEqual(width);
        expect(box!.width, name).toBeGreaterThanOrEqual(40);
      }
      // Nothing in the bar runs past its edge (the window's own width, not only the viewport's).
      expect(await bar.evaluate((el) => el.scrollWidth - el.clientWidth)).toBe(0);
      expect(await cutPlaceholders(h)).toEqual([]);
      if (width === 560 || width === 700) await h.shot(`main-narrow-${width}`);
      await h.close();
    },
  );
});
