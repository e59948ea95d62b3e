// Rules of the partner application and the profile editor: the expected price, the level gate,
// the "VQ-" nickname, voice-sample limits and extensions, the fee line.
//
//   expectedPrice('12000')        // 9999
//   partnerNickname('VQ-vq-ab')   // "VQ-ab"
//   sampleRefusal(byGame, '英雄联盟', file.size)   // "每个游戏最多 1 条试音" or null

export const DEFAULT_CLUB = 'Brelmond电竞';
export const MAX_EXPECTED_PRICE = 9999;
export const NICKNAME_PREFIX = 'VQ-';
export const NICKNAME_MAX = 12;
export const LOCATION_MAX = 20;
export const BIO_MAX = 60;
export const MAX_PHOTOS = 9;
export const MAX_SAMPLES = 6;
export const MAX_SAMPLE_BYTES = 5 * 1024 * 1024;

/** The expected price to send, or undefined when the field holds no positive integer. */
export function expectedPrice(text: string): number | undefined {
  const n = parseInt(text, 10);
  return Number.isFinite(n) && n > 0 ? Math.min(n, MAX_EXPECTED_PRICE) : undefined;
}

/** Positions at or below the current level are closed; -1 when the current level is unknown. */
export function currentLevelIndex(levels: readonly string[], current: string | null | undefined): number {
  return current ? levels.indexOf(current) : -1;
}

/** The bare name of a typed nickname: leading "vq-" prefixes (any case) stripped, 12 characters. */
export function bareNickname(typed: string): string {
  let s = typed.trimStart();
  while (/^vq-/i.test(s)) s = s.slice(3).trimStart();
  return [...s].slice(0, NICKNAME_MAX).join('');
}

export function partnerNickname(typed: string): string {
  const bare = bareNickname(typed);
  return bare === '' ? '' : NICKNAME_PREFIX + bare;
}

export type SamplesByGame = Record<string, string[]>;
export const sampleCount = (s: SamplesByGame) => Object.values(s).reduce((n, l) => n + l.length, 0);

/** Why the upload button is replaced by a hint; null when an upload is allowed. */
export function uploadHint(s: SamplesByGame, game: string | null): string | null {
  if (!game) return '请先选择游戏';
  if ((s[game] ?? []).length > 0) return '该游戏已有试音，请先删除再上传';
  if (sampleCount(s) >= MAX_SAMPLES) return '试音最多 6 条';
  return null;
}

/** The check of a picked file; null when it may be uploaded. */
export function sampleRefusal(s: SamplesByGame, game: string | null, bytes: number): string | null {
  if (!game) return '请先选择游戏';
  if ((s[game] ?? []).length > 0) return '每个游戏最多 1 条试音';
  if (sampleCount(s) >= MAX_SAMPLES) return '试音最多 6 条';
  if (bytes > MAX_SAMPLE_BYTES) return '音频文件不能超过 5MB';
  return null;
}

const MIME_EXT: Record<string, string> = {
  'audio/mpeg': 'mp3',
  'audio/mp3': 'mp3',
  'audio/wav': 'wav',
  'audio/x-wav': 'wav',
  'audio/mp4': 'm4a',
  'audio/ogg': 'ogg',
};
export function sampleExt(name: string, type: string): string {
  const m = /\.([a-z0-9]+)$/i.exec(name);
  const ext = m?.[1]?.toLowerCase();
  if (ext && ['mp3', 'wav', 'm4a', 'ogg'].includes(ext)) return ext;
  return MIME_EXT[type] ?? 'mp3';
}

export const APPLICATION_STATUS: Record<string, { label: string; tone: 'danger' | 'success' }> = {
  pending: { label: '待支付', tone: 'danger' },
  paid: { label: '已受理', tone: 'success' },
  waived: { label: '免考直授', tone: 'success' },
  cancelled: { label: '已取消', tone: 'danger' },
  refunded: { label: '已退款', tone: 'danger' },
  completed: { label: '已完成', tone: 'success' },
};
