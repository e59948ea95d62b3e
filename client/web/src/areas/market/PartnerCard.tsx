// One partner of the market grid.

import { useState } from 'react';
import { resolveUrl, formatCount } from '../../shared/format';
import { apiOrigin } from '../../shared/session';
import { priceFor } from './rules';
import { sampleFor } from './samplePlayer';
import { SampleButton } from './player';
import { ALL_GAMES, gamesOf, presenceOf } from './widgets';
import type { PartnerProfile } from './types';

const PLACEHOLDER = '/default-avatar.jpg';
const STONE_ICON = '/peiwan/stone-gem.png';

/** The game a card shows: the game filter when the partner offers it, else none. */
export function cardGame(p: PartnerProfile, filter: string): string | null {
  return filter !== ALL_GAMES && gamesOf(p).includes(filter) ? filter : null;
}

export function pictureOf(p: PartnerProfile): string | null {
  const raw = p.avatar_url || p.banner_url || (Array.isArray(p.photos) ? p.photos[0] : null) || null;
  return raw ? resolveUrl(raw, apiOrigin()) : null;
}

export interface CardProps {
  profile: PartnerProfile;
  gameFilter: string;
  onSelect: (p: PartnerProfile) => void;
  onOrder: (p: PartnerProfile, game: string | null) => void;
  onChat?: (p: PartnerProfile) => void;
}

export function PartnerCard({ profile: p, gameFilter, onSelect, onOrder, onChat }: CardProps) {
  const game = cardGame(p, gameFilter);
  const presence = presenceOf(p.online_status);
  const price = priceFor(p, game);
  const [broken, setBroken] = useState(false);
  const picture = pictureOf(p);
  const name = p.nickname || `陪玩#${p.id}`;
  const tag = presence.available ? 'tag-online' : presence.playing ? 'tag-busy' : 'tag-offline';
  return (
    <article
      className={`mk-card${presence.available ? '' : ' off'}`}
      data-profile-id={p.id}
      tabIndex={0}
      aria-label={name}
      onClick={() => onSelect(p)}
      onKeyDown={(e) => {
        if (e.key === 'Enter' && e.target === e.currentTarget) onSelect(p);
      }}
    >
      <div className="mk-card-pic">
        <img src={!picture || broken ? PLACEHOLDER : picture} alt="" onError={() => setBroken(true)} />
        <SampleButton url={sampleFor(p, game)} />
      </div>
      <div className="mk-card-body">
        <div className="mk-card-top">
          <span className={`mk-tag ${tag}`}>{presence.label}</span>
          <span className="mk-card-name">{name}</span>
        </div>
        <div className="mk-card-meta">
          <span>★ {(Number(p.avg_rating) || 0).toFixed(1)}</span> ·{' '}
          <span>{formatCount(Number(p.order_count) || 0)}单</span>
        </div>
        <div className="mk-card-price">
          <img src={STONE_ICON} alt="灵石" width={14} height={14} />
          <span>{Math.trunc(price.price)}</span>/<span>{price.unit}</span>
        </div>
        <div className="mk-card-actions">
          <button
            type="button"
            className="ui-btn ui-btn-ghost"
            onClick={(e) => {
              e.stopPropagation();
              (onChat ?? onSelect)(p);
            }}
          >
            聊一聊
          </button>
          <button
            type="button"
            className="ui-btn ui-btn-primary"
            disabled={!presence.available}
            onClick={(e) => {
              e.stopPropagation();
              onOrder(p, game);
            }}
          >
            去下单
          </button>
        </div>
      </div>
    </article>
  );
}
