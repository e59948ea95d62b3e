// The list page: my halls (create, enter, edit, dissolve, delete), the public halls and entry by
// invitation code.

import { useCallback, useEffect, useState } from 'react';
import { HttpError } from '../../shared/http';
import { useLatest } from '../../shared/load';
import { useApp } from '../../shared/store';
import { isEnterSubmit } from '../../shared/ui';
import * as api from './api';
import { hall as client } from './client';
import { HallEditor } from './HallEditor';
import { errorText, Modal, useConfirm } from './Modal';
import { CODE_RE } from './rules';
import type { Hall } from './types';

export function HallList() {
  const token = useApp((s) => s.auth.token);
  const toast = useApp((s) => s.actions.ui.showToast);
  const err = useCallback((message: string) => toast({ message, type: 'error' }), [toast]);
  const [mine, setMine] = useState<Hall[] | null>(null);
  const [pub, setPub] = useState<Hall[] | null>(null);
  const [error, setError] = useState('');
  const [loading, setLoading] = useState(false);
  const [entering, setEntering] = useState<number | null>(null);
  const [editor, setEditor] = useState<Hall | 'new' | null>(null);
  const [inviteOpen, setInviteOpen] = useState(false);
  const [ask, confirmNode] = useConfirm();
  const hallLoads = useLatest<[Awaited<ReturnType<typeof api.publicHalls>>, Awaited<ReturnType<typeof api.myHalls>>]>();

  const load = useCallback(() => {
    setLoading(true);
    setError('');
    return hallLoads.run(
      () => Promise.all([api.publicHalls(), api.myHalls()]),
      ([p, m]) => {
        setPub(p);
        setMine(m);
        setLoading(false);
      },
      (e) => {
        const text = errorText(e, '加载语音厅失败');
        setError(text);
        err(text);
        setLoading(false);
      },
    );
  }, [err, hallLoads]);

  useEffect(() => {
    void load();
    return () => hallLoads.cancel();
  }, [load, token, hallLoads]);

  async function enter(id: number) {
    setEntering(id);
    try {
      await client.enter(id);
    } catch (e) {
      err(errorText(e, '进入语音厅失败'));
    } finally {
      setEntering(null);
    }
  }

  async function edit(h: Hall) {
    try {
      setEditor(await api.hallDetail(h.id));
    } catch (e) {
      err(errorText(e, '加载语音厅详情失败'));
    }
  }

  function dissolve(h: Hall) {
    ask({
      title: '解散语音厅',
      text: `确定解散「${h.name}」吗？厅内所有人会被移出，且无法再次进入。`,
      ok: '解散',
      run: async () => {
        try {
          await api.dissolveHall(h.id);
          toast({ message: '语音厅已解散', type: 'success' });
          void load();
        } catch (e) {
          err(errorText(e, '解散失败'));
        }
      },
    });
  }

  function remove(h: Hall) {
    ask({
      title: '删除语音厅',
      text: `确定删除「${h.name}」吗？主播、成员与消息记录都会一并删除。`,
      ok: '删除',
      run: async () => {
        try {
          await api.deleteHall(h.id);
          toast({ message: '语音厅已删除', type: 'success' });
          void load();
        } catch (e) {
          err(errorText(e, '删除失败'));
        }
      },
    });
  }

  if (mine === null || pub === null)
    return (
      <div className="vh-list" data-testid="voicehall-list">
        {loading || !error ? (
          <div className="vh-empty">加载语音厅中...</div>
        ) : (
          <div className="vh-empty">
            {error}{' '}
            <button type="button" className="ui-btn" onClick={() => void load()}>
              重试
            </button>
          </div>
        )}
      </div>
    );

  return (
    <div className="vh-list" data-testid="voicehall-list">
      {error && <div className="vh-error">{error}</div>}
      <section>
        <div className="vh-section-head">
          <h2>我的语音厅</h2>
          <button type="button" className="ui-btn ui-btn-primary" onClick={() => setEditor('new')}>
            创建
          </button>
        </div>
        {mine.length === 0 ? (
          <div className="vh-empty">还没有语音厅，点击「创建」开始</div>
        ) : (
          <ul className="vh-mine">
            {mine.map((h) => {
              const open = h.status === 'active';
              return (
                <li key={h.id} className="vh-mine-row" data-testid="my-hall">
                  <div className="vh-mine-main">
                    <strong>{h.name}</strong>
                    <span className="vh-tag">{h.visibility === 'private' ? '私密' : '公开'}</span>
                    <span className={`vh-tag ${open ? 'on' : 'off'}`}>{open ? '进行中' : '已解散'}</span>
                    <div className="vh-sub">{`${h.theme || '未设置主题'} · 在线 ${h.online_count ?? 0} 人 · 主播 ${h.host_count ?? 0} 位`}</div>
                  </div>
                  <div className="vh-row-actions">
                    {open && (
                      <>
                        <button
                          type="button"
                          className="ui-btn ui-btn-primary"
                          disabled={entering !== null}
                          onClick={() => void enter(h.id)}
                        >
                          {entering === h.id ? '进入中...' : '进入'}
                        </button>
                        <button type="button" className="ui-btn" onClick={() => void edit(h)}>
                          编辑
                        </button>
                        <button type="button" className="ui-btn ui-btn-danger" onClick={() => dissolve(h)}>
                          解散
                        </button>
                      </>
                    )}
                    {!open && (
                      <button type="button" className="ui-btn ui-btn-danger" onClick={() => remove(h)}>
                        删除
                      </button>
                    )}
                  </div>
                </li>
              );
            })}
          </ul>
        )}
      </section>
      <section>
        <div className="vh-section-head">
          <h2>公开语音厅</h2>
          <button type="button" className="ui-btn" onClick={() => setInviteOpen(true)}>
            邀请码进入
          </button>
        </div>
        {pub.length === 0 ? (
          <div className="vh-empty">还没有公开的语音厅，创建你的第一个厅吧</div>
        ) : (
          <div className="vh-cards">
            {pub.map((h) => (
              <div key={h.id} className="vh-card" data-testid="public-hall">
                <strong>{h.name}</strong>
                <div className="vh-sub">{h.theme || '未设置主题'}</div>
                <div className="vh-meta">
                  <span>在线 {h.online_count ?? 0}</span>
                  <span>主播 {h.host_count ?? 0}</span>
                  <span>厅主 {h.owner_name ?? ''}</span>
                </div>
                <button
                  type="button"
                  className="ui-btn ui-btn-primary"
                  disabled={entering !== null}
                  onClick={() => void enter(h.id)}
                >
                  {entering === h.id ? '进入中...' : '进入厅'}
                </button>
              </div>
            ))}
          </div>
        )}
      </section>
      {inviteOpen && <InviteDialog onClose={() => setInviteOpen(false)} />}
      {editor && (
        <HallEditor
          hall={editor === 'new' ? null : editor}
          onClose={() => setEditor(null)}
          onSaved={() => {
            setEditor(null);
            void load();
          }}
        />
      )}
      {confirmNode}
    </div>
  );
}

function InviteDialog({ onClose }: { onClose: () => void }) {
  const [id, setId] = useState('');
  const [code, setCode] = useState('');
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);

  async function submit() {
    if (busy) return;
    const n = /^\d+$/.test(id) ? Number(id) : NaN;
    if (!Number.isSafeInteger(n) || n <= 0) return setError('请输入厅主分享的厅 ID');
    if (!CODE_RE.test(code)) return setError('邀请码需为 6-8 位字母或数字');
    setError('');
    setBusy(true);
    try {
      if (await client.enter(n, code)) onClose();
    } catch (e) {
      setError(
        e instanceof HttpError && e.status === 404 ? '语音厅不存在或邀请码不正确' : errorText(e, '进入语音厅失败'),
      );
    } finally {
      setBusy(false);
    }
  }

  return (
    <Modal title="邀请码进入" onClose={onClose} testId="voicehall-invite">
      <label className="ui-label">
        厅 ID
        <input
          className="ui-input"
          inputMode="numeric"
          placeholder="厅主分享的厅 ID"
          value={id}
          onChange={(e) => setId(e.target.value.replace(/\D/g, ''))}
        />
      </label>
      <label className="ui-label">
        邀请码
        <input
          className="ui-input"
          maxLength={8}
          placeholder="6-8 位字母或数字"
          value={code}
          onChange={(e) => setCode(e.target.value.toUpperCase())}
          onKeyDown={(e) => {
            if (isEnterSubmit(e)) void submit();
          }}
        />
      </label>
      <div className="ui-dialog-note">输入厅主分享的厅 ID 与邀请码</div>
      {error && (
        <div className="ui-dialog-error" role="alert">
          {error}
        </div>
      )}
      <div className="ui-dialog-actions">
        <button type="button" className="ui-btn ui-btn-primary" disabled={busy} onClick={() => void submit()}>
          进入语音厅
        </button>
      </div>
    </Modal>
  );
}
