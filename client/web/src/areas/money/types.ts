// The records of the worker wallet and currency calls. Coins and stones are counted in tenths of
// a yuan; every amount here is the server's.

export interface WorkerWallet {
  available: number;
  pending: number;
  frozen: number;
  total_income: number;
}

export interface WorkerKyc {
  status: string;
  face_verified: boolean;
  reject_reason?: string | null;
}

export interface BankCard {
  id: number;
  bank_name: string;
  card_no: string;
  holder_name: string;
  is_default: boolean;
}

export interface WithdrawPreview {
  amount: number;
  tax: number;
  net_amount: number;
}

export interface WithdrawRecord {
  id: number;
  amount: number;
  tax: number;
  net_amount: number;
  status: string;
  bank_name?: string | null;
  holder_name?: string | null;
  created_at?: string | null;
  paid_at?: string | null;
  reject_reason?: string | null;
}

export interface IncomeSummary {
  today: number;
  week: number;
  total: number;
}

export type SettleStatus = 'pending' | 'frozen' | 'settled' | 'refunded';

export interface IncomeOrder {
  order_id: number;
  game?: string | null;
  partner_type?: string | null;
  counterparty?: { nickname?: string | null } | null;
  settle_status: SettleStatus | string;
  amount_coins: number;
  frozen_until?: string | null;
  created_at?: string | null;
  updated_at?: string | null;
  pay_currency?: string | null;
  stones_amount?: number | null;
  total_price?: number | null;
}

export interface CurrencyBalance {
  stone_balance: number;
  coin_available: number;
  coin_pending?: number;
  coin_frozen?: number;
  coin_debt?: number;
}

export interface ExchangeResult {
  coins: number;
  stones: number;
  coin_available: number;
  stone_balance: number;
}

export interface LedgerEntry {
  id: number;
  reason: string;
  delta: number;
  balance_after?: number;
  created_at?: string | null;
  remark?: string | null;
  ref_type?: string | null;
  ref_summary?: { title?: string | null } | null;
}

export interface LedgerPage {
  items: LedgerEntry[];
  page?: number;
  page_size?: number;
  total: number;
  sum_in?: number;
  sum_out?: number;
}

export interface ListPage<T> {
  items: T[];
  total: number;
}

export interface RechargeOrder {
  id: number;
  status: string;
  product_type?: string | null;
  package_name?: string | null;
  stones?: number | null;
  /** Fen. */
  price?: number | null;
  pay_amount_fen?: number | null;
  created_at?: string | null;
}
