// Sect widgets shared by the sect pages and the partner cards: the name badge, the badge image,
// a picture by the image-address rule, the dialog frame and foot, and the limited choice chips.
//
//   <SectNameBadge name="青云宗" level={3} size="sm" />
//   <SectBadgeImage url={detail.badge_url} level={detail.level} size={52} />

import { useRef, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { defaultAvatar } from '../../shared/boot/avatar';
import { apiOrigin } from '../../shared/session';
import { LAYERS, useModal } from '../../shared/ui';
import { gradeLabel, sectImage, type TaxonomyItem } from './model';
import './sect.css';

const GOLD = { border: '1px solid #f5b93c', background: 'rgba(245,185,60,0.14)', color: '#f7d08a' };

export function SectNameBadge({
  name,
  level,
  size = 'sm',
}: {
  name?: string | null;
  level?: number | null;
  size?: 'sm' | 'md';
}) {
  if (!name) return null;
  const grade = gradeLabel(level);
  const gold = Number(level) >= 3;
  return (
    <span
      className={`sect-name-badge sect-name-badge-${size}${gold ? ' gold' : ''}`}
      style={gold ? GOLD : undefined}
      title={`${name}·${grade}`}
      data-testid="sect-name-badge"
    >
      <i className="fas fa-dragon" aria-hidden="true" />
      <span className="sect-name-badge-name">{name}</span>
      <span>·{grade}</span>
    </span>
  );
}

export function SectBadgeImage({
  url,
  level,
  size = 40,
  alt = '',
}: {
  url?: string | null;
  level?: number | null;
  size?: number;
  alt?: string;
}) {
  const resolved = sectImage(url, apiOrigin()) ?? defaultAvatar;
  const [src, setSrc] = useState(resolved);
  const [seen, setSeen] = useState(resolved);
  if (seen !== resolved) {
    setSeen(resolved);
    setSrc(resolved);
  }
  const framed = Number(level) >= 5;
  return (
    <span
      className={`sect-badge${framed ? ' framed' : ''}`}
      style={{ width: size, height: size }}
      data-framed={framed ? 'yes' : 'no'}
    >
      <img src={src} alt={alt} onError={() => setSrc(defaultAvatar)} />
    </span>
  );
}

/** A picture by the image-address rule; the fallback shows when there is none or it fails. */
export function SectPicture({
  url,
  alt,
  className,
  fallback = null,
}: {
  url?: string | null;
  alt: string;
  className?: string;
  fallback?: ReactNode;
}) {
  const src = sectImage(url, apiOrigin());
  const [failed, setFailed] = useState<string | null>(null);
  if (!src || failed === src) return <>{fallback}</>;
  return <img className={className} src={src} alt={alt} onError={() => setFailed(src)} />;
}

/** A modal dialog in the document body, labelled by its title; Escape and the close button close it. */
export function SectDialog({
  title,
  onClose,
  children,
  wide = false,
  testId,
}: {
  title: string;
  onClose: () => void;
  children: ReactNode;
  wide?: boolean;
  testId?: string;
}) {
  const box = useRef<HTMLDivElement>(null);
  useModal(true, box, { onEscape: onClose });
  return createPortal(
    <div className="ui-mask" style={{ zIndex: LAYERS.DIALOG }}>
      <div
        ref={box}
        role="dialog"
        aria-modal="true"
        aria-label={title}
        className={`ui-dialog sect-dialog${wide ? ' wide' : ''}`}
        data-testid={testId}
      >
        <div className="sect-dialog-head">
          <h3 className="ui-dialog-title">{title}</h3>
          <button type="button" className="ui-btn ui-btn-ghost" aria-label="关闭" onClick={onClose}>
            <i className="fas fa-xmark" aria-hidden="true" />
          </button>
        </div>
        <div className="sect-dialog-body">{children}</div>
      </div>
    </div>,
    document.body,
  );
}

/** The foot of a form dialog: the error, 取消 and the confirm button (`busyText` while busy). */
export function DialogActions({
  error,
  busy,
  confirmText,
  busyText,
  onConfirm,
  onCancel,
}: {
  error: string | null;
  busy: boolean;
  confirmText: string;
  busyText: string;
  onConfirm: () => void;
  onCancel: () => void;
}) {
  return (
    <>
      {error ? (
        <div className="sect-error" role="alert">
          {error}
        </div>
      ) : null}
      <div className="ui-dialog-actions">
        <button type="button" className="ui-btn ui-btn-ghost" onClick={onCancel}>
          取消
        </button>
        <button type="button" className="ui-btn ui-btn-primary" disabled={busy} onClick={onConfirm}>
          {busy ? busyText : confirmText}
        </button>
      </div>
    </>
  );
}

/** Chips of one choice; a second click clears it. */
export function SingleChips({
  label,
  items,
  value,
  onChange,
}: {
  label: string;
  items: TaxonomyItem[];
  value: string;
  onChange: (v: string) => void;
}) {
  return (
    <div className="sect-chips" role="group" aria-label={label}>
      {items.map((i) => (
        <button
          key={i.key}
          type="button"
          className={`sect-chip${value === i.key ? ' on' : ''}`}
          aria-pressed={value === i.key}
          onClick={() => onChange(value === i.key ? '' : i.key)}
        >
          {i.name}
        </button>
      ))}
    </div>
  );
}

export const limitText = (what: '标签' | '游戏', max: number) => `${what}最多选 ${max} 个，请先取消已选项`;

/** Chips of up to `max` choices; choosing beyond shows the limit text through `onRefused`. */
export function LimitedChips({
  label,
  what,
  items,
  value,
  max,
  onChange,
  onRefused,
}: {
  label: string;
  what: '标签' | '游戏';
  items: TaxonomyItem[];
  value: string[];
  max: number;
  onChange: (v: string[]) => void;
  onRefused: (text: string) => void;
}) {
  const full = value.length >= max;
  return (
    <div className="sect-limited">
      <div className="sect-chips" role="group" aria-label={label}>
        {items.map((i) => {
          const on = value.includes(i.key);
          return (
            <button
              key={i.key}
              type="button"
              className={`sect-chip${on ? ' on' : ''}`}
              aria-pressed={on}
              onClick={() =>
                on
                  ? onChange(value.filter((k) => k !== i.key))
                  : full
                    ? onRefused(limitText(what, max))
                    : onChange([...value, i.key])
              }
            >
              {i.name}
            </button>
          );
        })}
      </div>
      <div className="sect-counter">
        已选 {value.length}/{max}
        {full ? '（已达上限，需先取消才能更换）' : ''}
      </div>
    </div>
  );
}

export const gameItems = (games: string[]): TaxonomyItem[] => games.map((g) => ({ key: g, name: g }));
