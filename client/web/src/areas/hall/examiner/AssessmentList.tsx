// The assessments of both sides: the list (reloaded every 5 s, live messages from the assessment
// socket) and each row with its counterpart, result, actions, room, messages and scoring.

import { useCallback, useEffect, useState } from 'react';
import { Avatar } from '../../../shared/boot';
import { openPrivateChat } from '../../../shared/list';
import { useLatest, useLoad } from '../../../shared/load';
import { LevelBadge, LEVELS, openExternal, safeExternalUrl } from '../../market';
import { PriceEditor } from './PriceEditor';
import * as api from './api';
import type { Assessment, AssessmentMessage } from './api';
import {
  RUBRIC,
  buildDrafts,
  changedPriceUpdates,
  clampedScores,
  passTag,
  scoreInput,
  scoreTotal,
  statusOf,
  validateDraft,
  type AssessmentPricing,
  type PriceDraft,
  type RubricKey,
} from './rules';

export const RELOAD_MS = 5000;
type Role = 'examiner' | 'partner';
const errText = (e: unknown, fallback: string) => (e instanceof Error && e.message ? e.message : fallback);
const inProgress = (a: Assessment) => a.status === 'ready';

function Level({ level }: { level?: string | null }) {
  if (!level) return <span className="mk-level-none">未评级</span>;
  return LEVELS.some((l) => l.name === level) ? <LevelBadge level={level} /> : <span>{level}</span>;
}

function RoomSettings({ a, onSaved }: { a: Assessment; onSaved(): void }) {
  const [url, setUrl] = useState(a.room_url ?? '');
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const external = a.room_mode === 'external';
  const save = async (mode: 'external' | 'webrtc') => {
    setSaving(true);
    setError(null);
    try {
      await (mode === 'external'
        ? api.setRoom(a.id, 'external', 'other', url.trim())
        : api.setRoom(a.id, 'webrtc', '', ''));
      onSaved();
    } catch (e) {
      setError(errText(e, '保存失败，请重试'));
    } finally {
      setSaving(false);
    }
  };
  return (
    <div className="ex-inline">
      <input
        className="ex-input"
        placeholder="第三方房间 HTTPS 链接"
        value={url}
        onChange={(e) => setUrl(e.target.value)}
      />
      <button
        type="button"
        className="hall-btn"
        disabled={saving || url.trim() === ''}
        onClick={() => void save('external')}
      >
        {external ? '保存第三方房间' : '使用第三方房间'}
      </button>
      {external ? (
        <button type="button" className="hall-btn" disabled={saving} onClick={() => void save('webrtc')}>
          切回实时屏幕
        </button>
      ) : null}
      {error ? <span className="ex-error">{error}</span> : null}
    </div>
  );
}

function Messages({ a, live }: { a: Assessment; live: AssessmentMessage[] }) {
  const { data: loaded, failed } = useLoad(
    () => api.loadMessages(a.id).then((r) => r?.items ?? []),
    [a.id],
    [] as AssessmentMessage[],
  );
  const [text, setText] = useState('');
  const [error, setError] = useState<string | null>(null);
  const ids = new Set(loaded.map((m) => m.id));
  const all = [...loaded, ...live.filter((m) => !ids.has(m.id))];
  const send = async () => {
    const content = text.trim();
    if (!content) return;
    setError(null);
    try {
      await api.sendMessage(a.id, content);
      setText('');
    } catch (e) {
      setError(errText(e, '发送失败，请重试'));
    }
  };
  return (
    <div className="ex-section">
      <h4>
        考核留言 <span className="ex-hint">与陪玩实时沟通</span>
      </h4>
      <ul className="ex-messages" data-testid="assessment-messages">
        {all.length === 0 ? (
          <li className="ex-muted">{failed ? '留言加载失败，请重试' : '还没有留言'}</li>
        ) : (
          all.map((m) => <li key={m.id}>{m.content}</li>)
        )}
      </ul>
      <div className="ex-inline">
        <input className="ex-input" aria-label="考核留言" value={text} onChange={(e) => setText(e.target.value)} />
        <button type="button" className="hall-btn" disabled={text.trim() === ''} onClick={() => void send()}>
          发送
        </button>
        {error ? <span className="ex-error">{error}</span> : null}
      </div>
    </div>
  );
}

function Scoring({ a, onDone }: { a: Assessment; onDone(): void }) {
  const [scores, setScores] = useState<Record<RubricKey, string>>(
    () =>
      Object.fromEntries(
        RUBRIC.map((r) => [r.key, a[r.key] === undefined || a[r.key] === null ? '' : String(a[r.key])]),
      ) as Record<RubricKey, string>,
  );
  const [note, setNote] = useState(a.decision_note ?? '');
  const [pricing, setPricing] = useState<AssessmentPricing | null>(null);
  const [pricingFailed, setPricingFailed] = useState(false);
  const [drafts, setDrafts] = useState<Record<string, PriceDraft>>({});
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const pricingLoads = useLatest<Awaited<ReturnType<typeof api.loadPricing>>>();
  useEffect(() => {
    void pricingLoads.run(
      () => api.loadPricing(a.id),
      (p) => {
        setPricing(p ?? {});
        setDrafts(buildDrafts(p ?? {}));
      },
      () => setPricingFailed(true),
    );
    return () => pricingLoads.cancel();
  }, [a.id, pricingLoads]);
  const total = scoreTotal(scores);
  const submit = async () => {
    const invalid = Object.entries(drafts)
      .filter(([, d]) => validateDraft(d) !== null)
      .map(([g]) => g);
    if (invalid.length) return setError(`逐游戏定价存在非法值，未提交：${invalid.join('、')}`);
    setBusy(true);
    setError(null);
    try {
      await api.decide(a.id, {
        ...clampedScores(scores),
        note: note.trim(),
        ...(pricing ? { price_updates: changedPriceUpdates(drafts, pricing) } : {}),
      });
      onDone();
    } catch (e) {
      setError(errText(e, '评分提交失败，请稍后重试'));
    } finally {
      setBusy(false);
    }
  };
  return (
    <div className="ex-section" data-testid="assessment-scoring">
      <h4>评分（段位真实性/技能水平各 0-30 分，形象声音/服务态度各 0-20 分）</h4>
      <div className="ex-grid">
        {RUBRIC.map((r) => (
          <label className="ex-field" key={r.key}>
            {r.label}（0-{r.max}）
            <input
              inputMode="numeric"
              aria-label={r.label}
              value={scores[r.key]}
              onChange={(e) => {
                const v = scoreInput(e.target.value, r.max);
                if (v !== null) setScores((s) => ({ ...s, [r.key]: v }));
              }}
            />
          </label>
        ))}
      </div>
      <div className="ex-inline">
        <b data-testid="score-total">{total}/100</b>
        <span className={total >= 60 ? 'ex-chip ready' : 'ex-chip no'}>{passTag(total)}</span>
      </div>
      <label className="ex-field">
        考核备注
        <textarea rows={2} value={note} onChange={(e) => setNote(e.target.value)} />
      </label>
      {pricingFailed ? (
        <p className="ex-muted">目标资料的游戏清单暂不可用，本次只能提交评分。</p>
      ) : pricing ? (
        <PriceEditor pricing={pricing} drafts={drafts} onChange={(g, d) => setDrafts((x) => ({ ...x, [g]: d }))} />
      ) : null}
      {error ? (
        <p className="ex-error" role="alert">
          {error}
        </p>
      ) : null}
      <button type="button" className="hall-btn primary" disabled={busy} onClick={() => void submit()}>
        提交评分
      </button>
      <p className="ex-hint">考核结算由服务端确认；客户端不提供提现自动打款。</p>
    </div>
  );
}

export function AssessmentRow({
  a,
  role,
  live,
  onChanged,
}: {
  a: Assessment;
  role: Role;
  live: AssessmentMessage[];
  onChanged(): void;
}) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const st = statusOf(a.status);
  const peer =
    role === 'examiner'
      ? a.applicant_user_id
        ? { user_id: a.applicant_user_id, nickname: a.applicant_nickname, avatar_url: a.applicant_avatar_url }
        : null
      : a.examiner_user_id
        ? { user_id: a.examiner_user_id, nickname: a.examiner_nickname, avatar_url: a.examiner_avatar_url }
        : null;
  const act = async (call: () => Promise<unknown>) => {
    setBusy(true);
    setError(null);
    try {
      await call();
      onChanged();
    } catch (e) {
      setError(errText(e, '操作失败，请重试'));
    } finally {
      setBusy(false);
    }
  };
  const roomLink = inProgress(a) && a.room_mode === 'external' && a.room_url ? a.room_url : null;
  return (
    <article className="ex-row" data-assessment={a.id} data-role={role}>
      <div className="ex-row-head">
        <Avatar value={a.applicant_avatar_url} alt="" style={{ width: 32, height: 32 }} />
        <b>{a.applicant_nickname || `陪玩资料 #${a.partner_id ?? ''}`}</b>
        <Level level={a.target_level} />
        <span className={`ex-chip ${st.chip}`}>{st.label}</span>
        {typeof a.total_score === 'number' ? <span>· {a.total_score}/100 分</span> : null}
      </div>
      {peer ? (
        <div className="ex-inline">
          <span>考核时间：与{role === 'examiner' ? '申请人' : '考官'}在「聊一聊」里自行约定</span>
          <button type="button" className="hall-btn" onClick={() => openPrivateChat(peer)}>
            聊一聊
          </button>
        </div>
      ) : null}
      {a.status === 'approved' || a.status === 'rejected' ? (
        <div>考核结果：{a.status === 'approved' ? '通过' : '未通过'}</div>
      ) : null}
      {a.status === 'cancelled' ? <div>关闭原因：{a.review_reason || '平台免考核直授'}</div> : null}
      {a.decision_note ? <div>考官理由：{a.decision_note}</div> : null}
      <div className="ex-inline">
        {role === 'examiner' && a.status === 'pending' ? (
          <button
            type="button"
            className="hall-btn primary"
            disabled={busy}
            onClick={() => void act(() => api.claim(a.id))}
          >
            接单
          </button>
        ) : null}
        {a.status === 'claimed' || a.status === 'reschedule_pending' ? (
          <>
            <button
              type="button"
              className="hall-btn primary"
              disabled={busy}
              onClick={() => void act(() => api.confirmStart(a.id))}
            >
              确认开始考核
            </button>
            <span className="ex-hint">双方任一方均可确认，先确认者推进</span>
          </>
        ) : null}
        {roomLink ? (
          <button
            type="button"
            className="hall-btn"
            data-testid="enter-room"
            onClick={() => (safeExternalUrl(roomLink) ? openExternal(roomLink) : undefined)}
          >
            进入第三方房间
          </button>
        ) : null}
      </div>
      {error ? <p className="ex-error">{error}</p> : null}
      {role === 'partner' && inProgress(a) ? (
        <div className="ex-section">
          <h4>
            考核房间 <span className="ex-hint">房间方式由陪玩设置</span>
          </h4>
          <RoomSettings a={a} onSaved={onChanged} />
        </div>
      ) : null}
      {inProgress(a) ? <Messages a={a} live={live} /> : null}
      {role === 'examiner' && inProgress(a) ? <Scoring a={a} onDone={onChanged} /> : null}
    </article>
  );
}

export function AssessmentList({ roleFilter, examApplicationId }: { roleFilter?: Role; examApplicationId?: number }) {
  const [rows, setRows] = useState<Assessment[] | null>(null);
  const [failed, setFailed] = useState(false);
  const [live, setLive] = useState<Record<number, AssessmentMessage[]>>({});
  const rowLoads = useLatest<Awaited<ReturnType<typeof api.listMine>>>();
  const load = useCallback(
    () =>
      rowLoads.run(
        () => api.listMine(),
        (r) => {
          let all: Assessment[] = [
            ...(r?.examiner_items ?? []).map((x) => ({ ...x, role: 'examiner' as const })),
            ...(r?.partner_items ?? []).map((x) => ({ ...x, role: 'partner' as const })),
          ];
          if (roleFilter) all = all.filter((x) => x.role === roleFilter);
          if (examApplicationId !== undefined)
            all = all.filter((x) => x.role === 'partner' && x.exam_application_id === examApplicationId);
          setRows(all);
          setFailed(false);
        },
        () => {
          setFailed(true);
          setRows((r) => r ?? []);
        },
      ),
    [roleFilter, examApplicationId, rowLoads],
  );
  useEffect(() => {
    void load();
    const t = window.setInterval(() => void load(), RELOAD_MS);
    const off = api.subscribeAssessmentMessages((aid, m) => setLive((l) => ({ ...l, [aid]: [...(l[aid] ?? []), m] })));
    return () => {
      window.clearInterval(t);
      off();
      rowLoads.cancel();
    };
  }, [load, rowLoads]);
  if (rows === null) return <p className="ex-muted">加载中…</p>;
  return (
    <div className="ex-list" data-testid="assessment-list">
      {rows.length === 0 ? (
        failed ? (
          <p className="ex-muted">考核单加载失败，请稍后重试</p>
        ) : examApplicationId !== undefined ? (
          <p className="ex-muted">该申请暂未关联考核单</p>
        ) : null
      ) : null}
      {rows.map((a) => (
        <AssessmentRow
          key={`${a.role}-${a.id}`}
          a={a}
          role={a.role ?? roleFilter ?? 'partner'}
          live={live[a.id] ?? []}
          onChanged={() => void load()}
        />
      ))}
    </div>
  );
}
