// The deposit tab against the fake API: every card state, paying through the panel, a method
// switch, refund and its refusal.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { clearSession } from '../../shared/session';
import { button, cleanup, click } from '../../test-util/render';
import { DepositTab } from './DepositTab';
import type { DepositItem } from './deposit';
import {
  allByTestId,
  byTestId,
  control,
  renderSignedIn,
  requestCount,
  requests,
  settle,
  withFakeServer,
} from './testHarness';

const origin = vi.hoisted(() => ({ url: '' }));
vi.mock('../../shared/session/origin', async (importOriginal) => {
  const real = await importOriginal<typeof import('../../shared/session/origin')>();
  return { ...real, apiOrigin: () => origin.url, apiUrl: (path: string) => origin.url + path };
});
const { server } = withFakeServer(origin);
const base = () => server().url;
const ctl = (path: string, body?: unknown) => control(base(), path, body);

let toast: ReturnType<typeof vi.fn<(m: string, t?: string) => void>>;
beforeEach(async () => {
  await ctl('/__fixture/reset', { seed: 'demo' });
  toast = vi.fn();
});
afterEach(async () => {
  await cleanup();
  clearSession();
});

const base_ = {
  amount_stones: 0,
  refund_requested_at: null,
  refund_reason: '',
  refund_blocker: '',
  refundable: true,
  remark: '',
  updated_at: null,
  refunded_at: null,
};
const card = (service: string) =>
  document.querySelector(`[data-testid="deposit-card"][data-service="${service}"]`) as HTMLElement;
const confirmBox = () => document.querySelector('[aria-labelledby="confirm-dialog-title"]') as HTMLElement;

async function openTab(items?: DepositItem[], gate_enabled = true) {
  if (items) await ctl('/fake-deposits/1001', { items, gate_enabled });
  await renderSignedIn(base(), '13800000001', <DepositTab showToast={toast} />);
  await settle(() => allByTestId('deposit-card').length > 0);
}

describe('the deposit tab', () => {
  it('a gate shows its panel and loads nothing', async () => {
    const onAction = vi.fn();
    await renderSignedIn(
      base(),
      '13800000001',
      <DepositTab showToast={toast} gate={{ actionLabel: '去入驻', onAction }} />,
    );
    await settle();
    expect(byTestId('deposit-tab')!.textContent).toContain('你还没有成为陪玩');
    expect(byTestId('deposit-tab')!.textContent).toContain('押金 ¥200（真实支付');
    await click(button(byTestId('deposit-tab')!, '去入驻'));
    expect(onAction).toHaveBeenCalledTimes(1);
    expect(await requests(base(), 'GET', '/api/v1/deposit/summary')).toEqual([]);
  });

  it('shows every display state with its chip, line and buttons', async () => {
    const items = [
      { ...base_, service_type: 'none', status: 'none', amount_fen: 20000 },
      { ...base_, service_type: 'pending_payment', status: 'pending_payment', amount_fen: 20000 },
      { ...base_, service_type: 'expired', status: 'expired', amount_fen: 20000 },
      {
        ...base_,
        service_type: 'held',
        status: 'held',
        amount_fen: 20000,
        refundable: false,
        refund_blocker: '有进行中订单',
      },
      { ...base_, service_type: 'voided', status: 'held', amount_fen: 0, amount_stones: 500 },
      {
        ...base_,
        service_type: 'refund_pending',
        status: 'held',
        amount_fen: 20000,
        refund_requested_at: '2026-01-01T00:00:00Z',
        refund_reason: '不做了',
      },
      { ...base_, service_type: 'refunding', status: 'refunding', amount_fen: 20000 },
      { ...base_, service_type: 'refunded', status: 'refunded', amount_fen: 20000 },
      { ...base_, service_type: 'deducted', status: 'deducted', amount_fen: 20000, remark: '投诉成立' },
    ];
    await openTab(items, false);
    const tab = byTestId('deposit-tab')!;
    expect(tab.textContent).toContain('当前平台未开启保证金门槛（应急/灰度），可自愿缴纳。');
    expect(byTestId('deposit-due')!.textContent).toContain('押金 ¥200（真实支付）');
    expect(allByTestId('deposit-card').map((c) => c.dataset['state'])).toEqual([
      'none',
      'pending_payment',
      'expired',
      'held',
      'voided',
      'refund_pending',
      'refunding',
      'refunded',
      'deducted',
    ]);
    const refund = button(card('held'), '申请退还')!;
    expect(refund.disabled).toBe(true);
    expect(refund.className).toContain('dimmed');
    expect(card('held').textContent).toContain('有进行中订单');
    expect(card('voided').textContent).toContain('—');
    expect(card('voided').textContent).toContain('原有押金已作废，重新缴纳后才能上线接单');
    expect(button(card('voided'), '重新缴纳（¥200）')).not.toBeNull();
    expect(card('refund_pending').textContent).toContain('退还申请已提交，等待财务审核（理由：不做了）');
    expect(button(card('refund_pending'), '撤回申请')).not.toBeNull();
    expect(card('refunded').textContent).toContain('已退还 ¥200.00');
    expect(card('deducted').textContent).toContain('已扣划：投诉成立');
    expect(button(card('pending_payment'), '继续支付（¥200）')).not.toBeNull();
  });

  it('pays through the panel: a method switch makes a second payment; held → toast and reload', async () => {
    await openTab();
    expect(card('watch').dataset['state']).toBe('voided');
    await click(button(card('play'), '缴纳押金（¥200）'));
    await settle(() => !!byTestId('payment-panel'));
    const panel = () => byTestId('payment-panel')!;
    expect(panel().textContent).toContain('缴纳押金（陪玩）');
    expect(panel().textContent).toContain('¥200');
    await click(button(panel(), '支付宝支付'));
    await settle(() => panel().textContent!.includes('D2-alipay'));
    const pays = await requests(base(), 'POST', '/api/v1/deposit/pay');
    expect(pays.map((r) => r.body)).toEqual([
      { service_type: 'play', pay_method: 'native' },
      { service_type: 'play', pay_method: 'alipay' },
    ]);
    await ctl('/fake-pay/D2-alipay', { status: 'held' });
    // the panel's poll asks every 3 s
    await settle(() => !byTestId('payment-panel'), 4000);
    expect(byTestId('payment-panel')).toBeNull();
    expect(toast).toHaveBeenCalledWith('押金已缴纳，现在可以开启接单', 'success');
    await settle(() => card('play').dataset['state'] === 'held');
    expect(allByTestId('deposit-record')[0]!.textContent).toContain('陪玩押金缴纳');
  }, 10_000);

  it('closing the panel never counts as paid', async () => {
    await openTab();
    await click(button(card('play'), '缴纳押金（¥200）'));
    await settle(() => !!byTestId('payment-panel'));
    await click(button(byTestId('payment-panel')!, '✕'));
    expect(byTestId('payment-panel')).toBeNull();
    expect(toast).not.toHaveBeenCalledWith('押金已缴纳，现在可以开启接单', 'success');
  });

  it('a refund refused with DEPOSIT_REFUND_BLOCKED toasts and reloads', async () => {
    await openTab([{ ...base_, service_type: 'play', status: 'held', amount_fen: 20000, refundable: true }]);
    const before = (await requests(base(), 'GET', '/api/v1/deposit/summary')).length;
    await ctl('/__fixture/fail', {
      path: '/api/v1/deposit/refund',
      status: 409,
      body: { detail: '有未结纠纷', code: 'DEPOSIT_REFUND_BLOCKED' },
    });
    await click(button(card('play'), '申请退还'));
    expect(confirmBox().textContent).toContain(
      '提交后由财务审核，审核通过后 ¥200.00 将按原路退回；退还后陪玩台将自动离线。',
    );
    await click(button(confirmBox(), '确认申请'));
    await settle(() => toast.mock.calls.length > 0);
    expect(toast).toHaveBeenLastCalledWith('有未结纠纷', 'error');
    expect(await requestCount(base(), 'GET', '/api/v1/deposit/summary', before + 1)).toBe(before + 1);
  });

  it('a refund request and its withdrawal', async () => {
    await openTab([{ ...base_, service_type: 'play', status: 'held', amount_fen: 20000, refundable: true }]);
    await click(button(card('play'), '申请退还'));
    await click(button(confirmBox(), '确认申请'));
    await settle(() => card('play')?.dataset['state'] === 'refund_pending');
    expect(toast).toHaveBeenCalledWith('陪玩押金的退还申请已提交，等待财务审核', 'success');
    await click(button(card('play'), '撤回申请'));
    expect(confirmBox().textContent).toContain('陪玩押金保持缴纳状态，可随时重新申请退还。');
    await click(button(confirmBox(), '确认撤回'));
    await settle(() => card('play')?.dataset['state'] === 'held');
    expect(toast).toHaveBeenLastCalledWith('陪玩押金的退还申请已撤回', 'success');
  });
});
