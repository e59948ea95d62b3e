import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, render } from '../../test-util/render';
import { DeadlineCountdown } from './countdown';

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date(2024, 4, 1, 10, 0, 0));
});
afterEach(async () => {
  await cleanup();
  vi.useRealTimers();
});

describe('deadline countdown', () => {
  it('301 s is not urgent, 300 s is; expiry fires once and the clock stays at 00:00:00', async () => {
    const onExpire = vi.fn();
    const r = await render(<DeadlineCountdown deadline="2024-05-01 10:05:01.5000001" onExpire={onExpire} />);
    const el = () => r.container.querySelector('.deadline-countdown')!;
    expect([el().textContent, el().classList.contains('urgent')]).toEqual(['00:05:02', false]);
    await act(async () => void vi.advanceTimersByTime(2000));
    expect([el().textContent, el().classList.contains('urgent')]).toEqual(['00:05:00', true]);
    await act(async () => void vi.advanceTimersByTime(310_000));
    await r.rerender(<DeadlineCountdown deadline="2024-05-01 10:05:01.5000001" onExpire={onExpire} />);
    await act(async () => void vi.advanceTimersByTime(3000));
    expect([el().textContent, onExpire.mock.calls.length]).toEqual(['00:00:00', 1]);
  });

  it('a new deadline restarts it', async () => {
    const onExpire = vi.fn();
    const r = await render(<DeadlineCountdown deadline="2024-05-01 09:00:00" onExpire={onExpire} />);
    await r.rerender(<DeadlineCountdown deadline="2024-05-01 11:00:00" onExpire={onExpire} />);
    expect([r.container.textContent, onExpire.mock.calls.length]).toEqual(['01:00:00', 1]);
  });
});
