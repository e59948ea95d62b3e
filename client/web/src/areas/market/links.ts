// Request identifiers, outside links and the order's voice call.

import { openUrl, openVoiceWindow } from '../../generated/commands';

/** A client-made identifier for an operation that a retry must not repeat. */
export function makeRequestId(
  c: (Pick<Crypto, 'getRandomValues'> & { randomUUID?: () => string }) | undefined = globalThis.crypto,
): string {
  if (c && typeof c.randomUUID === 'function') return c.randomUUID();
  if (!c || typeof c.getRandomValues !== 'function') throw new Error('no secure random source');
  const bytes = c.getRandomValues(new Uint8Array(8));
  const random = Array.from(bytes, (b) => b.toString(36).padStart(2, '0')).join('');
  return `${Date.now()}-${random}`;
}

/** The URL when it is https with a host and no user name or password; else null. */
export function safeExternalUrl(url: string): string | null {
  let u: URL;
  try {
    u = new URL(url.trim());
  } catch {
    return null;
  }
  if (u.protocol !== 'https:' || u.hostname === '' || u.username !== '' || u.password !== '') return null;
  return u.href;
}

/** Opens an https link in the system browser; anything else is not opened (false). */
export function openExternal(url: string): boolean {
  const safe = safeExternalUrl(url);
  if (!safe) return false;
  openUrl({ url: safe }).catch((e: unknown) => console.error('[link] 打开链接失败', e));
  return true;
}

/** Opens the in-app voice call with the partner of an order; not awaited. */
export function openOrderVoice(orderId: number, partnerNickname?: string | null): void {
  const partnerName = (partnerNickname ?? '').trim() || '陪玩';
  openVoiceWindow({ channel: `velq_order_${orderId}`, partnerName, speaker: 'user' }).catch((e: unknown) =>
    console.error('[order] 打开站内语音窗口失败', e),
  );
}
