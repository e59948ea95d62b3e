// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { fakeHub } from '../../shared/socket/fakeHub.testkit';
import { supportSocket } from './supportSocket';

describe('support socket', () => {
  it('keeps one 3 s reconnect timer however often it closes, and passes parsed events on', () => {
    const f = fakeHub();
    const events: unknown[] = [];
    const states: boolean[] = [];
    const close = supportSocket(
      (e) => events.push(e),
      (c) => states.push(c),
      f.hub.subscribe,
      () => 'tok',
    );
    expect(f.last().url).toMatch(/\/api\/v1\/support\/ws$/);
    f.last().open();
    f.last().frame({ type: 'conversation_updated', conversation: { id: 1 } });
    f.last().frame('garbage');
    f.last().drop();
    f.last().onclose?.({});
    expect(f.delays()).toEqual([3000]);
    expect(events).toEqual([{ type: 'conversation_updated', conversation: { id: 1 } }]);
    expect(states).toEqual([false, true, false]);
    close();
    expect(f.delays()).toEqual([]);
  });

  it('does nothing without a token', () => {
    const f = fakeHub();
    const states: boolean[] = [];
    supportSocket(
      () => {},
      (c) => states.push(c),
      f.hub.subscribe,
      () => null,
    );
    expect(f.sockets).toEqual([]);
    expect(states).toEqual([false]);
  });
});
