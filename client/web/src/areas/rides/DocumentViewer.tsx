// A content document ("退款规则", "陪玩服务协议") in a modal: loading, 404 and other failures with
// retry, one paragraph per line and its update date; "✕", Escape and the backdrop close it.

import { useRef } from 'react';
import { HttpError } from '../../shared/http';
import { useLoad } from '../../shared/load';
import { LAYERS, useModal } from '../../shared/ui';
import { marketApi, type ContentDocument } from '../market';

export const DOCUMENT_TITLES: Readonly<Record<string, string>> = Object.freeze({
  refund_rules: '退款规则',
  service_agreement: '陪玩服务协议',
});

export function DocumentViewer({ docKey, onClose }: { docKey: string | null; onClose(): void }) {
  const box = useRef<HTMLDivElement>(null);
  useModal(docKey !== null, box, { onEscape: onClose });
  const docLoad = useLoad<ContentDocument | null>(
    () => (docKey ? marketApi.contentDocument(docKey) : null),
    [docKey],
    null,
    { fresh: true },
  );
  const doc = docLoad.data;
  const failure = docLoad.error;
  const error = docLoad.failed
    ? failure instanceof HttpError && failure.status === 404
      ? '暂无这篇文档，请稍后再试'
      : failure instanceof Error && failure.message
        ? failure.message
        : '内容加载失败，请稍后重试'
    : null;
  const load = docLoad.reload;

  if (!docKey) return null;
  const title = doc?.title || DOCUMENT_TITLES[docKey] || '';
  const lines = (doc?.body ?? '').split('\n').filter((l) => l.trim() !== '');
  return (
    <div className="ui-mask" style={{ zIndex: LAYERS.CONFIRM }} onClick={onClose}>
      <div
        ref={box}
        role="dialog"
        aria-modal="true"
        aria-label={title}
        className="ui-dialog wz-doc"
        onClick={(e) => e.stopPropagation()}
      >
        <header className="wz-doc-head">
          <h3 className="ui-dialog-title">{title}</h3>
          <button type="button" className="ui-btn ui-btn-ghost" aria-label="关闭" onClick={onClose}>
            ✕
          </button>
        </header>
        {error ? (
          <div role="alert">
            <p>{error}</p>
            <button type="button" className="ui-btn ui-btn-ghost" onClick={() => void load()}>
              重试
            </button>
          </div>
        ) : !doc ? (
          <p className="ride-muted">加载中…</p>
        ) : (
          <>
            {lines.length ? lines.map((l, i) => <p key={i}>{l}</p>) : <p className="ride-muted">该文档暂无正文。</p>}
            {doc.updated_at ? <p className="ride-muted">更新于 {doc.updated_at.slice(0, 10)}</p> : null}
          </>
        )}
      </div>
    </div>
  );
}
