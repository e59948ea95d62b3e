import { describe, expect, it, vi } from 'vitest';
import { defineIpc, pageSurface } from '../../../../shell/gtk/js/surface.js';

function surface() {
  const invoke = vi.fn(async (_cmd: string, _args?: unknown): Promise<unknown> => null);
  return { invoke, ...pageSurface(invoke) };
}

describe('page surface', () => {
  it('hands a batch to event listeners and channels in order', async () => {
    const { ipc } = surface();
    const seen: unknown[] = [];
    await ipc.listen('velq-event', (e) => seen.push(['a', e.event, e.payload]));
    await ipc.listen('velq-event', (e) => seen.push(['b', e.payload]));
    const id = ipc.channel((m) => seen.push(['channel', m]));
    ipc.batch(['velq-event', 1, id, { state: 'Pressed' }, 'nobody', 2, 999, 'lost', 'velq-event', 3, 'odd']);
    expect(seen).toEqual([
      ['a', 'velq-event', 1],
      ['b', 1],
      ['channel', { state: 'Pressed' }],
      ['a', 'velq-event', 3],
      ['b', 3],
    ]);
  });

  it('keeps a dispatch on the listeners it started with when one unlistens another', async () => {
    const { ipc, listenerCount } = surface();
    const seen: string[] = [];
    let offB = () => {};
    await ipc.listen('e', () => {
      seen.push('a');
      offB();
    });
    offB = await ipc.listen('e', () => seen.push('b'));
    ipc.dispatch('e', null);
    ipc.dispatch('e', null);
    expect(seen).toEqual(['a', 'b', 'a']);
    expect(listenerCount('e')).toBe(1);
    offB();
    expect(listenerCount('e')).toBe(1);
  });

  it('logs a throwing handler and goes on with the next', async () => {
    const { ipc } = surface();
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const seen: unknown[] = [];
    await ipc.listen('e', () => {
      throw new Error('listener');
    });
    await ipc.listen('e', (e) => seen.push(e.payload));
    const id = ipc.channel(() => {
      throw new Error('channel');
    });
    ipc.batch(['e', 1, id, 'm', 'e', 2]);
    expect(seen).toEqual([1, 2]);
    expect(error.mock.calls.map((c) => (c[0] as Error).message)).toEqual(['listener', 'channel', 'listener']);
  });

  it('emits through the event facility', async () => {
    const { ipc, invoke } = surface();
    await ipc.emit('hotkey-triggered', { action: 'voice' });
    await ipc.emitTo('main', 'refresh');
    expect(invoke.mock.calls).toEqual([
      ['plugin:event|emit', { event: 'hotkey-triggered', payload: { action: 'voice' } }],
      ['plugin:event|emit_to', { target: 'main', event: 'refresh', payload: undefined }],
    ]);
  });

  it('is frozen, and defined on the window for good', () => {
    const { ipc } = surface();
    expect(Object.isFrozen(ipc)).toBe(true);
    const win = {} as Window;
    defineIpc(win, ipc);
    expect(() => {
      (win as unknown as { __VELQ_IPC__: unknown }).__VELQ_IPC__ = {};
    }).toThrow(TypeError);
    expect(() => Object.defineProperty(win, '__VELQ_IPC__', { value: {} })).toThrow(TypeError);
    expect(Object.keys(win)).toEqual([]);
    expect((win as unknown as { __VELQ_IPC__: unknown }).__VELQ_IPC__).toBe(ipc);
  });
});
