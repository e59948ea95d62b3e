// The quick-order requests of the hall's random tab: loaded at once and every 30 s while the tab
// is shown, cards on page 1 only, "报名" signs the partner up. A quick new-order notice reloads.

import { useCallback, useEffect, useRef, useState } from 'react';
import { gameArtwork } from '../../config/games';
import { on } from '../../shared/events';
import { DeadlineCountdown } from '../../shared/list';
import { useLatest } from '../../shared/load';
import { useApp } from '../../shared/store';
import { marketApi, type PlatformPrice } from '../market';
import * as quickApi from './quick';
import { isQuickClosed, quickErrorText, type QuickHallEntry } from './quick';
import './rides.css';

export const QUICK_POLL_MS = 30_000;

export interface QuickHallCardsProps {
  /** Whether the cards are shown (page 1 of the random tab); loading goes on either way. */
  show: boolean;
  /** The number of open requests after every load. */
  onCount?: (n: number) => void;
}

function refPrice(r: QuickHallEntry, price: PlatformPrice | null | undefined): string {
  if (price && (price.min ?? 0) > 0 && (price.max ?? 0) > 0)
    return `${price.min} ~ ${price.max} 灵石/${price.unit || '小时'}`;
  if (r.ref_price_stones > 0) return `${r.ref_price_stones} 灵石`;
  return '暂无报价';
}

export function QuickHallCards({ show, onCount }: QuickHallCardsProps) {
  const { showToast } = useApp((s) => s.actions.ui);
  const [items, setItems] = useState<QuickHallEntry[]>([]);
  const [busy, setBusy] = useState<number | null>(null);
  const [prices, setPrices] = useState<Record<string, PlatformPrice | null>>({});
  const hallLoads = useLatest<Awaited<ReturnType<typeof quickApi.hallList>>>();
  const count = useRef(onCount);
  count.current = onCount;

  const load = useCallback(
    () =>
      hallLoads.run(
        () => quickApi.hallList(),
        (list) => {
          setItems(list);
          count.current?.(list.length);
        },
        () => console.warn('[orders] 加载快速下单需求失败'),
      ),
    [hallLoads],
  );
  useEffect(() => {
    void load();
    const t = window.setInterval(() => void load(), QUICK_POLL_MS);
    const off = on('velq-hall-new-order', (d) => {
      if (d?.kind === 'quick') void load();
    });
    return () => {
      hallLoads.cancel();
      window.clearInterval(t);
      off();
    };
  }, [load, hallLoads]);

  useEffect(() => {
    for (const g of new Set(items.map((r) => r.game))) {
      if (!g || g in prices) continue;
      setPrices((p) => ({ ...p, [g]: null }));
      marketApi.platformPrice(g).then(
        (r) => setPrices((p) => ({ ...p, [g]: r })),
        () => {},
      );
    }
  }, [items, prices]);

  const claim = async (r: QuickHallEntry) => {
    setBusy(r.id);
    try {
      await quickApi.claim(r.id);
      setItems((l) => l.map((x) => (x.id === r.id ? { ...x, claimed: true } : x)));
      showToast({ message: '已报名，等待用户选择', type: 'success' });
    } catch (e) {
      showToast({ message: quickErrorText(e), type: 'error' });
      if (isQuickClosed(e)) void load();
    } finally {
      setBusy(null);
    }
  };

  if (!show) return null;
  return (
    <>
      {items.map((r) => {
        const art = gameArtwork(r.game);
        return (
          <article key={`q${r.id}`} className="hall-card quick-card" data-quick-card={r.id}>
            <div
              className="hall-left"
              style={art.background ? { backgroundImage: `url(${art.background})` } : undefined}
            >
              {art.background ? null : <img className="hall-game-icon" src={art.icon} alt="" />}
              <span className="hall-kind k-direct">快速下单</span>
            </div>
            <div className="hall-body">
              <div className="hall-row">
                <span className="hall-k">需求编号：</span>
                <span className="hall-v">#{r.id}</span>
              </div>
              <div className="hall-row">
                <span className="hall-k">游戏项目：</span>
                <span className="hall-v">{r.game}</span>
              </div>
              <div className="hall-row">
                <span className="hall-k">需求时长：</span>
                <span className="hall-v">{r.quantity_hours} 小时</span>
              </div>
              {r.required_gender ? (
                <div className="hall-row">
                  <span className="hall-k">要求陪玩：</span>
                  <span className="hall-v">{r.required_gender}</span>
                </div>
              ) : null}
              <div className="hall-row">
                <span className="hall-k">参考价：</span>
                <span className="hall-v">
                  {refPrice(r, prices[r.game])}
                  <small className="hall-note"> 以接单人定价为准</small>
                </span>
              </div>
              {r.remark ? (
                <div className="hall-row">
                  <span className="hall-k">用户备注：</span>
                  <span className="hall-v">{r.remark}</span>
                </div>
              ) : null}
              <div className="hall-row">
                <span className="hall-k">订单时间：</span>
                <span className="hall-v">
                  <DeadlineCountdown deadline={r.expires_at} onExpire={() => void load()} /> 后关闭
                </span>
              </div>
              <div className="hall-foot">
                {r.claimed ? (
                  <span className="hall-grabbed">
                    已报名 <small>等待用户选择</small>
                  </span>
                ) : (
                  <button
                    type="button"
                    className="ui-btn ui-btn-primary"
                    disabled={busy === r.id}
                    onClick={() => void claim(r)}
                  >
                    报名
                  </button>
                )}
              </div>
            </div>
          </article>
        );
      })}
    </>
  );
}
