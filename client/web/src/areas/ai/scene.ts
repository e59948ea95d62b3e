// The context of a game event that goes with a model request.

export interface GameScene {
  gameKey?: string;
  game?: string;
  event?: string;
  killCount?: number;
  killLabel?: string;
}

const TEXT_FIELDS = ['gameKey', 'game', 'event', 'killLabel'] as const;

/** Keeps non-blank text fields (trimmed) and a finite `killCount`; undefined when nothing is left. */
export function normalizeScene(raw: unknown): GameScene | undefined {
  if (!raw || typeof raw !== 'object') return undefined;
  const o = raw as Record<string, unknown>;
  const out: GameScene = {};
  for (const k of TEXT_FIELDS) {
    const v = o[k];
    if (typeof v === 'string' && v.trim()) out[k] = v.trim();
  }
  const n = o['killCount'];
  if (typeof n === 'number' && Number.isFinite(n)) out.killCount = n;
  return Object.keys(out).length ? out : undefined;
}
