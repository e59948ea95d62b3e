// Shared list pieces: the order card, pager, loading notice, empty state and a one-line prompt.
//
//   <LoadNotice loading={loading} error={error} onRetry={reload} />
//   {items.map((o) => <OrderCard key={o.id} game={o.game} orderNo={orderDisplayId(o)} … />)}
//   <Pager page={page} totalPages={pages} onPage={setPage} />
//   <EmptyState art={EMPTY_ART.orders} text="暂无订单" />

import { useEffect, useRef, useState, type CSSProperties, type ReactNode } from 'react';
import { gameIcon, FALLBACK_GAME_ICON } from '../../config/games';
import { isEnterSubmit, useModal } from '../ui/dialog';
import { LAYERS } from '../ui/layers';
import { STONE_ICON, TONE_CLASS, type StatusTone } from './labels';

export interface CardRow {
  label: ReactNode;
  value: ReactNode;
}

export interface OrderCardProps {
  game: string;
  noLabel?: string;
  orderNo: ReactNode;
  whoLabel: string;
  who: ReactNode;
  date?: ReactNode;
  payText?: ReactNode;
  statusLabel?: ReactNode;
  statusTone?: StatusTone;
  leftRows?: readonly CardRow[];
  rightRows?: readonly CardRow[];
  extra?: ReactNode;
  actions?: ReactNode;
  highlight?: boolean;
}

export const orderButtonClass = (kind = 'ghost') => `mord-btn ${kind}`;

function Row({ row }: { row: CardRow | undefined }) {
  if (!row) return <div className="mord-cell" />;
  return (
    <div className="mord-cell">
      <span className="mord-k">{row.label}</span>
      <span className="mord-v">{row.value}</span>
    </div>
  );
}

export function OrderCard({
  game,
  noLabel = '订单号',
  orderNo,
  whoLabel,
  who,
  date,
  payText,
  statusLabel,
  statusTone = 'accent',
  leftRows = [],
  rightRows = [],
  extra,
  actions,
  highlight = false,
}: OrderCardProps) {
  const lines = Math.max(leftRows.length, rightRows.length);
  return (
    <article className={highlight ? 'mord-card mord-hl' : 'mord-card'}>
      <img
        className="mord-game"
        src={gameIcon(game)}
        alt={game}
        onError={(e) => {
          const img = e.currentTarget;
          if (!img.src.endsWith(FALLBACK_GAME_ICON)) img.src = FALLBACK_GAME_ICON;
        }}
      />
      <div className="mord-body">
        <div className="mord-line1">
          <span>
            {noLabel}：{orderNo}
          </span>
          {payText !== undefined && payText !== null && payText !== '' ? (
            <span className="mord-pay">
              -<img src={STONE_ICON} alt="" className="mord-stone" /> {payText}
            </span>
          ) : null}
        </div>
        <div className="mord-line2">
          <span>
            {whoLabel}：{who}
            {date ? ` · ${String(date)}` : ''}
          </span>
          {statusLabel ? <span className={`mord-st ${TONE_CLASS[statusTone]}`}>{statusLabel}</span> : null}
        </div>
        {lines > 0 ? (
          <div className="mord-rows">
            {Array.from({ length: lines }, (_, i) => (
              <div className="mord-row" key={i}>
                <Row row={leftRows[i]} />
                <Row row={rightRows[i]} />
              </div>
            ))}
          </div>
        ) : null}
        {extra}
        {actions ? <div className="mord-actions">{actions}</div> : null}
      </div>
    </article>
  );
}

export function Pager({
  page,
  totalPages,
  onPage,
}: {
  page: number;
  totalPages: number;
  onPage: (page: number) => void;
}) {
  if (totalPages <= 1) return null;
  return (
    <nav className="mord-pager" aria-label="分页">
      <button type="button" className={orderButtonClass()} disabled={page <= 1} onClick={() => onPage(page - 1)}>
        上一页
      </button>
      <span>
        {page}/{totalPages}
      </span>
      <button
        type="button"
        className={orderButtonClass()}
        disabled={page >= totalPages}
        onClick={() => onPage(page + 1)}
      >
        下一页
      </button>
    </nav>
  );
}

export function LoadNotice({
  loading,
  error,
  onRetry,
}: {
  loading: boolean;
  error?: string | null;
  onRetry?: () => void;
}) {
  if (loading)
    return (
      <div className="mord-notice" role="status">
        <span className="ui-spinner" aria-hidden="true" /> 加载中…
      </div>
    );
  if (error)
    return (
      <div className="mord-notice" role="alert">
        <span>{error}</span>
        {onRetry ? (
          <button type="button" className={orderButtonClass()} onClick={onRetry}>
            重试
          </button>
        ) : null}
      </div>
    );
  return null;
}

export function EmptyState({
  art,
  text,
  actionLabel,
  onAction,
  style,
}: {
  art: string;
  text: ReactNode;
  actionLabel?: string;
  onAction?: () => void;
  style?: CSSProperties;
}) {
  return (
    <div className="mord-empty" style={style}>
      <img src={art} alt="" style={{ height: 132 }} />
      <p>{text}</p>
      {actionLabel && onAction ? (
        <button type="button" className={orderButtonClass('primary')} onClick={onAction}>
          {actionLabel}
        </button>
      ) : null}
    </div>
  );
}

export interface TextPromptProps {
  open: boolean;
  title: string;
  description?: string;
  label?: string;
  placeholder?: string;
  initialValue?: string;
  required?: boolean;
  maxLength?: number;
  confirmText?: string;
  cancelText?: string;
  tone?: 'default' | 'danger';
  /** Disables the buttons while the confirmed action runs. */
  busy?: boolean;
  onConfirm: (text: string) => void;
  onCancel: () => void;
}

export function TextPrompt({
  open,
  title,
  description,
  label,
  placeholder,
  initialValue = '',
  required = true,
  maxLength = 100,
  confirmText = '确定',
  cancelText = '取消',
  tone = 'default',
  busy = false,
  onConfirm,
  onCancel,
}: TextPromptProps) {
  const [value, setValue] = useState(initialValue);
  const box = useRef<HTMLDivElement>(null);
  const input = useRef<HTMLInputElement>(null);
  useModal(open, box, { onEscape: onCancel, initialFocus: input });
  useEffect(() => {
    if (!open) return;
    setValue(initialValue);
    // after the value is in the field
    queueMicrotask(() => input.current?.select());
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open]);
  if (!open) return null;
  const trimmed = value.trim();
  const blocked = (required && trimmed === '') || busy;
  const submit = () => {
    if (!blocked) onConfirm(trimmed);
  };
  return (
    <div className="ui-mask" style={{ zIndex: LAYERS.PROMPT }} onClick={onCancel}>
      <div
        ref={box}
        role="dialog"
        aria-modal="true"
        aria-label={title}
        className="ui-dialog"
        onClick={(e) => e.stopPropagation()}
      >
        <h3 className="ui-dialog-title">{title}</h3>
        {description ? <p className="ui-dialog-text">{description}</p> : null}
        <label className="ui-label">
          {label}
          <input
            ref={input}
            className="ui-input"
            value={value}
            placeholder={placeholder}
            maxLength={maxLength}
            onChange={(e) => setValue(e.target.value)}
            onKeyDown={(e) => {
              if (isEnterSubmit(e)) {
                e.preventDefault();
                submit();
              }
            }}
          />
        </label>
        <div className="ui-dialog-actions">
          <button type="button" className="ui-btn ui-btn-ghost" onClick={onCancel}>
            {cancelText}
          </button>
          <button
            type="button"
            className={tone === 'danger' ? 'ui-btn ui-btn-danger' : 'ui-btn ui-btn-primary'}
            disabled={blocked}
            onClick={submit}
          >
            {confirmText}
          </button>
        </div>
      </div>
    </div>
  );
}
