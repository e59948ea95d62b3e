// What the chat needs of the screen vision: the session query, the page's active cache, one
// screenshot for a message (dropped after 1200 ms) and the retry without the image when the
// server says the vision session is gone.

import { captureScreenForVision } from '../../generated/commands';
import { getVisionSettings } from '../dialogue';
import { HttpError, apiRequest } from '../../shared/http';
import { apiUrl } from '../../shared/session/origin';
import { jsonHeaders } from '../../shared/session/storage';

export interface VisionSnapshot {
  active: boolean;
  seconds_used?: number;
  stone_cost?: number | string;
  stone_balance?: number;
  close_reason?: string | null;
}

export interface Screenshot {
  base64: string;
  width: number;
  height: number;
  srcWidth: number;
  srcHeight: number;
}

export function getVisionSession(): Promise<VisionSnapshot> {
  return apiRequest<VisionSnapshot>(apiUrl('/api/v1/vision/session'), { headers: jsonHeaders() }, '获取视界状态失败');
}

const cache = { active: false, at: 0 };

export function rememberVisionActive(active: boolean, now: number = Date.now()): void {
  cache.active = active;
  cache.at = now;
}

/** The cached flag while younger than maxAge, else the server's answer (false on failure). */
export async function isVisionActive(maxAge = 5000, now: number = Date.now()): Promise<boolean> {
  if (cache.at > 0 && now - cache.at < maxAge) return cache.active;
  let active = false;
  try {
    active = (await getVisionSession()).active === true;
  } catch {
    active = false;
  }
  rememberVisionActive(active);
  return active;
}

export const VISION_CAPTURE_FAILED = '视界截图失败：';

/** A screenshot for the model, its long edge given or else the "截图长边" setting (320..2048, else 640). */
export async function captureForVision(longEdge: number = getVisionSettings().maxEdge): Promise<Screenshot> {
  const edge = Number.isInteger(longEdge) && longEdge! >= 320 && longEdge! <= 2048 ? longEdge! : 640;
  let r;
  try {
    r = await captureScreenForVision({ maxEdge: edge });
  } catch (e) {
    throw new Error(VISION_CAPTURE_FAILED + (e instanceof Error ? e.message : String(e)));
  }
  if (!r || !r.success || !r.image_base64) throw new Error(`${VISION_CAPTURE_FAILED}未返回图像数据`);
  return { base64: r.image_base64, width: r.width, height: r.height, srcWidth: r.src_width, srcHeight: r.src_height };
}

export const SCREENSHOT_LIMIT_MS = 1200;

/** One screenshot while active, none when inactive, failing or slower than 1200 ms. */
export async function withScreenshot(
  active: boolean,
  capture: () => Promise<Screenshot>,
  limitMs = SCREENSHOT_LIMIT_MS,
): Promise<Screenshot[]> {
  if (!active) return [];
  let timer: ReturnType<typeof setTimeout> | undefined;
  try {
    const shot = await Promise.race([
      capture(),
      new Promise<never>((_, reject) => {
        timer = setTimeout(() => reject(new Error('视界截图超时')), limitMs);
      }),
    ]);
    return [shot];
  } catch {
    return [];
  } finally {
    clearTimeout(timer);
  }
}

export const isVisionRequired = (e: unknown): boolean =>
  e instanceof HttpError && e.status === 403 && e.code === 'VISION_SESSION_REQUIRED';

/** Runs the call with the images; a "VISION_SESSION_REQUIRED" refusal with images runs it once without. */
export async function retryWithoutVision<T>(
  call: (images: string[]) => Promise<T>,
  images: readonly string[],
): Promise<{ result: T; visionClosed: boolean }> {
  try {
    return { result: await call([...images]), visionClosed: false };
  } catch (e) {
    if (!images.length || !isVisionRequired(e)) throw e;
    return { result: await call([]), visionClosed: true };
  }
}
