import { describe, expect, it, vi } from 'vitest';
import { emit, on, onEach } from './index';

describe('page events', () => {
  it('delivers the detail to each subscriber until it unsubscribes', () => {
    const a = vi.fn();
    const b = vi.fn();
    const offA = on('velq-open-order-center', a);
    const offB = on('velq-open-order-center', b);
    emit('velq-open-order-center', { orderId: 42 });
    offA();
    emit('velq-open-order-center', { orderId: 7 });
    offB();
    emit('velq-open-order-center', { orderId: 9 });
    expect(a.mock.calls).toEqual([[{ orderId: 42 }]]);
    expect(b.mock.calls).toEqual([[{ orderId: 42 }], [{ orderId: 7 }]]);
  });

  it('a unit event carries no detail, also when another sender dispatches a plain Event', () => {
    const seen: unknown[] = [];
    const off = on('deposit-recharge-requested', (d) => seen.push(d));
    emit('deposit-recharge-requested');
    window.dispatchEvent(new Event('deposit-recharge-requested'));
    off();
    expect(seen).toEqual([undefined, undefined]);
  });

  it('onEach subscribes a table and one call removes every handler', () => {
    const calls: string[] = [];
    const off = onEach({
      'sect-open-channel': () => calls.push('channel'),
      'deposit-required': (d) => calls.push(`deposit:${d.message}`),
    });
    emit('sect-open-channel');
    emit('deposit-required', { message: '押金不足' });
    off();
    emit('sect-open-channel');
    expect(calls).toEqual(['channel', 'deposit:押金不足']);
  });

  it('an event that no one listens to is dropped without error, and targets stay apart', () => {
    const other = new EventTarget();
    const fn = vi.fn();
    const off = on('sect-open-channel', fn, other);
    expect(() => emit('sect-open-channel')).not.toThrow();
    other.dispatchEvent(new Event('sect-open-channel'));
    off();
    expect(fn).toHaveBeenCalledTimes(1);
  });
});
