// The hall's `tail` tab: one assembly view per assembly of the partner, then the ride wall (page 1,
// 50 entries) with "去接单" and its confirmation. A ride new-order notice reloads the wall.

import { useCallback, useEffect, useState } from 'react';
import { on } from '../../shared/events';
import { EMPTY_ART, EmptyState, HALL_TABS, STONE_ICON } from '../../shared/list';
import { useLatest } from '../../shared/load';
import { useApp } from '../../shared/store';
import { ConfirmDialog } from '../../shared/ui';
import { AssemblyView } from './AssemblyView';
import * as rideApi from './rides';
import { rideErrorText, rideTime, tierOf, UNKNOWN_TIER, wallFigures, type Assembly, type RideRequest } from './rides';
import './rides.css';

export const WALL_PAGE_SIZE = 50;

/** The tab count of the wall: its entries on page 1 of 50. */
export async function wallCount(): Promise<number> {
  return (await rideApi.wall('', 1, WALL_PAGE_SIZE)).items.length;
}

function TierBadge({ tier }: { tier: string }) {
  const t = tierOf(tier);
  return <span className={`ride-tier ${t ? t.key : 'unknown'}`}>{t ? t.label : UNKNOWN_TIER.label}</span>;
}

export interface RideTailProps {
  /** After an acceptance: the hall recounts its tabs. */
  onChanged?: () => void;
}

export function RideTail({ onChanged }: RideTailProps) {
  const { showToast } = useApp((s) => s.actions.ui);
  const [wall, setWall] = useState<RideRequest[]>([]);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [assemblies, setAssemblies] = useState<Assembly[]>([]);
  const [asking, setAsking] = useState<RideRequest | null>(null);
  const [accepting, setAccepting] = useState<number | null>(null);
  const wallLoads = useLatest<Awaited<ReturnType<typeof rideApi.wall>>>();
  const assemblyLoads = useLatest<Awaited<ReturnType<typeof rideApi.myAssemblies>>>();

  const loadWall = useCallback(() => {
    setLoading(true);
    setError(null);
    return wallLoads.run(
      () => rideApi.wall('', 1, WALL_PAGE_SIZE),
      (r) => {
        setWall(r.items);
        setLoading(false);
      },
      (e) => {
        setError(e instanceof Error && e.message ? e.message : '加载顺风单需求失败');
        setLoading(false);
      },
    );
  }, [wallLoads]);
  const loadAssemblies = useCallback(
    () =>
      assemblyLoads.run(
        () => rideApi.myAssemblies(),
        (r) => setAssemblies(r.items),
        () => console.warn('[orders] 加载拼装会话失败'),
      ),
    [assemblyLoads],
  );

  useEffect(() => {
    void loadWall();
    void loadAssemblies();
    return () => {
      wallLoads.cancel();
      assemblyLoads.cancel();
    };
  }, [loadWall, loadAssemblies, wallLoads, assemblyLoads]);
  useEffect(
    () =>
      on('velq-hall-new-order', (d) => {
        if (d?.kind === 'ride') void loadWall();
      }),
    [loadWall],
  );

  const accept = async (r: RideRequest) => {
    setAsking(null);
    setAccepting(r.id);
    try {
      const reply = await rideApi.accept(r.id);
      assemblyLoads.cancel();
      setAssemblies((list) => [reply.assembly, ...list.filter((x) => x.id !== reply.assembly.id)]);
      setWall((w) => w.filter((x) => x.id !== r.id));
      showToast({ message: `已接单 · 「${r.game}」进入拼单中`, type: 'success' });
      onChanged?.();
    } catch (e) {
      showToast({ message: rideErrorText(e, '接单失败，请重试'), type: 'error' });
    } finally {
      setAccepting(null);
    }
  };

  const tab = HALL_TABS.find((t) => t.key === 'tail')!;
  const tier = asking ? tierOf(asking.ride_tier) : null;
  return (
    <div className="ride-section" data-testid="ride-tail">
      {assemblies.map((a) => (
        <AssemblyView
          key={a.id}
          assembly={a}
          onLoaded={(next) => setAssemblies((list) => list.map((x) => (x.id === next.id ? next : x)))}
          onClose={() => setAssemblies((list) => list.filter((x) => x.id !== a.id))}
        />
      ))}
      {loading ? (
        <div className="ride-muted" role="status">
          加载顺风单需求中…
        </div>
      ) : error ? (
        <div className="mord-notice" role="alert">
          <span>{error}</span>
          <button type="button" className="ui-btn ui-btn-ghost" onClick={() => void loadWall()}>
            重试
          </button>
        </div>
      ) : wall.length === 0 ? (
        <EmptyState art={EMPTY_ART.orders} text={`${tab.emptyTitle} · ${tab.emptyHint}`} />
      ) : null}
      <div className="hall-list">
        {wall.map((r) => {
          const f = wallFigures(r);
          return (
            <article key={r.id} className="hall-card" data-ride-card={r.id} onClick={() => setAsking(r)}>
              <div className="hall-left">
                <span className="hall-kind">顺风单</span>
                <TierBadge tier={r.ride_tier} />
                <div className="hall-income">
                  <span>订单收益</span>
                  <b>
                    <img src={STONE_ICON} alt="" className="hall-stone" />
                    {f.income}
                  </b>
                </div>
              </div>
              <div className="hall-body">
                <div className="hall-row">
                  <span className="hall-k">订单号：</span>
                  <span className="hall-v">#{r.id}</span>
                </div>
                <div className="hall-row">
                  <span className="hall-k">用户备注：</span>
                  <span className="hall-v">{r.remark || '—'}</span>
                </div>
                <div className="hall-row">
                  <span className="hall-k">期望时段：</span>
                  <span className="hall-v">{rideTime(r.play_at)}</span>
                </div>
                <div className="hall-row">
                  <span className="hall-k">用户出价：</span>
                  <span className="hall-v" data-testid="ride-bid">
                    {f.unit} 灵石 / 小时 × {f.hours} 小时
                  </span>
                </div>
                <div className="hall-row">
                  <span className="hall-k">订单收益：</span>
                  <span className="hall-v" data-testid="ride-income">
                    {f.income} 灵石
                  </span>
                </div>
                <div className="hall-foot">
                  <button
                    type="button"
                    className="ui-btn ui-btn-primary"
                    disabled={accepting === r.id}
                    onClick={(e) => {
                      e.stopPropagation();
                      setAsking(r);
                    }}
                  >
                    去接单
                  </button>
                </div>
              </div>
            </article>
          );
        })}
      </div>
      <ConfirmDialog
        open={asking !== null}
        title="确认接单 · 顺风单"
        description={`接单后进入「拼单中」，窗口内可继续拼装其他兼容需求；未拼满也按现有成局人数照常开局（照陪），出价照付。本条为「${tier?.label ?? UNKNOWN_TIER.label}」：${tier?.partner ?? UNKNOWN_TIER.partner}。`}
        confirmText="确认接单"
        cancelText="再想想"
        onConfirm={() => asking && void accept(asking)}
        onCancel={() => setAsking(null)}
      />
    </div>
  );
}
