// The sidebar: quick order, the page table's "top" items (flagged ones only while their flag is
// on), then its "bottom" items; the partner center carries a dot while work is pending.

import type { FeatureFlags } from '../../shared/store';
import { pageAllowed } from './navigation';
import type { PageKey } from '../../platform';
import { PAGE_TABLE } from './pageTable';

const TOP = PAGE_TABLE.filter((r) => r.nav === 'top');
const BOTTOM = PAGE_TABLE.filter((r) => r.nav === 'bottom');

export interface SidebarProps {
  current: PageKey;
  flags: FeatureFlags;
  pendingWork: boolean;
  onNavigate: (key: PageKey) => void;
  onQuickOrder: () => void;
}

export function Sidebar({ current, flags, pendingWork, onNavigate, onQuickOrder }: SidebarProps) {
  const item = (r: (typeof PAGE_TABLE)[number]) => (
    <li key={r.key}>
      <button
        type="button"
        className="nav-item"
        aria-current={current === r.key ? 'page' : undefined}
        onClick={() => onNavigate(r.key)}
      >
        <i className={`fas ${r.icon}`} aria-hidden="true" />
        <span>{r.title}</span>
        {r.key === 'center' && pendingWork ? (
          <span className="shell-dot" data-testid="pending-dot" aria-label="有待处理" />
        ) : null}
      </button>
    </li>
  );
  return (
    <nav className="sidebar" aria-label="主导航">
      <button type="button" className="shell-quick" onClick={onQuickOrder}>
        <i className="fas fa-bolt" aria-hidden="true" />
        快速下单
      </button>
      <ul>{TOP.filter((r) => pageAllowed(r.key, flags)).map(item)}</ul>
      <ul className="shell-nav-bottom">{BOTTOM.map(item)}</ul>
    </nav>
  );
}
