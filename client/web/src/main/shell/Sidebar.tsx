// The sidebar: quick order, the area items (flagged ones only while their flag is on), then the
// order center, the partner center (with a dot while work is pending) and the personal center.

import type { FeatureFlags } from '../../shared/store';
import { pageAllowed, type PageKey } from './navigation';

const TOP_ITEMS: ReadonlyArray<{ key: PageKey; label: string; icon: string }> = [
  { key: 'overview', label: '首页', icon: 'fa-house' },
  { key: 'companion', label: 'AI陪伴', icon: 'fa-robot' },
  { key: 'partner', label: '陪玩', icon: 'fa-gamepad' },
  { key: 'sect', label: '宗门', icon: 'fa-dragon' },
  { key: 'channel', label: '语音频道', icon: 'fa-headset' },
  { key: 'arbitration', label: '评审团', icon: 'fa-scale-balanced' },
];

export interface SidebarProps {
  current: PageKey;
  flags: FeatureFlags;
  pendingWork: boolean;
  onNavigate: (key: PageKey) => void;
  onQuickOrder: () => void;
  onPartnerCenter: () => void;
}

export function Sidebar({ current, flags, pendingWork, onNavigate, onQuickOrder, onPartnerCenter }: SidebarProps) {
  const item = (key: PageKey, label: string, icon: string, onClick: () => void, dot = false) => (
    <li key={key}>
      <button type="button" className="shell-nav-item" aria-current={current === key ? 'page' : undefined} onClick={onClick}>
        <i className={`fa-solid ${icon}`} aria-hidden="true" />
        <span>{label}</span>
        {dot ? <span className="shell-dot" data-testid="pending-dot" aria-label="有待处理" /> : null}
      </button>
    </li>
  );
  return (
    <nav className="shell-sidebar" aria-label="主导航">
      <button type="button" className="shell-quick" onClick={onQuickOrder}>
        <i className="fa-solid fa-bolt" aria-hidden="true" />
        快速下单
      </button>
      <ul>
        {TOP_ITEMS.filter((i) => pageAllowed(i.key, flags)).map((i) => item(i.key, i.label, i.icon, () => onNavigate(i.key)))}
      </ul>
      <ul className="shell-nav-bottom">
        {item('orderCenter', '订单中心', 'fa-receipt', () => onNavigate('orderCenter'))}
        {item('center', '陪玩中心', 'fa-briefcase', onPartnerCenter, pendingWork)}
        {item('profile', '个人中心', 'fa-user', () => onNavigate('profile'))}
      </ul>
    </nav>
  );
}
