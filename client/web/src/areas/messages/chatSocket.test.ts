// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createSocketHub, REOPEN_DELAY_MS } from '../../shared/socket';
import { FakeSocket } from '../../shared/socket/fakeHub.testkit';
import { chatEventOf, chatSubscriber, type ChatEvent } from './chatSocket';

let made: FakeSocket[] = [];
let token: string | null;
let tokenListener: (t: string | null) => void;

function setup() {
  const hub = createSocketHub({
    url: (p) => `ws://api.test${p}`,
    createSocket: (u, p) => {
      const s = new FakeSocket(u, p);
      made.push(s);
      return s;
    },
    token: () => token,
    onToken: (fn) => ((tokenListener = fn), () => {}),
    tokenRejected: async () => false,
  });
  return chatSubscriber(hub.subscribe, () => token);
}

beforeEach(() => {
  vi.useFakeTimers();
  made = [];
  token = 'one';
  tokenListener = () => {};
});
afterEach(() => vi.useRealTimers());

const message = (id: number, sender = 7) => ({
  type: 'message',
  session_id: 3,
  message: { id, session_id: 3, sender_id: sender, content: 'hi', created_at: '2024-09-28 10:00:00' },
});

describe('subscribeChat', () => {
  it('shares one bearer socket among subscribers, hands on chat events only, and the last unsubscribe closes it', () => {
    const subscribeChat = setup();
    const a: ChatEvent[] = [];
    const b: ChatEvent[] = [];
    const opened: string[] = [];
    const offA = subscribeChat(
      (e) => a.push(e),
      () => opened.push('a'),
    );
    const offB = subscribeChat(
      (e) => b.push(e),
      () => opened.push('b'),
    );
    expect(made.map((s) => [s.url, s.protocols])).toEqual([['ws://api.test/ws/chat', ['bearer.one']]]);
    const s = made[0]!;
    s.open();
    expect(opened).toEqual(['a', 'b']);
    for (const data of [
      'not json',
      '{"type":"message","session_id":3}',
      '{"type":"other"}',
      '[1]',
      JSON.stringify(message(11)),
    ])
      s.onmessage!({ data });
    expect(a.map((e) => e.type === 'message' && e.message.id)).toEqual([11]);
    expect(b).toEqual(a);

    offA();
    offA(); // a second call changes nothing
    expect(s.closed).toBe(false);
    offB();
    expect(s.closed).toBe(true);
  });

  it('reopens 3 s after a drop only while subscribed', () => {
    const subscribeChat = setup();
    const opens: number[] = [];
    const off = subscribeChat(
      () => {},
      () => opens.push(made.length),
    );
    made[0]!.open();
    made[0]!.drop();
    vi.advanceTimersByTime(REOPEN_DELAY_MS - 1);
    expect(made).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(made).toHaveLength(2);
    made[1]!.open();
    expect(opens).toEqual([1, 2]);

    made[1]!.drop();
    off();
    vi.advanceTimersByTime(REOPEN_DELAY_MS * 3);
    expect(made).toHaveLength(2);
  });

  it('does nothing without a token and reopens with a new token', () => {
    const subscribeChat = setup();
    token = null;
    const off = subscribeChat(() => {});
    expect(made).toHaveLength(0);
    off();

    token = 'one';
    const off2 = subscribeChat(() => {});
    made[0]!.open();
    token = 'two';
    tokenListener('two');
    expect(made.map((s) => [s.protocols[0], s.closed])).toEqual([
      ['bearer.one', true],
      ['bearer.two', false],
    ]);
    off2();
  });
});

describe('chat events', () => {
  it.each([
    ['a message', message(5), { type: 'message', session_id: 3 }],
    [
      'a read receipt',
      { type: 'chat_read', session_id: '3', read_at: '2024-09-28 10:00:00' },
      { type: 'chat_read', session_id: 3, read_at: '2024-09-28 10:00:00' },
    ],
    ['a message without sender', { type: 'message', session_id: 3, message: { id: 5 } }, null],
    ['a read receipt without time', { type: 'chat_read', session_id: 3 }, null],
    ['no session', { type: 'chat_read', read_at: 'x' }, null],
    ['a text', 'message', null],
  ])('%s', (_, raw, want) => {
    const e = chatEventOf(raw);
    if (want === null) expect(e).toBeNull();
    else expect(e).toMatchObject(want);
  });
});
