// The announcements tab: the kind filter, the list, the leader's pin/delete menu and the editor.

import { useCallback, useEffect, useRef, useState } from 'react';
import { ConfirmDialog } from '../../shared/ui';
import { announcements, deleteAnnouncement, pinAnnouncement, publishAnnouncement } from './api';
import { useAlive, useLatest, type Toast } from './hooks';
import { compressFor } from './images';
import { Retry } from './MarketView';
import {
  announcementKind,
  ANNOUNCEMENT_KINDS,
  codePoints,
  errorMessage,
  LIMITS,
  slashTime,
  type Announcement,
  type AnnouncementKind,
} from './model';
import { DialogActions, SectDialog, SectPicture } from './widgets';

/** The first refusal of the editor, or null. */
export function announcementError(title: string, content: string): string | null {
  const t = title.trim();
  const c = content.trim();
  if (!t) return '请填写公告标题';
  if (codePoints(t) > LIMITS.title) return `公告标题不超过 ${LIMITS.title} 个字`;
  if (!c) return '请填写公告内容';
  if (codePoints(c) > LIMITS.content) return `公告内容不超过 ${LIMITS.content} 个字`;
  return null;
}

export function Announcements({ sectId, leader, toast }: { sectId: number; leader: boolean; toast: Toast }) {
  const alive = useAlive();
  const seq = useLatest();
  const [kind, setKind] = useState('');
  const [items, setItems] = useState<Announcement[]>([]);
  const [total, setTotal] = useState(0);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [menu, setMenu] = useState<number | null>(null);
  const [deleting, setDeleting] = useState<Announcement | null>(null);
  const [busy, setBusy] = useState(false);
  const [editing, setEditing] = useState(false);
  const menuRef = useRef<HTMLDivElement>(null);

  const load = useCallback(() => {
    const latest = seq();
    setLoading(true);
    setError(null);
    announcements(sectId, kind, 1, 50)
      .then((r) => {
        if (!latest()) return;
        setItems(Array.isArray(r?.items) ? r.items : []);
        setTotal(Number(r?.total) || 0);
        setLoading(false);
      })
      .catch((e: unknown) => {
        if (!latest()) return;
        setError(errorMessage(e, '加载宗门公告失败'));
        setLoading(false);
      });
  }, [seq, sectId, kind]);
  useEffect(load, [load]);

  useEffect(() => {
    if (menu === null) return;
    const press = (e: MouseEvent) => {
      if (menuRef.current && !menuRef.current.contains(e.target as Node)) setMenu(null);
    };
    const key = (e: KeyboardEvent) => {
      if (e.key === 'Escape') setMenu(null);
    };
    document.addEventListener('mousedown', press);
    document.addEventListener('keydown', key);
    return () => {
      document.removeEventListener('mousedown', press);
      document.removeEventListener('keydown', key);
    };
  }, [menu]);

  const pin = (a: Announcement) => {
    if (busy) return;
    setMenu(null);
    setBusy(true);
    const pinned = !a.pinned;
    pinAnnouncement(sectId, a.id, pinned)
      .then(() => {
        if (!alive()) return;
        toast(pinned ? '已置顶' : '已取消置顶', 'success');
        load();
      })
      .catch((e: unknown) => alive() && toast(errorMessage(e, '操作失败'), 'error'))
      .finally(() => alive() && setBusy(false));
  };
  const remove = () => {
    const a = deleting;
    if (!a || busy) return;
    setBusy(true);
    deleteAnnouncement(sectId, a.id)
      .then(() => {
        if (!alive()) return;
        setDeleting(null);
        toast('公告已删除', 'success');
        load();
      })
      .catch((e: unknown) => alive() && toast(errorMessage(e, '删除公告失败'), 'error'))
      .finally(() => alive() && setBusy(false));
  };

  return (
    <section className="sect-announcements" data-testid="sect-announcements">
      <div className="sect-toolbar">
        <div className="sect-chips" role="group" aria-label="公告类型">
          <button
            type="button"
            className={`sect-chip${kind === '' ? ' on' : ''}`}
            aria-pressed={kind === ''}
            onClick={() => setKind('')}
          >
            全部
          </button>
          {ANNOUNCEMENT_KINDS.map((k) => (
            <button
              key={k.key}
              type="button"
              className={`sect-chip${kind === k.key ? ' on' : ''}`}
              aria-pressed={kind === k.key}
              onClick={() => setKind(k.key)}
            >
              {k.label}
            </button>
          ))}
        </div>
        {leader ? (
          <button type="button" className="ui-btn ui-btn-primary" onClick={() => setEditing(true)}>
            发布公告
          </button>
        ) : null}
      </div>
      {error ? (
        <Retry text={error} onRetry={load} />
      ) : loading && items.length === 0 ? (
        <div className="sect-note">公告加载中…</div>
      ) : items.length === 0 ? (
        <div className="sect-empty">{leader ? '暂无公告，点「发布公告」发第一条' : '暂无公告'}</div>
      ) : (
        <ul className="sect-ann-list">
          {items.map((a) => {
            const k = announcementKind(a.kind);
            return (
              <li key={a.id} className="sect-ann card" data-announcement-id={a.id}>
                <div className="sect-ann-head">
                  <span className="sect-ann-kind" style={{ background: k.colour }}>
                    {k.label}
                  </span>
                  {leader ? (
                    <button
                      type="button"
                      className="sect-ann-title as-button"
                      aria-haspopup="menu"
                      aria-expanded={menu === a.id}
                      onClick={() => setMenu(menu === a.id ? null : a.id)}
                    >
                      {a.title}
                    </button>
                  ) : (
                    <span className="sect-ann-title">{a.title}</span>
                  )}
                  {a.pinned ? <span className="sect-ann-pin">置顶</span> : null}
                  {menu === a.id ? (
                    <div ref={menuRef} className="sect-menu" role="menu">
                      <button type="button" role="menuitem" disabled={busy} onClick={() => pin(a)}>
                        {a.pinned ? '取消置顶' : '置顶此公告'}
                      </button>
                      <button
                        type="button"
                        role="menuitem"
                        disabled={busy}
                        onClick={() => {
                          setMenu(null);
                          setDeleting(a);
                        }}
                      >
                        删除此公告
                      </button>
                    </div>
                  ) : null}
                </div>
                <p className="sect-ann-content">{a.content}</p>
                <SectPicture url={a.image_url} alt="公告图片" className="sect-ann-image" />
                <small>公告时间：{slashTime(a.created_at)}</small>
              </li>
            );
          })}
        </ul>
      )}
      {total > items.length && items.length > 0 ? (
        <div className="sect-note">
          共 {total} 条，已显示最近 {items.length} 条
        </div>
      ) : null}
      <ConfirmDialog
        open={deleting !== null}
        title="删除公告"
        description="删除后不可恢复，同门将不再看到这条公告。"
        confirmText="确定删除"
        tone="danger"
        busy={busy}
        onConfirm={remove}
        onCancel={() => setDeleting(null)}
      />
      {editing ? (
        <AnnouncementEditor
          sectId={sectId}
          toast={toast}
          onClose={() => setEditing(false)}
          onPublished={() => {
            setEditing(false);
            load();
          }}
        />
      ) : null}
    </section>
  );
}

function AnnouncementEditor({
  sectId,
  toast,
  onClose,
  onPublished,
}: {
  sectId: number;
  toast: Toast;
  onClose: () => void;
  onPublished: () => void;
}) {
  const alive = useAlive();
  const [kind, setKind] = useState<AnnouncementKind>('urgent');
  const [title, setTitle] = useState('');
  const [content, setContent] = useState('');
  const [image, setImage] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const pick = (file: File | undefined) => {
    if (!file) return;
    compressFor(file, 'announcement')
      .then((url) => alive() && setImage(url))
      .catch(() => alive() && setError('图片过大，请选择较小的图片'));
  };
  const publish = () => {
    if (busy) return;
    const refusal = announcementError(title, content);
    if (refusal) return setError(refusal);
    setError(null);
    setBusy(true);
    publishAnnouncement(sectId, {
      kind,
      title: title.trim(),
      content: content.trim(),
      ...(image ? { image_base64: image } : {}),
    })
      .then(() => {
        if (!alive()) return;
        toast('公告已发布', 'success');
        onPublished();
      })
      .catch((e: unknown) => alive() && setError(errorMessage(e, '发布公告失败')))
      .finally(() => alive() && setBusy(false));
  };

  return (
    <SectDialog title="公告" onClose={onClose} testId="sect-ann-editor">
      <div className="sect-chips" role="radiogroup" aria-label="公告类型">
        {ANNOUNCEMENT_KINDS.map((k) => (
          <label key={k.key} className="sect-radio">
            <input type="radio" name="sect-ann-kind" checked={kind === k.key} onChange={() => setKind(k.key)} />{' '}
            {k.label}
          </label>
        ))}
      </div>
      <input
        className="sect-input"
        aria-label="公告标题"
        placeholder={`公告标题：最多${LIMITS.title}个字`}
        value={title}
        onChange={(e) => setTitle(e.target.value)}
      />
      <textarea
        className="sect-input"
        aria-label="公告内容"
        rows={6}
        placeholder={`公告内容：最多${LIMITS.content}个字`}
        value={content}
        onChange={(e) => setContent(e.target.value)}
      />
      <div className="sect-field-row">
        <label className="ui-btn ui-btn-ghost sect-upload">
          {image ? '已选择' : '点击上传'}
          <input
            type="file"
            accept="image/*"
            aria-label="公告图片"
            hidden
            onChange={(e) => pick(e.target.files?.[0])}
          />
        </label>
        {image ? (
          <button type="button" className="ui-btn ui-btn-ghost" onClick={() => setImage('')}>
            移除图片
          </button>
        ) : null}
      </div>
      <DialogActions
        error={error}
        busy={busy}
        confirmText="发布"
        busyText="发布中…"
        onConfirm={publish}
        onCancel={onClose}
      />
    </SectDialog>
  );
}
