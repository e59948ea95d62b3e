// The six supported games: how the page learns of kills and deaths, artwork, OCR regions, and the
// display-name order used by filters and summaries.
//
//   GAMES.lol.name                         // "英雄联盟"
//   gameByName(' CS2 ')?.id                // "csgo"
//   gameNames(['all', 'pubg'])             // ["全部", "绝地求生"]
//   gameArtwork('永劫无间').icon            // "/games/naraka.png"

export type GameId = 'lol' | 'valorant' | 'deltaforce' | 'yj' | 'pubg' | 'csgo';
export type DetectionType = 'kda' | 'marker' | 'deltaforce' | 'yj' | 'pubg' | 'gsi';

export interface OcrRegion {
  x: number;
  y: number;
  w: number;
  h: number;
  label: string;
}

export interface GameEntry {
  id: GameId;
  name: string;
  type: DetectionType;
  icon: string;
  accent: string;
  cover: string;
  coverPosition: string;
  coverVideo: string;
  background: string;
  /** Regions under resolution profiles; only `default` ("通用") exists. */
  profiles: Readonly<Record<'default', { label: string; regions: readonly OcrRegion[] }>>;
}

const gradient = (dark: string, mid: string, accent: string) =>
  `linear-gradient(135deg,${dark} 0%,${mid} 40%,${accent} 100%)`;

function entry(
  id: GameId,
  name: string,
  type: DetectionType,
  icon: string,
  accent: string,
  cover: string,
  coverPosition: string,
  [dark, mid]: [string, string],
  regions: Array<[number, number, number, number]>,
  labels: string[],
): GameEntry {
  return Object.freeze({
    id,
    name,
    type,
    icon,
    accent,
    cover,
    coverPosition,
    coverVideo: '',
    background: gradient(dark, mid, accent),
    profiles: Object.freeze({
      default: Object.freeze({
        label: '通用',
        regions: Object.freeze(
          regions.map(([x, y, w, h], i) => Object.freeze({ x, y, w, h, label: labels[i] ?? 'KDA' })),
        ),
      }),
    }),
  });
}

/** In table order, which is the order of the voice-pack cards; the first game is `lol`. */
export const GAME_LIST: readonly GameEntry[] = Object.freeze([
  entry(
    'lol',
    '英雄联盟',
    'kda',
    'fa-shield-halved',
    '#c8aa6e',
    '/bg/lol.jpg',
    'center 25%',
    ['#0a1428', '#09395e'],
    [[0.74, 0, 0.235, 0.124]],
    [],
  ),
  entry(
    'valorant',
    '无畏契约',
    'marker',
    'fa-bullseye',
    '#ef4444',
    '/bg/valorant.png',
    'center 14%',
    ['#1a0a0a', '#3d0a0a'],
    [],
    [],
  ),
  entry(
    'deltaforce',
    '三角洲行动',
    'deltaforce',
    'fa-gun',
    '#10b981',
    '/bg/deltaforce.jpeg',
    'center 13%',
    ['#0a1a0e', '#0d3320'],
    [
      [0.4, 0.694, 0.207, 0.107],
      [0.386, 0.832, 0.207, 0.109],
    ],
    ['击杀', '死亡'],
  ),
  entry(
    'yj',
    '永劫无间',
    'yj',
    'fa-dragon',
    '#8b5cf6',
    '/bg/yj.png',
    'center 13%',
    ['#0f0a1a', '#2d1b4e'],
    [
      [0.095, 0.005, 0.052, 0.035],
      [0.43, 0.1, 0.14, 0.15],
    ],
    ['击败计数', '死亡信息'],
  ),
  entry(
    'pubg',
    '绝地求生',
    'pubg',
    'fa-flag-checkered',
    '#d97706',
    '/bg/pubg.png',
    'center 13%',
    ['#1c1308', '#3d2510'],
    [[0.318, 0.53, 0.368, 0.337]],
    ['击杀信息'],
  ),
  entry('csgo', 'CS2', 'gsi', 'fa-crosshairs', '#f59e0b', '/bg/cs.jpg', 'center 16%', ['#1a1a2e', '#16213e'], [], []),
]);

export const GAMES: Readonly<Record<GameId, GameEntry>> = Object.freeze(
  Object.fromEntries(GAME_LIST.map((g) => [g.id, g])) as Record<GameId, GameEntry>,
);

export const FIRST_GAME: GameId = 'lol';
export const ALL_KEY = 'all';
export const ALL_NAME = '全部';

/** Order of filters and summaries, after the extra key `all`. */
export const DISPLAY_ORDER: readonly GameId[] = Object.freeze(['lol', 'valorant', 'csgo', 'deltaforce', 'pubg', 'yj']);
export const FILTER_KEYS: readonly string[] = Object.freeze([ALL_KEY, ...DISPLAY_ORDER]);

export function isGameId(v: unknown): v is GameId {
  return typeof v === 'string' && Object.prototype.hasOwnProperty.call(GAMES, v);
}

export function gameName(id: string): string {
  if (id === ALL_KEY) return ALL_NAME;
  return isGameId(id) ? GAMES[id].name : id;
}

/** Names of a list of ids: `all` is "全部", an id outside the table is itself. */
export function gameNames(ids: readonly string[]): string[] {
  return ids.map(gameName);
}

/** The entry whose name equals the trimmed display name. */
export function gameByName(name: string | null | undefined): GameEntry | null {
  const n = (name ?? '').trim();
  return GAME_LIST.find((g) => g.name === n) ?? null;
}

export function isOcrGame(g: Pick<GameEntry, 'type'>): boolean {
  return g.type !== 'kda' && g.type !== 'gsi' && g.type !== 'marker';
}

export function killLabel(n: number): string {
  if (n <= 1) return '击杀';
  if (n === 2) return '双杀';
  if (n === 3) return '三杀';
  if (n === 4) return '四杀';
  return '五杀';
}

/** Artwork by display name (trimmed); the card icon falls back to the Delta Force icon. */
const ARTWORK: Readonly<Record<string, { background: string; icon: string }>> = Object.freeze({
  英雄联盟: { background: '/bg/lol.jpg', icon: '/games/lol.png' },
  无畏契约: { background: '/bg/valorant.png', icon: '/games/valorant.png' },
  三角洲行动: { background: '/bg/deltaforce.jpeg', icon: '/games/deltaforce.png' },
  绝地求生: { background: '/bg/pubg.png', icon: '/games/pubg.png' },
  永劫无间: { background: '/bg/yj.png', icon: '/games/naraka.png' },
  CS2: { background: '/bg/cs.jpg', icon: '/games/cs2.png' },
});
export const FALLBACK_GAME_ICON = '/games/deltaforce.png';

export function gameArtwork(name: string | null | undefined): { background: string | null; icon: string } {
  const a = ARTWORK[(name ?? '').trim()];
  return a ? { ...a } : { background: null, icon: FALLBACK_GAME_ICON };
}

export const gameIcon = (name: string | null | undefined) => gameArtwork(name).icon;
export const gameBackground = (name: string | null | undefined) => gameArtwork(name).background;
