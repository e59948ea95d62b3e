// What the home and newcomer pages compute from the server's records: a card's picture, an
// announcement's date, the newcomer cards' states and the newcomer dialog's summary.

import { resolveImageSource } from '../../shared/boot';

export const RECOMMEND_COUNT = 12;
export const ANNOUNCEMENT_COUNT = 4;

export interface CardPictureSource {
  avatar_url?: string | null;
  banner_url?: string | null;
  photos?: readonly (string | null | undefined)[] | null;
}

/** The card's picture: avatar, else banner, else the first photo, absolute against the API
 *  origin; null when there is none (the caller shows the default avatar). */
export function cardPicture(p: CardPictureSource, origin: string): string | null {
  const first = Array.isArray(p.photos) ? p.photos.find((x) => typeof x === 'string' && x.trim() !== '') : undefined;
  for (const v of [p.avatar_url, p.banner_url, first]) {
    const src = resolveImageSource(v, origin);
    if (src) return src;
  }
  return null;
}

/** Month and day ("09-28") of a "2024-09-28 10:00:00" timestamp: its characters 6 to 10. */
export function announcementDate(createdAt: string | null | undefined): string {
  return typeof createdAt === 'string' ? createdAt.slice(5, 10) : '';
}

// ---------------------------------------------------------------- newcomer

export interface NewcomerTier {
  key: string;
  name: string;
  price_stones: number;
}

export interface NewcomerOffer {
  game: string;
  mode: 'hourly' | 'guarantee' | string;
  tiers?: NewcomerTier[];
  label?: string;
  price_stones?: number;
  unit?: string;
}

export interface NewcomerState {
  available?: boolean;
  order_id?: number | string | null;
  game?: string | null;
  offers?: NewcomerOffer[];
}

export type CardState = 'picked' | 'used' | 'open';

/** A card is picked when it was just ordered or is the game of the used offer; the others are
 *  used up once the account used its offer. */
export function cardState(offer: NewcomerOffer, state: NewcomerState, justOrdered: string | null): CardState {
  if (offer.game === justOrdered || (state.available === false && state.game === offer.game)) return 'picked';
  if (state.available === false || justOrdered !== null) return 'used';
  return 'open';
}

export const CARD_BUTTON: Readonly<Record<CardState, string>> = {
  picked: '已下单',
  used: '新人资格已用完',
  open: '立即下单',
};
export const CARD_HINT: Readonly<Record<CardState, string>> = {
  picked: '本单已提交 · 等陪玩接单',
  used: '每位用户限领一次',
  open: '限新人首单 · 仅一次',
};

/** The amount due: the chosen tier's price for an hourly offer, the offer's price otherwise. */
export function newcomerAmount(offer: NewcomerOffer, tierKey: string | null): number {
  if (offer.mode === 'hourly') return offer.tiers?.find((t) => t.key === tierKey)?.price_stones ?? 0;
  return offer.price_stones ?? 0;
}

/** The success panel's line: the label of a guarantee offer, the tier name and " · 1 小时" else. */
export function newcomerLine(offer: NewcomerOffer, tierKey: string | null): string {
  if (offer.mode === 'hourly') return `${offer.tiers?.find((t) => t.key === tierKey)?.name ?? ''} · 1 小时`;
  return offer.label ?? '';
}

/** The guarantee amount of a unit text ("保底 30万" → "30万"). */
export const guaranteeAmount = (unit: string | undefined) => (unit ?? '').replace(/^保底 /, '');
