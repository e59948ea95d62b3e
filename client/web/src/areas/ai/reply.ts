// Emotion ids and the parsing of model replies (a trailing "<!--emotionId:XX-->" tag or a JSON reply).

export const EMOTION_IDS: readonly string[] = [
  ...Array.from({ length: 8 }, (_, i) => `0${i}`),
  ...Array.from({ length: 12 }, (_, i) => String(10 + i)),
  ...Array.from({ length: 12 }, (_, i) => String(30 + i)),
];

export function isEmotionId(v: unknown): v is string {
  return typeof v === 'string' && EMOTION_IDS.includes(v);
}

/** The emotion of a game event: "10" for a kill, "12" for a death. */
export function eventEmotion(event: string): string | undefined {
  return event === '击杀' ? '10' : event === '阵亡' ? '12' : undefined;
}

const TAG = /\s*<!--\s*emotion[_-]?id\s*:\s*([^<>]*?)\s*-->\s*$/i;

function splitTag(text: string): { text: string; tag?: string } {
  const t = text.trim();
  const m = TAG.exec(t);
  if (!m) return { text: t };
  return { text: t.slice(0, m.index).trim(), tag: m[1] };
}

export interface ParsedReply {
  text: string;
  emotionId?: string;
}

export function parseReply(content: string, serverEmotion?: unknown): ParsedReply {
  const server = isEmotionId(serverEmotion) ? serverEmotion : undefined;
  const trimmed = content.trim();
  if (trimmed.startsWith('{') && trimmed.endsWith('}')) {
    let o: unknown;
    try {
      o = JSON.parse(trimmed);
    } catch {
      o = undefined;
    }
    if (o && typeof o === 'object' && !Array.isArray(o)) {
      const r = o as Record<string, unknown>;
      const field =
        typeof r['reply'] === 'string' ? r['reply'] : typeof r['content'] === 'string' ? r['content'] : undefined;
      if (field !== undefined) {
        const { text, tag } = splitTag(field);
        const own = [r['emotionId'], r['emotion_id'], tag].find(isEmotionId);
        const emotionId = server ?? own;
        return emotionId ? { text, emotionId } : { text };
      }
    }
  }
  const { text, tag } = splitTag(trimmed);
  const emotionId = server ?? (isEmotionId(tag) ? tag : undefined);
  return emotionId ? { text, emotionId } : { text };
}
