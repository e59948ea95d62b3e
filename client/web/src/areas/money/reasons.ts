// The labels of the money-movement reasons of every ledger (coins and stones). A code the table
// does not know shows as itself.

export const LEDGER_REASONS: Readonly<Record<string, string>> = {
  recharge: '充值到账',
  membership_purchase: '购买会员',
  order_escrow: '订单托管',
  order_refund: '订单退款',
  order_partial_refund: '部分退款',
  exchange_out: '金币兑换',
  exchange_in: '兑换到账',
  deposit_hold: '保证金缴纳',
  deposit_refund: '保证金退还',
  deposit_deduct: '保证金扣划',
  exam_fee: '考核费',
  gift_spend: '礼物打赏',
  order_commission_settle: '订单待结算',
  order_commission_freeze: '订单结算冻结',
  order_commission_release: '订单结算到账',
  debt_offset: '欠款抵扣',
  order_refund_deduct: '订单退款回冲',
  gift_income: '礼物收入',
  assessment_income: '考核收入',
  market_spend: '购买市场作品',
  market_sale_income: '市场作品收入',
  stone_voucher: '兑换券入账',
  withdraw_apply: '提现申请',
  withdraw_refund: '提现退回',
  order_free_refund: '陪玩免单',
  order_free_refund_deduct: '陪玩免单回冲',
  chat_consume: 'AI 对话消耗',
  daily_free: '每日免费额度',
  gift_grant: '订单赠字',
  clone_consume: '音色克隆',
  sect_commission: '宗门分成',
  sect_commission_reversed: '宗门分成退回',
  ride_penalty_income: '顺风单违约金',
  vision_consume: '视界消耗',
};

export function reasonLabel(code: unknown): string {
  const text = typeof code === 'string' ? code : code === null || code === undefined ? '' : String(code);
  return Object.prototype.hasOwnProperty.call(LEDGER_REASONS, text) ? LEDGER_REASONS[text]! : text;
}
