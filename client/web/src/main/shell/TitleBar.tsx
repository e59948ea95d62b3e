// The title bar: logo and name, recharge, newcomer offers, search, support, messages, the account
// button with its menu (closed by a click outside, a resize or Escape), preferences and the window
// buttons. A press on its empty parts drags the window.

import { useEffect, useRef, useState, type MouseEvent } from 'react';
import { Avatar } from '../../shared/boot';
import type { User } from '../../shared/session';
import { isEnterSubmit } from '../../shared/ui';

const NO_DRAG = 'button, input, textarea, select, a, [data-no-drag]';

export interface TitleBarProps {
  user: User | null;
  supportUnread: number;
  messageUnread: number;
  examinerLabel: string;
  onDragStart: (e: MouseEvent) => void;
  onRecharge: () => void;
  onNewcomer: () => void;
  onSearch: (text: string) => void;
  onSupport: () => void;
  onMessages: () => void;
  onFollowing: () => void;
  onBlocklist: () => void;
  onPersonal: () => void;
  onExaminer: () => void;
  onNotifications: () => void;
  onLogout: () => void;
  onPreferences: () => void;
  onMinimize: () => void;
  onMaximize: () => void;
  onClose: () => void;
}

function Badge({ n }: { n: number }) {
  if (n <= 0) return null;
  return <span className="shell-badge">{n > 99 ? '99+' : n}</span>;
}

export function TitleBar(p: TitleBarProps) {
  const [search, setSearch] = useState('');
  const [menuOpen, setMenuOpen] = useState(false);
  const menuRef = useRef<HTMLDivElement>(null);
  const accountRef = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    if (!menuOpen) return;
    const onDown = (e: globalThis.MouseEvent) => {
      if (menuRef.current && !menuRef.current.contains(e.target as Node)) setMenuOpen(false);
    };
    const onResize = () => setMenuOpen(false);
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      setMenuOpen(false);
      accountRef.current?.focus();
    };
    document.addEventListener('mousedown', onDown);
    window.addEventListener('resize', onResize);
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('mousedown', onDown);
      window.removeEventListener('resize', onResize);
      document.removeEventListener('keydown', onKey);
    };
  }, [menuOpen]);

  const menu = (label: string, run: () => void) => (
    <button
      type="button"
      role="menuitem"
      onClick={() => {
        setMenuOpen(false);
        run();
      }}
    >
      {label}
    </button>
  );

  return (
    <header
      className="topbar"
      onMouseDown={(e) => {
        if (e.button !== 0 || (e.target as Element).closest(NO_DRAG)) return;
        // A second press toggles maximize, as a platform title bar does.
        if (e.detail === 2) p.onMaximize();
        else p.onDragStart(e);
      }}
      data-testid="titlebar"
    >
      <div className="shell-brand">
        <img src="/v2/logo.png" alt="" />
        <span>Brelmond电竞</span>
      </div>
      <button type="button" className="shell-pill" onClick={p.onRecharge}>
        灵石购买
      </button>
      <button
        type="button"
        className="shell-pill shell-pill-hot"
        title="新人特惠 · 全站限领一次"
        onClick={p.onNewcomer}
      >
        新人特惠
      </button>
      <input
        className="shell-search"
        type="search"
        aria-label="搜索"
        placeholder="搜索游戏 / 陪玩昵称 / 用户ID"
        value={search}
        onChange={(e) => setSearch(e.target.value)}
        onKeyDown={(e) => {
          if (isEnterSubmit(e) && search.trim() !== '') p.onSearch(search.trim());
        }}
      />
      <div className="shell-spacer" />
      <button type="button" className="shell-icon-btn" onClick={p.onSupport}>
        <i className="fas fa-headset" aria-hidden="true" />
        客服
        <Badge n={p.supportUnread} />
      </button>
      <button type="button" className="shell-icon-btn" onClick={p.onMessages}>
        <i className="fas fa-comment-dots" aria-hidden="true" />
        消息
        <Badge n={p.messageUnread} />
      </button>
      <div className="shell-account" ref={menuRef}>
        <button
          ref={accountRef}
          type="button"
          className="shell-account-btn"
          aria-haspopup="menu"
          aria-expanded={menuOpen}
          onClick={() => setMenuOpen((v) => !v)}
        >
          <Avatar value={p.user?.avatar_url ?? null} alt="" />
          <span data-testid="user">{p.user?.nickname || '玩家'}</span>
        </button>
        {menuOpen ? (
          <div className="shell-menu" role="menu">
            {menu('我的关注', p.onFollowing)}
            {menu('我的黑名单', p.onBlocklist)}
            {menu('个人资料', p.onPersonal)}
            {menu(p.examinerLabel, p.onExaminer)}
            {menu('通知中心', p.onNotifications)}
            {menu('退出登录', p.onLogout)}
          </div>
        ) : null}
      </div>
      <button type="button" className="shell-icon-btn" aria-label="设置" title="设置" onClick={p.onPreferences}>
        <i className="fas fa-gear" aria-hidden="true" />
      </button>
      <div className="shell-window-btns">
        <button type="button" aria-label="最小化" title="最小化" onClick={p.onMinimize}>
          <i className="fas fa-minus" aria-hidden="true" />
        </button>
        <button type="button" aria-label="最大化" title="最大化" onClick={p.onMaximize}>
          <i className="fas fa-window-maximize" aria-hidden="true" />
        </button>
        <button type="button" className="shell-close" aria-label="关闭" title="关闭" onClick={p.onClose}>
          <i className="fas fa-xmark" aria-hidden="true" />
        </button>
      </div>
    </header>
  );
}
