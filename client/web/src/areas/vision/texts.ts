// The vision texts: the panel's used time, the auto-close and insufficient dialogs, and the call
// overlay's status line.

import type { VisionSnapshot } from './chatVision';

export const VISION_PRICE = 20;
export const LOW_BALANCE = 5;
export const LOOK_TEXT = '看一眼我的屏幕，用一句话说说你看到了什么。';
export const LOOK_FALLBACK_PROMPT = '你看得到他的屏幕：看得见就说看得见的，看不清就直说看不清，绝对不许编。';
export const NOT_RUNNING = '视界没在运行：先点上面的「视界」按钮开启，再看一眼';
export const ELSEWHERE = '视界已在其他设备运行';

const two = (n: number) => String(Math.max(0, Math.floor(n))).padStart(2, '0');

/** HH:MM:SS of a second count. */
export function hms(seconds: number | undefined): string {
  const s = Number.isFinite(seconds) ? Math.max(0, Math.floor(seconds!)) : 0;
  return `${two(s / 3600)}:${two((s % 3600) / 60)}:${two(s % 60)}`;
}

export function panelLine(s: VisionSnapshot): string {
  return `已用 ${hms(s.seconds_used)} · 已消耗 ${s.stone_cost ?? 0} 灵石 · 余额 ${s.stone_balance ?? 0}`;
}

/** Whole minutes, at least 1: "12 分", "1 小时", "1 小时 30 分". */
export function durationText(seconds: number | undefined): string {
  const m = Math.max(1, Math.round((Number.isFinite(seconds) ? seconds! : 0) / 60));
  if (m < 60) return `${m} 分`;
  const h = Math.floor(m / 60);
  const rest = m % 60;
  return rest ? `${h} 小时 ${rest} 分` : `${h} 小时`;
}

export function autoCloseText(s: VisionSnapshot): string {
  const cost =
    s.stone_cost === undefined || s.stone_cost === null || s.stone_cost === '' ? '0.00' : String(s.stone_cost);
  return `灵石余额已用完（本次使用 ${durationText(s.seconds_used)}，消耗 ${cost} 灵石）。充值后可继续开启视界。`;
}

/** The insufficient dialog's text by the balance in hand (none: not known). */
export function insufficientText(balance: number | null | undefined): string {
  if (balance === null || balance === undefined || !Number.isFinite(balance))
    return `视界需要至少 ${VISION_PRICE} 灵石才能开启，请先充值。`;
  if (balance >= VISION_PRICE)
    return `服务端判定灵石不足（本机缓存 ${balance} 灵石，可能已在别处扣减），请刷新后重试或先充值。`;
  return `视界需要至少 ${VISION_PRICE} 灵石才能开启（当前余额 ${balance} 灵石）。`;
}

export type CallState = 'idle' | 'listening' | 'thinking' | 'speaking' | 'exiting';

const PHASE: Partial<Record<CallState, string>> = { listening: '聆听中', thinking: '思考中', speaking: '说话中' };

/** The call overlay's status line; `answeredAt` 0 = not answered yet. */
export function callStatus(o: { muted: boolean; answeredAt: number; now: number; state: CallState }): string {
  const waiting = '正在等待对方接听…';
  const time = () => {
    const s = Math.max(0, Math.floor((o.now - o.answeredAt) / 1000));
    return `通话中 ${two(s / 60)}:${two(s % 60)}`;
  };
  if (o.muted) return o.answeredAt ? `${time()} · 已静音` : `${waiting} · 已静音`;
  if (!o.answeredAt) return waiting;
  return `${time()} · ${PHASE[o.state] ?? '等待唤醒'}`;
}
