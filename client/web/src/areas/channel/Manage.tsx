// The channel management page: information, roles, log, bans and deletion, each tab shown only
// with its permission.

import { useCallback, useEffect, useReducer, useRef, useState } from 'react';
import { resolveImageSource } from '../../shared/boot';
import { compressImage } from '../../shared/list';
import { useLatest, useLoad } from '../../shared/load';
import { apiOrigin } from '../../shared/session';
import { useApp } from '../../shared/store';
import { isEnterSubmit } from '../../shared/ui';
import * as api from './api';
import { Dialog, errorText } from './Dialog';
import { codePoints, stamp } from './rules';
import type { Ban, LogEntry, PermissionKey, Permissions, Role } from './types';

export const TABS: ReadonlyArray<{
  key: 'info' | 'roles' | 'log' | 'ban' | 'delete';
  permission: PermissionKey;
  label: string;
}> = [
  { key: 'info', permission: 'manage_info', label: '频道信息' },
  { key: 'roles', permission: 'manage_roles', label: '身份组' },
  { key: 'log', permission: 'view_logs', label: '管理日志' },
  { key: 'ban', permission: 'moderate', label: '封禁' },
  { key: 'delete', permission: 'delete_channel', label: '删除频道' },
];
type TabKey = (typeof TABS)[number]['key'];

export const NAME_MAX = 40;
export const DESCRIPTION_MAX = 40;
export const ROLE_NAME_MAX = 20;
export const ROLE_DESCRIPTION_MAX = 50;
export const IMAGE_MAX_BYTES = 10 * 1024 * 1024;
export const LOG_PAGE_SIZE = 20;

export const permittedTabs = (p: Permissions) => TABS.filter((t) => p[t.permission] === true);

export interface ManageProps {
  channelId: number;
  channelName: string;
  permissions: Permissions;
  initialTab?: TabKey;
  onBack(): void;
  deletion: { started(): void; aborted(): void; done(): void };
}

export function ManagePage(p: ManageProps) {
  const tabs = permittedTabs(p.permissions);
  const [tab, setTab] = useState<TabKey | null>(tabs.find((t) => t.key === p.initialTab)?.key ?? tabs[0]?.key ?? null);
  if (tabs.length === 0 || tab === null) return null;
  return (
    <div className="chn-manage" data-testid="channel-manage">
      <div className="chn-row">
        <button type="button" className="ui-btn" onClick={p.onBack}>
          返回
        </button>
        <strong>{p.channelName}</strong>
      </div>
      <div className="chn-tabs" role="tablist">
        {tabs.map((t) => (
          <button
            key={t.key}
            type="button"
            role="tab"
            aria-selected={t.key === tab}
            className={t.key === 'delete' ? 'danger' : ''}
            onClick={() => setTab(t.key)}
          >
            {t.label}
          </button>
        ))}
      </div>
      {tab === 'info' && <InfoTab channelId={p.channelId} />}
      {tab === 'roles' && <RolesTab channelId={p.channelId} />}
      {tab === 'log' && <LogTab channelId={p.channelId} />}
      {tab === 'ban' && <BanTab channelId={p.channelId} />}
      {tab === 'delete' && <DeleteTab {...p} />}
    </div>
  );
}

interface Saved {
  name: string;
  description: string;
}

interface InfoState {
  loaded: boolean;
  loadError: string;
  name: string;
  description: string;
  avatar: string | null;
  cover: string | null;
  status: string;
  error: { text: string; retry: () => void } | null;
  imageBusy: boolean;
}
const INFO: InfoState = {
  loaded: false,
  loadError: '',
  name: '',
  description: '',
  avatar: null,
  cover: null,
  status: '',
  error: null,
  imageBusy: false,
};
const merge = <S,>(s: S, patch: Partial<S>): S => ({ ...s, ...patch });

function InfoTab({ channelId }: { channelId: number }) {
  const [info, set] = useReducer(merge<InfoState>, INFO);
  const { loadError, loaded, name, description, avatar, cover, status, error, imageBusy } = info;
  const setError = (e: InfoState['error']) => set({ error: e });
  const saved = useRef<Saved>({ name: '', description: '' });
  const running = useRef(false);
  const again = useRef(false);
  const latest = useRef({ name, description });
  latest.current = { name, description };
  const avatarInput = useRef<HTMLInputElement>(null);
  const coverInput = useRef<HTMLInputElement>(null);

  const loads = useLatest<Awaited<ReturnType<typeof api.channel>>>();
  const load = useCallback(() => {
    set({ loadError: '' });
    void loads.run(
      () => api.channel(channelId),
      (r) => {
        const c = r.channel;
        saved.current = { name: c.name ?? '', description: c.description ?? '' };
        set({
          ...saved.current,
          avatar: resolveImageSource(c.avatar_url, apiOrigin()),
          cover: resolveImageSource(c.cover_url, apiOrigin()),
          loaded: true,
        });
      },
      (e) => set({ loadError: errorText(e, '加载频道信息失败') }),
    );
  }, [channelId, loads]);
  useEffect(() => {
    load();
    return () => loads.cancel();
  }, [load, loads]);

  /** Saves the changed fields; a save asked for while one runs is done right after it. */
  async function saveText(): Promise<void> {
    if (running.current) {
      again.current = true;
      return;
    }
    const { name: n, description: d } = latest.current;
    const body: { name?: string; description?: string } = {};
    const tn = n.trim();
    if (tn !== saved.current.name) {
      if (!tn) return void setError({ text: '请输入频道名称', retry: () => void saveText() });
      if (codePoints(tn) > NAME_MAX)
        return void setError({ text: `频道名称最多 ${NAME_MAX} 字`, retry: () => void saveText() });
      body.name = tn;
    }
    if (d !== saved.current.description) {
      if (codePoints(d) > DESCRIPTION_MAX)
        return void setError({ text: `频道简介最多 ${DESCRIPTION_MAX} 字`, retry: () => void saveText() });
      body.description = d;
    }
    if (Object.keys(body).length === 0) return;
    running.current = true;
    setError(null);
    try {
      await api.updateChannelInfo(channelId, body);
      saved.current = { ...saved.current, ...body };
      set({ status: '已保存' });
    } catch (e) {
      setError({ text: errorText(e, '保存频道信息失败'), retry: () => void saveText() });
    } finally {
      running.current = false;
    }
    if (again.current) {
      again.current = false;
      await saveText();
    }
  }

  const pending = useRef<{ field: 'avatar_base64' | 'cover_base64'; data: string } | null>(null);
  async function saveImage(field: 'avatar_base64' | 'cover_base64', data: string): Promise<void> {
    if (imageBusy) return;
    pending.current = { field, data };
    set({ imageBusy: true, error: null });
    const input = field === 'avatar_base64' ? avatarInput : coverInput;
    const retry = () =>
      pending.current ? void saveImage(pending.current.field, pending.current.data) : input.current?.click();
    try {
      await api.updateChannelInfo(channelId, { [field]: data });
      pending.current = null;
      set({ status: '已保存' });
    } catch (e) {
      setError({ text: errorText(e, field === 'avatar_base64' ? '保存频道头像失败' : '保存频道背景失败'), retry });
    } finally {
      set({ imageBusy: false });
    }
  }

  async function pick(field: 'avatar_base64' | 'cover_base64', file: File | undefined): Promise<void> {
    if (!file) return;
    if (file.size > IMAGE_MAX_BYTES)
      return void setError({
        text: '图片不能超过 10 MB',
        retry: () => (field === 'avatar_base64' ? avatarInput : coverInput).current?.click(),
      });
    let data: string;
    try {
      data = await compressImage(
        file,
        field === 'avatar_base64' ? 512 : 640,
        0.8,
        200 * 1024,
        undefined,
        IMAGE_MAX_BYTES,
      );
    } catch (e) {
      return void setError({
        text: errorText(e, '图片处理失败，请换一张图片'),
        retry: () => (field === 'avatar_base64' ? avatarInput : coverInput).current?.click(),
      });
    }
    set(field === 'avatar_base64' ? { avatar: data } : { cover: data });
    await saveImage(field, data);
  }

  if (loadError)
    return (
      <div className="chn-col">
        <span className="chn-error">{loadError}</span>
        <button type="button" className="ui-btn" onClick={load}>
          重试
        </button>
      </div>
    );
  if (!loaded) return <div className="chn-muted">加载中…</div>;
  const onEnter = (e: React.KeyboardEvent) => {
    if (isEnterSubmit(e)) void saveText();
  };
  return (
    <div className="chn-col" data-testid="manage-info">
      <h4>频道信息</h4>
      <label className="chn-field">
        <span>频道名称</span>
        <input
          className="ui-input"
          placeholder="请输入频道名称（最多40字）"
          value={name}
          onChange={(e) => set({ name: e.target.value })}
          onBlur={() => void saveText()}
          onKeyDown={onEnter}
        />
      </label>
      <label className="chn-field">
        <span>频道简介</span>
        <input
          className="ui-input"
          placeholder="请输入频道简介（最多40字）"
          value={description}
          onChange={(e) => set({ description: e.target.value })}
          onBlur={() => void saveText()}
          onKeyDown={onEnter}
        />
      </label>
      <div className="chn-row">
        <div className="chn-field">
          <span>频道头像</span>
          {avatar && <img className="chn-preview" src={avatar} alt="" />}
          <input
            ref={avatarInput}
            type="file"
            accept="image/png,image/jpeg"
            hidden
            onChange={(e) => void pick('avatar_base64', e.target.files?.[0])}
          />
          <button type="button" className="ui-btn" disabled={imageBusy} onClick={() => avatarInput.current?.click()}>
            上传头像
          </button>
          <span className="chn-muted">可上传小于 10 MB 的 PNG、JPG</span>
        </div>
        <div className="chn-field">
          <span>频道背景</span>
          {cover && <img className="chn-preview" src={cover} alt="" />}
          <input
            ref={coverInput}
            type="file"
            accept="image/png,image/jpeg"
            hidden
            onChange={(e) => void pick('cover_base64', e.target.files?.[0])}
          />
          <button type="button" className="ui-btn" disabled={imageBusy} onClick={() => coverInput.current?.click()}>
            上传背景
          </button>
          <span className="chn-muted">可上传小于 10 MB 的 PNG、JPG</span>
        </div>
      </div>
      {status && !error && <span className="chn-muted">{status}</span>}
      {error && (
        <div className="chn-row">
          <span className="chn-error">{error.text}</span>
          <button type="button" className="ui-btn" onClick={error.retry}>
            重试
          </button>
        </div>
      )}
    </div>
  );
}

function RolesTab({ channelId }: { channelId: number }) {
  const roles = useLoad(() => api.roles(channelId), [channelId], null);
  const data = roles.data;
  const [removeError, setRemoveError] = useState('');
  const error = removeError || (roles.failed ? errorText(roles.error, '加载身份组失败') : '');
  const reload = () => {
    setRemoveError('');
    void roles.reload();
  };
  const [form, setForm] = useState<Role | 'new' | null>(null);
  const [confirm, setConfirm] = useState<Role | null>(null);
  const remove = async (r: Role) => {
    try {
      await api.deleteRole(channelId, r.id);
      reload();
    } catch (e) {
      setRemoveError(errorText(e, '删除身份组失败'));
    }
  };
  return (
    <div className="chn-col" data-testid="manage-roles">
      <div className="chn-row">
        <h4>{`身份组${data ? `(${data.total}/${data.limit})` : ''}`}</h4>
        <button type="button" className="ui-btn" onClick={() => setForm('new')}>
          新建身份组
        </button>
      </div>
      {error ? (
        <div className="chn-row">
          <span className="chn-error">{error}</span>
          <button type="button" className="ui-btn" onClick={reload}>
            重试
          </button>
        </div>
      ) : !data ? (
        <span className="chn-muted">加载中…</span>
      ) : (
        <table className="chn-table">
          <thead>
            <tr>
              <th>身份组</th>
              <th>描述</th>
              <th>人数</th>
              <th>删除</th>
              <th>编辑</th>
            </tr>
          </thead>
          <tbody>
            {data.items.map((r) => (
              <tr key={r.id}>
                <td>{r.name}</td>
                <td>{r.description}</td>
                <td>{r.member_count ?? 0}</td>
                <td>
                  {r.assignable && (
                    <button type="button" className="ui-btn chn-small" onClick={() => setConfirm(r)}>
                      删除
                    </button>
                  )}
                </td>
                <td>
                  {r.assignable && (
                    <button type="button" className="ui-btn chn-small" onClick={() => setForm(r)}>
                      编辑
                    </button>
                  )}
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      {form && (
        <RoleForm
          channelId={channelId}
          role={form === 'new' ? null : form}
          onClose={() => setForm(null)}
          onSaved={reload}
        />
      )}
      {confirm && (
        <Dialog title="删除身份组" onClose={() => setConfirm(null)} testId="role-delete">
          <p>{`「${confirm.name ?? ''}」删除后不可恢复，已指派的成员会失去该身份组。`}</p>
          <div className="chn-actions">
            <button type="button" className="ui-btn" onClick={() => setConfirm(null)}>
              取消
            </button>
            <button
              type="button"
              className="ui-btn ui-btn-danger"
              onClick={() => {
                const r = confirm;
                setConfirm(null);
                void remove(r);
              }}
            >
              删除
            </button>
          </div>
        </Dialog>
      )}
    </div>
  );
}

function RoleForm({
  channelId,
  role,
  onClose,
  onSaved,
}: {
  channelId: number;
  role: Role | null;
  onClose: () => void;
  onSaved: () => void;
}) {
  const [{ name, description, error, busy }, set] = useReducer(
    merge<{ name: string; description: string; error: string; busy: boolean }>,
    {
      name: role?.name ?? '',
      description: role?.description ?? '',
      error: '',
      busy: false,
    },
  );
  const setError = (e: string) => set({ error: e });
  const setBusy = (b: boolean) => set({ busy: b });
  const save = async () => {
    if (busy) return;
    const n = name.trim();
    if (codePoints(n) < 1 || codePoints(n) > ROLE_NAME_MAX) return setError(`身份组名称需 1~${ROLE_NAME_MAX} 字`);
    if (codePoints(description) > ROLE_DESCRIPTION_MAX) return setError(`身份组描述最多 ${ROLE_DESCRIPTION_MAX} 字`);
    setBusy(true);
    try {
      if (role) await api.updateRole(channelId, role.id, { name: n, description: description.trim() });
      else await api.createRole(channelId, { name: n, description: description.trim() });
      onClose();
      onSaved();
    } catch (e) {
      setError(errorText(e, role ? '保存身份组失败' : '创建身份组失败'));
    } finally {
      setBusy(false);
    }
  };
  return (
    <Dialog title={role ? '编辑身份组' : '新建身份组'} onClose={onClose} testId="role-form" busy={busy}>
      <label className="chn-field">
        <span>{`身份组名称（1~${ROLE_NAME_MAX} 字）`}</span>
        <input className="ui-input" value={name} onChange={(e) => set({ name: e.target.value })} />
      </label>
      <label className="chn-field">
        <span>{`描述（选填，≤${ROLE_DESCRIPTION_MAX} 字）`}</span>
        <input className="ui-input" value={description} onChange={(e) => set({ description: e.target.value })} />
      </label>
      {error && <div className="chn-error">{error}</div>}
      <div className="chn-actions">
        <button type="button" className="ui-btn" disabled={busy} onClick={onClose}>
          取消
        </button>
        <button type="button" className="ui-btn ui-btn-primary" disabled={busy} onClick={() => void save()}>
          保存
        </button>
      </div>
    </Dialog>
  );
}

const LOG_KINDS: ReadonlyArray<{ kind: api.LogKind; label: string }> = [
  { kind: 'all', label: '全部' },
  { kind: 'ban', label: '封禁记录' },
  { kind: 'kick', label: '踢出频道记录' },
];

export const pageCount = (total: number, size = LOG_PAGE_SIZE) => Math.max(1, Math.ceil(total / size));

function LogTab({ channelId }: { channelId: number }) {
  const [kind, setKind] = useState<api.LogKind>('all');
  const [page, setPage] = useState(1);
  const logs = useLoad<{ items: LogEntry[]; total: number } | null>(
    () => api.logs(channelId, kind, page, LOG_PAGE_SIZE),
    [channelId, kind, page],
    null,
  );
  const { data, loading } = logs;
  const error = logs.failed ? errorText(logs.error, '加载管理日志失败') : '';
  const [open, setOpen] = useState(false);
  const selector = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const press = (e: MouseEvent) => {
      if (!selector.current?.contains(e.target as Node)) setOpen(false);
    };
    const key = (e: KeyboardEvent) => e.key === 'Escape' && setOpen(false);
    document.addEventListener('mousedown', press);
    document.addEventListener('keydown', key);
    return () => {
      document.removeEventListener('mousedown', press);
      document.removeEventListener('keydown', key);
    };
  }, [open]);
  const pages = pageCount(data?.total ?? 0);
  return (
    <div className="chn-col" data-testid="manage-log">
      <h4>管理日志</h4>
      <span className="chn-muted">可以查看管理记录，可以查看封禁记录，踢出频道记录</span>
      <div className="chn-select" ref={selector}>
        <button
          type="button"
          className="ui-btn"
          aria-haspopup="listbox"
          aria-expanded={open}
          onClick={() => setOpen((o) => !o)}
        >
          {LOG_KINDS.find((k) => k.kind === kind)?.label}
        </button>
        {open && (
          <div role="listbox" className="chn-menu static">
            {LOG_KINDS.map((k) => (
              <button
                key={k.kind}
                type="button"
                role="option"
                aria-selected={k.kind === kind}
                className="chn-menu-item"
                onClick={() => {
                  setKind(k.kind);
                  setPage(1);
                  setOpen(false);
                }}
              >
                {k.label}
              </button>
            ))}
          </div>
        )}
      </div>
      {error ? (
        <div className="chn-row">
          <span className="chn-error">{error}</span>
          <button type="button" className="ui-btn" onClick={() => void logs.reload()}>
            重试
          </button>
        </div>
      ) : loading && !data ? (
        <span className="chn-muted">加载中…</span>
      ) : (data?.items.length ?? 0) === 0 ? (
        <span className="chn-muted">暂无管理记录</span>
      ) : (
        <table className="chn-table">
          <thead>
            <tr>
              <th>执行人</th>
              <th>执行项目</th>
              <th>执行时间</th>
            </tr>
          </thead>
          <tbody>
            {data!.items.map((l) => (
              <tr key={l.id} data-testid="log-row">
                <td>{l.operator_name}</td>
                <td>{l.action_text}</td>
                <td>{stamp(l.created_at)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      {(data?.total ?? 0) > LOG_PAGE_SIZE && (
        <div className="chn-row">
          <button type="button" className="ui-btn" disabled={page <= 1} onClick={() => setPage((p) => p - 1)}>
            上一页
          </button>
          <span>{`第 ${page} / ${pages} 页`}</span>
          <button type="button" className="ui-btn" disabled={page >= pages} onClick={() => setPage((p) => p + 1)}>
            下一页
          </button>
        </div>
      )}
    </div>
  );
}

function BanTab({ channelId }: { channelId: number }) {
  const toast = useApp((s) => s.actions.ui.showToast);
  const bans = useLoad<Ban[] | null>(() => api.bans(channelId), [channelId], null);
  const items = bans.data;
  const error = bans.failed ? `加载封禁列表失败：${errorText(bans.error, '请稍后重试')}` : '';
  const [busy, setBusy] = useState<ReadonlySet<number>>(new Set());
  const inFlight = useRef(new Set<number>());
  const lift = async (b: Ban) => {
    if (inFlight.current.has(b.user_id)) return;
    inFlight.current.add(b.user_id);
    setBusy(new Set(inFlight.current));
    try {
      await api.liftBan(channelId, b.user_id);
      bans.set((list) => (list ?? []).filter((x) => x.user_id !== b.user_id));
      toast({ message: `已解除对「${b.nickname ?? ''}」的封禁`, type: 'success' });
    } catch (e) {
      toast({ message: `解除封禁失败：${errorText(e, '请稍后重试')}`, type: 'error' });
    } finally {
      inFlight.current.delete(b.user_id);
      setBusy(new Set(inFlight.current));
    }
  };
  return (
    <div className="chn-col" data-testid="manage-ban">
      <h4>封禁</h4>
      {error ? (
        <div className="chn-row">
          <span className="chn-error">{error}</span>
          <button type="button" className="ui-btn" onClick={() => void bans.reload()}>
            重试
          </button>
        </div>
      ) : !items ? (
        <span className="chn-muted">加载中…</span>
      ) : items.length === 0 ? (
        <span className="chn-muted">暂无封禁记录</span>
      ) : (
        <table className="chn-table">
          <thead>
            <tr>
              <th>被封禁人名称</th>
              <th>封禁时间</th>
              <th>操作</th>
            </tr>
          </thead>
          <tbody>
            {items.map((b) => (
              <tr key={b.user_id}>
                <td>{b.nickname}</td>
                <td>{b.permanent ? '永久' : stamp(b.expires_at)}</td>
                <td>
                  <button
                    type="button"
                    className="ui-btn chn-small"
                    disabled={busy.has(b.user_id)}
                    onClick={() => void lift(b)}
                  >
                    取消封禁
                  </button>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </div>
  );
}

function DeleteTab(p: ManageProps) {
  const [{ busy, error }, set] = useReducer(merge<{ busy: boolean; error: string }>, { busy: false, error: '' });
  const run = async () => {
    if (busy) return;
    set({ busy: true, error: '' });
    p.deletion.started();
    try {
      await api.deleteChannel(p.channelId);
      p.deletion.done();
    } catch (e) {
      set({ error: errorText(e, '删除频道失败') });
      p.deletion.aborted();
      set({ busy: false });
    }
  };
  return (
    <div className="chn-col" data-testid="manage-delete">
      <strong>删除频道</strong>
      <p>
        {p.channelName ? `你确定要删除${p.channelName}频道` : '你确定要删除该频道'}
        <br />
        删除后无法恢复
      </p>
      {error && <span className="chn-error">{error}</span>}
      <div className="chn-actions">
        <button type="button" className="ui-btn" disabled={busy} onClick={p.onBack}>
          再思考一下
        </button>
        <button type="button" className="ui-btn ui-btn-danger" disabled={busy} onClick={() => void run()}>
          {busy ? '删除中…' : '确定删除'}
        </button>
      </div>
    </div>
  );
}
