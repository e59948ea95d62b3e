// The one world every area's fake routes share: each user's stone balance (on the user record),
// one ledger for stones and coins, the order numbers, the AI chat quota, and the timed events a
// real service would cause on its own (a partner accepting an order, a payment channel reporting a
// payment). It lives in the core state, so a local run saves it with the users.
//
//   const world = createWorld(() => core, clock);
//   world.debit(user, 300, { reason: 'order_escrow', remark: '订单 #7101', ref_type: 'order', ref_id: 7101 });
//   world.schedule('market', 'accept', 3000, { orderId: 7101 });   // run by the area's `events.accept`
//   clock.advance(3000); world.due();                               // → [{ area, kind, data }]

export const DAY = 86_400_000;

/** Free chat words a day, and what words past them cost. */
export const CHAT = { dailyWords: 300, wordsPerStone: 100, stonesPer1000Words: 10 };

/** The world part of the core seed. */
export function worldSeed() {
  return { ledger: [], nextLedgerId: 1, nextOrderId: 7101, quotas: {}, events: [], nextEventId: 1 };
}

/**
 * The time of the events: the real time plus what tests advanced it by. `manual`: events run only
 * when a test advances the clock (requests never run them by themselves); otherwise they run once
 * their moment has passed.
 */
export function createClock({ manual = false } = {}) {
  let offset = 0;
  return {
    manual,
    now: () => Date.now() + offset,
    advance(ms) {
      offset += Math.max(0, Number(ms) || 0);
    },
  };
}

export const localDate = (ms) => {
  const d = new Date(ms);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
};

/** The quota reply for a balance and the day's use `{ date, used, gift }`. */
export function chatQuota(balance, { date, used, gift }) {
  const remain = Math.max(0, CHAT.dailyWords - used);
  const available = remain + gift + balance * CHAT.wordsPerStone;
  return {
    date,
    stone_balance: balance,
    available_words: available,
    can_chat: available > 0,
    daily_free: { date, quota: CHAT.dailyWords, used: Math.min(used, CHAT.dailyWords), remain },
    gift_words: { remain: gift },
    price: { stones_per_1000_words: CHAT.stonesPer1000Words, words_per_stone: CHAT.wordsPerStone },
  };
}

export function createWorld(coreOf, clock) {
  const w = () => (coreOf().world ??= worldSeed());
  const iso = () => new Date(clock.now()).toISOString();

  function record(user, currency, reason, delta, balanceAfter, extra = {}) {
    const entry = {
      id: w().nextLedgerId++,
      user_id: user.id,
      currency,
      reason,
      delta,
      balance_after: balanceAfter,
      created_at: iso(),
      remark: extra.remark ?? '',
      ref_type: extra.ref_type ?? '',
      ref_id: extra.ref_id ?? null,
      ref_summary: extra.ref_summary ?? null,
    };
    w().ledger.push(entry);
    return entry;
  }

  const world = {
    now: () => clock.now(),
    iso,
    user: (id) => coreOf().users.find((u) => u.id === Number(id)) ?? null,
    /** Takes `amount` stones from the user with a ledger entry; false (nothing taken) when short. */
    debit(user, amount, extra = {}) {
      const n = Math.max(0, Math.trunc(Number(amount) || 0));
      if ((user.stone_balance ?? 0) < n) return false;
      user.stone_balance = (user.stone_balance ?? 0) - n;
      if (n > 0) record(user, 'stone', extra.reason ?? 'market_spend', -n, user.stone_balance, extra);
      return true;
    },
    credit(user, amount, extra = {}) {
      const n = Math.max(0, Math.trunc(Number(amount) || 0));
      user.stone_balance = (user.stone_balance ?? 0) + n;
      if (n > 0) record(user, 'stone', extra.reason ?? 'income', n, user.stone_balance, extra);
      return user.stone_balance;
    },
    /** A coin movement (the coin account itself is the money area's) written to the same ledger. */
    recordCoins: (user, reason, delta, balanceAfter, extra) => record(user, 'coin', reason, delta, balanceAfter, extra),
    ledgerOf: (userId, currency) =>
      w().ledger.filter((e) => e.user_id === userId && (!currency || e.currency === currency)),
    /** A new order number, above every seeded one. */
    nextOrderId: () => w().nextOrderId++,

    /** The user's chat quota today: the free words left first, then what the balance buys. */
    quota(user) {
      const today = localDate(clock.now());
      const q = (w().quotas[user.id] ??= { date: today, used: 0, gift: 0 });
      if (q.date !== today) Object.assign(q, { date: today, used: 0 });
      return chatQuota(user.stone_balance ?? 0, q);
    },
    /** Spends chat words: free words, then gift words, then stones (rounded up per 100 words). */
    useWords(user, words) {
      world.quota(user);
      const q = w().quotas[user.id];
      let left = Math.max(0, Math.trunc(words));
      const free = Math.min(left, Math.max(0, CHAT.dailyWords - q.used));
      q.used += free;
      left -= free;
      const gift = Math.min(left, q.gift);
      q.gift -= gift;
      left -= gift;
      if (left > 0)
        world.debit(user, Math.min(user.stone_balance ?? 0, Math.ceil(left / CHAT.wordsPerStone)), {
          reason: 'chat_consume',
          remark: `AI 对话 ${left} 字`,
        });
      return world.quota(user);
    },

    /** Runs `events[kind]` of `area` once `delayMs` have passed on the clock. */
    schedule(area, kind, delayMs, data = {}) {
      const e = { id: w().nextEventId++, area, kind, at: clock.now() + Math.max(0, delayMs), data };
      w().events.push(e);
      return e.id;
    },
    /** Takes the events whose moment has come, earliest first. */
    due() {
      const t = clock.now();
      const ready = w()
        .events.filter((e) => e.at <= t)
        .sort((a, b) => a.at - b.at || a.id - b.id);
      if (ready.length) w().events = w().events.filter((e) => e.at > t);
      return ready;
    },
    pending: () =>
      w().events.map(({ area, kind, at, data }) => ({ area, kind, in_ms: Math.max(0, at - clock.now()), data })),
  };
  return world;
}

/**
 * Timestamps of a seed written for the day `anchor` ("YYYY-MM-DD"): the tests' seed keeps them as
 * written; the others move them by whole days so that the anchor day is today (the text's form,
 * time of day and zone kept).
 */
export function seedDates(name, anchor) {
  if (name === 'test') return (t) => t;
  const [y, m, d] = anchor.split('-').map(Number);
  const today = new Date();
  const days = Math.round(
    (Date.UTC(today.getFullYear(), today.getMonth(), today.getDate()) - Date.UTC(y, m - 1, d)) / DAY,
  );
  return (t) => {
    const parts = typeof t === 'string' ? /^(\d{4})-(\d{2})-(\d{2})(.*)$/s.exec(t) : null;
    if (!parts) return t;
    const moved = new Date(Date.UTC(Number(parts[1]), Number(parts[2]) - 1, Number(parts[3]) + days));
    const pad = (n) => String(n).padStart(2, '0');
    return `${moved.getUTCFullYear()}-${pad(moved.getUTCMonth() + 1)}-${pad(moved.getUTCDate())}${parts[4]}`;
  };
}

/**
 * The partner id of the seeds' partner number `n` (1 阿北, 2 星河, 3 小满, 4 月影, then the rest):
 * in the demo a partner's id is its user id, the same on every page; the tests' seed keeps the
 * small numbers its checks were written with.
 */
export const partnerIdOf = (name, n) => (name === 'test' ? n : n === 2 ? 1001 : 2000 + n);

/** `value` with every date-time text in it moved as `seedDates(name, anchor)` moves one. */
export function datedSeed(name, anchor, value) {
  const date = seedDates(name, anchor);
  const walk = (v) => {
    if (typeof v === 'string') return /^\d{4}-\d{2}-\d{2}[T ]\d{2}:\d{2}/.test(v) ? date(v) : v;
    if (Array.isArray(v)) return v.map(walk);
    if (v && typeof v === 'object') return Object.fromEntries(Object.entries(v).map(([k, x]) => [k, walk(x)]));
    return v;
  };
  return name === 'test' ? value : walk(value);
}
