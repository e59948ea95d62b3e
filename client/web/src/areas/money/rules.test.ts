// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { reasonLabel } from './reasons';
import {
  allAsYuan,
  bindError,
  cardDigits,
  exchangeAmount,
  exchangeError,
  exchangeRule,
  withdrawCoins,
  withdrawError,
} from './rules';

describe('withdrawal amounts', () => {
  it.each([
    ['100', 1000, null],
    ['99.9', 999, '最低提现金额为 100 元'],
    ['100.55', 0, '提现金额最多 1 位小数'],
    ['100.50', 1005, null],
    ['50000.1', 500001, '单次提现不能超过 50000 元'],
    ['2000', 20000, '提现金额不能超过可用余额'],
    ['', 0, '请输入提现金额'],
    ['  ', 0, '请输入提现金额'],
    ['0', 0, '请输入正确的提现金额'],
    ['12a', 0, '请输入正确的提现金额'],
    ['-100', 0, '请输入正确的提现金额'],
  ])('%j → %i coins, %j', (text, coins, error) => {
    expect(withdrawCoins(text)).toBe(coins);
    expect(withdrawError(text, 12345)).toBe(error);
  });

  it('the order of the checks: decimals before the range', () => {
    expect(withdrawError('1.25', 0)).toBe('提现金额最多 1 位小数');
    expect(withdrawError('100', 0)).toBe('提现金额不能超过可用余额');
  });

  it.each([
    [12345, '1234.5'],
    [1000, '100'],
    [0, '0'],
    [-5, '0'],
  ])('"全部" with %i coins fills %s', (coins, text) => {
    expect(allAsYuan(coins)).toBe(text);
    if (coins > 0) expect(withdrawCoins(allAsYuan(coins))).toBe(coins);
  });
});

describe('exchange amounts', () => {
  it.each([
    ['1.5', 1000, '请输入整数金币', 0],
    ['0', 1000, '单次最少兑换 1 金币', 0],
    ['', 1000, '请输入兑换金币数量', 0],
    ['100001', 200000, '单日累计上限 10000 元，请减少兑换数量', 100001],
    ['100000', 200000, null, 100000],
    ['501', 500, '金币不足', 501],
    [' 1 ', 500, null, 1],
  ])('%j with %i available → %j, preview %i', (text, available, error, preview) => {
    expect(exchangeError(text, available)).toBe(error);
    expect(exchangeAmount(text)).toBe(preview);
  });

  it('the rule line', () => {
    expect(exchangeRule()).toBe('单次最少 1 金币 · 单日最多 20 次 · 单日累计上限 10000 元');
  });
});

describe('bank cards', () => {
  it.each([
    ['123456789012', null],
    ['12345678901', '银行卡号需为 12-19 位数字'],
    ['1234567890123456789', null],
    ['12345678901234567890', '银行卡号需为 12-19 位数字'],
  ])('card number %s → %j', (no, error) => {
    expect(bindError('招商银行', no)).toBe(error);
  });

  it('the bank name is checked first', () => {
    expect(bindError('  ', '1')).toBe('请输入银行名称');
  });

  it.each([
    ['6225 88ab12-34', '6225881234'],
    ['12345678901234567890123', '1234567890123456789'],
    ['卡号', ''],
  ])('typing %j keeps %j', (typed, kept) => {
    expect(cardDigits(typed)).toBe(kept);
  });
});

describe('ledger reasons', () => {
  it.each([
    ['recharge', '充值到账'],
    ['vision_consume', '视界消耗'],
    ['exchange_in', '兑换到账'],
    ['new_reason_code', 'new_reason_code'],
    ['toString', 'toString'],
    [null, ''],
  ])('%j → %j', (code, label) => {
    expect(reasonLabel(code)).toBe(label);
  });
});
