// The arbitration page's dialogs: the two-step filing of a case, the juror application and the
// rules; plus the area's modal box.

import { useEffect, useRef, useState, type ReactNode } from 'react';
import { gameIcon } from '../../config/games';
import { orderDisplayId, orderStones, parseServerTime } from '../../shared/format';
import { compressImage } from '../../shared/list';
import { useLoad } from '../../shared/load';
import { LAYERS, useModal } from '../../shared/ui';
import { marketApi, type Order } from '../market';
import {
  applyJuror,
  createArbitration,
  getMyJurorApplication,
  uploadArbitrationEvidence,
  type JurorApplication,
  type Side,
} from './api';
import { checkFiling, DISPUTE_TYPES, FILING_STATUSES, MAX_IMAGES, MIN_STATEMENT, statementLimit } from './rules';

export type ShowToast = (message: string, type?: 'success' | 'error' | 'info') => void;
const messageOf = (e: unknown, fallback: string) => (e instanceof Error && e.message ? e.message : fallback);

/** Text with "**" marking bold spans. */
export function BoldText({ text }: { text: string }) {
  return (
    <>
      {text.split('**').map((part, i) => (i % 2 === 1 ? <strong key={i}>{part}</strong> : <span key={i}>{part}</span>))}
    </>
  );
}

export interface ArbModalProps {
  open: boolean;
  title: string;
  onClose: () => void;
  /** Escape's action (default: close). */
  onEscape?: () => void;
  children?: ReactNode;
  footer?: ReactNode;
  testId: string;
  wide?: boolean;
}

export function ArbModal({ open, title, onClose, onEscape, children, footer, testId, wide }: ArbModalProps) {
  const box = useRef<HTMLDivElement>(null);
  useModal(open, box, { onEscape: onEscape ?? onClose });
  if (!open) return null;
  const titleId = `arb-title-${testId}`;
  return (
    <div className="ui-mask" style={{ zIndex: LAYERS.DIALOG }} onClick={onClose} data-testid={`${testId}-mask`}>
      <div
        ref={box}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        className={`ui-dialog arb-dialog${wide ? ' wide' : ''}`}
        data-testid={testId}
        onClick={(e) => e.stopPropagation()}
      >
        <div className="arb-dialog-head">
          <h3 id={titleId} className="ui-dialog-title">
            {title}
          </h3>
          <button type="button" className="arb-x" aria-label="关闭" onClick={onClose}>
            ×
          </button>
        </div>
        <div className="arb-dialog-body">{children}</div>
        {footer && <div className="arb-dialog-foot">{footer}</div>}
      </div>
    </div>
  );
}

// ---------------------------------------------------------------- rules

export const ARBITRATION_RULES: ReadonlyArray<[string, string]> = [
  [
    '谁可以发起',
    '任何在平台有过订单的用户都可以对某笔订单发起评审。发起时必须选定订单，平台会自动附上该订单的流水、聊天记录与双方录音作为客观证据。',
  ],
  [
    '录音怎么用',
    '订单开始服务后系统会自动录音，归档后**保留 7 天**。案件里的录音单独列出、不归属任何一方，双方都可试听，也都可以点「引为我的证据」把它写进自己的证据栏。服务中的订单录音**归档后才能试听**；结案超过 7 天的案件，录音不再提供试听。',
  ],
  [
    '双方都要到场',
    '提交后被投诉方会收到消息提醒，可以在案件详情里补充证据、陈述诉求。双方都有陈述机会，案件才会进入裁决环节。',
  ],
  [
    '投票不等于判决',
    '**已成为评审员的用户**可以对案件表态（支持原告 / 支持被告），并且可以在**案件未结案时撤回**；投票率公开展示、作为公众意见参考，但**不产生任何强制力**。',
  ],
  [
    '客服一票决定',
    '最终结果由平台客服一对一看过证据后一票决定。判定结果会公示在案件详情里，并说明依据的录音时间点或流水记录。',
  ],
  [
    '恶意发起会被处罚',
    '伪造证据、恶意投诉、反复发起明显不成立的评审，会记入发起人的信用记录，达到阈值后限制发起权限。',
  ],
];

export function RulesDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
  return (
    <ArbModal
      open={open}
      title="评审团规则"
      onClose={onClose}
      testId="arb-rules"
      footer={
        <button type="button" className="arb-btn primary" onClick={onClose}>
          我知道了
        </button>
      }
    >
      <ol className="arb-rules">
        {ARBITRATION_RULES.map(([title, body]) => (
          <li key={title}>
            <strong>{title}</strong>
            <p>
              <BoldText text={body} />
            </p>
          </li>
        ))}
      </ol>
    </ArbModal>
  );
}

// ---------------------------------------------------------------- juror

const JUROR_RULES = [
  '基于事实保持客观中立，力求裁决公平。',
  '保持严肃负责的态度，不敷衍、不偏颇。',
  '充分了解事情全貌，结合实际情况综合分析。',
  '坚持「无罪推定」精神，证据不足时优先保障当事人权益。',
];
const JUROR_TITLE: Record<string, string> = {
  approved: '你已成为评审员',
  pending: '申请审核中',
  rejected: '重新申请评审员',
};

export interface JurorDialogProps {
  open: boolean;
  status: string;
  onClose: () => void;
  onApplied: (status: JurorApplication['status']) => void;
  showToast: ShowToast;
}

export function JurorDialog({ open, status, onClose, onApplied, showToast }: JurorDialogProps) {
  const {
    data: info,
    loading,
    failed,
  } = useLoad<JurorApplication | null>(() => (open ? getMyJurorApplication() : null), [open], null, { fresh: true });
  const [reason, setReason] = useState('');
  const [submitting, setSubmitting] = useState(false);

  const current = info?.status ?? status;
  const done = current === 'pending' || current === 'approved';
  const eligible = info?.eligibility?.ok === true;
  const panel = (ok: boolean | undefined, yes: string, no: string, body: ReactNode) => (
    <div className="arb-juror-panel">
      {loading ? (
        '加载中…'
      ) : failed ? (
        '加载失败'
      ) : (
        <>
          <span className={ok ? 'arb-ok' : 'arb-bad'}>{ok ? yes : no}</span>
          <span>{body}</span>
        </>
      )}
    </div>
  );
  const e = info?.eligibility;
  const submit = async () => {
    const r = reason.trim();
    if (!r) {
      showToast('请填写申请理由', 'error');
      return;
    }
    setSubmitting(true);
    try {
      const res = await applyJuror(r);
      showToast('申请已提交', 'success');
      onApplied(res?.status ?? 'pending');
    } catch (err) {
      showToast(messageOf(err, '申请提交失败'), 'error');
    } finally {
      setSubmitting(false);
    }
  };
  return (
    <ArbModal
      open={open}
      title={JUROR_TITLE[current] ?? '成为评审员'}
      onClose={onClose}
      testId="arb-juror"
      footer={
        done ? (
          <button type="button" className="arb-btn" onClick={onClose}>
            关闭
          </button>
        ) : (
          <button
            type="button"
            className="arb-btn primary"
            disabled={loading || submitting || failed || !eligible}
            onClick={() => void submit()}
          >
            {submitting ? '提交中…' : loading ? '资格校验中…' : '成为评审员'}
          </button>
        )
      }
    >
      <p>加入评审团担任评审员需要遵守以下准则：</p>
      <ol>
        {JUROR_RULES.map((r) => (
          <li key={r}>{r}</li>
        ))}
      </ol>
      <p className="arb-muted">如果违反以上行为准则，您可能收到取消评审员资格及一系列处罚。</p>
      <p>加入评审员需要填写以下信息</p>
      {failed && <p className="arb-error">资格信息加载失败，暂不能提交申请</p>}
      <div className="arb-juror-panels">
        <div>
          <h4>实名认证</h4>
          {panel(
            e?.identity_verified,
            '已认证',
            '未认证',
            e?.identity_verified ? `${info?.real_name_masked ?? ''} ${info?.id_card_masked ?? ''}` : '未认证',
          )}
        </div>
        <div>
          <h4>手机号</h4>
          {panel(e?.phone_bound, '已绑定', '未绑定', e?.phone_bound ? info?.phone_masked : '未绑定')}
        </div>
        <div>
          <h4>注册时间需满 7 天</h4>
          {panel(
            e?.registered_7d,
            '已满足 ✓',
            `还差 ${Math.max(0, 7 - (e?.registered_days ?? 0))} 天`,
            `已注册 ${e?.registered_days ?? 0} 天`,
          )}
        </div>
      </div>
      {current === 'pending' && <p>申请已提交，待审核，请耐心等待。</p>}
      {current === 'approved' && <p>审核已通过，可等待平台指派案件。</p>}
      {!done && (
        <>
          <label className="arb-field">
            <span>申请理由</span>
            <textarea
              value={reason}
              maxLength={200}
              placeholder="请说明你的游戏经验和评审优势"
              onChange={(ev) => setReason(ev.target.value)}
            />
          </label>
          {info && !eligible && <p className="arb-error">暂不满足申请条件：{(e?.blocked_reasons ?? []).join('；')}</p>}
        </>
      )}
    </ArbModal>
  );
}

// ---------------------------------------------------------------- filing

const pad2 = (n: number) => String(n).padStart(2, '0');
function orderDate(t: unknown): string {
  const d = parseServerTime(t);
  return d ? `${d.getFullYear()}/${pad2(d.getMonth() + 1)}/${pad2(d.getDate())}` : '';
}

export interface FilingDialogProps {
  open: boolean;
  onClose: () => void;
  onCreated: (caseId: number) => void;
  showToast: ShowToast;
  /** The image compressor (tests give their own). */
  compress?: (file: File) => Promise<string>;
}

const compressEvidence = (file: File) => compressImage(file, 720, 0.72, 200 * 1024);

export function FilingDialog({ open, onClose, onCreated, showToast, compress = compressEvidence }: FilingDialogProps) {
  const [step, setStep] = useState<1 | 2>(1);
  const orderLoad = useLoad(
    () =>
      open
        ? marketApi
            .myOrders(1, 50)
            .then((p) => (p.items ?? []).filter((o) => !!o.status && o.status in FILING_STATUSES))
        : null,
    [open],
    [] as Order[],
  );
  const { data: orders, loading } = orderLoad;
  const loadError = orderLoad.failed ? messageOf(orderLoad.error, '加载失败') : '';
  const [selected, setSelected] = useState<Order | null>(null);
  const [type, setType] = useState<string>(DISPUTE_TYPES[0]);
  const [side, setSide] = useState<Side>('applicant');
  const [statement, setStatement] = useState('');
  const [short, setShort] = useState(false);
  const [images, setImages] = useState<string[]>([]);
  const [submitting, setSubmitting] = useState(false);
  const [result, setResult] = useState('');
  const file = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (!open) return;
    setStep(1);
    setSelected(null);
    setType(DISPUTE_TYPES[0]);
    setSide('applicant');
    setStatement('');
    setShort(false);
    setImages([]);
    setResult('');
  }, [open]);

  const pick = async (list: FileList | null) => {
    const files = Array.from(list ?? []).filter((f) => f.type.startsWith('image/'));
    if (file.current) file.current.value = '';
    const room = MAX_IMAGES - images.length;
    if (files.length > room) showToast(`最多上传 ${MAX_IMAGES} 张`, 'error');
    const taken = files.slice(0, Math.max(0, room));
    const out: string[] = [];
    for (const f of taken) {
      try {
        out.push(await compress(f));
      } catch (e) {
        showToast(messageOf(e, '图片处理失败'), 'error');
      }
    }
    if (out.length) setImages((prev) => [...prev, ...out].slice(0, MAX_IMAGES));
  };

  const submit = async () => {
    if (!selected || submitting) return;
    const check = checkFiling(type, statement);
    if ('error' in check) {
      setShort(check.short);
      showToast(check.error, 'error');
      return;
    }
    setShort(false);
    setSubmitting(true);
    try {
      const reply = (await createArbitration(selected.id, check.demand, side)) ?? {};
      const id = Number(reply['id'] ?? reply['case_id']);
      if (!(id > 0)) throw new Error('立案响应缺少案件 ID');
      let failed = 0;
      for (const img of images) {
        try {
          await uploadArbitrationEvidence(id, img);
        } catch {
          failed++;
        }
      }
      const text = failed > 0 ? `评审已提交（${failed} 张证据上传失败）` : '评审已提交 · 已通知对方补充证据';
      setResult(text);
      showToast(text, failed > 0 ? 'error' : 'success');
      onCreated(id);
    } catch (e) {
      showToast(messageOf(e, '发起评审失败'), 'error');
    } finally {
      setSubmitting(false);
    }
  };

  const limit = statementLimit(type);
  const n = statement.trim().length;
  const footer =
    step === 1 ? (
      <>
        <span className="arb-hint">{selected ? `已选订单 ${orderDisplayId(selected)}` : '请选择一笔订单'}</span>
        <button
          type="button"
          className="arb-btn primary"
          disabled={!selected || !!loadError}
          onClick={() => setStep(2)}
        >
          下一步
        </button>
      </>
    ) : (
      <>
        <span className="arb-hint">{result || '提交后被投诉方会收到消息提醒'}</span>
        <button type="button" className="arb-btn" onClick={() => setStep(1)}>
          上一步
        </button>
        <button type="button" className="arb-btn primary" disabled={submitting} onClick={() => void submit()}>
          {submitting ? '提交中…' : '提交评审'}
        </button>
      </>
    );

  return (
    <ArbModal
      open={open}
      title="发起评审"
      onClose={onClose}
      onEscape={() => (step === 2 ? setStep(1) : onClose())}
      testId="arb-filing"
      wide
      footer={footer}
    >
      <div className="arb-steps">
        <span className={step === 1 ? 'on' : ''}>1 选择订单</span>
        <span className={step === 2 ? 'on' : ''}>2 填写诉求与证据</span>
      </div>
      {step === 1 ? (
        <div data-testid="arb-filing-step1">
          <p className="arb-tip">评审必须挂在一笔已完成或已结算的订单上，平台会把这笔订单的流水与录音一并附为证据。</p>
          {loading ? (
            <p className="arb-muted">正在加载订单…</p>
          ) : loadError ? (
            <p className="arb-error">加载订单失败：{loadError}</p>
          ) : orders.length === 0 ? (
            <p className="arb-muted">暂无可发起评审的订单（仅支持已完成、已结算或争议中的订单）。</p>
          ) : (
            <div className="arb-orders" role="listbox" aria-label="选择订单">
              {orders.map((o) => (
                <button
                  type="button"
                  role="option"
                  aria-selected={selected?.id === o.id}
                  key={o.id}
                  className={`arb-order${selected?.id === o.id ? ' on' : ''}`}
                  onClick={() => setSelected(o)}
                >
                  <img src={gameIcon(o.game)} alt="" />
                  <span>
                    <b>
                      {o.game ?? ''} · {orderStones(o).toFixed(2)} 灵石
                    </b>
                    <small>
                      {orderDisplayId(o)} · {orderDate(o.created_at)} · {FILING_STATUSES[o.status ?? ''] ?? o.status}
                    </small>
                  </span>
                </button>
              ))}
            </div>
          )}
        </div>
      ) : (
        <div data-testid="arb-filing-step2">
          <div className="arb-field">
            <span>争议类型</span>
            <div className="arb-chips">
              {DISPUTE_TYPES.map((t) => (
                <button
                  type="button"
                  key={t}
                  className={`arb-chip${t === type ? ' on' : ''}`}
                  aria-pressed={t === type}
                  onClick={() => setType(t)}
                >
                  {t}
                </button>
              ))}
            </div>
          </div>
          <div className="arb-field">
            <span>我的身份</span>
            <div className="arb-chips">
              <button
                type="button"
                className={`arb-chip${side === 'applicant' ? ' on' : ''}`}
                aria-pressed={side === 'applicant'}
                onClick={() => setSide('applicant')}
              >
                我是原告（下单方 / 老板）
              </button>
              <button
                type="button"
                className={`arb-chip${side === 'respondent' ? ' on' : ''}`}
                aria-pressed={side === 'respondent'}
                onClick={() => setSide('respondent')}
              >
                我是被告（被投诉方）
              </button>
            </div>
          </div>
          <label className={`arb-field${short ? ' bad' : ''}`}>
            <span>诉求说明</span>
            <textarea
              value={statement}
              maxLength={limit}
              aria-invalid={short}
              placeholder="请说清事情经过与你的诉求，例如：打手中途掉线 40 分钟且未打完对局，要求按未完成比例退款并扣减打手信用分。"
              onChange={(e) => setStatement(e.target.value)}
            />
            <small>
              {short
                ? `至少 ${MIN_STATEMENT} 字（当前 ${n} 字）。请客观陈述。`
                : `至少 ${MIN_STATEMENT} 字。请客观陈述，避免情绪化用语。`}
            </small>
          </label>
          <div className="arb-field">
            <span>
              订单录音 <small>平台自动附带 · 不可删除</small>
            </span>
            <p className="arb-muted">
              选择订单后，平台会把该订单的录音附进案件。双方都可以试听，也可以把它单独引为证据；留存期过后平台不再对本案开放试听。
            </p>
          </div>
          <div className="arb-field">
            <span>
              上传图片证据 <small>选填 · 最多 {MAX_IMAGES} 张</small>
            </span>
            <p className="arb-muted">
              支持截图 / 录屏封面。平台已自动附上该订单的<strong>聊天记录与录音</strong>，这里只需要补你自己拍的图。
            </p>
            <div className="arb-thumbs">
              {images.map((src, i) => (
                <span key={i} className="arb-thumb">
                  <img src={src} alt={`证据 ${i + 1}`} />
                  <button
                    type="button"
                    aria-label={`移除第 ${i + 1} 张图片`}
                    onClick={() => setImages((prev) => prev.filter((_, j) => j !== i))}
                  >
                    ×
                  </button>
                </span>
              ))}
              {images.length < MAX_IMAGES && (
                <label className="arb-add">
                  +
                  <input
                    ref={file}
                    type="file"
                    accept="image/*"
                    multiple
                    hidden
                    data-testid="arb-filing-images"
                    onChange={(e) => void pick(e.target.files)}
                  />
                </label>
              )}
            </div>
          </div>
          <p className="arb-warn">
            提交后<strong>被投诉方会收到消息提醒</strong>
            ，并可在案件详情里补充证据。恶意发起或伪造证据会被记入信用记录。
          </p>
        </div>
      )}
    </ArbModal>
  );
}
