// Seeded data of the fake API server. "demo" is what a local run starts with, "test" what the
// browser tests and the real-client scenarios start with (the demo world plus their test data),
// "empty" a service with nothing in it. Dates are relative to now.
import { DAY, worldSeed } from './world.mjs';

export const SMS_CODE = '123456';
export const SEED_NAMES = ['demo', 'test', 'empty'];

const iso = (ms) => new Date(ms).toISOString();

export function seed(name = 'demo') {
  const now = Date.now();
  const users = [
    {
      id: 1001,
      phone: '13800000001',
      password: 'abcd1234',
      nickname: '星河',
      avatar_url: null,
      age: 24,
      birthday: '2002-03-07',
      location: '上海',
      created_at: iso(now - 300 * DAY),
      updated_at: iso(now - 20 * DAY),
      identity_verified: true,
      real_name_masked: '张*',
      id_card_masked: '3101**********1234',
      identity_verified_at: iso(now - 299 * DAY),
      face_verified: false,
      stone_balance: 1280,
    },
    {
      id: 1002,
      phone: '13800000002',
      password: 'abcd1234',
      nickname: '新玩家',
      avatar_url: null,
      age: null,
      birthday: null,
      location: null,
      created_at: iso(now - 7 * DAY),
      updated_at: iso(now - 7 * DAY),
      identity_verified: false,
      real_name_masked: '',
      id_card_masked: '',
      identity_verified_at: null,
      face_verified: false,
      stone_balance: 0,
    },
  ];
  const flags =
    name === 'empty'
      ? { channel: false, trial: false, sect: false, arbitration: false, voice_hall: false }
      : { channel: true, trial: true, sect: true, arbitration: true, voice_hall: true };
  const world = worldSeed();
  if (name !== 'empty') {
    // How user 1001 came to 1280 stones and 12345 coins.
    const at = (days) => iso(now - days * DAY);
    const entry = (currency, reason, delta, balance_after, days, extra = {}) =>
      world.ledger.push({
        id: world.nextLedgerId++,
        user_id: 1001,
        currency,
        reason,
        delta,
        balance_after,
        created_at: at(days),
        remark: '',
        ref_type: '',
        ref_id: null,
        ref_summary: null,
        ...extra,
      });
    entry('stone', 'recharge', 1000, 1000, 9, { ref_type: 'recharge', ref_id: 70 });
    entry('stone', 'order_escrow', -180, 820, 8, { remark: '订单 #3102', ref_type: 'order', ref_id: 3102 });
    entry('coin', 'order_commission_release', 800, 12345, 6, {
      ref_type: 'order',
      ref_id: 31,
      ref_summary: { title: '英雄联盟 陪玩' },
    });
    entry('stone', 'exchange_in', 760, 1580, 5, { remark: '金币兑换' });
    entry('stone', 'order_escrow', -300, 1280, 4, { remark: '订单 #3101', ref_type: 'order', ref_id: 3101 });
  }
  return { users: name === 'empty' ? [] : users, flags, renewAfterSeconds: 3600, world };
}
