// The partner widgets other pages reuse: presence, the level badge, game icons, the feature-flag
// context, the unread badge, the sect member card and the required-gender chooser.

import { createContext, useContext, useState, type KeyboardEvent, type ReactNode } from 'react';
import { Avatar } from '../../shared/boot';
import { ALL_FEATURES_ON, useApp, type FeatureFlags } from '../../shared/store';
import { GENDER_OPTIONS, normalizeGender } from './rules';
import type { PartnerProfile } from './types';
import './market.css';

// ---------------------------------------------------------------- presence

export interface Presence {
  available: boolean;
  playing: boolean;
  label: '在线' | '忙碌' | '离线';
  colour: string;
}

const AVAILABLE = new Set(['online', 'idle', 'available']);
const PLAYING = new Set(['busy', 'gaming', 'in_game']);

export function presenceOf(status: string | null | undefined): Presence {
  const s = status ?? '';
  if (AVAILABLE.has(s)) return { available: true, playing: false, label: '在线', colour: '#22c55e' };
  if (PLAYING.has(s)) return { available: false, playing: true, label: '忙碌', colour: '#ef4444' };
  return { available: false, playing: false, label: '离线', colour: '#9ca3af' };
}

// ---------------------------------------------------------------- levels

// Badge pictures live under this folder of the public assets, one per level.
const LEVEL_DIR = '/levels/';

export const LEVELS = Object.freeze([
  { name: '练气', file: 'lianqi', colour: '#71717a' },
  { name: '筑基', file: 'zhuji', colour: '#58a6ff' },
  { name: '金丹', file: 'jindan', colour: '#d29922' },
  { name: '元婴', file: 'yuanying', colour: '#8b5cf6' },
  { name: '化神', file: 'huashen', colour: '#f43f5e' },
  { name: '炼虚', file: 'lianxu', colour: '#3fb950' },
  { name: '大帝', file: 'dadi', colour: 'linear-gradient(90deg, #fcd34d, #f43f5e)' },
] as const);

export function levelInfo(name: string | null | undefined): { name: string; image: string; colour: string } | null {
  const l = LEVELS.find((x) => x.name === name);
  return l ? { name: l.name, image: `${LEVEL_DIR}${l.file}.png`, colour: l.colour } : null;
}

export function LevelBadge({ level, size = 'sm' }: { level?: string | null; size?: 'sm' | 'md' }) {
  const info = levelInfo(level);
  const [broken, setBroken] = useState(false);
  if (!info) return <span className="mk-level-none">未评级</span>;
  const md = size === 'md';
  return (
    <span className="mk-level" data-level={info.name}>
      {broken ? null : <img src={info.image} alt="" style={{ height: md ? 36 : 20 }} onError={() => setBroken(true)} />}
      <span style={{ fontSize: md ? 18 : 11 }}>{info.name}</span>
    </span>
  );
}

// ---------------------------------------------------------------- games

export const ALL_GAMES = '全部';
export const MARKET_GAMES = Object.freeze([
  '全部',
  '英雄联盟',
  '无畏契约',
  'CS2',
  '绝地求生',
  '三角洲行动',
  '永劫无间',
]);

const GAME_ICON_FILES: Readonly<Record<string, string>> = Object.freeze({
  三角洲行动: '/games/deltaforce.png',
  绝地求生: '/games/pubg.png',
  永劫无间: '/games/naraka.png',
  无畏契约: '/games/valorant.png',
  英雄联盟: '/games/lol.png',
  CS2: '/games/cs2.png',
});

/** The icon of a game display name: "全部" 18 px square, the games 16 px round. */
export function gameIconOf(name: string): { src: string; size: number; round: boolean } | null {
  if (name === ALL_GAMES) return { src: '/peiwan/all-category.png', size: 18, round: false };
  const src = GAME_ICON_FILES[name];
  return src ? { src, size: 16, round: true } : null;
}

export function GameIcon({ name }: { name: string }) {
  const icon = gameIconOf(name);
  if (!icon) return null;
  return (
    <img
      className="mk-game-icon"
      src={icon.src}
      alt=""
      width={icon.size}
      height={icon.size}
      style={{ borderRadius: icon.round ? '50%' : 0 }}
    />
  );
}

/** The games a partner offers: its `games`, else its single `game`. */
export function gamesOf(p: PartnerProfile): string[] {
  if (Array.isArray(p.games) && p.games.length) return p.games;
  return p.game ? [p.game] : [];
}

// ---------------------------------------------------------------- feature flags

const FlagsContext = createContext<FeatureFlags | null>(null);

/** Hands the store's server flags down the tree (all off until they arrive). */
export function FeatureFlagsProvider({ children }: { children: ReactNode }) {
  const flags = useApp((s) => s.features);
  return <FlagsContext.Provider value={flags}>{children}</FlagsContext.Provider>;
}

/** The flags of the nearest provider; outside one, every flag is on. */
export function useFeatureFlags(): FeatureFlags {
  return useContext(FlagsContext) ?? ALL_FEATURES_ON;
}

// ---------------------------------------------------------------- unread badge

export function unreadText(n: number): string | null {
  if (!(n > 0)) return null;
  return n > 99 ? '99+' : String(Math.floor(n));
}

export function UnreadBadge({ count }: { count: number }) {
  const text = unreadText(count);
  if (!text) return null;
  return (
    <span className="mk-unread" role="status" aria-label={`${Math.floor(count)} 条未读消息`}>
      {text}
    </span>
  );
}

// ---------------------------------------------------------------- sect member card

export interface SectMember {
  partner_id: number;
  nickname?: string | null;
  avatar_url?: string | null;
  level?: string | null;
  is_leader?: boolean;
  online_games?: string[];
  online_status?: string | null;
  bio?: string | null;
  avg_rating?: number;
  price?: number;
  price_unit?: string | null;
}

export function memberState(m: SectMember): 'busy' | 'idle' | 'offline' {
  if (m.online_games && m.online_games.length > 0) return 'busy';
  return m.online_status === 'online' ? 'idle' : 'offline';
}

export function goodRatingText(rating: number | undefined): string {
  const r = Number(rating) || 0;
  return r === 0 ? '好评率：暂无' : `好评率：${((r / 5) * 100).toFixed(1)}%`;
}

export function SectMemberCard({
  member,
  onOpenPartner,
  onChat,
}: {
  member: SectMember;
  onOpenPartner?: (m: SectMember) => void;
  onChat?: (m: SectMember) => void;
}) {
  const name = member.nickname || `陪玩#${member.partner_id}`;
  const state = memberState(member);
  const price = Number(member.price) || 0;
  return (
    <article className="mk-member card" data-state={state}>
      <div className="mk-member-cover" aria-hidden="true" />
      <Avatar value={member.avatar_url} alt={name} style={{ width: 48, height: 48 }} />
      <LevelBadge level={member.level} />
      {member.is_leader ? <span className="mk-member-leader">宗主</span> : null}
      {state === 'busy' ? (
        <span className="mk-chip mk-chip-busy">接单中</span>
      ) : state === 'idle' ? (
        <span className="mk-chip mk-chip-idle">空闲中</span>
      ) : null}
      <div className="mk-member-name">{name}</div>
      <div className="mk-member-id">ID:{member.partner_id}</div>
      {member.bio ? <div className="mk-member-bio">{member.bio}</div> : null}
      <div>{goodRatingText(member.avg_rating)}</div>
      <div>{member.online_status === 'online' ? '在线' : '离线'}</div>
      <div>{price <= 0 ? '价格待定' : `${price}/${member.price_unit ?? ''}`}</div>
      <div className="mk-member-actions">
        <button
          type="button"
          className="ui-btn ui-btn-ghost"
          disabled={!onOpenPartner}
          title={onOpenPartner ? `查看 ${name} 的陪玩主页` : '暂不可用'}
          onClick={() => onOpenPartner?.(member)}
        >
          去看看
        </button>
        <button
          type="button"
          className="ui-btn ui-btn-primary"
          disabled={!onChat}
          title={onChat ? `和 ${name} 聊一聊` : '暂不可用'}
          onClick={() => onChat?.(member)}
        >
          聊一聊
        </button>
      </div>
    </article>
  );
}

// ---------------------------------------------------------------- required gender

export function GenderChooser({
  value,
  onChange,
  label = '要求陪玩性别',
}: {
  value: string;
  onChange: (v: '' | '男' | '女') => void;
  label?: string;
}) {
  const current = normalizeGender(value);
  const onKey = (e: KeyboardEvent, v: '' | '男' | '女') => {
    if (e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      onChange(v);
    }
  };
  return (
    <div role="radiogroup" aria-label={label} className="mk-gender">
      {GENDER_OPTIONS.map((o) => (
        <span
          key={o.value || 'any'}
          role="radio"
          tabIndex={0}
          aria-checked={current === o.value}
          className={`mk-chip${current === o.value ? ' active' : ''}`}
          onClick={() => onChange(o.value)}
          onKeyDown={(e) => onKey(e, o.value)}
        >
          {o.label}
        </span>
      ))}
    </div>
  );
}
