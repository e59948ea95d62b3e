// The newcomer page: one discounted first order per account, one offer per game; the dialog
// that places it through the identity gate and the success panel.

import { useCallback, useEffect, useRef, useState } from 'react';
import { gameArtwork } from '../../config/games';
import { HttpError } from '../../shared/http';
import { useLatest } from '../../shared/load';
import { useApp } from '../../shared/store';
import type { NoParams, PageProps } from '../../platform';
import { GenderChooser, marketApi } from '../market';
import {
  CARD_BUTTON,
  CARD_HINT,
  cardState,
  guaranteeAmount,
  newcomerAmount,
  newcomerLine,
  type NewcomerOffer,
  type NewcomerState,
} from './rules';
import './home.css';

const USED_CODE = 'NEWCOMER_ALREADY_USED';

interface Success {
  orderId: number | string;
  game: string;
  line: string;
  amount: number;
}

export default function NewcomerPage(_: PageProps<NoParams>) {
  const showToast = useApp((s) => s.actions.ui.showToast);
  const [state, setState] = useState<NewcomerState | null>(null);
  const [justOrdered, setJustOrdered] = useState<string | null>(null);
  const [chosen, setChosen] = useState<NewcomerOffer | null>(null);
  const offerLoads = useLatest<Awaited<ReturnType<typeof marketApi.newcomerOffers>>>();

  const load = useCallback(
    () =>
      void offerLoads.run(
        () => marketApi.newcomerOffers(),
        (r) => setState((r ?? {}) as NewcomerState),
        (e) => {
          setState((s) => s ?? { offers: [] });
          showToast({ message: e instanceof Error && e.message ? e.message : '加载新人特惠失败', type: 'error' });
        },
      ),
    [showToast, offerLoads],
  );

  useEffect(() => {
    load();
    return () => offerLoads.cancel();
  }, [load, offerLoads]);

  const offers = state?.offers ?? [];
  const usedOrder = state?.available === false ? state.order_id : null;

  return (
    <div className="nc-page" data-testid="newcomer-page">
      <span className="nc-badge">新人专享</span>
      <h2>新人特惠</h2>
      <div>
        每款游戏一份见面礼 · <b>全站限领一次</b>
      </div>
      {state ? (
        <div className="nc-usage" data-testid="newcomer-usage">
          {usedOrder !== null && usedOrder !== undefined
            ? `新人资格已使用 · 订单号 ${usedOrder}`
            : '新人资格可用 · 还没下过新人特惠单'}
        </div>
      ) : null}
      {state === null ? (
        <div className="hm-empty">正在加载新人特惠…</div>
      ) : offers.length === 0 ? (
        <div className="hm-empty">新人特惠暂时没有可领的档位，请稍后再来</div>
      ) : (
        <div className="nc-cards">
          {offers.map((o) => (
            <OfferCard key={o.game} offer={o} state={cardState(o, state, justOrdered)} onOrder={() => setChosen(o)} />
          ))}
        </div>
      )}
      {chosen ? (
        <NewcomerDialog
          offer={chosen}
          onClose={() => setChosen(null)}
          onOrdered={() => {
            setJustOrdered(chosen.game);
            load();
          }}
          onUsed={load}
          onDone={() => {
            setChosen(null);
            showToast({ message: '新人特惠单已提交 · 全站资格已用完', type: 'success' });
          }}
        />
      ) : null}
    </div>
  );
}

function OfferCard({
  offer: o,
  state,
  onOrder,
}: {
  offer: NewcomerOffer;
  state: ReturnType<typeof cardState>;
  onOrder: () => void;
}) {
  const art = gameArtwork(o.game);
  return (
    <div
      className="nc-card"
      data-testid="newcomer-card"
      data-game={o.game}
      style={
        art.background
          ? { backgroundImage: `linear-gradient(rgba(20,16,40,.75),rgba(20,16,40,.9)),url(${art.background})` }
          : undefined
      }
    >
      {state === 'picked' ? <span className="nc-ribbon">已下单</span> : null}
      <div className="nc-card-game">
        <img src={art.icon} alt="" />
        {o.game}
      </div>
      {o.mode === 'hourly' ? (
        <>
          <ul className="nc-tiers">
            {(o.tiers ?? []).map((t) => (
              <li key={t.key}>
                {t.name} / {t.price_stones}
              </li>
            ))}
          </ul>
          <div className="nc-hint">灵石 / 小时</div>
        </>
      ) : (
        <>
          <div className="nc-big">{o.label ?? ''}</div>
          <div>
            {o.price_stones ?? 0} 灵石 · {o.unit ?? ''}
          </div>
        </>
      )}
      <button type="button" className="hm-btn" disabled={state !== 'open'} onClick={onOrder}>
        {CARD_BUTTON[state]}
      </button>
      <div className="nc-hint">{CARD_HINT[state]}</div>
    </div>
  );
}

interface DialogProps {
  offer: NewcomerOffer;
  onClose: () => void;
  onOrdered: () => void;
  onUsed: () => void;
  onDone: () => void;
}

function NewcomerDialog({ offer, onClose, onOrdered, onUsed, onDone }: DialogProps) {
  const showToast = useApp((s) => s.actions.ui.showToast);
  const hourly = offer.mode === 'hourly';
  const [tier, setTier] = useState<string | null>(hourly ? (offer.tiers?.[0]?.key ?? null) : null);
  const [gender, setGender] = useState<'' | '男' | '女'>('');
  const [submitting, setSubmitting] = useState(false);
  const [success, setSuccess] = useState<Success | null>(null);
  const busy = useRef(false);
  const amount = newcomerAmount(offer, tier);
  const chosenTier = offer.tiers?.find((t) => t.key === tier);

  const close = useCallback(() => {
    if (busy.current) return;
    if (success) onDone();
    else onClose();
  }, [success, onDone, onClose]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') close();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [close]);

  const confirm = async () => {
    if (busy.current) return;
    busy.current = true;
    setSubmitting(true);
    try {
      const r = await marketApi.newcomerOrder(offer.game, tier ?? '', gender);
      setSuccess({ orderId: r?.order?.id ?? '', game: offer.game, line: newcomerLine(offer, tier), amount });
      onOrdered();
    } catch (e) {
      if (e instanceof HttpError && e.code === USED_CODE) {
        showToast({ message: '新人资格已用完，每位用户限领一次', type: 'error' });
        onUsed();
      } else {
        showToast({ message: e instanceof Error && e.message ? e.message : '下单失败，请稍后重试', type: 'error' });
      }
    } finally {
      busy.current = false;
      setSubmitting(false);
    }
  };

  return (
    <div className="nc-backdrop" onClick={(e) => e.target === e.currentTarget && close()}>
      {success ? (
        <div className="nc-dialog" role="dialog" aria-modal="true" aria-label="下单成功">
          <h3>下单成功</h3>
          <div className="nc-note">全站资格已用完</div>
          <p>下单成功，正在派单</p>
          <div className="nc-summary">
            <span>{success.game}</span>
            <span>{success.line}</span>
            <span>应付</span>
            <span>{success.amount} 灵石</span>
            <span>订单号 </span>
            <span data-testid="newcomer-order-id">{success.orderId}</span>
          </div>
          <p className="nc-note">陪玩抢单后开始服务，选定陪玩时才扣款托管；可在「个人中心 › 我的订单」查看进度。</p>
          <div className="nc-actions">
            <button type="button" className="hm-btn" onClick={onDone}>
              知道了
            </button>
          </div>
        </div>
      ) : (
        <div className="nc-dialog" role="dialog" aria-modal="true" aria-label={`${offer.game} · 新人特惠`}>
          <button type="button" className="nc-close" aria-label="关闭" onClick={close}>
            ✕
          </button>
          <h3>{offer.game} · 新人特惠</h3>
          <div className="nc-note">全站限领一次，确认后不可更换游戏</div>
          {hourly ? (
            <>
              <div>服务类型（每单 1 小时）</div>
              <div className="nc-tier-btns">
                {(offer.tiers ?? []).map((t) => (
                  <button key={t.key} type="button" aria-pressed={t.key === tier} onClick={() => setTier(t.key)}>
                    {t.name}陪玩 {t.price_stones} 灵石/时
                  </button>
                ))}
              </div>
            </>
          ) : (
            <>
              <div>套餐内容</div>
              <div className="nc-note">{offer.unit ?? ''}，打不够按差额免费补齐。</div>
            </>
          )}
          <GenderChooser value={gender} onChange={setGender} />
          <div className="nc-summary" data-testid="newcomer-summary">
            {hourly ? (
              <>
                <span>服务类型</span>
                <span>{chosenTier?.name ?? ''}</span>
                <span>时长</span>
                <span>1 小时</span>
              </>
            ) : (
              <>
                <span>套餐</span>
                <span>{offer.label ?? ''}</span>
                <span>保底额</span>
                <span>{guaranteeAmount(offer.unit)}</span>
              </>
            )}
            <span>应付</span>
            <span>
              <img src="/peiwan/stone-gem.png" alt="灵石" />
              {amount}
            </span>
          </div>
          <p className="nc-note">
            新人特惠单<b>平台不抽成</b>，陪玩实得 100%，所以在接单大厅会优先被抢。 下单后进入接单大厅由陪玩抢单，
            <b>选定陪玩时才扣款</b>托管。
          </p>
          <div className="nc-actions">
            <button type="button" className="hm-btn-ghost" disabled={submitting} onClick={close}>
              再想想
            </button>
            <button type="button" className="hm-btn" disabled={submitting} onClick={() => void confirm()}>
              {submitting ? '提交中…' : '确认下单'}
            </button>
          </div>
        </div>
      )}
    </div>
  );
}
