import { afterEach, describe, expect, it } from 'vitest';
import {
  displayState,
  fenText,
  fenText2,
  payButtonText,
  recordAmount,
  recordLine,
  requestRecharge,
  stateText,
  type DepositItem,
  type DepositRecord,
} from './deposit';

const item = (status: string, extra: Partial<DepositItem> = {}): DepositItem => ({
  service_type: 'play',
  status,
  amount_fen: 20000,
  amount_stones: 0,
  ...extra,
});

describe('deposit display', () => {
  it.each([
    [item('none'), 'none', '待缴纳', '缴纳押金（¥200）'],
    [item('pending_payment'), 'pending_payment', '待支付', '继续支付（¥200）'],
    [item('expired', { amount_fen: 12345 }), 'expired', '支付超时', '重新缴纳（¥123.45）'],
    [item('held'), 'held', '在持', null],
    [item('held', { refund_requested_at: '2026-01-01T00:00:00Z' }), 'refund_pending', '在持（退还审核中）', null],
    [item('held', { amount_fen: 0, amount_stones: 500 }), 'voided', '已作废', '重新缴纳（¥200）'],
    [item('refunding'), 'refunding', '退款中', null],
    [item('refunded'), 'refunded', '已退还', '重新缴纳（¥200）'],
    [item('deducted'), 'deducted', '已扣划', null],
    [item('none', { amount_fen: 0 }), 'none', '待缴纳', '缴纳押金'],
  ])('%j → %s', (it_, state, cardText, pay) => {
    expect(displayState(it_)).toBe(state);
    expect(stateText(displayState(it_))[0]).toBe(cardText);
    expect(payButtonText(it_, [it_])).toBe(pay);
  });

  it('a voided stone-era deposit takes the largest fen amount of the other items for its button', () => {
    const voided = item('held', { amount_fen: 0, amount_stones: 500 });
    expect(payButtonText(voided, [voided, item('none', { service_type: 'watch', amount_fen: 30000 })])).toBe(
      '重新缴纳（¥300）',
    );
  });

  it.each([
    [20000, '¥200', '¥200.00'],
    [12345, '¥123.45', '¥123.45'],
    [null, '¥0', '¥0.00'],
  ])('fen %j → %s / %s', (fen, card, two) => {
    expect(fenText(fen)).toBe(card);
    expect(fenText2(fen)).toBe(two);
  });

  const record = (status: string, extra: Partial<DepositRecord> = {}): DepositRecord => ({
    id: 1,
    service_type: 'play',
    status,
    amount_fen: 20000,
    ...extra,
  });
  it.each([
    [record('held'), '+¥200.00', '在持'],
    [record('refunded'), '-¥200.00', '已退还'],
    [record('deducted', { remark: '投诉成立' }), '-¥200.00', '已扣划 · 投诉成立'],
    [record('pending_payment'), '¥200.00', '待支付'],
    [record('expired'), '¥200.00', '支付超时'],
    [record('held', { amount_fen: 0, amount_stones: 500 }), '—', '已作废'],
    [record('refunded', { amount_fen: 0, amount_stones: 500 }), '—', '已退还 · 历史缴纳'],
    [record('held', { refund_requested_at: '2026-01-01T00:00:00Z' }), '+¥200.00', '在持 · 退还审核中'],
  ])('record %j: %s, %s', (r, amount, line) => {
    expect(recordAmount(r)).toBe(amount);
    expect(recordLine(r)).toBe(line);
  });
});

describe('requestRecharge', () => {
  const seen: string[] = [];
  const listener = () => seen.push('event');
  afterEach(() => {
    window.removeEventListener('deposit-recharge-requested', listener);
    seen.length = 0;
  });
  it('calls the callback when given, else raises the window event', () => {
    window.addEventListener('deposit-recharge-requested', listener);
    requestRecharge(() => seen.push('callback'));
    requestRecharge();
    expect(seen).toEqual(['callback', 'event']);
  });
});
