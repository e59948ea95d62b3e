// The dialogs' own checks on typed amounts and card numbers. They only spare pointless requests:
// the server decides every limit and every figure shown after it.

import { coinsToYuan, parseYuanToTenths } from '../../shared/format';

export const WITHDRAW_MIN_COINS = 1000;
export const WITHDRAW_MAX_COINS = 50_000 * 10;
export const EXCHANGE_MIN_COINS = 1;
export const EXCHANGE_MAX_COINS = 100_000;
export const EXCHANGE_DAILY_TIMES = 20;
export const CARD_LIMIT = 3;
export const CARD_MAX_DIGITS = 19;
export const PREVIEW_DELAY_MS = 350;

export const MSG_TOO_MANY_DECIMALS = '提现金额最多 1 位小数';

export const exchangeRule = () =>
  `单次最少 ${EXCHANGE_MIN_COINS} 金币 · 单日最多 ${EXCHANGE_DAILY_TIMES} 次 · 单日累计上限 ${coinsToYuan(EXCHANGE_MAX_COINS)} 元`;

/** True when the typed yuan amount has more than one significant decimal. */
export const tooManyDecimals = (text: string) => Number.isNaN(parseYuanToTenths(text));

/** The typed yuan amount in coins: 0 when unparsable, zero or with too many decimals. */
export function withdrawCoins(text: string): number {
  const n = parseYuanToTenths(text);
  return Number.isNaN(n) ? 0 : n;
}

/** The first rule a typed withdrawal breaks, or null. */
export function withdrawError(text: string, availableCoins: number): string | null {
  if (text.trim() === '') return '请输入提现金额';
  if (tooManyDecimals(text)) return MSG_TOO_MANY_DECIMALS;
  const coins = withdrawCoins(text);
  if (coins === 0) return '请输入正确的提现金额';
  if (coins < WITHDRAW_MIN_COINS) return `最低提现金额为 ${coinsToYuan(WITHDRAW_MIN_COINS)} 元`;
  if (coins > WITHDRAW_MAX_COINS) return `单次提现不能超过 ${coinsToYuan(WITHDRAW_MAX_COINS)} 元`;
  if (coins > availableCoins) return '提现金额不能超过可用余额';
  return null;
}

/** What "全部" fills in: the available coins as yuan. */
export const allAsYuan = (availableCoins: number) => coinsToYuan(Math.max(0, availableCoins));

/** The first rule a typed exchange breaks, or null. */
export function exchangeError(text: string, availableCoins: number): string | null {
  const t = text.trim();
  if (t === '') return '请输入兑换金币数量';
  if (!/^\d+$/.test(t)) return '请输入整数金币';
  const n = Number(t);
  if (n < EXCHANGE_MIN_COINS) return `单次最少兑换 ${EXCHANGE_MIN_COINS} 金币`;
  if (n > EXCHANGE_MAX_COINS) return `单日累计上限 ${coinsToYuan(EXCHANGE_MAX_COINS)} 元，请减少兑换数量`;
  if (n > availableCoins) return '金币不足';
  return null;
}

/** The typed whole number of coins for the "预计到账" line; 0 when not a whole number. */
export const exchangeAmount = (text: string) => (/^\d+$/.test(text.trim()) ? Number(text.trim()) : 0);

/** Keeps only digits, at most 19, of what is typed into the card-number field. */
export const cardDigits = (typed: string) => typed.replace(/\D+/g, '').slice(0, CARD_MAX_DIGITS);

/** The first rule a card to bind breaks, or null. */
export function bindError(bankName: string, cardNo: string): string | null {
  if (bankName.trim() === '') return '请输入银行名称';
  if (!/^\d{12,19}$/.test(cardNo)) return '银行卡号需为 12-19 位数字';
  return null;
}
