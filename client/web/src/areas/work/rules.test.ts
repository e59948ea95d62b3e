// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';
import { setPageStore } from '../../shared/boot/pageStore';
import { createAppStore } from '../../shared/store';
import { setOnlineStatus } from './api';
import type { Order, PartnerProfile } from '../market';
import { guaranteeFacts, guaranteeResult, listStatusText, onboardingState, onboardingText } from './rules';

describe('onboarding state', () => {
  const p = (extra: Partial<PartnerProfile>): PartnerProfile => ({ id: 1, ...extra });
  it.each([
    ['no profile', null, 'unsubmitted', '还未提交陪玩资料，完成资料与技能考试后即可上线接单'],
    [
      'rejected with a reason',
      p({ status: 'rejected', reject_reason: '照片不清晰' }),
      'rejected',
      '陪玩资料审核未通过：照片不清晰',
    ],
    ['rejected without a reason', p({ status: 'rejected' }), 'rejected', '陪玩资料审核未通过'],
    ['approved', p({ status: 'approved' }), 'approved', '陪玩资料已通过审核，可正常接单'],
    ['any other status', p({ status: 'pending' }), 'pending', '陪玩资料审核中，通过后即可上线接单'],
    ['no status', p({}), 'pending', '陪玩资料审核中，通过后即可上线接单'],
  ])('%s', (_l, profile, state, text) => {
    expect(onboardingState(profile)).toBe(state);
    expect(onboardingText(profile)).toBe(text);
  });
});

describe('partner order list status', () => {
  const o = (extra: Partial<Order>): Order => ({ id: 1, pay_currency: 'stone', status: 'completed', ...extra });
  it.each([
    ['30 of 100 stones returned', o({ stones_amount: 100, refunded_amount: 30 }), '已免单 30%'],
    [
      'a money order with a refund',
      o({ pay_currency: 'money', total_price: 1000, refunded_amount: 5 }),
      '已免单 5 灵石',
    ],
    ['no refund: the label', o({ status: 'to_confirm' }), '待确认'],
    ['an unknown status reads raw', o({ status: 'odd' }), 'odd'],
  ])('%s', (_l, order, text) => expect(listStatusText(order)).toBe(text));
});

describe('guarantee facts', () => {
  it.each([
    [{ quantity: 500, result_goods_wan: 620 }, '保500万 · 实际 620 万'],
    [{ quantity: 500, result_goods_wan: 0 }, '保500万'],
    [{ quantity: 500 }, '保500万'],
  ])('%j → %s', (o, text) => expect(guaranteeFacts(o)).toBe(text));
});

describe('guarantee result', () => {
  it.each([
    ['620', 620],
    ['12.9', 12],
    ['0', null],
    ['-3', null],
    ['0.5', null],
    ['', null],
    ['abc', null],
  ])('%j → %s', (text, n) => expect(guaranteeResult(text)).toBe(n));
});

describe('online status', () => {
  it('the newest request wins over an older reply that arrives after it', async () => {
    const store = createAppStore();
    setPageStore(store);
    const answers: Array<() => void> = [];
    vi.stubGlobal(
      'fetch',
      vi.fn(() => new Promise<Response>((r) => answers.push(() => r(new Response('{}', { status: 200 }))))),
    );
    try {
      const older = setOnlineStatus('online');
      const newer = setOnlineStatus('busy');
      await vi.waitFor(() => expect(answers).toHaveLength(2));
      answers[1]!();
      expect(await newer).toBe(true);
      answers[0]!();
      expect(await older).toBe(true);
      expect(store.getState().workbench.onlineStatus).toBe('busy');
    } finally {
      vi.unstubAllGlobals();
      setPageStore(null);
    }
  });
});
