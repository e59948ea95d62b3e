// The order wizard ("快速下单"): five steps over three modes — direct (a quick-order request on
// the life cycle), group (a group order) and tail (a ride order) — with per-game loads, the side
// card and the done page. In resume mode it continues the caller's open quick-order request.

import { Fragment, useEffect, useMemo, useReducer, useState, type ReactNode } from 'react';
import { useStore } from 'zustand';
import { STONE_ICON } from '../../shared/list';
import { useLatest, useLoad } from '../../shared/load';
import { useApp } from '../../shared/store';
import { loadDictionary } from '../hall';
import { GameIcon, GenderChooser, marketApi } from '../market';
import { groupApi, groupErrorText } from '../orders';
import { DocumentViewer } from './DocumentViewer';
import { createQuickLifecycle } from './lifecycle';
import * as rideApi from './rides';
import { rideErrorText } from './rides';
import {
  chooseRank,
  creationId,
  cut,
  derive,
  initialWizard,
  initials,
  MODE_TEXT,
  modeName,
  MODES,
  playAt,
  START_TIMES,
  stepHours,
  STEPS,
  VOICE_PLATFORMS,
  voiceFields,
  voiceRoomError,
  wizardReducer,
  type WizardForm,
} from './wizardRules';
import './rides.css';
import './wizard.css';

export interface WizardProps {
  onExit(): void;
  onOpenProfile?: (profileId: number) => void;
  onOpenOrders(): void;
  resume?: boolean;
}

const GRADIENTS = ['g0', 'g1', 'g2', 'g3', 'g4', 'g5'];
const Stone = () => <img src={STONE_ICON} alt="" className="wz-stone" />;
const Amount = ({ n }: { n: number }) => (
  <span className="wz-amount">
    <Stone />
    {n}
  </span>
);

function Row({ k, children }: { k: string; children: ReactNode }) {
  return (
    <div className="wz-row">
      <span className="wz-k">{k}</span>
      <span className="wz-v">{children}</span>
    </div>
  );
}

/** The agreement text with the two documents as links; other titles stay plain. */
function AgreementText({ text, onDoc }: { text: string; onDoc(key: string): void }) {
  const parts = text.split(/(《[^》]+》)/);
  return (
    <>
      {parts.map((p, i) =>
        p === '《退款规则》' || p === '《陪玩服务协议》' ? (
          <a
            key={i}
            href="#"
            onClick={(e) => {
              e.preventDefault();
              e.stopPropagation();
              onDoc(p === '《退款规则》' ? 'refund_rules' : 'service_agreement');
            }}
          >
            {p}
          </a>
        ) : (
          <Fragment key={i}>{p}</Fragment>
        ),
      )}
    </>
  );
}

export function Wizard({ onExit, onOpenProfile, onOpenOrders, resume = false }: WizardProps) {
  const { showToast } = useApp((s) => s.actions.ui);
  const { updateUser } = useApp((s) => s.actions.auth);
  const life = useMemo(() => createQuickLifecycle(), []);
  const q = useStore(life);
  useEffect(() => () => life.getState().dispose(), [life]);

  const [w, dispatch] = useReducer(wizardReducer, undefined, initialWizard);
  const { step, form, agreed, busy, error, groupReq, rideReq, groupId, seatAmount, ride, resumed, paid } = w;
  const { mode, game, hours, combination, tierKey, remark, gender, platform, url, startIndex } = form;
  const edit = (f: Partial<WizardForm>) => dispatch({ type: 'edit', form: f });
  const set = (patch: Partial<Omit<typeof w, 'form'>>) => dispatch({ type: 'set', patch });
  const setError = (e: string) => set({ error: e });
  const setBusy = (b: boolean) => set({ busy: b });
  const [doc, setDoc] = useState<string | null>(null);
  const [copied, setCopied] = useState('');

  const trimmed = game.trim();
  // Game list, when step 1 is shown.
  const games = useLoad(
    () =>
      step === 1
        ? loadDictionary().then((r) =>
            Array.isArray(r?.games) ? r.games.filter((g): g is string => typeof g === 'string') : [],
          )
        : null,
    [step],
    [],
  );
  // The platform price of every new trimmed game.
  const priceLoad = useLoad(
    () =>
      trimmed ? marketApi.platformPrice(trimmed).then((p) => (p ? { ...p, game: p.game ?? trimmed } : null)) : null,
    [trimmed],
    null,
    { fresh: true },
  );
  // The rank dictionary of every new game outside direct mode.
  const rankLoad = useLoad(
    () => (mode === 'direct' || !trimmed ? null : rideApi.gameRanks(trimmed)),
    [trimmed, mode],
    [],
    { fresh: true },
  );
  const price = priceLoad.data;
  const priceLoading = priceLoad.loading && trimmed !== '';
  const ranks = rankLoad.data;
  const ranksLoading = rankLoad.loading;
  const ranksFailed = rankLoad.failed;

  const selectedCands = q.candidates.filter((c) => q.selected.includes(c.partner_profile_id));
  const d = derive({
    mode,
    game,
    hours,
    price,
    tierKey,
    combination,
    selectedPrices: selectedCands.map((c) => c.price_stones),
  });
  const need = q.request?.required_companions ?? 1;
  const anyBusy = busy || q.publishing || q.submitting || q.randomPicking;
  const shownError = error || q.error;

  // Keep the quick-order form in step while in direct mode; a new form object (an edit, or a start
  // over after the life cycle's reset) sends it again.
  useEffect(() => {
    if (form.mode !== 'direct') return;
    const s = life.getState();
    s.chooseMode(resumed?.mode ?? 'grab');
    s.setForm({
      game: form.game,
      partner_types: resumed?.partner_types ?? [],
      quantity_hours: form.hours,
      required_companions: resumed?.required_companions ?? 1,
      remark: form.remark,
      required_gender: form.gender,
      ...voiceFields(form.platform, form.url),
    });
  }, [life, form, resumed]);

  // In tail mode the tier is one of the options: it snaps to the first when the options change
  // or the chosen key is not among them.
  const tierKeys = d.tiers.map((t) => t.key).join();
  useEffect(() => {
    if (mode === 'tail' && d.tiers.length && !d.tiers.some((t) => t.key === tierKey))
      dispatch({ type: 'edit', form: { tierKey: d.tiers[0]!.key } });
    // `tierKeys` stands for the options (a new array each render).
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [mode, tierKeys, tierKey]);

  // Resume mode: continue the open request.
  const resumes = useLatest<typeof resumed>();
  useEffect(() => {
    if (!resume) return;
    void resumes.run(
      () => life.getState().resume(),
      (r) => r && dispatch({ type: 'resumed', request: r }),
    );
    return () => resumes.cancel();
  }, [resume, life, resumes]);

  const changeHours = (n: number) => {
    const r = stepHours(n);
    if ('toast' in r) showToast(r.toast);
    else edit({ hours: r.hours });
  };

  const next = async () => {
    if (anyBusy) return;
    setError('');
    life.getState().clearError();
    if (step === 1) {
      if (!trimmed) return setError('请选择游戏');
      return set({ step: 2 });
    }
    if (step === 2) {
      if (!agreed) return setError('请先阅读并同意服务协议');
      if (mode !== 'tail') {
        const v = voiceRoomError(platform, url);
        if (v) return setError(v);
      }
      if (mode === 'direct') {
        setBusy(true);
        try {
          if (life.getState().request && !(await life.getState().close())) return;
          if (await life.getState().publish()) set({ step: 3 });
        } finally {
          setBusy(false);
        }
        return;
      }
      if (ranksLoading) return setError('段位字典加载中，请稍候再试');
      if (ranksFailed) return setError('段位字典加载失败，请稍后重试');
      const rank = chooseRank(ranks);
      if (!rank) return setError('该游戏暂未配置段位，暂无法发起');
      if (mode === 'group') {
        if (d.combinations.length === 0) return setError('该游戏平台价未就绪，暂时无法确定满编组合，请稍后再试');
        const id = groupReq || creationId('group');
        set({ groupReq: id });
        setBusy(true);
        try {
          const r = await groupApi.createGroup({
            game: trimmed,
            quantity: hours,
            required_gender: gender,
            team_size: 1 + d.combination.mates,
            partner_count: d.combination.partners,
            convert_to_solo: false,
            request_id: id,
            rank: rank.rank,
            game_mode: rank.game_mode,
            ...voiceFields(platform, url),
          });
          set({
            groupReq: '',
            groupId: Number(r.group.id),
            seatAmount: typeof r.seat?.amount_stones === 'number' ? r.seat.amount_stones : null,
            step: 5,
          });
        } catch (e) {
          setError(groupErrorText(e));
        } finally {
          setBusy(false);
        }
        return;
      }
      if (!d.tier) return setError('当前没有可接单的陪玩，暂无平台价，请稍后再试');
      const id = rideReq || creationId('ride');
      set({ rideReq: id });
      setBusy(true);
      try {
        const r = await rideApi.publish({
          partner_id: 0,
          game: trimmed,
          partner_types: [],
          required_gender: gender,
          rank: rank.rank,
          game_mode: rank.game_mode,
          ride_tier: d.tier.key,
          style_pref: '',
          quantity: hours,
          bid_stones: d.tier.price * hours,
          play_at: playAt(startIndex),
          remark: remark.trim(),
          request_id: id,
        });
        set({ rideReq: '', ride: { id: r.request.id, bid: r.request.bid_stones || d.tier.price * hours }, step: 5 });
        if (r.hasBalance) updateUser({ stone_balance: r.balance_after });
      } catch (e) {
        setError(rideErrorText(e));
      } finally {
        setBusy(false);
      }
      return;
    }
    if (step === 3) {
      if (q.selected.length !== need) return setError(`请先选定 ${need} 位陪玩（当前已选 ${q.selected.length} 位）`);
      return set({ agreed: false, step: 4 });
    }
    if (step === 4) {
      if (!agreed) return setError('请先确认并同意服务协议');
      const chosen = selectedCands;
      if (await life.getState().pay()) {
        set({ paid: chosen, step: 5 });
      }
    }
  };

  const back = async () => {
    setError('');
    life.getState().clearError();
    if (step === 3 && mode === 'direct') {
      setBusy(true);
      try {
        if (!(await life.getState().close())) return;
      } finally {
        setBusy(false);
      }
    }
    dispatch({ type: 'back' });
  };

  const again = () => {
    life.getState().reset();
    dispatch({ type: 'again' });
  };

  const copy = async (label: string, value: string) => {
    try {
      await navigator.clipboard.writeText(value);
      setCopied('已复制');
    } catch {
      setCopied('复制失败，请手动复制');
    }
    void label;
  };

  // ------------------------------------------------------------ derived texts
  const hasRange = d.range !== null;
  const rangeText = d.range ? `${d.range.min} ~ ${d.range.max}` : '';
  const shownCands = step === 5 ? paid : selectedCands;
  const names = shownCands.map((c) => c.nickname);
  const paidAmount =
    mode === 'direct'
      ? (q.batch?.total_amount ?? 0)
      : mode === 'group'
        ? (seatAmount ?? d.total)
        : (ride?.bid ?? d.total);
  const published = mode === 'tail' && ride !== null;
  const mainLabel =
    step === 1
      ? '下一步：确认需求'
      : step === 2
        ? '发布需求 · 等待接单'
        : step === 3
          ? q.selected.length === need
            ? '下一步：确认支付'
            : `已选 ${q.selected.length}/${need} 位陪玩`
          : step === 4
            ? `确认支付 ${d.total > 0 ? d.total : '--'}`
            : '';
  const onMain = () => {
    if (step === 2 && !agreed) return showToast({ message: '请先阅读并同意服务协议', type: 'info' });
    if (step === 4 && !agreed) return showToast({ message: '请先确认并同意服务协议', type: 'info' });
    void next();
  };
  const totalLabel = step === 5 ? '已支付' : published || (mode !== 'tail' && d.total > 0) ? '应付' : '预估';
  const totalValue: ReactNode =
    step === 5 ? (
      <Amount n={paidAmount} />
    ) : d.total > 0 ? (
      <Amount n={d.total} />
    ) : mode !== 'tail' && hasRange ? (
      rangeText
    ) : priceLoading ? (
      '计算中…'
    ) : (
      '--'
    );
  const voiceWent =
    mode !== 'tail' &&
    (mode === 'direct'
      ? (q.batch?.orders ?? []).some((o) => typeof o.voice_room_url === 'string' && o.voice_room_url) || !!url.trim()
      : !!url.trim());

  // ------------------------------------------------------------ steps
  const voiceBlock = (tip: ReactNode) => (
    <div className="wz-block">
      <h4>
        语音房链接 <small className="ride-muted">选填 · 陪玩可见</small>
      </h4>
      <div className="wz-chips">
        {VOICE_PLATFORMS.map((p) => (
          <button
            key={p.key}
            type="button"
            className={platform === p.key ? 'wz-chip on' : 'wz-chip'}
            aria-pressed={platform === p.key}
            onClick={() => edit({ platform: p.key })}
          >
            {p.label}
          </button>
        ))}
        <small className="ride-muted">先选平台，再粘贴房间链接</small>
      </div>
      <input
        className="wz-input"
        aria-label="语音房链接"
        value={url}
        maxLength={500}
        placeholder="粘贴 oopz / KOOK 等语音房链接，不填则由陪玩建房"
        onChange={(e) => edit({ url: cut(e.target.value, 500) })}
      />
      <p className="ride-muted">{tip}</p>
    </div>
  );

  const step1 = (
    <>
      <div className="wz-block">
        <h4>下单模式 *</h4>
        <div className="wz-modes">
          {MODES.map((m) => (
            <button
              key={m.key}
              type="button"
              className={mode === m.key ? 'wz-mode on' : 'wz-mode'}
              aria-pressed={mode === m.key}
              data-mode={m.key}
              onClick={() => edit({ mode: m.key })}
            >
              <b>{m.name}</b> <span className="wz-badge">{m.badge}</span>
              {mode === m.key ? <span className="wz-tick">✓</span> : null}
              <p>{m.description}</p>
              <ul>
                {m.points.map((p) => (
                  <li key={p}>{p}</li>
                ))}
              </ul>
            </button>
          ))}
        </div>
      </div>
      <div className="wz-block">
        <h4>游戏 / 项目 *</h4>
        {games.loading ? (
          <p className="ride-muted">游戏字典加载中…</p>
        ) : games.failed ? (
          <p className="ride-muted">游戏字典加载失败，切回本步可重试</p>
        ) : null}
        <div className="wz-chips">
          {games.data.map((g) => (
            <button
              key={g}
              type="button"
              className={game === g ? 'wz-chip on' : 'wz-chip'}
              aria-pressed={game === g}
              onClick={() => edit({ game: g })}
            >
              <GameIcon name={g} />
              {g}
            </button>
          ))}
        </div>
      </div>
      <div className="wz-block">
        <h4>服务时长</h4>
        <div className="wz-stepper">
          <button type="button" aria-label="减少服务时长" onClick={() => changeHours(hours - 1)}>
            −
          </button>
          <b data-testid="wz-hours">{hours} 小时</b>
          <button type="button" aria-label="增加服务时长" onClick={() => changeHours(hours + 1)}>
            +
          </button>
          <span className="ride-muted">
            {d.price && (d.price.min ?? 0) > 0 ? (
              <>
                平台价 <Amount n={d.price.min ?? 0} /> ~ <Amount n={d.price.max ?? 0} /> / 小时
              </>
            ) : priceLoading ? (
              '平台价加载中…'
            ) : (
              '暂无平台价（在线陪玩样本不足）'
            )}
          </span>
        </div>
        <p className="ride-muted">
          {mode === 'direct' ? (
            <>
              平台按<b>陪玩最低价 ~ 最高价</b>的区间发布需求，陪玩抢单后你再挑选；<b>选定人选后才付款</b>
              ，实际价格以接单人为准。
            </>
          ) : mode === 'group' ? (
            <>
              <b>发起时先支付你的一份份额</b>，拼友加入时各付各的；满员成团后派单给陪玩（陪玩可拒单），
              窗口内未凑齐则已付金额自动全额原路退回。
            </>
          ) : (
            <>
              <b>发布时按所选档位价 × 时长锁定托管</b>
              ，档位越高越舒适（陪玩同时承接的单更少）；到点无人接单自动全额原路退回。
            </>
          )}
        </p>
      </div>
      <div className="wz-block">
        <h4>要求陪玩性别</h4>
        <p className="ride-muted">不选 = 不限；选定后只有匹配性别的陪玩可见并可接</p>
        <GenderChooser value={gender} onChange={(g) => edit({ gender: g })} />
      </div>
      {mode !== 'tail'
        ? voiceBlock(
            <>
              填好链接后，接单的陪玩<b>可直接进房</b>；<b>不填就由陪玩建房</b>，你进 TA 的房。
              {mode === 'group' ? (
                <>
                  拼单由<b>发起人（你）</b>填一次，拼友与陪玩都进这个房。
                </>
              ) : null}
            </>,
          )
        : null}
      {mode === 'group' ? (
        <div className="wz-block">
          <h4>拼单组合</h4>
          <p className="ride-muted">
            {d.teamSize
              ? `${trimmed} 满编 ${d.teamSize} 人：拼几个人 + 陪玩数必须正好配满（只选数量、不挑人）`
              : '平台价加载中，满编人数与可选组合待确定'}
          </p>
          {d.combinations.length ? (
            <div className="wz-options">
              {d.combinations.map((c) => {
                const on = c.mates === d.combination.mates && c.partners === d.combination.partners;
                return (
                  <button
                    key={c.mates}
                    type="button"
                    className={on ? 'wz-option on' : 'wz-option'}
                    aria-pressed={on}
                    data-combination={`${c.mates}-${c.partners}`}
                    onClick={() => edit({ combination: c })}
                  >
                    <b>
                      拼 {c.mates} 人 · 陪玩 {c.partners} 人
                    </b>
                    <span>
                      你 + {c.mates} 位拼友均摊；陪玩 {c.partners} 人不摊份额，成团后派单
                    </span>
                    <small>共 {1 + c.mates} 人均摊</small>
                  </button>
                );
              })}
            </div>
          ) : (
            <p className="ride-muted">
              {priceLoading
                ? '平台价加载中，可选组合待确定…'
                : '该游戏暂无平台价（在线陪玩样本不足），暂时无法发起拼单'}
            </p>
          )}
          <p className="ride-muted">
            按最低价估算，人均 {d.range ? <Amount n={d.range.min} /> : '--'}；<b>实际按接单人价格均摊</b>。
            拼单必须满编成团，陪玩由成团后的接单大厅派单（不接受指定）。
          </p>
        </div>
      ) : null}
      {mode === 'tail' ? (
        <>
          <div className="wz-block">
            <h4>
              系统参考均价 <small className="ride-muted">顺风单不指定陪玩，按系统档位挂单</small>
            </h4>
            <p>
              <Amount n={d.price?.avg ?? 0} /> / 小时
            </p>
            <p className="ride-muted">
              当前有 {d.price?.online_partners ?? 0} 位陪玩在线，系统按该游戏均价给出各档位价格；
              档位越舒适，陪玩同时承接的单越少。
            </p>
          </div>
          <div className="wz-block">
            <h4>
              服务档位 <small className="ride-muted">档位与价格由系统按该游戏均价给出</small>
            </h4>
            {d.tiers.length ? (
              <div className="wz-options">
                {d.tiers.map((t) => (
                  <button
                    key={t.key}
                    type="button"
                    className={d.tier?.key === t.key ? 'wz-option on' : 'wz-option'}
                    aria-pressed={d.tier?.key === t.key}
                    data-tier={t.key}
                    onClick={() => edit({ tierKey: t.key })}
                  >
                    <b>{t.label}</b>
                    <span>{t.customer}</span>
                    <small>
                      <Amount n={t.price} /> / 小时
                    </small>
                  </button>
                ))}
              </div>
            ) : (
              <p className="ride-muted">
                {priceLoading ? '档位价格加载中…' : '该游戏暂无可用档位（在线陪玩样本不足），换个游戏或稍后再试'}
              </p>
            )}
            <p className="ride-muted">
              {d.tier ? (
                <>
                  已选 {d.tier.label}：<Amount n={d.tier.price} /> / 小时 × {hours} 小时 =
                  <Amount n={d.tier.price * hours} />
                  ，发布时锁定托管。
                </>
              ) : (
                '先选一个档位：价格是服务端按该游戏均价与后台配置下发的每小时价，客户端只展示、不改价。'
              )}
              <b>无人接单将自动全额退回</b>（§0.1 P6）。
            </p>
          </div>
        </>
      ) : null}
    </>
  );

  const step2 = (
    <>
      <Row k="下单模式">{modeName(mode)}</Row>
      <Row k="游戏项目">{trimmed}</Row>
      <Row k="派单方式">{MODE_TEXT[mode].dispatch}</Row>
      <Row k="服务时长">{hours} 小时</Row>
      {mode === 'group' ? (
        <Row k="拼单组合">
          拼 {d.combination.mates} 人 · 陪玩 {d.combination.partners} 人（你 + {d.combination.mates} 位拼友，共{' '}
          {d.payers} 人均摊）
        </Row>
      ) : null}
      {mode === 'tail' ? (
        <>
          <Row k="服务档位">{d.tier?.label ?? '未选档位'}</Row>
          <Row k="档位价">
            {d.tier ? (
              <>
                <Amount n={d.tier.price} /> / 小时（服务端下发 · 系统均价 {d.price?.avg ?? '--'}）
              </>
            ) : (
              '暂无可用档位'
            )}
          </Row>
          <Row k="订单金额">
            {d.tier ? (
              <>
                <Amount n={d.tier.price * hours} />（{d.tier.price} × {hours} 小时）
              </>
            ) : (
              '--'
            )}
          </Row>
        </>
      ) : (
        <Row k={mode === 'group' ? '人均区间' : '价格区间'}>
          {d.range ? (
            <>
              {rangeText}（平台陪玩 {d.price?.min} ~ {d.price?.max} / 小时 ×{hours} 小时
              {mode === 'group' ? ` ÷${d.payers}人` : ''}）
            </>
          ) : priceLoading ? (
            '平台价加载中…'
          ) : (
            '暂无平台价（在线陪玩样本不足）'
          )}
        </Row>
      )}
      {mode === 'tail' ? (
        <div className="wz-block">
          <h4>开始时间</h4>
          <div className="wz-chips">
            {START_TIMES.map((t, i) => (
              <button
                key={t}
                type="button"
                className={startIndex === i ? 'wz-chip on' : 'wz-chip'}
                aria-pressed={startIndex === i}
                onClick={() => edit({ startIndex: i })}
              >
                {t}
              </button>
            ))}
          </div>
        </div>
      ) : null}
      {mode !== 'tail'
        ? voiceBlock(
            <>
              接单陪玩可直接进房；留空则<b>由陪玩建房</b>。
            </>,
          )
        : null}
      <div className="wz-block">
        <h4>订单备注（选填）</h4>
        <textarea
          className="wz-input"
          aria-label="订单备注"
          value={remark}
          maxLength={200}
          placeholder="例如：想玩辅助位 / 8 点后再开始 / 只接受女生陪玩"
          onChange={(e) => edit({ remark: cut(e.target.value, 200) })}
        />
      </div>
      <p className="wz-paynote">
        <b>{MODE_TEXT[mode].payNote[0]}</b>
        {MODE_TEXT[mode].payNote[1]}
      </p>
      <label className="wz-agree">
        <input type="checkbox" checked={agreed} onChange={(e) => set({ agreed: e.target.checked })} />
        <span>
          <AgreementText text={MODE_TEXT[mode].agreement} onDoc={setDoc} />
        </span>
      </label>
    </>
  );

  const step3 = (
    <>
      <div className="wz-signups" data-testid="wz-signups">
        <span className="wz-faces">
          {q.candidates.slice(-6).map((c) => (
            <i key={c.partner_profile_id} className={`wz-face ${GRADIENTS[c.partner_profile_id % 6]}`}>
              {initials(c.nickname)}
            </i>
          ))}
        </span>
        <b>{q.candidates.length} 人已接单</b>
        <small className="ride-muted">接单人越多，越容易挑到合适的</small>
        <button
          type="button"
          className="ui-btn ui-btn-primary"
          disabled={q.candidates.length === 0 || anyBusy}
          onClick={async () => {
            if (await life.getState().randomPick()) {
              set({ agreed: false, step: 4 });
            }
          }}
        >
          从接单人里随机匹配
        </button>
        <button type="button" className="ui-btn ui-btn-ghost" onClick={() => void life.getState().refreshCandidates()}>
          刷新接单人
        </button>
      </div>
      <p className="ride-muted">
        <b>快速下单</b>
        <b>不指定陪玩</b>：谁接单谁服务。
        {onOpenProfile ? (
          <>
            点接单人卡片可<b>进入 TA 的个人主页</b>看资料，
          </>
        ) : null}
        点「选 TA」即按 TA 的实际价格进入付款；也可以直接随机匹配。
      </p>
      <h4>
        已接单人 <small className="ride-muted">共 {q.candidates.length} 人</small>
      </h4>
      {q.candidates.length === 0 ? <p className="ride-muted">正在等待第一位陪玩接单…</p> : null}
      <div className="wz-cands">
        {q.candidates.map((c) => {
          const on = q.selected.includes(c.partner_profile_id);
          return (
            <div
              key={c.partner_profile_id}
              className={on ? 'wz-cand on' : 'wz-cand'}
              data-candidate={c.partner_profile_id}
              onClick={() => onOpenProfile?.(c.partner_profile_id)}
            >
              <i className={`wz-face ${GRADIENTS[c.partner_profile_id % 6]}`}>{initials(c.nickname)}</i>
              <b>{c.nickname}</b>
              <small className="ride-muted">
                ID:{c.partner_profile_id} · 好评 {c.rating}%
              </small>
              <span>{c.price_stones > 0 ? <Amount n={c.price_stones * hours} /> : '暂无报价'}</span>
              <button
                type="button"
                className={on ? 'ui-btn ui-btn-ghost' : 'ui-btn ui-btn-primary'}
                onClick={(e) => {
                  e.stopPropagation();
                  life.getState().toggle(c.partner_profile_id);
                }}
              >
                {on ? '取消选中' : '选 TA'}
              </button>
            </div>
          );
        })}
      </div>
    </>
  );

  const step4 = (
    <>
      <Row k="陪玩">
        {selectedCands.length
          ? selectedCands.map((c) => `${c.nickname}（ID:${c.partner_profile_id}）`).join('、')
          : '待选择接单人'}
      </Row>
      <Row k="游戏项目">
        {trimmed} · {modeName(mode)}
      </Row>
      <Row k="服务时长">{hours} 小时</Row>
      <Row k="陪玩单价">
        {selectedCands
          .filter((c) => c.price_stones > 0)
          .map((c) => `${c.nickname} ${c.price_stones} / ${c.price_unit || '小时'}`)
          .join('、')}
      </Row>
      <Row k="订单总额">
        <Amount n={d.total} />
      </Row>
      <Row k="支付方式">
        灵石余额 <small className="ride-muted">支付后由平台托管 · 余额以服务端扣款为准</small>
      </Row>
      <p className="ride-muted">
        费用由平台托管，<b>服务开始前可随时取消并全额退款</b>；服务结束后扣除陪玩所得。
      </p>
      <label className="wz-agree">
        <input type="checkbox" checked={agreed} onChange={(e) => set({ agreed: e.target.checked })} />
        <span>
          <AgreementText text="我已确认陪玩与金额，并同意《陪玩服务协议》《退款规则》。" onDoc={setDoc} />
        </span>
      </label>
    </>
  );

  const batchCount = q.batch?.orders.length ?? 0;
  const number =
    mode === 'group'
      ? { label: '拼单号', value: `#${groupId}` }
      : mode === 'tail'
        ? { label: '需求号', value: `#${ride?.id ?? ''}` }
        : q.batch?.batch_id
          ? { label: '订单号', value: q.batch.batch_id }
          : { label: '需求', value: `需求 #${q.request?.id ?? ''}` };
  const step5 = (
    <div className="wz-done" data-testid="wz-done">
      <h3>{mode === 'group' ? '支付成功 · 拼单已发起' : '支付成功 · 下单完成'}</h3>
      <p>
        {mode === 'group' ? (
          `已支付 ${paidAmount}（共 ${d.payers} 人均摊），费用由平台托管，拼友未凑齐前可随时取消并全额退款。`
        ) : mode === 'tail' ? (
          <>
            已托管 {paidAmount}
            {d.tier ? `（${d.tier.label} · ${d.tier.price} / 小时 × ${hours} 小时）` : ''}
            ，费用由平台托管，无人接单自动全额退款。
          </>
        ) : (
          <>
            已向 {names.length ? names.join('、') : '接单人'} 支付 {paidAmount}
            {batchCount > 1 ? `（共 ${batchCount} 张订单）` : ''}，费用由平台托管，服务开始前可随时取消退款。
          </>
        )}
      </p>
      <p>
        {number.label} <b data-testid="wz-number">{number.value}</b>{' '}
        <button type="button" className="ui-btn ui-btn-ghost" onClick={() => void copy(number.label, number.value)}>
          {copied || `复制${number.label}`}
        </button>
      </p>
      {voiceWent ? <p>语音房链接已附上 · 接单陪玩可直接进房</p> : null}
      <h4>
        成交明细{' '}
        <small className="ride-muted">
          {mode === 'group'
            ? '成团后由系统派单'
            : mode === 'tail'
              ? `档位 ${d.tier?.label ?? ''} 由系统给出`
              : '实际价格以接单人为准'}
        </small>
      </h4>
      <ul className="wz-lines">
        {mode === 'direct' ? (
          <>
            {shownCands.length ? (
              shownCands.map((c) => (
                <li key={c.partner_profile_id}>
                  接单人：{c.nickname}（ID:{c.partner_profile_id}）· 单价 {c.price_stones} / {c.price_unit || '小时'}
                  {c.price_unit === '局' ? '' : ` × ${hours} 小时`}
                </li>
              ))
            ) : (
              <li>接单人：以订单列表里的实际派单为准</li>
            )}
            {q.batch ? <li>本批共 {batchCount} 张订单，各自独立托管、结算与评价</li> : null}
            <li>接单后可在聊天里约定开局时间与房间</li>
          </>
        ) : mode === 'group' ? (
          <>
            <li>
              共 {d.payers} 人均摊，你已支付 {paidAmount}
            </li>
            <li>成团后进入接单大厅，陪玩先抢先得（不指定陪玩）</li>
            <li>凑不齐自动关闭并全额退款</li>
          </>
        ) : (
          <>
            <li>
              {d.tier
                ? `档位 ${d.tier.label}：${d.tier.price} / 小时 × ${hours} 小时 = ${paidAmount}`
                : `金额 ${paidAmount}，以服务端定价为准`}
              {d.tier && d.price?.avg ? `（系统均价 ${d.price.avg} / 小时）` : ''}
            </li>
            <li>第一位接单的陪玩锁定服务，其余买家以拼装方式加入</li>
            <li>无人接单将自动关闭并全额退款</li>
          </>
        )}
      </ul>
      {mode === 'group' ? (
        <div className="wz-progress">
          <h4>
            拼单进度 <small>还需 {d.payers - 1} 人</small>
          </h4>
          <div className="wz-bar">
            <i data-testid="wz-bar" style={{ width: `${Math.round(100 / d.payers)}%` }} />
          </div>
          <p className="ride-muted">
            你 + {d.combination.mates} 位拼友，共 {d.payers} 人均摊（陪玩 {d.combination.partners} 人） · 1 / {d.payers}{' '}
            已支付
          </p>
          <p className="ride-muted">每位拼友按均摊支付各自份额，凑齐后自动进入接单大厅 · 凑不齐自动关闭并全额退款</p>
        </div>
      ) : null}
      <div className="wz-actions">
        <button type="button" className="ui-btn ui-btn-primary" onClick={onOpenOrders}>
          {mode === 'group' ? '查看我的拼单' : '查看我的订单'}
        </button>
        <button type="button" className="ui-btn ui-btn-ghost" onClick={again}>
          再下一单
        </button>
      </div>
    </div>
  );

  const hints = [
    '本步不扣款，发布需求后等陪玩接单',
    MODE_TEXT[mode].hint,
    `需求已推送给 ${trimmed} 在线陪玩`,
    '选定人选后按实际价格付款',
    '',
  ];
  return (
    <div className="wz" data-testid="order-wizard" data-step={step}>
      <ol className="wz-steps">
        {STEPS.map((s, i) => (
          <li key={s} className={i + 1 < step ? 'done' : i + 1 === step ? 'on' : ''}>
            {i + 1 < step ? '✓' : i + 1} {s}
          </li>
        ))}
      </ol>
      <div className="wz-body">
        <main className="wz-panel">
          {shownError ? (
            <p className="wz-error" role="alert">
              {shownError}
            </p>
          ) : null}
          {step < 5 ? (
            <header>
              <h3>{STEPS[step - 1]}</h3>
              <small className="ride-muted">{hints[step - 1]}</small>
            </header>
          ) : null}
          {step === 1 ? step1 : step === 2 ? step2 : step === 3 ? step3 : step === 4 ? step4 : step5}
          <footer className="wz-foot">
            {step === 1 || step === 5 ? (
              <button type="button" className="ui-btn ui-btn-ghost" onClick={onExit}>
                返回
              </button>
            ) : (
              <button type="button" className="ui-btn ui-btn-ghost" disabled={anyBusy} onClick={() => void back()}>
                上一步
              </button>
            )}
            {step >= 4 ? <small className="ride-muted">费用由平台托管</small> : null}
          </footer>
        </main>
        <aside className="wz-side" data-testid="wz-side">
          <h4>费用明细</h4>
          <Row k="游戏项目">
            {trimmed || '--'} · {modeName(mode)}
          </Row>
          {mode === 'tail' ? (
            <>
              <Row k="服务档位">{d.tier?.label ?? '--'}</Row>
              <Row k="档位单价">{d.tier ? `${d.tier.price} / 小时` : '--'}</Row>
              <Row k="服务时长">{hours} 小时</Row>
              <Row k="系统均价">
                <span className="ride-muted">{d.price?.avg ?? '--'}</span>
              </Row>
            </>
          ) : (
            <>
              <Row k="平台价区间">
                <span className="ride-muted">
                  {d.price && (d.price.online_partners ?? 0) > 0
                    ? `${d.price.min} ~ ${d.price.max} / 小时`
                    : '暂无样本'}
                </span>
              </Row>
              <Row k="服务时长">{hours} 小时</Row>
              {mode === 'group' ? (
                <Row k="拼单组合">
                  拼 {d.combination.mates} 人 · 陪玩 {d.combination.partners} 人 · 共 {d.payers} 人均摊
                </Row>
              ) : null}
              <Row k="已选陪玩">{names.join('、') || '--'}</Row>
            </>
          )}
          <div className="wz-total" data-testid="wz-total">
            <span>{totalLabel}</span>
            <b>{totalValue}</b>
          </div>
          {step < 5 ? (
            <button
              type="button"
              className="ui-btn ui-btn-primary wz-main"
              disabled={anyBusy || (step === 3 && q.selected.length !== need)}
              onClick={onMain}
            >
              {mainLabel}
            </button>
          ) : null}
          <p className="ride-muted">{MODE_TEXT[mode].tip}</p>
          <ol className="ride-muted">
            {MODE_TEXT[mode].steps.map((s) => (
              <li key={s}>{s}</li>
            ))}
          </ol>
        </aside>
      </div>
      <DocumentViewer docKey={doc} onClose={() => setDoc(null)} />
    </div>
  );
}
