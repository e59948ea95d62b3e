// @vitest-environment node
import { afterEach, describe, expect, it, vi } from 'vitest';
import { caseSocket } from './caseSocket';
import type { CaseDetail } from './api';
import { fakeHub } from '../../shared/socket/fakeHub.testkit';

afterEach(() => vi.useRealTimers());

function setup() {
  vi.useFakeTimers();
  const f = fakeHub();
  const got = { messages: [] as unknown[], votes: [] as unknown[], statuses: [] as string[] };
  const getDetail = vi.fn(async () => ({ status: 'hearing' }) as CaseDetail);
  const sock = caseSocket(
    42,
    { onMessage: (m) => got.messages.push(m), onVote: (v) => got.votes.push(v), onStatus: (s) => got.statuses.push(s) },
    { subscribe: f.hub.subscribe, getDetail },
  );
  return { f, got, sock, getDetail };
}

describe('case socket', () => {
  it("opens the case path with the bearer subprotocol and routes only this case's frames", () => {
    const { f, got } = setup();
    const s = f.last();
    expect(s.url).toMatch(/\/ws\/arbitration\?caseId=42$/);
    expect(s.protocols).toEqual(['bearer.tok']);
    s.open();
    s.frame({
      type: 'message',
      data: { case_id: 42, message: { id: 1, sender_role: 'applicant', sender_uid: 9, content: 'hi', create_at: 't' } },
    });
    s.frame({ type: 'message', data: { case_id: 43, message: { id: 2, content: 'other case' } } });
    s.frame({ type: 'vote', data: { vote: { jury_uid: 5, vote_result: 'support_respondent' } } });
    s.frame({ type: 'status', data: { status: 'judge' } });
    s.frame({ type: 'unknown', data: {} });
    s.frame('{not json');
    expect(got.messages).toEqual([
      { id: 1, role: 'applicant', nickname: '用户9', avatar_url: '', content: 'hi', timestamp: 't' },
    ]);
    expect(got.votes).toEqual([{ jury_id: 5, vote: 'support_respondent', timestamp: '' }]);
    expect(got.statuses).toEqual(['judge']);
  });

  it('backs off 1, 2, 4, 8, 16 s then 30 s, and an open resets the count', async () => {
    const { f } = setup();
    const waits: number[] = [];
    for (let i = 0; i < 7; i++) {
      f.last().drop();
      await vi.advanceTimersByTimeAsync(0); // a refused socket first asks whether the token was rejected
      waits.push(...f.delays());
      f.fire();
    }
    expect(waits).toEqual([1000, 2000, 4000, 8000, 16000, 30000, 30000]);
    f.last().open();
    f.last().drop();
    expect(f.delays()).toEqual([1000]);
  });

  it('a socket that never opens is polled from the start', async () => {
    const { got, getDetail } = setup();
    await vi.advanceTimersByTimeAsync(5_000);
    expect(getDetail).toHaveBeenCalledTimes(1);
    expect(got.statuses).toEqual(['hearing']);
  });

  it('polls the detail every 5 s only while the socket is down; dispose stops both', async () => {
    const { f, got, sock, getDetail } = setup();
    f.last().open();
    await vi.advanceTimersByTimeAsync(12_000);
    expect(getDetail).not.toHaveBeenCalled();
    f.last().drop();
    expect(sock.isConnected()).toBe(false);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(getDetail).toHaveBeenCalledTimes(2);
    expect(got.statuses).toEqual(['hearing', 'hearing']);
    expect(sock.lastDetail()?.status).toBe('hearing');
    f.fire();
    f.last().open();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(getDetail).toHaveBeenCalledTimes(2);
    f.last().drop();
    sock.dispose();
    expect(f.delays()).toEqual([]);
    await vi.advanceTimersByTimeAsync(20_000);
    expect(getDetail).toHaveBeenCalledTimes(2);
    expect(f.sockets.length).toBe(2);
  });
});
