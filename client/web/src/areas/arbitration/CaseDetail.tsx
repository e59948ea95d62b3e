// One case: both sides and their evidence, the order's recordings, the decision, the comments,
// the vote panel, both demands, the related order and the user's stance. Private views follow
// the case socket and reload every 15 s (every 5 s while the socket is down); visitors see the
// public record only.

import { useCallback, useEffect, useRef, useState } from 'react';
import { gameByName } from '../../config/games';
import { emit } from '../../shared/events';
import { orderStones, resolveUrl } from '../../shared/format';
import { useLatest } from '../../shared/load';
import { apiOrigin } from '../../shared/session';
import { useApp } from '../../shared/store';
import { Avatar } from '../../shared/boot';
import { isEnterSubmit } from '../../shared/ui';
import { marketApi, type Order } from '../market';
import {
  caseDate,
  EVIDENCE_STATUSES,
  getArbCaseDetail,
  getPublicCaseDetail,
  juryVote,
  retractJuryVote,
  saveRespondentDemand,
  sendArbMessage,
  setArbitrationFavorite,
  votePercent,
  type ArbEvidence,
  type CaseDetail,
  type VoteValue,
} from './api';
import { useRecordingEvidence } from '../../shared/evidence';
import { useCaseSocket } from './caseSocket';
import { type ShowToast } from './dialogs';
import { clock, createEvidencePlayer, IDLE, type PlayerState } from './player';

const messageOf = (e: unknown, fallback: string) => (e instanceof Error && e.message ? e.message : fallback);
const TOAST_MS = 2100;
const FINISHED_ORDER = ['completed', 'disputed', 'settled'];
const VOTE_LABEL: Record<string, string> = { support_applicant: '支持原告', support_respondent: '支持被告' };
const userCode = (id: number) => `VQ-${String(id).padStart(8, '0')}`;

export interface CaseDetailProps {
  caseId: number;
  isPublic: boolean;
  onBack(): void;
  /** The case could not be loaded: back to the list. */
  onClosed(): void;
  showToast: ShowToast;
}

export function CaseDetailView({ caseId, isPublic, onBack, onClosed, showToast }: CaseDetailProps) {
  const me = useApp((s) => s.auth.user);
  const myId = Number(me?.id ?? 0);
  const [detail, setDetail] = useState<CaseDetail | null>(null);
  const [order, setOrder] = useState<Order | null>(null);
  const [loading, setLoading] = useState(true);
  const [favorite, setFavorite] = useState(false);
  const [toast, setToast] = useState('');
  const [comment, setComment] = useState('');
  const [sending, setSending] = useState(false);
  const [retracting, setRetracting] = useState(false);
  const [voting, setVoting] = useState(false);
  const [demand, setDemand] = useState('');
  const [savingDemand, setSavingDemand] = useState(false);
  const [zoom, setZoom] = useState('');
  const [player, setPlayer] = useState<PlayerState>(IDLE);
  // The first load and every reload: a newer one drops the older's answer.
  const details = useLatest<CaseDetail>();
  const orders = useLatest<Order>();
  const sends = useLatest<Awaited<ReturnType<typeof sendArbMessage>>>();
  const input = useRef<HTMLTextAreaElement>(null);
  const toastTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const say = useCallback((text: string) => {
    setToast(text);
    if (toastTimer.current) clearTimeout(toastTimer.current);
    toastTimer.current = setTimeout(() => setToast(''), TOAST_MS);
  }, []);
  useEffect(() => () => void (toastTimer.current && clearTimeout(toastTimer.current)), []);

  const playerRef = useRef<ReturnType<typeof createEvidencePlayer> | null>(null);
  useEffect(() => {
    const p = createEvidencePlayer(setPlayer, say);
    playerRef.current = p;
    return () => p.dispose();
  }, [say]);

  const fetchDetail = useCallback(
    () => (isPublic ? getPublicCaseDetail(caseId) : getArbCaseDetail(caseId)),
    [caseId, isPublic],
  );

  /** The detail again; null when it failed or a newer load took over. */
  const reload = useCallback(async (): Promise<CaseDetail | null> => {
    let got: CaseDetail | null = null;
    await details.run(fetchDetail, (d) => {
      got = d;
      setDetail(d);
      setFavorite(d.favorited);
    });
    return got;
  }, [details, fetchDetail]);

  useEffect(() => {
    setLoading(true);
    void details.run(
      fetchDetail,
      (d) => {
        setDetail(d);
        setFavorite(d.favorited);
        setDemand(d.respondentDemand);
        setLoading(false);
        if (!isPublic && d.orderId > 0)
          void orders.run(
            () => marketApi.getOrder(d.orderId),
            (o) => setOrder(o),
            () => setOrder(null),
          );
      },
      (e) => {
        showToast(messageOf(e, '加载失败'), 'error');
        onClosed();
      },
    );
    return () => {
      details.cancel();
      orders.cancel();
    };
  }, [fetchDetail, isPublic, onClosed, showToast, details, orders]);

  const sock = useCaseSocket(
    caseId,
    {
      onMessage: (m) =>
        setDetail((d) =>
          d && !d.messages.some((x) => String(x.id) === String(m.id)) ? { ...d, messages: [...d.messages, m] } : d,
        ),
      onVote: (v) =>
        setDetail((d) =>
          d ? { ...d, votes: [...d.votes.filter((x) => String(x.jury_id) !== String(v.jury_id)), v] } : d,
        ),
      onStatus: (status) => setDetail((d) => (d ? { ...d, status } : d)),
    },
    !isPublic,
  );

  // Reloads beside the socket: every 15 s while it is up, every 5 s while it is down.
  useEffect(() => {
    if (isPublic) return;
    const t = setInterval(() => void reload(), sock.isConnected ? 15_000 : 5_000);
    return () => clearInterval(t);
  }, [isPublic, sock.isConnected, reload]);

  const evidenceState = useRecordingEvidence(
    !isPublic && detail?.orderId ? detail.orderId : null,
    { kind: 'arbitration', id: caseId },
    false,
    { probeOwnSegments: true },
  );

  if (loading || !detail) {
    return (
      <div className="arb-detail" data-testid="arb-detail">
        <p className="arb-muted">加载中…</p>
      </div>
    );
  }

  const d = detail;
  const archived = d.status === 'archive';
  const canAddEvidence = EVIDENCE_STATUSES.includes(d.status);
  const myVote =
    typeof d.myVote === 'string' ? d.myVote : (d.votes.find((v) => Number(v.jury_id) === myId)?.vote ?? '');
  const applicantVotes = d.votes.length
    ? d.votes.filter((v) => v.vote === 'support_applicant').length
    : d.votePanel.applicantVotes;
  const respondentVotes = d.votes.length
    ? d.votes.filter((v) => v.vote === 'support_respondent').length
    : d.votePanel.respondentVotes;
  const pct = votePercent(applicantVotes, respondentVotes);
  const recordings = d.evidence.filter((e) => e.audioId);
  const resolved = (src: string) => resolveUrl(src, apiOrigin()) ?? src;

  const toggleFavorite = async () => {
    const on = !favorite;
    setFavorite(on);
    try {
      await setArbitrationFavorite(caseId, on);
      say(on ? '已收藏该案件' : '已取消收藏');
    } catch (e) {
      setFavorite(!on);
      say(messageOf(e, '收藏失败'));
    }
  };

  const send = async () => {
    const text = comment.trim();
    if (!text || sending || archived) return;
    setSending(true);
    await sends.run(
      () => sendArbMessage(caseId, text),
      (m) => {
        setDetail((x) =>
          x && !x.messages.some((y) => String(y.id) === String(m.id)) ? { ...x, messages: [...x.messages, m] } : x,
        );
        setComment('');
        setSending(false);
      },
      (e) => {
        say(messageOf(e, '评论发送失败'));
        setSending(false);
      },
    );
  };

  const vote = async (v: VoteValue) => {
    if (!d.canVote) {
      say(archived ? '本案件已结案，不能再表态' : myVote ? '你已表态，如需改投请先撤回' : '当前不可表态');
      return;
    }
    if (myVote) {
      say('你已表态，如需改投请先撤回');
      return;
    }
    setVoting(true);
    try {
      await juryVote(caseId, v);
      setDetail((x) =>
        x
          ? {
              ...x,
              myVote: v,
              votes: [
                ...x.votes.filter((y) => Number(y.jury_id) !== myId),
                { jury_id: myId, vote: v, timestamp: new Date().toISOString() },
              ],
            }
          : x,
      );
      say(v === 'support_applicant' ? '已支持原告' : '已支持被告');
    } catch (e) {
      say(messageOf(e, '投票失败'));
    } finally {
      setVoting(false);
    }
  };

  const retract = async () => {
    setRetracting(true);
    try {
      await retractJuryVote(caseId);
      const again = await reload();
      if (!again)
        setDetail((x) => (x ? { ...x, myVote: '', votes: x.votes.filter((y) => Number(y.jury_id) !== myId) } : x));
      say('已撤回表态');
    } catch (e) {
      say(messageOf(e, '撤回表态失败'));
    } finally {
      setRetracting(false);
    }
  };

  const saveDemand = async () => {
    setSavingDemand(true);
    try {
      const r = await saveRespondentDemand(caseId, demand.trim());
      const text = r?.respondent_demand ?? demand.trim();
      setDetail((x) => (x ? { ...x, respondentDemand: text } : x));
      setDemand(text);
    } catch (e) {
      say(messageOf(e, '诉求保存失败'));
    } finally {
      setSavingDemand(false);
    }
  };

  const cite = async () => {
    try {
      if (recordings.length > 0) {
        await evidenceState.revoke();
        await reload();
        say('已取消引用');
      } else {
        await evidenceState.attach();
        const again = await reload();
        say(
          again && again.evidence.some((e) => e.audioId) ? '已引为我的证据' : '该订单下没有你录制的录音，无法引为证据',
        );
      }
    } catch (e) {
      say(messageOf(e, '操作失败'));
    }
  };

  // Every evidence picture, served or inline, zooms in the page.
  const showPicture = (src: string) => setZoom(resolved(src));

  // Who is on which side of the order, as the heading line names them.
  const partyName = (side: 'buyer' | 'partner') => {
    if (!order) return '—';
    const mine =
      side === 'buyer' ? order.user_id === myId : order.partner_id === myId || order.watch_partner_id === myId;
    if (mine && myId > 0) return me?.nickname || '我';
    const c = order.counterparty;
    if (c && (side === 'buyer' ? c.kind === 'customer' : c.kind === 'play' || c.kind === 'watch'))
      return c.nickname || '—';
    return '—';
  };
  const heading = `VQ${d.orderId} · 下单人 ${partyName('buyer')} · 接单人 ${partyName('partner')}`;
  const ownsSegments = evidenceState.ownsSegments;
  const pastEvidence = !canAddEvidence;

  const evidencePane = (role: 'applicant' | 'respondent') => {
    const all = d.evidence.filter((e) => (e.ownerRole || 'applicant') === role);
    let shot = 0;
    return (
      <div className="arb-pane" data-testid={`arb-pane-${role}`}>
        <h4>
          {role === 'applicant' ? '原告' : '被告'}证据 {all.length} 份
        </h4>
        {all.length === 0 ? (
          <p className="arb-muted">暂无证据</p>
        ) : (
          <div className="arb-pane-items">
            {all.map((e: ArbEvidence) =>
              e.imageUrl ? (
                <button type="button" key={String(e.id)} className="arb-shot" onClick={() => showPicture(e.imageUrl)}>
                  <img src={resolved(e.imageUrl)} alt="" />
                  <span>截图 {++shot}</span>
                </button>
              ) : e.audioId ? (
                <button
                  type="button"
                  key={String(e.id)}
                  className="arb-evi-item"
                  onClick={() => say('该条为录音证据，请在下方「订单录音」里试听')}
                >
                  录音证据
                </button>
              ) : (
                <button
                  type="button"
                  key={String(e.id)}
                  className="arb-evi-item"
                  onClick={() => say('该条为文字陈述，暂无图片')}
                >
                  文字陈述
                </button>
              ),
            )}
          </div>
        )}
      </div>
    );
  };

  const recordingsBlock = () => {
    if (!(d.orderId > 0)) return null;
    if (order && !FINISHED_ORDER.includes(order.status ?? '')) {
      return (
        <section className="arb-rec" data-testid="arb-recordings">
          <h4>订单录音 · 录制中</h4>
          <p className="arb-muted">
            {heading} <span className="arb-tag">平台附带</span>
          </p>
          <p>
            该订单服务仍在进行，录音<strong>归档后才能试听</strong>。已录部分会在结单后自动附进本案。
          </p>
        </section>
      );
    }
    if (recordings.length === 0 && pastEvidence) {
      if (!archived) return null;
      return (
        <section className="arb-rec" data-testid="arb-recordings">
          <h4>订单录音已过留存期</h4>
          <p>录音保留 7 天可试听，本案结案已超过留存期，平台不再对该案件开放试听</p>
          <span className="arb-tag">已过留存期</span>
          <p className="arb-muted">裁决时客服已听过并调取过该录音，判定结论仍以上方「客服判定」为准。</p>
        </section>
      );
    }
    return (
      <section className="arb-rec" data-testid="arb-recordings">
        <h4>订单录音</h4>
        <p className="arb-muted">
          {heading} <span className="arb-tag">平台附带</span>
        </p>
        {recordings.map((r, i) => {
          const mine = player.audioId === r.audioId && player.phase !== 'idle';
          const total = mine && player.duration > 0 ? player.duration : r.duration;
          return (
            <div className="arb-rec-row" key={String(r.id)} data-testid="arb-rec-row">
              <button
                type="button"
                aria-label={`播放／暂停第 ${i + 1} 段录音`}
                aria-pressed={mine && player.phase === 'playing'}
                onClick={() => void playerRef.current?.toggle(r.audioId)}
              >
                {mine && player.phase === 'playing' ? '❚❚' : '▶'}
              </button>
              <span className="arb-progress">
                <i style={{ width: `${mine && total > 0 ? Math.min(100, (player.position / total) * 100) : 0}%` }} />
              </span>
              <span className="arb-clock">
                {mine ? `${clock(player.position)} / ${total > 0 ? clock(total) : '--:--'}` : '00:00 / --:--'}
              </span>
            </div>
          );
        })}
        <p className="arb-muted">
          {d.retentionUntil ? `留存至 ${d.retentionUntil.slice(0, 10)}（7 天可试听期）` : '归档后保留 7 天可试听'}
        </p>
        {!isPublic && ownsSegments && (
          <button
            type="button"
            className="arb-btn"
            disabled={evidenceState.busy || (recordings.length === 0 && pastEvidence)}
            title={recordings.length === 0 && pastEvidence ? '案件已进入庭审，不能再补充证据' : undefined}
            onClick={() => void cite()}
          >
            {recordings.length > 0 ? '✓ 已引为证据 · 取消' : '引为我的证据'}
          </button>
        )}
      </section>
    );
  };

  const isRespondent = !isPublic && d.currentUserRole === 'respondent';
  const game = order?.game ? gameByName(order.game) : null;

  return (
    <div
      className="arb-detail"
      data-testid="arb-detail"
      data-case={caseId}
      data-public={isPublic ? 'yes' : 'no'}
      data-socket={sock.isConnected ? 'open' : 'closed'}
    >
      <header className="arb-detail-head">
        <button type="button" className="arb-btn" onClick={onBack}>
          返回列表
        </button>
        <span
          className={`arb-badge ${archived ? 'done' : ['hearing', 'jury_vote', 'judge'].includes(d.status) ? 'r2' : 'r1'}`}
        >
          {archived ? '已结案' : ['hearing', 'jury_vote', 'judge'].includes(d.status) ? '二审' : '一审'}
        </span>
        <span className="arb-muted">案件发布时间：{caseDate(d.createdAt) || '—'}</span>
        <span className="arb-muted">案件ID：{d.caseId || caseId}</span>
        {!isPublic && (
          <button
            type="button"
            className={`arb-btn${favorite ? ' on' : ''}`}
            aria-pressed={favorite}
            onClick={() => void toggleFavorite()}
          >
            {favorite ? '已收藏' : '收藏'}
          </button>
        )}
      </header>
      <div className="arb-detail-body">
        <div className="arb-detail-main">
          <section className="arb-arena">
            <div className="arb-versus">
              <div className="arb-party">
                <Avatar value={d.applicant.avatar_url} style={{ width: 48, height: 48 }} />
                <b>{d.applicant.nickname}</b>
                <small>{userCode(d.applicant.id)}</small>
                <span className="arb-role">原告</span>
              </div>
              <div className="arb-vs">
                <img src="/arbitration/vs.png" alt="VS" />
                <span>{archived ? '已结案' : '投票进行中'}</span>
              </div>
              <div className="arb-party">
                <Avatar value={d.respondent.avatar_url} style={{ width: 48, height: 48 }} />
                <b>{d.respondent.nickname}</b>
                <small>{userCode(d.respondent.id)}</small>
                <span className="arb-role">被告</span>
              </div>
            </div>
            <div className="arb-panes">
              {evidencePane('applicant')}
              {evidencePane('respondent')}
            </div>
            <p className="arb-muted">
              证据由双方各自上传。以上不含平台附带的<strong>订单录音</strong>
              ，录音单独列在下方，双方都可试听、都可引为证据。点击缩略图可放大查看。
            </p>
            {recordingsBlock()}
          </section>
          {archived && (d.judgment.reason || d.judgment.measures.length > 0) && (
            <section className="arb-judgment" data-testid="arb-judgment">
              <h4>客服判定 · 一票决定</h4>
              <p>{d.judgment.reason}</p>
              {d.judgment.measures.map((m, i) => (
                <p key={i}>{m}</p>
              ))}
              <p className="arb-sign">Brelmond电竞 平台客服</p>
            </section>
          )}
          <section className="arb-comments">
            <h4>评论区 {d.messages.length} 条</h4>
            {!isPublic && (
              <div className="arb-compose">
                <textarea
                  ref={input}
                  data-testid="arb-comment-input"
                  value={comment}
                  placeholder="快来发布你的观点吧！！！"
                  disabled={archived || sending}
                  onChange={(e) => setComment(e.target.value)}
                  onKeyDown={(e) => {
                    if (isEnterSubmit(e)) {
                      e.preventDefault();
                      void send();
                    }
                  }}
                />
                <div className="arb-compose-tools">
                  <button type="button" onClick={() => say('表情 · 下一批原型交付')}>
                    表情
                  </button>
                  <button type="button" onClick={() => say('提及用户 · 下一批原型交付')}>
                    @
                  </button>
                  <button type="button" onClick={() => say('评论贴图 · 下一批原型交付')}>
                    图
                  </button>
                  <button
                    type="button"
                    className="arb-btn primary"
                    disabled={archived || sending || !comment.trim()}
                    onClick={() => void send()}
                  >
                    {sending ? '发布中…' : '发布'}
                  </button>
                </div>
              </div>
            )}
            {d.messages.length === 0 ? (
              isPublic ? (
                <p className="arb-muted">还没有人评论</p>
              ) : (
                <button type="button" className="arb-link" onClick={() => input.current?.focus()}>
                  还没有人评论，来说两句 ›
                </button>
              )
            ) : (
              <ul className="arb-msgs">
                {d.messages.map((m) => (
                  <li key={String(m.id)} data-testid="arb-comment">
                    <Avatar value={m.avatar_url} style={{ width: 28, height: 28 }} />
                    <div>
                      <b>{m.nickname}</b>
                      <p>{m.content}</p>
                      <small>{caseDate(m.timestamp)}</small>
                    </div>
                  </li>
                ))}
              </ul>
            )}
          </section>
        </div>
        <aside className="arb-detail-side">
          <section className="arb-panel">
            <h3>案件情况</h3>
            <div className="arb-tally">
              <div>
                支持原告 <b>{pct.applicant}%</b> <small>{applicantVotes} 票</small>
              </div>
              <span>VS</span>
              <div>
                支持被告 <b>{pct.respondent}%</b> <small>{respondentVotes} 票</small>
              </div>
            </div>
            {archived ? (
              <p className="arb-muted">
                <strong>本案件已结案。</strong>投票率仅作公众参考，以下为客服最终判定。
              </p>
            ) : (
              <p className="arb-muted">
                投票率仅作公众参考，<strong>最终结果由平台客服一票决定</strong>。
              </p>
            )}
          </section>
          <section className="arb-panel">
            <h3>双方诉求</h3>
            <p>
              <b>原告：</b>
              {d.applicantDemand || '—'}
            </p>
            {isRespondent && canAddEvidence ? (
              <div className="arb-field">
                <label>
                  <span>被告诉求</span>
                  <textarea
                    data-testid="arb-demand-input"
                    value={demand}
                    maxLength={200}
                    onChange={(e) => setDemand(e.target.value)}
                  />
                </label>
                <button type="button" className="arb-btn" disabled={savingDemand} onClick={() => void saveDemand()}>
                  {savingDemand ? '保存中…' : '保存诉求'}
                </button>
              </div>
            ) : (
              <p>
                <b>被告：</b>
                {d.respondentDemand || '—'}
              </p>
            )}
          </section>
          {!isPublic && d.orderId > 0 && (
            <section
              className="arb-panel arb-order-panel"
              role="button"
              tabIndex={0}
              onClick={() => emit('velq-open-order-center', { orderId: d.orderId })}
            >
              <h3>
                关联订单 <span className="arb-link">查看 ›</span>
              </h3>
              <p>VQ{d.orderId}</p>
              <p>{order ? `${order.game ?? ''} · ${orderStones(order)} 灵石` : '—'}</p>
              {game && <img src={game.cover} alt="" />}
            </section>
          )}
          {!isPublic && (
            <section className="arb-panel" data-testid="arb-stance">
              <h3>我的立场</h3>
              <div className="arb-vote-buttons">
                <button
                  type="button"
                  className="arb-btn"
                  disabled={!d.canVote || voting}
                  onClick={() => void vote('support_applicant')}
                >
                  支持原告
                </button>
                <button
                  type="button"
                  className="arb-btn"
                  disabled={!d.canVote || voting}
                  onClick={() => void vote('support_respondent')}
                >
                  支持被告
                </button>
              </div>
              {myVote && (
                <p>
                  已表态：{VOTE_LABEL[myVote] ?? myVote}{' '}
                  <button
                    type="button"
                    className="arb-btn"
                    disabled={archived || retracting}
                    onClick={() => void retract()}
                  >
                    {retracting ? '撤回中…' : '撤回表态'}
                  </button>
                </p>
              )}
              <p className="arb-muted">
                {archived
                  ? '本案件已结案，不能再表态或撤回。'
                  : myVote
                    ? '你已表态，如需改投请先撤回。'
                    : d.canVote
                      ? '投票仅作公众参考，最终结果由平台客服一票决定。'
                      : '当前不可表态。'}
              </p>
            </section>
          )}
        </aside>
      </div>
      {zoom && (
        <div
          className="arb-zoom"
          data-testid="arb-zoom"
          onClick={() => setZoom('')}
          onKeyDown={(e) => e.key === 'Escape' && setZoom('')}
          tabIndex={-1}
          ref={(el) => el?.focus()}
        >
          <img src={zoom} alt="证据大图" onClick={(e) => e.stopPropagation()} />
          <button type="button" aria-label="关闭" onClick={() => setZoom('')}>
            ×
          </button>
        </div>
      )}
      {toast && (
        <div className="arb-toast" role="status" data-testid="arb-toast">
          {toast}
        </div>
      )}
    </div>
  );
}
