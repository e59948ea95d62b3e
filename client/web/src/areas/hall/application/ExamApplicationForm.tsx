// The application screen: game, target level above the current one, examiner, expected price,
// the rules, the fee line; submitting creates the application once and then books the examiner
// (a failed booking is retried alone with "重试预约考官").

import { useEffect, useRef, useState } from 'react';
import { gameIcon } from '../../../config/games';
import { Avatar } from '../../../shared/boot';
import { stonesToYuan } from '../../../shared/format';
import { HttpError } from '../../../shared/http';
import { STONE_ICON } from '../../../shared/list';
import { useLoad } from '../../../shared/load';
import { LevelBadge, marketApi } from '../../market';
import { requestAssessment } from '../examiner/api';
import { HallModal } from '../Modal';
import * as api from './api';
import { DEFAULT_CLUB, currentLevelIndex, expectedPrice } from './rules';

export interface ExamApplicationFormProps {
  onBack(): void;
  onSuccess(): void;
  onRecharge(): void;
}

type Failure = { text: string; action: 'retryBooking' | 'recharge' | null };
const stateOf = (l: { loading: boolean; failed: boolean }) => (l.loading ? 'loading' : l.failed ? 'failed' : 'ok');

export function ExamApplicationForm({ onBack, onSuccess, onRecharge }: ExamApplicationFormProps) {
  const dictLoad = useLoad<api.ExamDictionary | null>(() => api.loadDictionary().then((d) => d ?? {}), [], null);
  const dict = dictLoad.data;
  const dictState = stateOf(dictLoad);
  const loadDict = dictLoad.reload;
  const examinerLoad = useLoad(() => api.listExaminers().then((r) => r?.items ?? []), [], [] as api.ExaminerSummary[]);
  const examiners = examinerLoad.data;
  const exState = stateOf(examinerLoad);
  const loadExaminers = examinerLoad.reload;
  const [current, setCurrent] = useState<string | null>(null);
  const [game, setGame] = useState<string | null>(null);
  const [level, setLevel] = useState<string | null>(null);
  const [examiner, setExaminer] = useState<number | null>(null);
  const [price, setPrice] = useState('');
  const [unit, setUnit] = useState<'局' | '小时'>('局');
  const [levelOpen, setLevelOpen] = useState(false);
  const [exOpen, setExOpen] = useState(false);
  const [rulesOpen, setRulesOpen] = useState(false);
  const [failure, setFailure] = useState<Failure | null>(null);
  const [submitting, setSubmitting] = useState(false);
  const created = useRef(false);
  const running = useRef(false);
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    marketApi.myLevel().then(
      (r) => alive.current && setCurrent(r?.level ?? null),
      () => {},
    );
    return () => {
      alive.current = false;
    };
  }, []);

  // Drop-downs close on Escape or a click outside.
  useEffect(() => {
    if (!levelOpen && !exOpen) return;
    const close = () => {
      setLevelOpen(false);
      setExOpen(false);
    };
    const onKey = (e: KeyboardEvent) => e.key === 'Escape' && close();
    window.addEventListener('keydown', onKey);
    window.addEventListener('click', close);
    return () => {
      window.removeEventListener('keydown', onKey);
      window.removeEventListener('click', close);
    };
  }, [levelOpen, exOpen]);

  const levels = dict?.levels ?? [];
  const idx = currentLevelIndex(levels, current);
  const club = (dict?.default_club || DEFAULT_CLUB).trim() || DEFAULT_CLUB;
  const fee = dict?.fee ?? 0;
  const original = dict?.original_fee ?? fee;
  const free = !!(dict?.fee_free || dict?.free_available);

  const submit = async () => {
    if (running.current) return;
    if (!game) return setFailure({ text: '请先选择游戏', action: null });
    if (!level) return setFailure({ text: '请先选择考核等级', action: null });
    if (idx >= 0 && levels.indexOf(level) <= idx)
      return setFailure({ text: '请选择高于当前等级的考核等级', action: null });
    if (examiner === null) return setFailure({ text: '请先选择考核考官', action: null });
    running.current = true;
    setSubmitting(true);
    setFailure(null);
    try {
      if (!created.current) {
        const p = expectedPrice(price);
        await api.createApplication({ club, game, level, ...(p !== undefined ? { expected_price: p } : {}) });
        created.current = true;
      }
      await marketApi.updateMyProfile({ examiner_id: Number(examiner) });
      await requestAssessment();
      created.current = false;
      if (!alive.current) return;
      onSuccess();
      onBack();
    } catch (e) {
      if (!alive.current) return;
      const msg = e instanceof Error ? e.message : '';
      if (created.current)
        setFailure({
          text: `考核申请已提交，但预约考官失败，请重试${msg ? `（${msg}）` : ''}`,
          action: 'retryBooking',
        });
      else if (e instanceof HttpError && (e.code === 'INSUFFICIENT_STONE_BALANCE' || e.status === 409))
        setFailure({ text: '灵石不足，请先充值', action: 'recharge' });
      else setFailure({ text: msg || '操作失败，请稍后重试', action: null });
    } finally {
      running.current = false;
      if (alive.current) setSubmitting(false);
    }
  };

  const chosen = examiners.find((x) => x.id === examiner);
  return (
    <section className="app-form" data-testid="exam-application-form">
      <div className="ex-inline">
        <button type="button" className="hall-btn" onClick={onBack}>
          ‹ 返回
        </button>
        <h3>选择要考核的游戏</h3>
      </div>
      {dictState === 'loading' ? <p className="ex-muted">加载考核配置中...</p> : null}
      {dictState === 'failed' ? (
        <div className="ex-inline">
          <span className="ex-error">考核配置加载失败，请检查网络后重试</span>
          <button type="button" className="hall-btn" onClick={() => void loadDict()}>
            重试
          </button>
        </div>
      ) : null}
      {dictState === 'ok' ? (
        <>
          <div className="app-games">
            {(dict?.games ?? []).map((g) => (
              <button
                key={g}
                type="button"
                className={g === game ? 'app-game active' : 'app-game'}
                aria-pressed={g === game}
                onClick={() => setGame(g)}
              >
                <img src={gameIcon(g)} alt="" />
                {g}
              </button>
            ))}
          </div>
          <div className="ex-field">
            考核等级
            <button
              type="button"
              className="hall-btn"
              data-testid="level-picker"
              onClick={(e) => {
                e.stopPropagation();
                setLevelOpen((o) => !o);
                setExOpen(false);
              }}
            >
              {level ?? '请选择考核等级'}
            </button>
            {levelOpen ? (
              <div className="app-menu" role="listbox" onClick={(e) => e.stopPropagation()}>
                {levels.map((l, i) => (
                  <button
                    key={l}
                    type="button"
                    role="option"
                    aria-selected={l === level}
                    className="app-option"
                    disabled={i <= idx}
                    data-level-option={l}
                    onClick={() => {
                      setLevel(l);
                      setLevelOpen(false);
                    }}
                  >
                    <LevelBadge level={l} />
                    {i <= idx && current ? <small className="ex-muted">需高于当前等级 {current}</small> : null}
                  </button>
                ))}
              </div>
            ) : null}
          </div>
          <div className="ex-field">
            考核考官
            {exState === 'failed' ? (
              <button type="button" className="hall-btn" onClick={() => void loadExaminers()}>
                考官列表加载失败，点此重试
              </button>
            ) : (
              <button
                type="button"
                className="hall-btn"
                data-testid="examiner-picker"
                onClick={(e) => {
                  e.stopPropagation();
                  setExOpen((o) => !o);
                  setLevelOpen(false);
                }}
              >
                {chosen
                  ? chosen.nickname || `考官 #${chosen.id}`
                  : exState === 'loading'
                    ? '加载考官列表中...'
                    : '请选择考核考官'}
              </button>
            )}
            {exState === 'ok' && examiners.length === 0 ? (
              <small className="ex-muted">当前没有可预约的考官，请稍后再试</small>
            ) : null}
            {exOpen ? (
              <div className="app-menu" role="listbox" onClick={(e) => e.stopPropagation()}>
                {examiners.map((x) => (
                  <button
                    key={x.id}
                    type="button"
                    role="option"
                    aria-selected={x.id === examiner}
                    className="app-option"
                    onClick={() => {
                      setExaminer(x.id);
                      setExOpen(false);
                    }}
                  >
                    <Avatar value={x.avatar_url} alt="" style={{ width: 28, height: 28 }} />
                    <span>
                      <b>{x.nickname || `考官 #${x.id}`}</b>
                      <br />
                      <small className="ex-muted">{x.bio || '已认证考官'}</small>
                    </span>
                  </button>
                ))}
              </div>
            ) : null}
          </div>
          <label className="ex-field">
            <span>
              期望价格 <small className="ex-muted">考核通过后由考官决定是否认可</small>
            </span>
            <span className="ex-inline">
              <input
                type="number"
                min={1}
                max={9999}
                aria-label="期望价格"
                value={price}
                onChange={(e) => setPrice(e.target.value)}
              />
              <img src={STONE_ICON} alt="" style={{ width: 16 }} /> 灵石
              {(['局', '小时'] as const).map((u) => (
                <button
                  key={u}
                  type="button"
                  className={u === unit ? 'hall-tab active' : 'hall-tab'}
                  onClick={() => setUnit(u)}
                >
                  /{u}
                </button>
              ))}
            </span>
          </label>
          <button type="button" className="hall-btn" onClick={() => setRulesOpen(true)}>
            点击查看详细考核规则
          </button>
          <div className="app-fee" data-testid="exam-fee">
            {free ? (
              <>
                <span className="ex-chip ready">考核免单</span> <s>{original}</s> 灵石{' '}
                <small>折合 ¥{stonesToYuan(original)}</small>
              </>
            ) : (
              <>
                考核费用：{fee} 灵石 <small>折合 ¥{stonesToYuan(fee)}</small>
              </>
            )}
          </div>
          {failure ? (
            <div className="ex-inline" role="alert">
              <span className="app-error">{failure.text}</span>
              {failure.action === 'retryBooking' ? (
                <button type="button" className="hall-btn" onClick={() => void submit()}>
                  重试预约考官
                </button>
              ) : failure.action === 'recharge' ? (
                <button type="button" className="hall-btn" onClick={onRecharge}>
                  去充值
                </button>
              ) : null}
            </div>
          ) : null}
          <button
            type="button"
            className="hall-btn primary"
            data-testid="exam-submit"
            disabled={submitting || exState === 'failed' || (exState === 'ok' && examiners.length === 0)}
            onClick={() => void submit()}
          >
            {submitting ? '提交中...' : free ? '确认提交（免单）' : '确认缴费并考核'}
          </button>
        </>
      ) : null}
      {rulesOpen ? (
        <HallModal
          title="考核须知"
          tag="规则"
          subtitle={`${club} · 陪玩技能考核规则`}
          onClose={() => setRulesOpen(false)}
          testId="exam-rules"
        >
          <ol>
            {(dict?.rules ?? []).map((r, i) => (
              <li key={i}>{r}</li>
            ))}
          </ol>
          <button type="button" className="hall-btn primary" onClick={() => setRulesOpen(false)}>
            我知道了
          </button>
        </HallModal>
      ) : null}
    </section>
  );
}
