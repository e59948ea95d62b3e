// The examiner tab of the partner workbench: registration, review state, the approved card with
// its counters, the claimable pool and the examiner's own assessments.

import { useState } from 'react';
import { Avatar } from '../../../shared/boot';
import { openPrivateChat } from '../../../shared/list';
import { useLoad } from '../../../shared/load';
import { useApp } from '../../../shared/store';
import { LevelBadge } from '../../market';
import { AssessmentList } from './AssessmentList';
import { ExaminerForm } from './ExaminerForm';
import * as api from './api';
import { ExaminerApiError, type Assessment, type AvailableAssessment, type ExaminerProfile } from './api';
import { FINISHED, examinerDisplayId, maskPhone } from './rules';

type Pane = 'pool' | 'mine';

const gameText = (a: AvailableAssessment) =>
  a.game || a.game_name || (a.games && a.games.length ? a.games.join('、') : '--');
const feeText = (a: AvailableAssessment) =>
  a.fee_free ? '本次免单' : typeof a.fee === 'number' ? `${a.fee} 灵石` : '--';

interface TabState {
  /** The first load answered. */
  loaded: boolean;
  profile: ExaminerProfile | null;
  pool: AvailableAssessment[];
  denied: boolean;
  poolError: string | null;
  mine: Assessment[];
}
const NOTHING: TabState = { loaded: false, profile: null, pool: [], denied: false, poolError: null, mine: [] };

/** The claimable pool; a refusal (403) denies it, another failure keeps `denied` as it was. */
interface PoolAnswer {
  pool: AvailableAssessment[];
  denied?: boolean;
  error: string | null;
}
const poolAnswer = (): Promise<PoolAnswer> =>
  api.listAvailable().then(
    (list) => ({ pool: Array.isArray(list) ? list : [], denied: false, error: null }),
    (e: unknown) =>
      e instanceof ExaminerApiError && e.status === 403
        ? { pool: [], denied: true, error: null }
        : {
            pool: [],
            error:
              e instanceof ExaminerApiError && e.status
                ? `可接考核单加载失败（${e.status}），请稍后重试`
                : '可接考核单加载失败，请稍后重试',
          },
  );
const withPool = (s: TabState, a: PoolAnswer): TabState => ({
  ...s,
  pool: a.pool,
  denied: a.denied ?? s.denied,
  poolError: a.error,
});

export function ExaminerTab() {
  const { showToast } = useApp((s) => s.actions.ui);
  // The profile, then for an approved examiner the pool and the own assessments together.
  const tab = useLoad(
    async (): Promise<TabState> => {
      const p = await api.myExaminerProfile().catch(() => null);
      if (p?.status !== 'approved') return { ...NOTHING, loaded: true, profile: p };
      const [a, mine] = await Promise.all([
        poolAnswer(),
        api.listMine().then(
          (r) => r?.examiner_items ?? [],
          () => [],
        ),
      ]);
      return withPool({ ...NOTHING, loaded: true, profile: p, mine }, a);
    },
    [],
    NOTHING,
  );
  const { loaded, profile, pool, denied, poolError, mine } = tab.data;
  const poolLoading = tab.loading && loaded;
  const setTab = tab.set;
  const [pane, setPane] = useState<Pane>('pool');
  const [claiming, setClaiming] = useState<number | null>(null);
  const [formOpen, setFormOpen] = useState(false);
  const reloadPool = (failedText?: string) =>
    tab.more(poolAnswer, (s, a) => withPool(s, failedText && (a.error || a.denied) ? { ...a, error: failedText } : a));

  const claim = async (a: AvailableAssessment) => {
    setClaiming(a.id);
    try {
      const got = await api.claim(a.id);
      setTab((t) => ({
        ...t,
        pool: t.pool.filter((x) => x.id !== a.id),
        mine: got && !t.mine.some((x) => x.id === got.id) ? [got, ...t.mine] : t.mine,
      }));
      setPane('mine');
      showToast({ message: '接单成功，已进入考核流程', type: 'success' });
    } catch (e) {
      const status = e instanceof ExaminerApiError ? e.status : 0;
      if (status === 403) {
        setTab((t) => ({ ...t, profile: null, denied: true }));
      } else if (status === 409) {
        const taken = '该考核单已被其他考官接走，已刷新可接列表';
        showToast({ message: taken, type: 'error' });
        await reloadPool(taken);
      } else
        showToast({ message: status ? `接单失败（${status}），请稍后重试` : '接单失败，请稍后重试', type: 'error' });
    } finally {
      setClaiming(null);
    }
  };

  const saved = (p: ExaminerProfile) => {
    const had = profile !== null;
    setTab((t) => ({ ...t, profile: p }));
    setFormOpen(false);
    showToast({ message: had ? '考官资料已更新' : '考官资料已提交，等待审核', type: 'success' });
    void tab.reload();
  };

  if (!loaded) return <p className="ex-muted">加载考官资料...</p>;
  const form = formOpen ? <ExaminerForm existing={profile} onClose={() => setFormOpen(false)} onSaved={saved} /> : null;

  if (!profile)
    return (
      <div className="ex-panel" data-testid="examiner-register">
        <h3>考官入驻</h3>
        <button type="button" className="hall-btn primary" onClick={() => setFormOpen(true)}>
          考官入驻
        </button>
        {form}
      </div>
    );

  if (profile.status !== 'approved') {
    const rejected = profile.status === 'rejected';
    return (
      <div className="ex-panel" data-testid="examiner-review">
        <h3>{rejected ? '考官资料审核未通过' : '考官资料审核中'}</h3>
        <p>
          {rejected
            ? profile.reject_reason
              ? `原因：${profile.reject_reason}。可修改资料后重新提交。`
              : '可修改资料后重新提交，后台会重新审核。'
            : '资料已提交，后台审核通过后即可接考核单。'}
        </p>
        <button type="button" className="hall-btn primary" onClick={() => setFormOpen(true)}>
          {rejected ? '重新提交' : '修改资料'}
        </button>
        {form}
      </div>
    );
  }

  const open = mine.filter((a) => !FINISHED.has(a.status ?? '')).length;
  const done = mine.length - open;
  const visiblePool = denied ? [] : pool;
  return (
    <div className="ex-tab" data-testid="examiner-tab">
      <div className="ex-card ex-inline">
        <Avatar value={profile.avatar_url} alt="" style={{ width: 48, height: 48 }} />
        <div>
          <div className="ex-inline">
            <b>{profile.nickname || '--'}</b>
            <span className="ex-chip ready">考官</span>
          </div>
          <div className="ex-muted">
            考官 ID：<span data-testid="examiner-id">{examinerDisplayId(profile.phone)}</span> · 手机：
            <span data-testid="examiner-phone">{maskPhone(profile.phone)}</span>
          </div>
          <div className="ex-inline">
            <span>待接 {visiblePool.length} 单</span>
            <span>进行中 {open} 单</span>
            <span>已完成 {done} 单</span>
          </div>
          <p className="ex-muted">{profile.bio || '还没有填写个人简介。'}</p>
        </div>
        <button type="button" className="hall-btn" onClick={() => setFormOpen(true)}>
          修改资料
        </button>
      </div>
      <nav className="ex-tabs">
        <button
          type="button"
          className={pane === 'pool' ? 'hall-tab active' : 'hall-tab'}
          onClick={() => setPane('pool')}
        >
          待接考核单{visiblePool.length > 0 ? <span className="ex-dot">{visiblePool.length}</span> : null}
        </button>
        <button
          type="button"
          className={pane === 'mine' ? 'hall-tab active' : 'hall-tab'}
          onClick={() => setPane('mine')}
        >
          我的考核{open > 0 ? <span className="ex-dot">{open}</span> : null}
        </button>
      </nav>
      {pane === 'pool' ? (
        <div className="ex-list" data-testid="examiner-pool">
          <div className="ex-inline">
            <b>待接考核单</b>
            <span className="ex-muted">共 {visiblePool.length} 单可接</span>
          </div>
          {poolLoading ? <p className="ex-muted">加载可接考核单...</p> : null}
          {poolError ? (
            <div className="ex-inline" role="alert">
              <span className="ex-error">{poolError}</span>
              <button type="button" className="hall-btn" onClick={() => void reloadPool()}>
                重试
              </button>
            </div>
          ) : null}
          {!poolLoading && !poolError && visiblePool.length === 0 ? (
            <p className="ex-muted">暂时没有待接的考核单</p>
          ) : null}
          {visiblePool.map((a) => (
            <article className="ex-row ex-row-head" key={a.id} data-available={a.id}>
              <Avatar value={a.applicant_avatar_url} alt="" style={{ width: 32, height: 32 }} />
              <b>{a.applicant_nickname || a.applicant_name || `陪玩 #${a.partner_id ?? ''}`}</b>
              <LevelBadge level={a.level ?? a.target_level} />
              <span className="ex-chip">申请考核</span>
              <span>{gameText(a)}</span>
              <span>{feeText(a)}</span>
              {a.applicant_user_id ? (
                <button
                  type="button"
                  className="hall-btn"
                  onClick={() =>
                    openPrivateChat({
                      user_id: a.applicant_user_id!,
                      nickname: a.applicant_nickname ?? a.applicant_name ?? '',
                      avatar_url: a.applicant_avatar_url ?? null,
                    })
                  }
                >
                  聊一聊
                </button>
              ) : null}
              <button
                type="button"
                className="hall-btn primary"
                disabled={claiming !== null}
                onClick={() => void claim(a)}
              >
                {claiming === a.id ? '接单中...' : '接单'}
              </button>
            </article>
          ))}
        </div>
      ) : (
        <div data-testid="examiner-mine">
          <p className="ex-muted">
            进行中 {open} 单 · 已完成 {done} 单
          </p>
          <AssessmentList roleFilter="examiner" />
        </div>
      )}
      {form}
    </div>
  );
}
