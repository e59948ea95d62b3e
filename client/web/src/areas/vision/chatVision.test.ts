import { afterEach, describe, expect, it, vi } from 'vitest';
import { updateVisionSettings } from '../dialogue';
import { HttpError } from '../../shared/http';
import { captureForVision, retryWithoutVision, withScreenshot } from './chatVision';

describe('vision for a chat message', () => {
  afterEach(() => {
    vi.useRealTimers();
    delete (window as { __VELQ_IPC__?: unknown }).__VELQ_IPC__;
  });
  const shot = { base64: 'b', width: 1, height: 1, srcWidth: 1, srcHeight: 1 };

  it('drops a screenshot slower than 1200 ms, a failing one and any while inactive', async () => {
    vi.useFakeTimers();
    const slow = withScreenshot(true, () => new Promise((r) => setTimeout(() => r(shot), 1500)));
    await vi.advanceTimersByTimeAsync(1200);
    expect(await slow).toEqual([]);
    const quick = withScreenshot(true, () => new Promise((r) => setTimeout(() => r(shot), 1100)));
    await vi.advanceTimersByTimeAsync(1100);
    expect(await quick).toEqual([shot]);
    expect(await withScreenshot(true, () => Promise.reject(new Error('x')))).toEqual([]);
    const capture = vi.fn(async () => shot);
    expect(await withScreenshot(false, capture)).toEqual([]);
    expect(capture).not.toHaveBeenCalled();
  });

  it('repeats the call once without images on VISION_SESSION_REQUIRED, and only then', async () => {
    const required = new HttpError('视界未开启', 403, 'VISION_SESSION_REQUIRED');
    const call = vi.fn(async (images: string[]) => {
      if (images.length) throw required;
      return 'ok';
    });
    expect(await retryWithoutVision(call, ['img'])).toEqual({ result: 'ok', visionClosed: true });
    expect(call.mock.calls).toEqual([[['img']], [[]]]);
    await expect(retryWithoutVision(async () => Promise.reject(required), [])).rejects.toBe(required);
    const other = new HttpError('禁止', 403, 'FORBIDDEN');
    await expect(retryWithoutVision(async () => Promise.reject(other), ['img'])).rejects.toBe(other);
  });

  it.each([
    [100, 640],
    [3000, 640],
    [319, 640],
    [320, 320],
    [2048, 2048],
    [800.5, 640],
    [undefined, 640],
  ])('a long edge of %s is sent as %i', async (edge, sent) => {
    const invoke = vi.fn(async (_cmd: string, a: { maxEdge: number }) => ({
      success: true,
      image_base64: 'AA',
      width: a.maxEdge,
      height: 1,
      src_width: 2,
      src_height: 1,
      bytes: 1,
    }));
    (window as { __VELQ_IPC__?: unknown }).__VELQ_IPC__ = { invoke };
    const r = await captureForVision(edge);
    expect(invoke.mock.calls[0]![1]).toMatchObject({ maxEdge: sent });
    expect(r).toEqual({ base64: 'AA', width: sent, height: 1, srcWidth: 2, srcHeight: 1 });
  });

  it('without a long edge the "截图长边" setting is used (the chat\'s screenshots)', async () => {
    const invoke = vi.fn(async (_cmd: string, a: { maxEdge: number }) => ({
      success: true,
      image_base64: 'AA',
      width: a.maxEdge,
      height: 1,
      src_width: 2,
      src_height: 1,
      bytes: 1,
    }));
    (window as { __VELQ_IPC__?: unknown }).__VELQ_IPC__ = { invoke };
    updateVisionSettings({ maxEdge: 1280 });
    try {
      await captureForVision();
      expect(invoke.mock.calls[0]![1]).toMatchObject({ maxEdge: 1280 });
    } finally {
      updateVisionSettings({ maxEdge: 640 });
    }
  });
});
