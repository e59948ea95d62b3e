// Retention chips and the recordings page's formats.

export type RetentionTier = 'frozen' | 'pending' | 'unknown' | 'expired' | 'today' | 'tomorrow' | 'soon' | 'normal';

export interface Retention {
  tier: RetentionTier;
  tone: 'warning' | 'muted' | 'danger' | 'accent';
  label: string;
  className: string;
}

const CLASS: Record<RetentionTier, string> = {
  normal: 'norm',
  soon: 'soon',
  frozen: 'soon',
  today: 'today',
  tomorrow: 'today',
  pending: 'pending',
  unknown: 'pending',
  expired: 'pending',
};

const dayNumber = (d: Date) => Math.floor(Date.UTC(d.getFullYear(), d.getMonth(), d.getDate()) / 86_400_000);

export function retention(
  until: string | null | undefined,
  frozen: boolean | undefined,
  today: Date = new Date(),
): Retention {
  const r = (tier: RetentionTier, tone: Retention['tone'], label: string): Retention => ({
    tier,
    tone,
    label,
    className: `rec-left ${CLASS[tier]}`,
  });
  if (frozen) return r('frozen', 'warning', '售后保全中');
  if (!until) return r('pending', 'muted', '进行中');
  const d = new Date(String(until).replace(' ', 'T'));
  if (Number.isNaN(d.getTime())) return r('unknown', 'muted', '到期时间未知');
  const days = dayNumber(d) - dayNumber(today);
  if (days < 0) return r('expired', 'muted', '已到期（仍可试听）');
  if (days === 0) return r('today', 'danger', '今天到期');
  if (days === 1) return r('tomorrow', 'danger', '明天到期');
  if (days === 2) return r('soon', 'warning', `留存${days}天`);
  return r('normal', 'accent', `留存${days}天`);
}

const pad2 = (n: number) => String(n).padStart(2, '0');

export function durationText(ms: number): string {
  const s = Math.max(0, Math.floor((Number(ms) || 0) / 1000));
  return `${pad2(Math.floor(s / 60))}:${pad2(s % 60)}`;
}

export function orderTimeText(text: string | null | undefined): string {
  if (!text) return '—';
  const d = new Date(String(text).replace(' ', 'T'));
  if (Number.isNaN(d.getTime())) return '—';
  return `${d.getFullYear()}.${d.getMonth() + 1}.${d.getDate()} ${pad2(d.getHours())}:${pad2(d.getMinutes())}`;
}
