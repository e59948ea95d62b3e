// The examiner tab of the partner workbench: registration, review state, the approved card with
// its counters, the claimable pool and the examiner's own assessments.

import { useCallback, useEffect, useRef, useState } from 'react';
import { Avatar } from '../../../shared/boot';
import { openPrivateChat } from '../../../shared/list';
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

export function ExaminerTab() {
  const { showToast } = useApp((s) => s.actions.ui);
  const [loaded, setLoaded] = useState(false);
  const [profile, setProfile] = useState<ExaminerProfile | null>(null);
  const [pool, setPool] = useState<AvailableAssessment[]>([]);
  const [poolLoading, setPoolLoading] = useState(false);
  const [poolError, setPoolError] = useState<string | null>(null);
  const [denied, setDenied] = useState(false);
  const [mine, setMine] = useState<Assessment[]>([]);
  const [pane, setPane] = useState<Pane>('pool');
  const [claiming, setClaiming] = useState<number | null>(null);
  const [formOpen, setFormOpen] = useState(false);
  const seq = useRef(0);

  const loadPool = useCallback(async (id: number) => {
    setPoolLoading(true);
    setPoolError(null);
    try {
      const list = await api.listAvailable();
      if (id !== seq.current) return true;
      setPool(Array.isArray(list) ? list : []);
      setDenied(false);
      return true;
    } catch (e) {
      if (id !== seq.current) return true;
      setPool([]);
      if (e instanceof ExaminerApiError && e.status === 403) setDenied(true);
      else
        setPoolError(
          e instanceof ExaminerApiError && e.status
            ? `可接考核单加载失败（${e.status}），请稍后重试`
            : '可接考核单加载失败，请稍后重试',
        );
      return false;
    } finally {
      if (id === seq.current) setPoolLoading(false);
    }
  }, []);

  const load = useCallback(async () => {
    const id = ++seq.current;
    let p: ExaminerProfile | null = null;
    try {
      p = await api.myExaminerProfile();
    } catch {
      p = null;
    }
    if (id !== seq.current) return;
    setProfile(p);
    if (p?.status === 'approved') {
      const [, m] = await Promise.all([
        loadPool(id),
        api.listMine().then(
          (r) => r?.examiner_items ?? [],
          () => [],
        ),
      ]);
      if (id !== seq.current) return;
      setMine(m);
    }
    setLoaded(true);
  }, [loadPool]);

  useEffect(() => {
    void load();
    return () => {
      // eslint-disable-next-line react-hooks/exhaustive-deps -- a load counter, not a node: the cleanup drops every answer still in flight
      seq.current++;
    };
  }, [load]);

  const claim = async (a: AvailableAssessment) => {
    setClaiming(a.id);
    try {
      const got = await api.claim(a.id);
      setPool((l) => l.filter((x) => x.id !== a.id));
      if (got) setMine((m) => (m.some((x) => x.id === got.id) ? m : [got, ...m]));
      setPane('mine');
      showToast({ message: '接单成功，已进入考核流程', type: 'success' });
    } catch (e) {
      const status = e instanceof ExaminerApiError ? e.status : 0;
      if (status === 403) {
        setProfile(null);
        setDenied(true);
      } else if (status === 409) {
        const taken = '该考核单已被其他考官接走，已刷新可接列表';
        showToast({ message: taken, type: 'error' });
        const ok = await loadPool(seq.current);
        if (!ok) setPoolError(taken);
      } else
        showToast({ message: status ? `接单失败（${status}），请稍后重试` : '接单失败，请稍后重试', type: 'error' });
    } finally {
      setClaiming(null);
    }
  };

  const saved = (p: ExaminerProfile) => {
    const had = profile !== null;
    setProfile(p);
    setFormOpen(false);
    showToast({ message: had ? '考官资料已更新' : '考官资料已提交，等待审核', type: 'success' });
    void load();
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
              <button type="button" className="hall-btn" onClick={() => void loadPool(seq.current)}>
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
