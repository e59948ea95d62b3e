// The order recordings list of both roles: one card per order with its retention, playback of
// the order's segments in turn, the archive download and the evidence button.

import '../work.css';
import { useEffect, useState, type ReactNode } from 'react';
import { EMPTY_ART, EmptyState } from '../../../shared/list';
import { useLatest, useLoad } from '../../../shared/load';
import {
  myRecordedOrders,
  orderArchive,
  orderSegments,
  saveFile,
  useRecordingEvidence,
  type EvidenceTarget,
  type RecordingOrder,
} from '../../../shared/evidence';
import { useApp } from '../../../shared/store';
import { GameIcon } from '../../market';
import { arbitrationStatusLabel, getMyArbitrationCases } from '../../arbitration';
import { listAfterSales } from '../../support';
import { messageOf } from '../Box';
import { segmentPlayer, type PlayerState } from './player';
import { durationText, orderTimeText, retention } from './rules';

export interface ArbitrationCaseTarget {
  target: EvidenceTarget;
  caseId: number;
  caseNo: string;
  status: string;
  title: string;
}

const EVIDENCE_STAGES = new Set(['init', 'review', 'evidence']);
const OPEN_AFTER_SALES = new Set(['pending', 'processing']);

interface EvidenceTargets {
  byOrder: Record<number, EvidenceTarget>;
  cases: ArbitrationCaseTarget[];
}
const NO_TARGETS: EvidenceTargets = { byOrder: {}, cases: [] };

async function evidenceTargets(mode: 'arbitration' | 'after_sales'): Promise<EvidenceTargets> {
  if (mode === 'arbitration') {
    const r = await getMyArbitrationCases(1, 50);
    const cases = (r?.items ?? [])
      .filter((c) => EVIDENCE_STAGES.has(c.status))
      .map((c): ArbitrationCaseTarget => ({
        target: { kind: 'arbitration', id: c.caseId },
        caseId: c.caseId,
        caseNo: c.caseNo || String(c.caseId),
        status: c.status,
        title: c.summary,
      }));
    return { byOrder: {}, cases };
  }
  const r = await listAfterSales('', 1, 50);
  const byOrder: Record<number, EvidenceTarget> = {};
  for (const a of r?.items ?? [])
    if (a.order_id && !(a.order_id in byOrder) && OPEN_AFTER_SALES.has(a.status ?? ''))
      byOrder[a.order_id] = { kind: 'after_sales', id: a.id };
  return { byOrder, cases: [] };
}

/** The evidence targets of the viewer: open arbitration cases, or after-sales requests by order. */
export function useEvidenceTargets(enabled: boolean, mode: 'arbitration' | 'after_sales') {
  const targets = useLoad(
    () => (enabled ? evidenceTargets(mode).catch(() => NO_TARGETS) : null),
    [enabled, mode],
    NO_TARGETS,
  );
  const { byOrder, cases } = targets.data;
  const reload = targets.reload;
  return { byOrder, cases, reload };
}

function usePlayerState(): PlayerState {
  const [s, setS] = useState<PlayerState>(() => segmentPlayer().state());
  useEffect(() => segmentPlayer().subscribe(setS), []);
  return s;
}

// ---------------------------------------------------------------- card

interface CardProps {
  row: RecordingOrder;
  role: 'user' | 'companion';
  player: PlayerState;
  position: number;
  onToggle: (row: RecordingOrder) => void;
  onDownload: (row: RecordingOrder) => void;
  downloading: boolean;
  error: string | null;
  afterSales?: EvidenceTarget;
  cases: ArbitrationCaseTarget[];
  reloadCases: () => void;
}

export function RecordingCard({
  row,
  role,
  player,
  position,
  onToggle,
  onDownload,
  downloading,
  error,
  afterSales,
  cases,
  reloadCases,
}: CardProps) {
  const toast = useApp((s) => s.actions.ui.showToast);
  const [picked, setPicked] = useState<ArbitrationCaseTarget | null>(null);
  const [picking, setPicking] = useState(false);
  const target = role === 'user' ? (afterSales ?? null) : (picked?.target ?? null);
  const ev = useRecordingEvidence(row.order_id, target, row.evidence_active === true);
  const mine = player.orderId === row.order_id;
  const pressed = mine && (player.phase === 'loading' || player.phase === 'playing');
  const total = Number(row.total_duration_ms) || 0;
  const pos = mine ? position : 0;
  const pct = total > 0 ? Math.min(100, Math.max(0, (pos / total) * 100)) : 0;
  const r = retention(row.retention_until, row.retention_frozen);
  const no = `VQ${row.order_id}`;
  const canPick = role === 'companion' && cases.length > 0;
  const disabled = ev.busy || (!ev.active && !ev.canAttach && !canPick);
  const hover = ev.active
    ? undefined
    : role === 'companion'
      ? cases.length === 0
        ? '暂无可提交的仲裁案（需要先在订单里申请仲裁）'
        : '点这里选择一个仲裁案，再提交这条录音'
      : !ev.canAttach
        ? '该订单暂无可提交的售后单'
        : undefined;

  const attachTo = async (t: ArbitrationCaseTarget | null) => {
    try {
      await ev.attach(t?.target ?? null);
      toast({ message: '订单录音已添加为证据', type: 'success' });
    } catch (e) {
      toast({ message: messageOf(e, '操作录音证据失败'), type: 'error' });
      if (t) {
        setPicked(null);
        setPicking(true);
        reloadCases();
      }
    }
  };

  const pressEvidence = async () => {
    if (ev.active) {
      try {
        await ev.revoke();
        toast({ message: '已删除该录音证据', type: 'success' });
      } catch (e) {
        toast({ message: messageOf(e, '操作录音证据失败'), type: 'error' });
      }
      return;
    }
    if (!target && canPick && !picked) return setPicking((v) => !v);
    await attachTo(role === 'companion' ? picked : null);
  };

  return (
    <article className="work-card rec-card" data-testid="recording-card" data-order-id={row.order_id}>
      <div className="work-card-head">
        <GameIcon name={row.game ?? ''} />
        <span>订单号：{no}</span>
        {row.recording_live ? (
          <span className="work-badge danger">录制中</span>
        ) : (
          <span className={r.className}>{r.label}</span>
        )}
      </div>
      <div className="work-muted">
        {role === 'companion'
          ? `下单人${row.buyer_nickname || '—'} · 接单人 我`
          : `下单人我 · 接单人 ${row.partner_name || '—'}`}{' '}
        · {orderTimeText(row.order_created_at)}
      </div>
      {row.recording_live ? (
        <p className="work-note">订单服务进行中，录音结束后自动归档并开放试听</p>
      ) : (
        <div className="rec-player">
          <button
            type="button"
            className="work-round"
            aria-label={pressed ? `暂停录音 ${no}` : `播放录音 ${no}`}
            aria-pressed={pressed}
            onClick={() => onToggle(row)}
          >
            <i className={`fas ${pressed ? 'fa-pause' : 'fa-play'}`} aria-hidden="true" />
          </button>
          <div
            className="work-bar rec-bar"
            role="progressbar"
            aria-valuenow={Math.round(pct)}
            aria-valuemin={0}
            aria-valuemax={100}
          >
            <div style={{ width: `${pct}%` }} />
          </div>
          <span className="rec-clock">
            {durationText(pos)} / {durationText(total)}
          </span>
          <button
            type="button"
            className="ui-btn ui-btn-ghost"
            disabled={disabled}
            title={hover}
            onClick={() => void pressEvidence()}
          >
            {ev.active ? '证据中' : '作为证据'}
          </button>
          <button
            type="button"
            className="work-round"
            aria-label={downloading ? `正在下载录音 ${no}` : `下载录音 ${no}`}
            disabled={downloading}
            onClick={() => onDownload(row)}
          >
            <i className="fas fa-download" aria-hidden="true" />
          </button>
        </div>
      )}
      {picking && !ev.active && cases.length > 0 ? (
        <div className="rec-picker">
          <span>选择要提交的仲裁案：</span>
          {cases.map((c) => (
            <button
              key={c.caseId}
              type="button"
              className="work-chip"
              title={c.title}
              onClick={() => {
                setPicked(c);
                setPicking(false);
                void attachTo(c);
              }}
            >
              {c.caseNo} · {arbitrationStatusLabel(c.status)}
            </button>
          ))}
        </div>
      ) : null}
      {error || (mine && player.phase === 'error' && player.error) ? (
        <p className="work-error" role="alert">
          {error || player.error}
        </p>
      ) : null}
    </article>
  );
}

// ---------------------------------------------------------------- section

export interface RecordingsGate {
  text: string;
  actionLabel: string;
  onAction: () => void;
}

export interface RecordingsSectionProps {
  viewerRole: 'user' | 'companion';
  title: string;
  tip?: ReactNode;
  onViewAll?: () => void;
  footer?: ReactNode;
  gate?: RecordingsGate | null;
}

const PAGE = 20;

export function RecordingsSection({ viewerRole, title, tip, onViewAll, footer, gate }: RecordingsSectionProps) {
  const gated = !!gate;
  // The first page, then each next page folded in.
  const list = useLoad(
    () =>
      gated
        ? null
        : myRecordedOrders(1, PAGE).then((r) => ({ rows: r?.items ?? [], total: Number(r?.total) || 0, page: 1 })),
    [gated],
    { rows: [] as RecordingOrder[], total: 0, page: 0 },
  );
  const { rows, total, page } = list.data;
  const { loading, reload } = list;
  const error = list.failed ? messageOf(list.error, '加载录音历史失败') : '';
  const more = () => {
    const next = page + 1;
    void list.more(
      () => myRecordedOrders(next, PAGE),
      (d, r) => ({ rows: [...d.rows, ...(r?.items ?? [])], total: Number(r?.total) || 0, page: next }),
    );
  };
  const [cardErrors, setCardErrors] = useState<Record<number, string>>({});
  const [downloading, setDownloading] = useState<Record<number, boolean>>({});
  const player = usePlayerState();
  const [position, setPosition] = useState(0);
  // The segments of the row pressed last.
  const segmentLoads = useLatest<Awaited<ReturnType<typeof orderSegments>>>();
  const targets = useEvidenceTargets(!gate, viewerRole === 'companion' ? 'arbitration' : 'after_sales');

  useEffect(() => setPosition(0), [player.orderId]);
  useEffect(() => {
    if (player.phase !== 'playing') return;
    const t = setInterval(() => setPosition((p) => p + 250), 250);
    return () => clearInterval(t);
  }, [player.phase, player.orderId]);

  const setCardError = (id: number, text: string) => setCardErrors((m) => ({ ...m, [id]: text }));

  const toggle = async (row: RecordingOrder) => {
    const p = segmentPlayer();
    if (player.orderId === row.order_id) {
      if (player.phase === 'playing') return p.pause();
      if (player.phase === 'paused') return p.resume();
      if (player.phase === 'loading') return;
    }
    setCardError(row.order_id, '');
    setPosition(0);
    await segmentLoads.run(
      () => orderSegments(row.order_id),
      (segments) => {
        if (segments.length === 0) return setCardError(row.order_id, '暂无可播放的录音分段');
        p.play(row.order_id, segments, 0);
      },
      (e) => setCardError(row.order_id, messageOf(e, '加载录音分段失败')),
    );
  };

  const downloadRow = async (row: RecordingOrder) => {
    setDownloading((m) => ({ ...m, [row.order_id]: true }));
    try {
      saveFile(await orderArchive(row.order_id));
    } catch (e) {
      setCardError(row.order_id, messageOf(e, '下载录音失败'));
    } finally {
      setDownloading((m) => ({ ...m, [row.order_id]: false }));
    }
  };

  return (
    <section className="work-section" data-testid="recordings-section">
      <div className="work-section-head">
        <h3>{title}</h3>
        {tip ? <span className="work-muted">{tip}</span> : null}
        {onViewAll ? (
          <button type="button" className="work-link" onClick={onViewAll}>
            查看全部 ›
          </button>
        ) : null}
      </div>
      {gate ? (
        <div className="work-panel" data-testid="recordings-gate">
          <p>{gate.text}</p>
          <button type="button" className="ui-btn ui-btn-primary" onClick={gate.onAction}>
            {gate.actionLabel}
          </button>
        </div>
      ) : loading && rows.length === 0 ? (
        <p className="work-muted">正在加载录音…</p>
      ) : error && rows.length === 0 ? (
        <div className="work-panel">
          <p>{error}</p>
          <button type="button" className="ui-btn ui-btn-ghost" onClick={() => void reload()}>
            重试
          </button>
        </div>
      ) : rows.length === 0 ? (
        <EmptyState
          art={EMPTY_ART.recordings}
          text={
            viewerRole === 'user'
              ? '没有录音：老板这一端已不再录制（新单由陪玩方录），历史订单的录音仍会显示在这里'
              : '没有查询到录音'
          }
        />
      ) : (
        <>
          {rows.map((row) => (
            <RecordingCard
              key={row.order_id}
              row={row}
              role={viewerRole}
              player={player}
              position={position}
              onToggle={(r) => void toggle(r)}
              onDownload={(r) => void downloadRow(r)}
              downloading={!!downloading[row.order_id]}
              error={cardErrors[row.order_id] || null}
              afterSales={targets.byOrder[row.order_id]}
              cases={targets.cases}
              reloadCases={() => void targets.reload()}
            />
          ))}
          {rows.length < total ? (
            <button type="button" className="ui-btn ui-btn-ghost" disabled={loading} onClick={more}>
              {loading ? '加载中…' : '加载更多'}
            </button>
          ) : null}
        </>
      )}
      {footer ? <p className="work-footer">{footer}</p> : null}
    </section>
  );
}
