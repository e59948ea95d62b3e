// "我的关注" and "我的黑名单": pages of 20 users with "加载更多", one row action at a time ("取关" or
// "解除拉黑"), and answers that arrive after leaving dropped.

import { useCallback, useEffect, useRef, useState } from 'react';
import { marketApi } from '../market';
import { Avatar } from '../../shared/boot';
import { useLatest } from '../../shared/load';
import type { FollowedUser } from '../../platform';
import type { ShowToast } from './ExchangeDialog';
import { messageOf } from './Modal';
import './money.css';

export const FOLLOW_PAGE_SIZE = 20;

export interface FollowItem {
  user_id: number;
  nickname?: string;
  avatar_url?: string;
  service_type?: string;
}
export interface BlockItem {
  id: number;
  blocked_user_id: number;
  nickname?: string;
  avatar_url?: string;
  service_type?: string;
}

interface Row {
  key: number;
  userId: number;
  nickname?: string;
  avatar_url?: string;
  service_type?: string;
}

export function SocialRow({
  row,
  onOpen,
  action,
  busy,
  onAction,
}: {
  row: Row;
  onOpen?: () => void;
  action: string;
  busy: boolean;
  onAction: () => void;
}) {
  const name = row.nickname || `用户#${row.userId}`;
  const body = (
    <>
      <Avatar value={row.avatar_url} alt={name} style={{ width: 40, height: 40 }} />
      <span className="money-social-name">{name}</span>
      <span className="money-tag">{row.service_type === 'play' ? '陪玩' : '用户'}</span>
      <span className="money-muted">ID: {row.userId}</span>
    </>
  );
  return (
    <li className="money-social-row" data-testid="social-row">
      {onOpen ? (
        <button type="button" className="money-social-open" aria-label={`查看 ${name} 的主页`} onClick={onOpen}>
          {body}
        </button>
      ) : (
        <div className="money-social-open">{body}</div>
      )}
      <button type="button" className="money-btn" disabled={busy} onClick={onAction}>
        {action}
      </button>
    </li>
  );
}

interface ListSpec {
  title: string;
  empty: string;
  action: string;
  done: string;
  load: (page: number) => Promise<{ items: Row[]; total: number }>;
  remove: (row: Row) => Promise<unknown>;
}

function SocialList({
  spec,
  onBack,
  onOpen,
  showToast,
}: {
  spec: ListSpec;
  onBack: () => void;
  onOpen?: (row: Row) => void;
  showToast: ShowToast;
}) {
  const [rows, setRows] = useState<Row[]>([]);
  const [total, setTotal] = useState(0);
  const [page, setPage] = useState(0);
  const [loading, setLoading] = useState(false);
  const [acting, setActing] = useState(false);
  const live = useRef(true);
  const pages = useLatest<Awaited<ReturnType<typeof spec.load>>>();

  const loadPage = useCallback(
    (n: number) => {
      setLoading(true);
      return pages.run(
        () => spec.load(n),
        (r) => {
          setRows((old) => (n === 1 ? r.items : [...old, ...r.items]));
          setTotal(r.total);
          setPage(n);
          setLoading(false);
        },
        (e) => {
          showToast(messageOf(e, '加载失败'), 'error');
          setLoading(false);
        },
      );
    },
    [spec, showToast, pages],
  );

  useEffect(() => {
    live.current = true;
    void loadPage(1);
    return () => {
      live.current = false;
      pages.cancel();
    };
  }, [loadPage, pages]);

  const act = async (row: Row) => {
    setActing(true);
    try {
      await spec.remove(row);
      if (!live.current) return;
      setRows((old) => old.filter((r) => r.key !== row.key));
      setTotal((t) => Math.max(0, t - 1));
      showToast(spec.done, 'success');
    } catch (e) {
      if (live.current) showToast(messageOf(e, '操作失败'), 'error');
    } finally {
      if (live.current) setActing(false);
    }
  };

  return (
    <section className="money-page" data-testid="social-page">
      <header className="money-social-head">
        <button type="button" className="money-btn" aria-label="返回" onClick={onBack}>
          <i className="fa-solid fa-arrow-left" aria-hidden="true" />
        </button>
        <h2>{spec.title}</h2>
      </header>
      {rows.length === 0 ? (
        <p className="money-muted">{loading ? '加载中…' : spec.empty}</p>
      ) : (
        <ul className="money-social-list">
          {rows.map((row) => (
            <SocialRow
              key={row.key}
              row={row}
              onOpen={onOpen && row.service_type ? () => onOpen(row) : undefined}
              action={spec.action}
              busy={acting}
              onAction={() => void act(row)}
            />
          ))}
        </ul>
      )}
      {rows.length > 0 && rows.length < total ? (
        <button type="button" className="money-btn" disabled={loading} onClick={() => void loadPage(page + 1)}>
          {loading ? '加载中…' : '加载更多'}
        </button>
      ) : null}
    </section>
  );
}

const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
const str = (v: unknown) => (typeof v === 'string' ? v : undefined);

const FOLLOWING: ListSpec = {
  title: '我的关注',
  empty: '还没有关注任何人',
  action: '取关',
  done: '已取消关注',
  load: async (page) => {
    const r = await marketApi.myFollows<FollowItem>(page, FOLLOW_PAGE_SIZE);
    const items = (Array.isArray(r.items) ? r.items : []).map((f) => ({
      key: num(f.user_id),
      userId: num(f.user_id),
      nickname: str(f.nickname),
      avatar_url: str(f.avatar_url),
      service_type: str(f.service_type),
    }));
    return { items, total: num(r.total) };
  },
  remove: (row) => marketApi.unfollow(row.userId),
};

const BLOCKLIST: ListSpec = {
  title: '我的黑名单',
  empty: '黑名单为空',
  action: '解除拉黑',
  done: '已解除拉黑',
  load: async (page) => {
    const r = await marketApi.myBlacklist(page, FOLLOW_PAGE_SIZE);
    const items = (Array.isArray(r.items) ? r.items : []).map((b) => ({
      key: num(b.id),
      userId: num(b.blocked_user_id),
      nickname: str(b.nickname),
      avatar_url: str(b.avatar_url),
      service_type: str(b.service_type),
    }));
    return { items, total: num((r as { total?: unknown }).total) };
  },
  remove: (row) => marketApi.unblock(row.key),
};

export function FollowingPage({
  onBack,
  onOpenProfile,
  showToast,
}: {
  onBack: () => void;
  onOpenProfile: (user: FollowedUser) => void;
  showToast: ShowToast;
}) {
  return (
    <SocialList
      spec={FOLLOWING}
      onBack={onBack}
      onOpen={(r) => onOpenProfile({ id: r.userId, service_type: r.service_type, nickname: r.nickname })}
      showToast={showToast}
    />
  );
}

export function BlocklistPage({ onBack, showToast }: { onBack: () => void; showToast: ShowToast }) {
  return <SocialList spec={BLOCKLIST} onBack={onBack} showToast={showToast} />;
}
