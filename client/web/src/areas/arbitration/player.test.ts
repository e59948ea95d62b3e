// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';
import { BLOCKED_TEXT, clock, createEvidencePlayer, type PlayerState } from './player';

class FakeAudio {
  src = '';
  currentTime = 0;
  duration = 1;
  refuse = 0;
  plays = 0;
  ontimeupdate: (() => void) | null = null;
  onloadedmetadata: (() => void) | null = null;
  onended: (() => void) | null = null;
  onerror: (() => void) | null = null;
  async play() {
    this.plays++;
    if (this.refuse-- > 0) throw new DOMException('no', 'NotAllowedError');
  }
  pause() {}
  removeAttribute(name: string) {
    if (name === 'src') this.src = '';
  }
}

function setup() {
  const audio = new FakeAudio();
  const states: PlayerState[] = [];
  const errors: string[] = [];
  const revoked: string[] = [];
  let n = 0;
  const fetchAudio = vi.fn(async (id: string) => new Blob([id]));
  const p = createEvidencePlayer(
    (s) => states.push(s),
    (e) => errors.push(e),
    {
      fetchAudio,
      createAudio: () => audio as unknown as HTMLAudioElement,
      createUrl: () => `blob:${++n}`,
      revokeUrl: (u) => revoked.push(u),
    },
  );
  return { p, audio, states, errors, revoked, fetchAudio };
}

describe('evidence player', () => {
  it('a refused start asks for another click, which plays the fetched audio without fetching again', async () => {
    const { p, audio, errors, fetchAudio } = setup();
    audio.refuse = 1;
    await p.toggle('a');
    expect(errors).toEqual([BLOCKED_TEXT]);
    expect(p.state().phase).toBe('blocked');
    await p.toggle('a');
    expect(p.state().phase).toBe('playing');
    expect([fetchAudio.mock.calls.length, audio.plays]).toEqual([1, 2]);
  });

  it('plays one recording at a time and revokes each object URL when it stops', async () => {
    const { p, audio, revoked } = setup();
    await p.toggle('a');
    await p.toggle('a');
    expect(p.state().phase).toBe('paused');
    await p.toggle('b');
    expect([p.state().audioId, p.state().phase, audio.src]).toEqual(['b', 'playing', 'blob:2']);
    expect(revoked).toEqual(['blob:1']);
    audio.onended?.();
    expect(p.state().phase).toBe('idle');
    expect(revoked).toEqual(['blob:1', 'blob:2']);
  });

  it('a media error stops playback with its message; the clock pads minutes and seconds', async () => {
    const { p, audio, errors } = setup();
    await p.toggle('a');
    audio.onerror?.();
    expect([p.state().phase, errors]).toEqual(['idle', ['播放失败：音频加载出错']]);
    expect([clock(0), clock(65.7), clock(600)]).toEqual(['00:00', '01:05', '10:00']);
  });
});
