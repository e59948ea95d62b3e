// The place-order dialog: quantity or guarantee tier, an optional markup and voice-room link, the
// server's quote, then create and pay from the stone balance. A failed payment keeps the order
// (published, unpaid) and offers recharging and a retry.

import { useEffect, useRef, useState } from 'react';
import { Avatar } from '../../shared/boot';
import { formatStones, stonesToYuan } from '../../shared/format';
import { HttpError } from '../../shared/http';
import { useLoad } from '../../shared/load';
import { useApp, useAppStore } from '../../shared/store';
import { useModal } from '../../shared/ui';
import { createOrder, payOrder, quoteOrder } from './api';
import { guaranteeTiers, MARKUP_HINT, parseMarkup, priceFor, VOICE_ROOM_PLATFORMS } from './rules';
import type { CreateOrderRequest, PartnerProfile, PriceType, Quote, QuoteRequest } from './types';
import './market.css';

export const SUCCESS_DELAY_MS = 1200;
const STONE_ICON = '/peiwan/stone-gem.png';
const QUICK = [1, 2, 3, 5];

export interface PlaceOrderProps {
  profile: PartnerProfile | null;
  /** Display name of the game; the partner's main game when absent. */
  game?: string | null;
  initialPriceType?: PriceType | null;
  initialQuantity?: number | null;
  onClose: () => void;
  /** Called at most once, with the new order's id. */
  onCreated: (orderId: number) => void;
}

const num = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null);

/** The text of a failed create or pay; `insufficient` marks a low balance. */
export function orderErrorText(e: unknown, shortfall: number): { text: string; insufficient: boolean } {
  const code = e instanceof HttpError ? e.code : undefined;
  const message = e instanceof Error ? e.message : '';
  if (code === 'GAME_NOT_ACCEPTING') return { text: '该陪玩暂未开启此游戏的接单', insufficient: false };
  if (code === 'GUARANTEE_TIER_NOT_FOUND')
    return { text: message || '该保底档位不存在，请重新选择', insufficient: false };
  if (code === 'GUARANTEE_NOT_OFFERED') return { text: message || '该陪玩暂未提供保底服务', insufficient: false };
  if (code === 'INSUFFICIENT_STONE_BALANCE' || (e instanceof HttpError && e.status === 409)) {
    return { text: shortfall > 0 ? `灵石不足，还需 ${shortfall} 灵石` : '灵石不足，请先充值', insufficient: true };
  }
  return { text: message || '下单失败', insufficient: false };
}

export function PlaceOrderDialog({
  profile,
  game = null,
  initialPriceType = null,
  initialQuantity = null,
  onClose,
  onCreated,
}: PlaceOrderProps) {
  const store = useAppStore();
  const user = useApp((s) => s.auth.user);
  const loggedIn = useApp((s) => s.auth.isLoggedIn) && !!user;
  const balance = Number(user?.stone_balance) || 0;

  const orderGame = game || profile?.game || null;
  const unitPrice = profile ? priceFor(profile, orderGame) : null;
  const tiers = profile ? guaranteeTiers(profile, orderGame) : [];
  const [guarantee, setGuarantee] = useState(initialPriceType === 'guarantee' && tiers.length > 0);
  const [quantity, setQuantity] = useState(Math.max(1, Math.floor(initialQuantity ?? 1)));
  const [tierWan, setTierWan] = useState<number | null>(
    (tiers.find((t) => t.wan === initialQuantity) ?? tiers[0])?.wan ?? null,
  );
  const [markupText, setMarkupText] = useState('');
  const [platform, setPlatform] = useState('');
  const [link, setLink] = useState('');

  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const [insufficient, setInsufficient] = useState(false);
  const [orderId, setOrderId] = useState<number | null>(null);
  const [payFailed, setPayFailed] = useState(false);
  const [paid, setPaid] = useState<number | null>(null);

  const running = useRef(false);
  const reported = useRef(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const box = useRef<HTMLDivElement>(null);

  const online = profile?.online_status === 'online';
  const guaranteeMode = guarantee && tiers.length > 0;
  const markupAllowed = !guaranteeMode && !!profile;
  const markup = parseMarkup(markupText);
  const unit = unitPrice?.unit ?? '局';
  const selectedTier = tiers.find((t) => t.wan === tierWan) ?? tiers[0] ?? null;

  const request: QuoteRequest | null =
    profile && unitPrice
      ? {
          partner_id: profile.id,
          partner_type: 'play',
          price_type: guaranteeMode ? 'guarantee' : unitPrice.priceType,
          quantity: guaranteeMode ? (selectedTier?.wan ?? 0) : quantity,
          ...(game ? { game } : {}),
          ...(markupAllowed ? { customer_markup_stones: markup.value } : {}),
        }
      : null;
  const requestText = request ? JSON.stringify(request) : '';

  // The quote of the request as it stands; the last one stays until the next answers.
  const quoteLoad = useLoad<{ text: string; quote: Quote } | null>(
    () =>
      requestText && loggedIn
        ? quoteOrder(JSON.parse(requestText) as QuoteRequest).then((q) => ({ text: requestText, quote: q ?? {} }))
        : null,
    [requestText, loggedIn],
    null,
  );
  const quote = quoteLoad.data;
  const quoteLoading = quoteLoad.loading && !!requestText && loggedIn;
  const quoteError = quoteLoad.failed
    ? quoteLoad.error instanceof Error && quoteLoad.error.message
      ? quoteLoad.error.message
      : '获取报价失败'
    : '';

  // Leaving voids the success timer.
  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );

  const inForce = quote && quote.text === requestText ? quote.quote : null;
  const markupShown =
    inForce && num(inForce.markup_amount) !== null
      ? (inForce.markup_amount as number)
      : markupAllowed
        ? markup.value
        : 0;
  const payable = inForce
    ? (num(inForce.payable_amount) ?? (Number(inForce.final_amount) || 0) + (markupAllowed ? markup.value : 0))
    : 0;

  const shortfallNow = () => Math.max(0, payable - (Number(store.getState().auth.user?.stone_balance) || 0));

  const report = (id: number) => {
    if (reported.current) return;
    reported.current = true;
    onCreated(id);
  };

  const close = () => {
    // A running create or pay finishes on screen: its result must not go unseen.
    if (running.current) return;
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
    if (orderId !== null) report(orderId);
    else onClose();
  };

  useModal(true, box, { onEscape: close, escape: !busy });

  const updateBalance = (after: unknown) => {
    const b = num(after);
    if (b !== null) store.getState().actions.auth.updateUser({ stone_balance: b });
  };

  const pay = async (id: number) => {
    try {
      const r = await payOrder(id);
      updateBalance(r.balance_after);
      const stones = Number(r.order?.stones_amount) || 0;
      setPaid(stones > 0 ? stones : payable);
      setPayFailed(false);
      timer.current = setTimeout(() => {
        timer.current = null;
        report(id);
      }, SUCCESS_DELAY_MS);
    } catch (e) {
      const { text, insufficient: low } = orderErrorText(e, shortfallNow());
      setPayFailed(true);
      setInsufficient(low);
      setError(text);
    }
  };

  const submit = async () => {
    if (running.current) return;
    if (!loggedIn) return setError('请先登录');
    if (!profile || !request) return setError('缺少陪玩资料，请重新打开下单弹窗');
    if (!inForce || quoteLoading) return setError(quoteError || '报价加载中，请稍候');
    if (markupAllowed && !markup.ok) return setError(markup.message);
    running.current = true;
    setError('');
    setInsufficient(false);
    setBusy(true);
    try {
      const trimmed = link.trim();
      const body: CreateOrderRequest = {
        partner_id: profile.id,
        price_type: request.price_type,
        quantity: request.quantity,
        ...(game ? { game } : {}),
        ...(markupAllowed ? { customer_markup_stones: markup.value } : {}),
        ...(trimmed ? { voice_room_platform: platform || 'other', voice_room_url: trimmed } : {}),
      };
      let created: number;
      try {
        const r = await createOrder(body);
        updateBalance(r?.balance_after);
        created = r.order.id;
        setOrderId(created);
      } catch (e) {
        const { text, insufficient: low } = orderErrorText(e, shortfallNow());
        setInsufficient(low);
        setError(text);
        return;
      }
      await pay(created);
    } finally {
      running.current = false;
      setBusy(false);
    }
  };

  const retry = async () => {
    if (running.current || orderId === null) return;
    running.current = true;
    setError('');
    setInsufficient(false);
    setBusy(true);
    try {
      await pay(orderId);
    } finally {
      running.current = false;
      setBusy(false);
    }
  };

  const name = profile?.nickname || `陪玩#${profile?.id ?? ''}`;
  const quantityText = guaranteeMode ? `保 ${selectedTier?.wan ?? 0} 万哈夫币` : `${quantity} ${unit}`;
  const view = orderId === null || (!payFailed && paid === null) ? 'form' : payFailed ? 'failed' : 'success';

  const label = !loggedIn
    ? '请先登录'
    : !online
      ? '当前离线'
      : quoteLoading
        ? '获取报价中...'
        : !inForce
          ? '报价不可用'
          : busy
            ? '提交中...'
            : `确认下单 ${formatStones(payable)}`;
  const disabled = !online || !loggedIn || !inForce || busy || quoteLoading;

  const errorBlock = error ? (
    <div className="mk-po-error" role="alert">
      <span>{error}</span>
      {insufficient ? (
        <button
          type="button"
          className="ui-btn ui-btn-primary"
          onClick={() => store.getState().actions.ui.openRecharge()}
        >
          去充值
        </button>
      ) : null}
    </div>
  ) : null;

  return (
    <div className="mk-po-backdrop" style={{ zIndex: 950 }} onClick={close}>
      <div
        ref={box}
        className="mk-po"
        role="dialog"
        aria-modal="true"
        aria-labelledby="mk-po-title"
        data-view={view}
        onClick={(e) => e.stopPropagation()}
      >
        <header className="mk-po-head">
          <h3 id="mk-po-title">{view === 'success' ? '下单成功' : '确认下单'}</h3>
          <button type="button" className="mk-po-x" aria-label="关闭" onClick={close}>
            ✕
          </button>
        </header>

        {view === 'form' ? (
          <div className="mk-po-body">
            <div className="mk-po-partner">
              <Avatar value={profile?.avatar_url ?? null} alt={name} style={{ width: 44, height: 44 }} />
              <div>
                <div className="mk-po-name">{name}</div>
                <div className="mk-po-sub">
                  ID: {profile?.id ?? ''} · {online ? '在线' : '离线'}
                </div>
              </div>
            </div>
            <dl className="mk-po-rows">
              <dt>陪玩</dt>
              <dd>{name}</dd>
              <dt>灵石余额</dt>
              <dd data-testid="po-balance">
                <img src={STONE_ICON} alt="" width={14} height={14} /> {balance}
              </dd>
              <dt>游戏</dt>
              <dd>
                {orderGame ?? ''}
                {profile?.rank ? ` · ${profile.rank}` : ''}
              </dd>
              {guaranteeMode ? (
                <>
                  <dt>保底档位</dt>
                  <dd>保 {selectedTier?.wan ?? 0} 万哈夫币</dd>
                </>
              ) : (
                <>
                  <dt>服务单价</dt>
                  <dd>
                    {formatStones(unitPrice?.price ?? 0)}/{unit}（¥{stonesToYuan(unitPrice?.price ?? 0)}）
                  </dd>
                </>
              )}
            </dl>
            {errorBlock}
            <div className="mk-po-mode">
              <span>计价方式</span>
              <span>按{unit}</span>
              {tiers.length > 0 ? (
                <button
                  type="button"
                  className={`mk-chip${guaranteeMode ? ' active' : ''}`}
                  aria-pressed={guaranteeMode}
                  onClick={() => setGuarantee((g) => !g)}
                >
                  保底
                </button>
              ) : null}
            </div>
            {guaranteeMode ? (
              <div className="mk-po-section">
                <div className="mk-po-label">保底档位（固定金额，选中后按服务端报价支付）</div>
                <div className="mk-po-tiers">
                  {tiers.map((t) => (
                    <button
                      key={t.wan}
                      type="button"
                      className={`mk-chip${t.wan === selectedTier?.wan ? ' active' : ''}`}
                      aria-pressed={t.wan === selectedTier?.wan}
                      onClick={() => setTierWan(t.wan)}
                    >
                      {t.wan === selectedTier?.wan ? '✓ ' : ''}保 {t.wan} 万哈夫币
                    </button>
                  ))}
                </div>
              </div>
            ) : (
              <div className="mk-po-section">
                <div className="mk-po-label">时长/数量快捷选择</div>
                <div className="mk-po-quick">
                  {QUICK.map((n) => (
                    <button
                      key={n}
                      type="button"
                      className={`mk-chip${quantity === n ? ' active' : ''}`}
                      aria-pressed={quantity === n}
                      onClick={() => setQuantity(n)}
                    >
                      {n}
                    </button>
                  ))}
                </div>
                <div className="mk-po-label">数量 ({unit})</div>
                <div className="mk-po-stepper">
                  <button
                    type="button"
                    aria-label="减少"
                    disabled={quantity <= 1}
                    onClick={() => setQuantity((q) => Math.max(1, q - 1))}
                  >
                    -
                  </button>
                  <span data-testid="po-quantity">{quantity}</span>
                  <button type="button" aria-label="增加" onClick={() => setQuantity((q) => q + 1)}>
                    +
                  </button>
                </div>
              </div>
            )}
            {markupAllowed ? (
              <div className="mk-po-section">
                <label className="mk-po-label" htmlFor="mk-po-markup">
                  客户加价（可选）<span className="mk-po-muted"> · 自愿多付，陪玩能看到加了多少</span>
                </label>
                <input
                  id="mk-po-markup"
                  value={markupText}
                  inputMode="numeric"
                  placeholder="如 100，不填即不加价"
                  onChange={(e) => setMarkupText(e.target.value)}
                />
                <div className={markup.ok ? 'mk-po-muted' : 'mk-po-bad'}>
                  {markup.ok ? MARKUP_HINT : markup.message}
                </div>
              </div>
            ) : null}
            <div className="mk-po-section">
              <div className="mk-po-label">语音房链接（选填，陪玩也能看到）</div>
              <div className="mk-po-room">
                <select aria-label="语音房平台" value={platform} onChange={(e) => setPlatform(e.target.value)}>
                  <option value="">平台</option>
                  {VOICE_ROOM_PLATFORMS.map((p) => (
                    <option key={p.key} value={p.key}>
                      {p.label}
                    </option>
                  ))}
                </select>
                <input
                  aria-label="语音房链接"
                  value={link}
                  maxLength={200}
                  placeholder="粘贴 oopz / KOOK 等语音房链接，不填就由陪玩建房"
                  onChange={(e) => setLink(e.target.value.slice(0, 200))}
                />
              </div>
            </div>
            <div className="mk-po-total">
              <span>
                {guaranteeMode ? `合计（保 ${selectedTier?.wan ?? 0} 万哈夫币）` : `合计（${quantity} ${unit}）`}
              </span>
              <strong data-testid="po-payable">{inForce ? formatStones(payable) : '待报价'}</strong>
            </div>
            {inForce ? (
              <div className="mk-po-breakdown">
                <span>基准价：{formatStones(inForce.final_amount)}</span>
                {markupAllowed ? <span>加价：{formatStones(markupShown)}</span> : null}
                {(Number(inForce.discount_amount) || 0) > 0 ? (
                  <span>已优惠 {formatStones(inForce.discount_amount)}</span>
                ) : null}
              </div>
            ) : null}
            <p className="mk-po-note" data-testid="po-note">
              {inForce
                ? '下单即从灵石余额扣款并托管；陪玩接单后即可开始服务，服务完成后在「订单中心 › 我的订单」确认结单。'
                : quoteError || (quoteLoading ? '正在获取服务端报价…' : '暂无报价')}
            </p>
            {!online ? <div className="mk-po-block">该陪玩当前离线，暂时无法下单</div> : null}
            {!loggedIn ? <div className="mk-po-block">请先登录后再下单</div> : null}
            <div className="mk-po-actions">
              <button
                type="button"
                className="ui-btn ui-btn-primary"
                data-testid="po-submit"
                disabled={disabled}
                onClick={() => void submit()}
              >
                {label}
              </button>
              <button type="button" className="ui-btn ui-btn-ghost" onClick={close}>
                再想想
              </button>
            </div>
          </div>
        ) : view === 'failed' ? (
          <div className="mk-po-body">
            {errorBlock}
            <p>
              订单 #{orderId} 已发布但尚未付款，充值后点下面的按钮即可完成支付；也可以在「订单中心 ›
              我的订单」里继续处理。
            </p>
            <div className="mk-po-actions">
              <button
                type="button"
                className="ui-btn ui-btn-primary"
                data-testid="po-retry"
                disabled={busy}
                onClick={() => void retry()}
              >
                {busy ? '支付中...' : `重试支付 ${formatStones(payable)}`}
              </button>
              <button type="button" className="ui-btn ui-btn-ghost" onClick={close}>
                再想想
              </button>
            </div>
          </div>
        ) : (
          <div className="mk-po-body mk-po-success">
            <div className="mk-po-tick" aria-hidden="true">
              ✓
            </div>
            <div className="mk-po-name">已下单成功</div>
            <p>已从灵石余额扣款并托管；陪玩接单后即可开始服务，可在「我的订单」里随时查看进度。</p>
            <p data-testid="po-summary">
              订单号 #{orderId} · {quantityText} · {formatStones(paid)}
            </p>
            {link.trim() ? <p>语音房链接已附上 · 陪玩可见</p> : null}
            <div className="mk-po-actions">
              <button type="button" className="ui-btn ui-btn-primary" onClick={close}>
                查看我的订单
              </button>
              <button type="button" className="ui-btn ui-btn-ghost" onClick={close}>
                关闭
              </button>
            </div>
          </div>
        )}
      </div>
    </div>
  );
}
