// The recharge dialog against the fake API: packages, the custom amount, the payment code, the
// mock status query, the cashier frame rule and the signed-out state.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { clearSession } from '../../shared/session';
import { createAppStore, StoreProvider } from '../../shared/store';
import { callsOf, installFakeBridge } from '../../test-util/fakeBridge';
import { button, cleanup, click, render } from '../../test-util/render';
import { RechargeDialog } from './RechargeDialog';
import {
  allByTestId,
  byTestId,
  control,
  renderSignedIn,
  requests,
  settle,
  textOf,
  type,
  withFakeServer,
} from './testHarness';

const origin = vi.hoisted(() => ({ url: '' }));
vi.mock('../../shared/session/origin', async (importOriginal) => {
  const real = await importOriginal<typeof import('../../shared/session/origin')>();
  return { ...real, apiOrigin: () => origin.url, apiUrl: (path: string) => origin.url + path };
});
const fake = installFakeBridge('main', { open_url: null, request_login: null });
const { server } = withFakeServer(origin);
const base = () => server().url;
const ctl = (path: string, body?: unknown) => control(base(), path, body);

let onToast: ReturnType<typeof vi.fn<(m: string, t?: string) => void>>;
let onClose: ReturnType<typeof vi.fn<() => void>>;
let onBalanceUpdated: ReturnType<typeof vi.fn<() => void>>;
beforeEach(async () => {
  await ctl('/__fixture/reset', { seed: 'demo' });
  fake.calls.length = 0;
  onToast = vi.fn();
  onClose = vi.fn();
  onBalanceUpdated = vi.fn();
});
afterEach(async () => {
  await cleanup();
  clearSession();
});

async function openDialog() {
  await renderSignedIn(
    base(),
    '13800000001',
    <RechargeDialog open onClose={onClose} onToast={onToast} onBalanceUpdated={onBalanceUpdated} />,
  );
  await settle(() => allByTestId('recharge-package').length > 0);
}
const dlg = () => byTestId('recharge')!;
const submit = () => byTestId('recharge-submit') as HTMLButtonElement;
const field = () => dlg().querySelector('input[aria-label="自定义充值金额"]');

describe('the recharge dialog', () => {
  it('offers only valid stone packages and the server balance', async () => {
    await openDialog();
    expect(allByTestId('recharge-package').map((b) => b.textContent)).toEqual(['灵石 60¥6', '灵石 300¥30']);
    expect(textOf('recharge-balance')).toBe('当前剩余灵石：1280');
    expect(submit().textContent).toBe('请选择档位');
    expect(submit().disabled).toBe(true);
  });

  it.each([
    ['0', '请输入 1-50000 的整数', '请输入 1-50000 的整数金额', true],
    ['50001', '请输入 1-50000 的整数', '请输入 1-50000 的整数金额', true],
    ['12.5', '请输入 1-50000 的整数', '请输入 1-50000 的整数金额', true],
    ['50000', '立即支付 ¥50000', '到账 500000 灵石', false],
  ])('custom amount %j: button %j, hint %j', async (text, label, hint, error) => {
    await openDialog();
    type(field(), text);
    expect(submit().textContent).toBe(label);
    expect(textOf('recharge-hint')).toBe(hint);
    expect(byTestId('recharge-hint')!.className).toBe(error ? 'money-error' : 'money-muted');
  });

  it('a native purchase shows its QR code; paid (asked by hand in mock mode) refetches and closes', async () => {
    await openDialog();
    await click(allByTestId('recharge-package')[1]!);
    expect(submit().textContent).toBe('立即支付 ¥30');
    await click(submit());
    await settle(() => !!byTestId('payment-qr'));
    const [sent] = await requests(base(), 'POST', '/api/v1/recharge/purchase');
    expect(sent!.body).toEqual({ package_id: 2, pay_method: 'native' });
    const img = byTestId('payment-qr-image') as HTMLImageElement;
    await settle(() => !!img.getAttribute('src'));
    expect(img.getAttribute('src')).toMatch(/^data:image\/svg\+xml;base64,/);
    expect(atob(img.getAttribute('src')!.split(',')[1]!)).toContain('<svg');
    expect(dlg().textContent).toContain('开发环境（Mock）：以下为模拟支付二维码');

    await click(button(dlg(), '刷新支付状态（开发环境）'));
    await settle(() => onToast.mock.calls.length > 0);
    expect(onToast).toHaveBeenLastCalledWith('订单仍为待支付，请稍候重试', 'error');
    expect(onClose).not.toHaveBeenCalled();

    const no = dlg().textContent!.match(/订单号 (\S+?)(刷新|$)/)![1]!;
    await ctl(`/fake-pay/${encodeURIComponent(no)}`, { status: 'paid' });
    await click(button(dlg(), '刷新支付状态（开发环境）'));
    await settle(() => onClose.mock.calls.length > 0);
    expect(onBalanceUpdated).toHaveBeenCalledTimes(1);
    expect(onToast).toHaveBeenLastCalledWith('已到账 300 灵石', 'success');
    expect((await requests(base(), 'GET', '/api/v1/currency/balance')).length).toBe(2);
    expect((await requests(base(), 'GET', `/api/v1/recharge/purchase/${no}/status`)).length).toBe(2);
  });

  it('"更换支付方式" drops the payment and shows the button again', async () => {
    await openDialog();
    type(field(), '12');
    await click(button(dlg(), '支付宝支付'));
    await click(submit());
    await settle(() => !!byTestId('payment-qr'));
    expect((await requests(base(), 'POST', '/api/v1/recharge/purchase'))[0]!.body).toEqual({
      custom_yuan: 12,
      pay_method: 'alipay',
    });
    await click(button(dlg(), '更换支付方式'));
    expect(byTestId('payment-qr')).toBeNull();
    expect(submit().textContent).toBe('立即支付 ¥12');
  });

  it.each([
    ['http', false],
    ['https', true],
  ])('an alipay cashier over %s: framed %s; the browser button opens only https', async (mode, framed) => {
    await ctl('/fake-pay-mode', { mode });
    await openDialog();
    await click(button(dlg(), '支付宝支付'));
    await click(allByTestId('recharge-package')[0]!);
    await click(submit());
    await settle(() => !!byTestId('payment-qr'));
    const frame = dlg().querySelector('iframe');
    expect(!!frame).toBe(framed);
    if (frame) {
      expect(frame.title).toBe('支付宝收银台');
      expect(frame.getAttribute('src')).toMatch(/^https:\/\/pay\.velq\.invalid\/cashier\//);
    }
    await click(button(dlg(), '在浏览器中打开'));
    await settle();
    const opened = callsOf(fake, 'open_url');
    if (framed) expect(opened.map((c) => c.args)).toEqual([{ url: frame!.getAttribute('src') }]);
    else {
      expect(opened).toEqual([]);
      expect(onToast).toHaveBeenLastCalledWith('打开浏览器失败', 'error');
    }
  });

  it('signed out: "去登录" asks for the login window and closes', async () => {
    await render(
      <StoreProvider store={createAppStore({ restore: async () => null })}>
        <RechargeDialog open onClose={onClose} onToast={onToast} />
      </StoreProvider>,
    );
    expect(dlg().textContent).toContain('登录后即可充值');
    await click(button(dlg(), '去登录'));
    await settle();
    expect(callsOf(fake, 'request_login')).toHaveLength(1);
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(await requests(base(), 'GET', '/api/v1/recharge/packages')).toEqual([]);
  });
});
