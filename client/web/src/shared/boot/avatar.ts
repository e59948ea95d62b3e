// Avatar values come as URLs, site paths, data URLs, bare Base64 or a short text (an emoji).
//
//   toAvatarImage('/a.png')                       // '/a.png'
//   resolveImageSource('/a.png', 'https://api.x') // 'https://api.x/a.png'
//   avatarText('🐱')                              // '🐱'
//   <img src={src} onError={onAvatarErrorUser} />

import type { SyntheticEvent } from 'react';

export const defaultUserAvatar = '/default-user-avatar.jpg';
export const defaultAvatar = '/default-avatar.jpg';

const BASE64 = /^[A-Za-z0-9+/]+={0,2}$/;

function bareBase64(v: string): string | null {
  return v.length > 100 && !/\s/.test(v) && BASE64.test(v) ? `data:image/png;base64,${v}` : null;
}

/** The picture of an avatar value, or null when it is no picture. */
export function toAvatarImage(value: unknown): string | null {
  if (typeof value !== 'string' || value === '') return null;
  if (
    value.startsWith('data:image') ||
    value.startsWith('http://') ||
    value.startsWith('https://') ||
    value.startsWith('/')
  )
    return value;
  return bareBase64(value);
}

/** The text avatar (for example an emoji): the value when it is not empty and not a picture. */
export function avatarText(value: unknown): string {
  if (typeof value !== 'string' || value === '') return '';
  return toAvatarImage(value) === null ? value : '';
}

/**
 * A loadable image source. "//host/path" would resolve against the app's own scheme and never
 * load, so it is read as https.
 */
export function resolveImageSource(value: unknown, origin?: string | null): string | null {
  if (typeof value !== 'string') return null;
  const v = value.trim();
  if (v === '') return null;
  const lower = v.toLowerCase();
  if (lower.startsWith('data:') || lower.startsWith('blob:') || v.startsWith('http://') || v.startsWith('https://'))
    return v;
  if (v.startsWith('//')) return `https:${v}`;
  if (v.startsWith('/')) return origin ? origin.replace(/\/+$/, '') + v : v;
  return bareBase64(v);
}

const FAILED_MARK = 'avatarFallback';

function switchOnce(img: HTMLImageElement, to: string): void {
  if (img.dataset[FAILED_MARK] === '1') return;
  img.dataset[FAILED_MARK] = '1';
  img.src = to;
}

export function onAvatarErrorUser(e: SyntheticEvent<HTMLImageElement> | Event): void {
  const img = e.currentTarget as HTMLImageElement | null;
  if (img) switchOnce(img, defaultUserAvatar);
}
export function onAvatarErrorDefault(e: SyntheticEvent<HTMLImageElement> | Event): void {
  const img = e.currentTarget as HTMLImageElement | null;
  if (img) switchOnce(img, defaultAvatar);
}

export type AvatarFrame = 'none' | 'gold' | 'cyan' | 'purple';

export const AVATAR_FRAMES: Readonly<Record<Exclude<AvatarFrame, 'none'>, { from: string; to: string; glow: string }>> =
  Object.freeze({
    gold: { from: '#f59e0b', to: '#d97706', glow: 'rgba(245,158,11,0.4)' },
    cyan: { from: '#22d3ee', to: '#0e7490', glow: 'rgba(34,211,238,0.4)' },
    purple: { from: '#a78bfa', to: '#6d28d9', glow: 'rgba(167,139,250,0.4)' },
  });
