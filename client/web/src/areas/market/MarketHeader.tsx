// The market's title, game chips, selects, online box and search field.

import type { FilterControls, Filters } from './MarketGrid';
import { ALL_LEVELS } from './MarketGrid';
import { GameIcon, MARKET_GAMES } from './widgets';

export function MarketHeader({ filters: f, levelOptions, set }: FilterControls) {
  return (
    <header className="mk-header">
      <div className="mk-title">
        <h2>陪玩 · 大神</h2>
        <span className="mk-subtitle">高颜值 · 技术强 · 服务好</span>
      </div>
      <div className="mk-chips" role="group" aria-label="游戏">
        {MARKET_GAMES.map((g) => (
          <button
            key={g}
            type="button"
            className={`mk-chip${f.game === g ? ' active' : ''}`}
            aria-pressed={f.game === g}
            onClick={() => set({ game: g })}
          >
            <GameIcon name={g} />
            {g}
          </button>
        ))}
      </div>
      <div className="mk-filters">
        <select
          aria-label="性别"
          value={f.gender}
          onChange={(e) => set({ gender: e.target.value as Filters['gender'] })}
        >
          <option value="全部">全部类型</option>
          <option value="男">男</option>
          <option value="女">女</option>
        </select>
        <select aria-label="等级" value={f.level} onChange={(e) => set({ level: e.target.value })}>
          <option value={ALL_LEVELS}>全部弟子</option>
          {(levelOptions ?? []).map((l) => (
            <option key={l} value={l}>
              {l}
            </option>
          ))}
        </select>
        {f.level !== ALL_LEVELS ? (
          <span className="mk-level-chosen" aria-live="polite">
            已选等级：{f.level}
          </span>
        ) : null}
        <select
          aria-label="价格排序"
          value={f.priceSort}
          onChange={(e) => set({ priceSort: e.target.value as Filters['priceSort'] })}
        >
          <option value="">价格</option>
          <option value="asc">价格从低到高</option>
          <option value="desc">价格从高到低</option>
        </select>
        <select
          aria-label="单量排序"
          value={f.ordersSort ? 'orders' : ''}
          onChange={(e) => set({ ordersSort: e.target.value === 'orders' })}
        >
          <option value="">单子数量</option>
          <option value="orders">接单数最多</option>
        </select>
        <label className="mk-online">
          <input type="checkbox" checked={f.onlineOnly} onChange={(e) => set({ onlineOnly: e.target.checked })} />
          只看在线
        </label>
        <input
          className="mk-search"
          type="search"
          placeholder="搜昵称/房间名/ID"
          aria-label="搜索陪玩"
          value={f.search}
          onChange={(e) => set({ search: e.target.value })}
        />
      </div>
    </header>
  );
}
