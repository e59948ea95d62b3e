// Records of the partner and order service as the pages read them; every field may be absent
// unless a page needs it. The order record the page store holds is defined in its workbench
// section and named here.

import type { Order, PriceType } from '../../shared/store';

export type { Counterparty, Order, OrderTransfer, PriceType } from '../../shared/store';

export interface GuaranteeTier {
  price_stones: number;
  wan: number;
}

export interface GamePrice {
  unit?: { price?: number; price_unit?: string };
  guarantee?: { tiers?: GuaranteeTier[] };
}

export interface OrderSummary {
  week_orders?: number;
  week_minutes?: number;
  by_game?: Array<{ game: string; orders: number }>;
}

export interface PartnerProfile {
  id: number;
  user_id?: number;
  nickname?: string | null;
  avatar_url?: string | null;
  banner_url?: string | null;
  photos?: string[];
  online_status?: string | null;
  online_games?: string[];
  order_count?: number;
  avg_rating?: number;
  level?: string | null;
  rank?: string | null;
  rank_tier?: number | null;
  game?: string | null;
  games?: string[];
  price?: number;
  price_unit?: string | null;
  game_prices?: Record<string, GamePrice>;
  voice_samples_by_game?: Record<string, string[]>;
  gender?: string | null;
  age?: number | null;
  birthday?: string | null;
  location?: string | null;
  tags?: string[];
  partner_types?: string[];
  interests?: string[];
  bio?: string | null;
  cert_tags?: string[];
  identity_verified?: boolean;
  sect_name?: string | null;
  sect_level?: number | null;
  order_summary?: OrderSummary | null;
  following_count?: number;
  follower_count?: number;
  status?: 'pending' | 'rejected' | 'approved';
  [key: string]: unknown;
}

export interface Page<T> {
  items: T[];
  total: number;
}

export interface Quote {
  final_amount?: number;
  original_amount?: number;
  discount_amount?: number;
  markup_amount?: number;
  payable_amount?: number;
}

export interface QuoteRequest {
  partner_id: number;
  partner_type: 'play';
  price_type: PriceType;
  quantity: number;
  game?: string;
  customer_markup_stones?: number;
}

export interface CreateOrderRequest {
  partner_id: number;
  price_type: PriceType;
  quantity: number;
  game?: string;
  customer_markup_stones?: number;
  voice_room_platform?: string;
  voice_room_url?: string;
}

export interface OrderWithBalance {
  order: Order;
  balance_after?: number;
}

export interface PlatformPrice {
  game?: string;
  min?: number;
  max?: number;
  avg?: number;
  unit?: string;
  online_partners?: number;
  team_size?: number;
  tiers?: { standard?: number; comfort?: number; premium?: number; solo?: number };
}

export interface MyStats {
  orders_total?: number;
  orders_30d?: number;
  stones_spent_total?: number;
  service_seconds_total?: number;
  top_game?: { game: string; percent: number; orders: number } | null;
  serving?: { game: string; order_id: number; used_seconds: number } | null;
}

export interface NewcomerOffers {
  available?: boolean;
  offers?: Array<{
    game: string;
    mode: string;
    label?: string;
    price_stones?: number;
    tiers?: Array<{ key: string; name: string; price_stones: number }>;
  }>;
}

export interface ChatMessage {
  id: number;
  sender_role?: 'user' | 'runner';
  content?: string | null;
  image_url?: string | null;
  created_at?: string | null;
}

export interface Review {
  id: number;
  rating?: number;
  comment?: string | null;
  tags?: string[];
  reviewer_nickname?: string | null;
  reviewer_avatar_url?: string | null;
  created_at?: string | null;
}

export interface BlacklistEntry {
  id: number;
  blocked_user_id?: number;
  [key: string]: unknown;
}

export interface ContentDocument {
  key: string;
  title: string;
  body: string;
  updated_at: string;
}

/** Query of the profile list; empty values are left out of the URL. */
export interface ProfileQuery {
  page?: number;
  page_size?: number;
  game?: string;
  level?: string;
  gender?: string;
  keyword?: string;
  online?: 1;
  has_sect?: 1;
  sort_by?: 'price_asc' | 'price_desc' | 'orders' | 'recommend';
  user_id?: number;
}
