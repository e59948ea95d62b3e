import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createSegmenter, FRAME, type Utterance } from './segmenter';

const loud = (tag = 0.5) => new Float32Array(FRAME).fill(tag);
const quiet = () => new Float32Array(FRAME).fill(0.001);

/** Feeds frames 32 ms apart from t = 0; returns what came out with the index of the emitting frame. */
function feed(frames: Float32Array[]) {
  const seg = createSegmenter();
  const out: Array<{ at: number; u: Utterance }> = [];
  frames.forEach((f, i) => {
    const u = seg.push(f, i * 32);
    if (u) out.push({ at: i, u });
  });
  return out;
}
const times = (n: number, f: () => Float32Array) => Array.from({ length: n }, f);

describe('segmenter', () => {
  it('seven loud frames then silence produce nothing; eight open an utterance', () => {
    expect(feed([...times(7, loud), ...times(40, quiet)])).toEqual([]);
    expect(feed([...times(8, loud), ...times(16, quiet)])).toHaveLength(1);
  });

  it('20 loud + 16 quiet: one utterance of the 20 loud frames, ending at the 16th quiet frame, starting 256 ms before the 8th loud one', () => {
    const frames = [...times(20, () => loud(0.3)), ...times(16, quiet)];
    const [r, ...rest] = feed(frames);
    expect(rest).toEqual([]);
    expect(r!.u.samples).toHaveLength(20);
    expect(r!.u.samples.every((f) => f[0] === Math.fround(0.3))).toBe(true);
    expect(r!.at).toBe(35);
    expect(r!.u.endedAtMs).toBe(35 * 32);
    expect(r!.u.startedAtMs).toBe(7 * 32 - 256);
  });

  it('quiet frames before speech stay in the pre-buffer (at most 8) and lead the utterance', () => {
    const frames = [...times(3, quiet), ...times(8, loud), ...times(16, quiet)];
    const [r] = feed(frames);
    expect(r!.u.samples).toHaveLength(8);
  });

  it('a dip of 15 quiet frames inside speech is kept and does not split the utterance', () => {
    const frames = [...times(10, loud), ...times(15, quiet), ...times(10, loud), ...times(16, quiet)];
    const out = feed(frames);
    expect(out).toHaveLength(1);
    expect(out[0]!.u.samples).toHaveLength(35);
  });

  it('a loud frame breaks the opening run', () => {
    expect(feed([...times(7, loud), quiet(), ...times(7, loud), ...times(20, quiet)])).toEqual([]);
  });
});

describe('transcript queue', () => {
  beforeEach(() => localStorage.clear());
  afterEach(() => vi.restoreAllMocks());

  it('reads a value that is not a JSON array as empty; the flush posts in order and keeps only the failures and records added meanwhile', async () => {
    const { readQueue, flushTranscriptQueue, QUEUE_KEY, enqueueTranscript } = await import('./monitor');
    localStorage.setItem(QUEUE_KEY, '{"a":1}');
    expect(readQueue()).toEqual([]);
    localStorage.setItem(QUEUE_KEY, 'not json');
    expect(readQueue()).toEqual([]);
    const rec = (text: string) => ({
      order_id: 7,
      channel: 'external:kook:7',
      speaker: 'external',
      text,
      started_at_ms: 1,
      ended_at_ms: 2,
    });
    localStorage.setItem(QUEUE_KEY, JSON.stringify([rec('a'), rec('b'), rec('c')]));
    const posted: string[] = [];
    vi.spyOn(globalThis, 'fetch').mockImplementation(async (_u, init) => {
      const r = JSON.parse(String(init?.body)) as { text: string };
      posted.push(r.text);
      if (r.text === 'a') enqueueTranscript(rec('late'));
      return new Response('{}', { status: r.text === 'b' ? 503 : 200 });
    });
    expect(await flushTranscriptQueue()).toEqual({ ok: 2, failed: 1 });
    expect(posted).toEqual(['a', 'b', 'c']);
    expect(readQueue().map((r) => r.text)).toEqual(['b', 'late']);
  });
});
