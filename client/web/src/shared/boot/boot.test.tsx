import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useState } from 'react';
import { callsOf, installFakeBridge } from '../../test-util/fakeBridge';
import { button, cleanup, click, flush, render } from '../../test-util/render';
import { createAppStore } from '../store';
import { subscribeAppEvent, useAppEvent } from './appEvent';
import type { GsiKdaUpdate } from '../../generated/events';
import { Avatar } from './Avatar';
import { avatarText, onAvatarErrorUser, resolveImageSource, toAvatarImage } from './avatar';
import { ErrorBoundary } from './ErrorBoundary';
import { forwardConsole, logText } from './forwardConsole';
import { setPageStore } from './pageStore';
import { createAudio, playTracked, stopAllTracked, trackedCount } from './sound';
import { acknowledgeP2pNotice, isP2pNoticeAcknowledged, isRelayOnly, setRelayOnly } from './voicePrefs';

const fake = installFakeBridge('main');

beforeEach(() => {
  fake.calls.length = 0;
});
afterEach(cleanup);

describe('console forwarding', () => {
  it('prints first, then sends the joined line with its level; a cyclic object goes as its plain text form', async () => {
    const printed: unknown[][] = [];
    const target = {
      log: (...a: unknown[]) => printed.push(a),
      info() {},
      warn() {},
      error() {},
      debug() {},
    } as unknown as Console;
    forwardConsole(target);
    forwardConsole(target); // installing twice wraps once
    const cyclic: Record<string, unknown> = { a: 1 };
    cyclic['self'] = cyclic;
    target.log('round', 3, { k: 'v' }, cyclic);
    target.warn('careful');
    target.debug('d');
    await flush();
    expect(printed).toEqual([['round', 3, { k: 'v' }, cyclic]]);
    expect(callsOf(fake, 'log_to_collector').map((c) => c.args)).toEqual([
      { level: 'info', message: 'round 3 {"k":"v"} [object Object]' },
      { level: 'warn', message: 'careful' },
      { level: 'info', message: 'd' },
    ]);
  });

  it('a failing collector never breaks the page', async () => {
    fake.set('log_to_collector', { reject: 'collector gone' });
    const target = { log() {}, info() {}, warn() {}, error() {}, debug() {} } as unknown as Console;
    forwardConsole(target);
    expect(() => target.error(new Error('x'))).not.toThrow();
    await flush();
    fake.set('log_to_collector', null);
  });

  it.each<[unknown, string]>([
    ['text', 'text'],
    [undefined, 'undefined'],
    [null, 'null'],
    [[1, 'a'], '[1,"a"]'],
    [Symbol('s'), 'Symbol(s)'],
  ])('logText of %s', (value, expected) => {
    expect(logText(value)).toBe(expected);
  });
});

function Bomb({ fail }: { fail: { on: boolean } }) {
  if (fail.on) throw new Error('地图加载失败');
  return <p>ok</p>;
}

describe('ErrorBoundary', () => {
  it('shows the panel with the message, logs the error, and "重试" renders the subtree again', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const fail = { on: true };
    const r = await render(
      <ErrorBoundary>
        <Bomb fail={fail} />
      </ErrorBoundary>,
    );
    expect(r.container.textContent).toContain('出了点问题');
    expect(r.container.textContent).toContain('地图加载失败');
    expect(
      errors.mock.calls.some((c) => c[0] === '[ErrorBoundary] caught:' && (c[1] as Error).message === '地图加载失败'),
    ).toBe(true);
    fail.on = false;
    await click(button(r.container, '重试'));
    expect(r.container.textContent).toBe('ok');
  });

  it('uses the given fallback', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const r = await render(
      <ErrorBoundary fallback={<span>加载失败</span>}>
        <Bomb fail={{ on: true }} />
      </ErrorBoundary>,
    );
    expect(r.container.textContent).toBe('加载失败');
  });
});

describe('app events', () => {
  it('a unit variant arrives as text and calls back with nothing; another variant does not call back', async () => {
    const cb = vi.fn();
    const off = subscribeAppEvent('CloseConfirmRequested', cb);
    await flush();
    fake.emit('velq-event', 'ProfileRequested');
    fake.emit('velq-event', { GsiKdaUpdate: { kills: 1 } });
    fake.emit('velq-event', 'CloseConfirmRequested');
    expect(cb.mock.calls).toEqual([[undefined]]);
    off();
  });

  it('a data variant calls back with the value under its name', async () => {
    const cb = vi.fn();
    const off = subscribeAppEvent('GsiKdaUpdate', cb);
    await flush();
    fake.emit('velq-event', 'GsiKdaUpdate');
    fake.emit('velq-event', { DebugPollMode: true });
    fake.emit('velq-event', { GsiKdaUpdate: { kills: 3, deaths: 1, kill_count: 2 } });
    expect(cb.mock.calls).toEqual([[undefined], [{ kills: 3, deaths: 1, kill_count: 2 }]]);
    off();
  });

  it('takes event names and data types from the generated event map', async () => {
    const seen: number[] = [];
    const offs = [
      subscribeAppEvent('GsiKdaUpdate', (d) => seen.push(d.kills)),
      subscribeAppEvent<Partial<GsiKdaUpdate>>('GsiKdaUpdate', (d) => seen.push(d.deaths ?? -1)),
      // @ts-expect-error: no such event
      subscribeAppEvent('GsiKdaUpdated', () => {}),
      // @ts-expect-error: AgentCreated carries the id as text
      subscribeAppEvent<number>('AgentCreated', () => {}),
      // @ts-expect-error: DebugLog's data is text, not a record
      subscribeAppEvent('DebugLog', (d) => d.message),
    ];
    await flush();
    fake.emit('velq-event', { GsiKdaUpdate: { kills: 4, deaths: 2, round_kills: 1, kill_count: 1 } });
    expect(seen).toEqual([4, 2]);
    offs.forEach((off) => off());
  });

  it('unsubscribing before the registration finished leaves no listener behind', async () => {
    const before = fake.listenerCount('velq-event');
    const cb = vi.fn();
    const off = subscribeAppEvent('AgentCreated', cb);
    off();
    await flush();
    expect(fake.listenerCount('velq-event')).toBe(before);
    fake.emit('velq-event', { AgentCreated: 5 });
    expect(cb).not.toHaveBeenCalled();
  });

  it('useAppEvent calls the latest callback and leaves with the component', async () => {
    const before = fake.listenerCount('velq-event');
    const seen: string[] = [];
    function Probe() {
      const [label, setLabel] = useState('first');
      useAppEvent('AgentDeleted', (id) => seen.push(`${label}:${id}`));
      return (
        <button type="button" onClick={() => setLabel('second')}>
          next
        </button>
      );
    }
    const r = await render(<Probe />);
    await flush();
    fake.emit('velq-event', { AgentDeleted: 1 });
    await click(button(r.container, 'next'));
    fake.emit('velq-event', { AgentDeleted: 2 });
    expect(seen).toEqual(['first:1', 'second:2']);
    await r.unmount();
    await flush();
    expect(fake.listenerCount('velq-event')).toBe(before);
  });
});

describe('avatars', () => {
  const b64 = 'A'.repeat(120);
  it.each<[string, unknown, string | null, string]>([
    ['a data URL', 'data:image/png;base64,xx', 'data:image/png;base64,xx', ''],
    ['an https URL', 'https://cdn.test/a.png', 'https://cdn.test/a.png', ''],
    ['a site path', '/a.png', '/a.png', ''],
    ['120 Base64 characters', b64, `data:image/png;base64,${b64}`, ''],
    ['100 Base64 characters are too short for a picture', 'A'.repeat(100), null, 'A'.repeat(100)],
    [
      'Base64 with white space is no picture',
      `${'A'.repeat(60)} ${'A'.repeat(60)}`,
      null,
      `${'A'.repeat(60)} ${'A'.repeat(60)}`,
    ],
    ['an emoji is a text avatar', '🐱', null, '🐱'],
    ['empty', '', null, ''],
    ['not text', 42, null, ''],
  ])('toAvatarImage / avatarText: %s', (_n, value, image, text) => {
    expect(toAvatarImage(value)).toBe(image);
    expect(avatarText(value)).toBe(text);
  });

  it.each<[string, unknown, string | null, string | null]>([
    ['a path gets the origin in front', ' /u/a.png ', 'https://api.test', 'https://api.test/u/a.png'],
    ['a path without origin stays', '/u/a.png', null, '/u/a.png'],
    ['BLOB in any case is kept', 'BLOB:velq://app/1', 'https://api.test', 'BLOB:velq://app/1'],
    ['http is kept', 'http://x.test/a.png', 'https://api.test', 'http://x.test/a.png'],
    ['a scheme-relative URL is read as https', '//cdn.test/a.png', 'https://api.test', 'https://cdn.test/a.png'],
    ['120 Base64 characters become a PNG data URL', b64, null, `data:image/png;base64,${b64}`],
    ['an emoji is no picture', '🐱', 'https://api.test', null],
    ['blank', '   ', 'https://api.test', null],
  ])('resolveImageSource: %s', (_n, value, origin, expected) => {
    expect(resolveImageSource(value, origin)).toBe(expected);
  });

  it('a broken picture switches to the default avatar once', () => {
    const img = document.createElement('img');
    img.src = 'https://cdn.test/broken.png';
    const fire = () => onAvatarErrorUser({ currentTarget: img } as unknown as Event);
    fire();
    expect(img.getAttribute('src')).toBe('/default-user-avatar.jpg');
    img.src = 'https://cdn.test/other.png';
    fire();
    expect(img.getAttribute('src')).toBe('https://cdn.test/other.png');
  });

  it('Avatar: picture, then on its failure the text avatar or the fallback picture, then the fallback text', async () => {
    const r = await render(<Avatar value="https://cdn.test/a.png" alt="阿北" frame="gold" />);
    const img = () => r.container.querySelector('img');
    expect(img()!.getAttribute('src')).toBe('https://cdn.test/a.png');
    expect(r.container.querySelector('[data-frame="gold"]')).not.toBeNull();
    await act(() => img()!.dispatchEvent(new Event('error')));
    expect(img()!.getAttribute('src')).toBe('/default-user-avatar.jpg');
    expect(img()!.dataset['fallback']).toBe('1');
    await act(() => img()!.dispatchEvent(new Event('error')));
    expect(img()).toBeNull();
    expect(r.container.textContent).toBe('🤖');

    // a source that failed once is not tried again by another avatar
    const again = await render(<Avatar value="https://cdn.test/a.png" fallbackSrc="/default-avatar.jpg" />);
    expect(again.container.querySelector('img')!.getAttribute('src')).toBe('/default-avatar.jpg');

    const emoji = await render(<Avatar value="🐱" />);
    expect(emoji.container.textContent).toBe('🐱');
    expect(emoji.container.querySelector('img')).toBeNull();
  });
});

async function act(fn: () => unknown) {
  const { act: reactAct } = await import('react');
  await reactAct(async () => {
    fn();
  });
}

class FakeAudio extends EventTarget {
  static made: FakeAudio[] = [];
  volume = 1;
  paused = true;
  src: string;
  refuse = false;
  constructor(src: string) {
    super();
    this.src = src;
    FakeAudio.made.push(this);
  }
  play() {
    this.paused = false;
    return Promise.resolve();
  }
  pause() {
    this.paused = true;
  }
  removeAttribute() {
    this.src = '';
  }
  load() {}
}

describe('sounds', () => {
  beforeEach(() => {
    FakeAudio.made = [];
    vi.stubGlobal('Audio', FakeAudio);
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    setPageStore(null);
  });

  it('audio starts at the application volume of the page store', () => {
    const store = createAppStore({ storage: { getItem: () => null, setItem() {}, removeItem() {} } });
    store.getState().actions.audio.setVolume(0.3);
    setPageStore(store);
    expect(createAudio('/sounds/message.mp3').volume).toBeCloseTo(0.3);
  });

  it('a tracked sound settles when it ends or is stopped, and leaves the tracked set', async () => {
    const a = playTracked('/sounds/ring.mp3');
    const b = playTracked('/sounds/kill.mp3');
    expect(trackedCount()).toBe(2);
    a.setVolume(7);
    expect(FakeAudio.made[0]!.volume).toBe(1);
    FakeAudio.made[1]!.dispatchEvent(new Event('ended'));
    await b.finished;
    expect(trackedCount()).toBe(1);
    stopAllTracked();
    await a.finished;
    expect(FakeAudio.made[0]!.paused).toBe(true);
    expect(FakeAudio.made[0]!.src).toBe('');
    expect(trackedCount()).toBe(0);
  });

  it('a refused start settles the handle; only the autoplay refusal reaches onRefused', async () => {
    let error: Error = new Error('NotAllowedError');
    class Refusing extends FakeAudio {
      override play() {
        return Promise.reject(error);
      }
    }
    vi.stubGlobal('Audio', Refusing);
    const refusals: string[] = [];
    await playTracked('/sounds/death.mp3', () => refusals.push('plain error')).finished;
    expect(trackedCount()).toBe(0);
    error = new DOMException('play() needs a gesture', 'NotAllowedError');
    await playTracked('/sounds/death.mp3', () => refusals.push('autoplay')).finished;
    error = new DOMException('unsupported', 'NotSupportedError');
    await playTracked('/sounds/death.mp3', () => refusals.push('unsupported')).finished;
    expect(refusals).toEqual(['autoplay']);
  });
});

describe('voice call preferences', () => {
  it('relay-only is "1" or removed; the notice acknowledgement sticks', () => {
    localStorage.clear();
    expect([isRelayOnly(), isP2pNoticeAcknowledged()]).toEqual([false, false]);
    setRelayOnly(true);
    expect(localStorage.getItem('velq_voice_relay_only')).toBe('1');
    expect(isRelayOnly()).toBe(true);
    setRelayOnly(false);
    expect(localStorage.getItem('velq_voice_relay_only')).toBeNull();
    acknowledgeP2pNotice();
    expect(localStorage.getItem('velq_voice_p2p_notice_ack_v1')).toBe('1');
    expect(isP2pNoticeAcknowledged()).toBe(true);
  });

  it('unreachable storage reads as off and writes do nothing', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied');
    });
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('denied');
    });
    expect(isRelayOnly()).toBe(false);
    expect(() => setRelayOnly(true)).not.toThrow();
  });
});

describe('session-end cleanups', () => {
  it('run once in registration order, each to its end although one fails; a removed one does not run', async () => {
    const { onSessionEnd, runSessionEnd, pendingSessionCleanups } = await import('./sessionEnd');
    const order: string[] = [];
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    onSessionEnd(async () => {
      await new Promise((r) => setTimeout(r, 5));
      order.push('hall');
    });
    onSessionEnd(() => {
      throw new Error('monitor gone');
    });
    const remove = onSessionEnd(() => order.push('removed'));
    onSessionEnd(() => order.push('commentary'));
    remove();
    expect(pendingSessionCleanups()).toBe(3);
    await runSessionEnd();
    expect(order).toEqual(['hall', 'commentary']);
    expect(warn).toHaveBeenCalledTimes(1);
    expect(pendingSessionCleanups()).toBe(0);
    await runSessionEnd();
    expect(order).toEqual(['hall', 'commentary']);
  });
});

describe('captcha configuration', () => {
  it('sets the configured global once with region "cn" and adds the script once', async () => {
    const { installCaptchaConfig, loadCaptchaScript } = await import('./captcha');
    const { settings } = await import('../../config/settings');
    const w = window as unknown as Record<string, unknown>;
    delete w[settings.captchaConfig];
    installCaptchaConfig();
    expect(w[settings.captchaConfig]).toEqual({ region: 'cn', prefix: settings.captchaPrefix });
    const first = w[settings.captchaConfig];
    installCaptchaConfig();
    expect(w[settings.captchaConfig]).toBe(first);
    loadCaptchaScript('http://127.0.0.1:9/c.js');
    loadCaptchaScript('http://127.0.0.1:9/c.js');
    expect(document.querySelectorAll('script[data-captcha]')).toHaveLength(1);
    document.querySelector('script[data-captcha]')?.remove();
  });
});
