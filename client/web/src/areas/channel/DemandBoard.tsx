// The demand board ("自助下单"): publish a demand (game, partner type, hours, remark), see the
// partners matched to my open demand, and the channel's other open demands.

import { useEffect, useState } from 'react';
import { Avatar } from '../../shared/boot';
import { openPrivateChat } from '../../shared/list';
import { useLatest, useLoad } from '../../shared/load';
import { loadDictionary } from '../hall';
import * as api from './api';
import { codePoints, demandAge, keepVisible } from './rules';
import type { Candidate, Demand } from './types';

export const REMARK_MAX = 200;
export const HOURS_MIN = 1;
export const HOURS_MAX = 24;
const WINDOW = 3;

export interface DemandBoardProps {
  channelId: number;
  myUserId: number | null;
  refreshKey: number;
  onClose(): void;
}

export function DemandBoard({ channelId, myUserId, refreshKey, onClose }: DemandBoardProps) {
  const games = useLoad(
    () =>
      loadDictionary().then(
        (d) => (Array.isArray(d?.games) ? d.games.filter((g) => typeof g === 'string' && g) : []),
        () => [],
      ),
    [],
    [] as string[],
  ).data;
  const types = useLoad(() => api.partnerTypes(), [], [] as string[]).data;
  const [game, setGame] = useState(0);
  const [start, setStart] = useState(0);
  const [type, setType] = useState('');
  const [hours, setHours] = useState(1);
  const [remark, setRemark] = useState('');
  const [error, setError] = useState('');
  const [loading, setLoading] = useState(false);
  const [publishing, setPublishing] = useState(false);
  const [mine, setMine] = useState<Demand | null>(null);
  const [others, setOthers] = useState<Demand[]>([]);
  const [cands, setCands] = useState<Candidate[]>([]);
  const [candLoading, setCandLoading] = useState(false);
  const [refPrice, setRefPrice] = useState(0);
  const [reload, setReload] = useState(0);
  const demandLoads = useLatest<[Demand[], Demand[]]>();
  const candidateLoads = useLatest<Awaited<ReturnType<typeof api.candidates>>>();

  useEffect(() => {
    setLoading(true);
    void demandLoads.run(
      () => Promise.all([api.myDemands(channelId), api.channelDemands(channelId)]),
      ([m, all]) => {
        setMine(m.find((d) => d.status === 'open') ?? null);
        setOthers(all.filter((d) => d.user_id !== myUserId));
        setError('');
        setLoading(false);
      },
      (e) => {
        setError(api.demandError(e));
        setLoading(false);
      },
    );
  }, [channelId, myUserId, refreshKey, reload, demandLoads]);

  useEffect(() => {
    if (!mine) return;
    setCandLoading(true);
    void candidateLoads.run(
      () => api.candidates(mine.id),
      (r) => {
        setCands(r.candidates);
        setRefPrice(r.refPrice);
        setCandLoading(false);
      },
      (e) => {
        setError(api.demandError(e));
        setCandLoading(false);
      },
    );
    return () => candidateLoads.cancel();
  }, [mine, candidateLoads]);

  const select = (i: number) => {
    setGame(i);
    setStart((st) => keepVisible(st, i, games.length, WINDOW));
  };

  const publish = async () => {
    if (publishing) return;
    const g = games[game];
    if (!g) return setError('请选择游戏');
    const text = remark.trim();
    if (codePoints(text) > REMARK_MAX) return setError('备注不能超过 200 字');
    setPublishing(true);
    try {
      await api.publishDemand({
        channel_id: channelId,
        game: g,
        partner_types: type ? [type] : [],
        quantity_hours: hours,
        remark: text,
      });
      setRemark('');
      setType('');
      setHours(1);
      setReload((n) => n + 1);
    } catch (e) {
      setError(api.demandError(e));
    } finally {
      setPublishing(false);
    }
  };

  const close = async () => {
    if (!mine) return;
    try {
      await api.closeDemand(mine.id);
      setMine(null);
      setReload((n) => n + 1);
    } catch (e) {
      setError(api.demandError(e));
    }
  };

  const price = (c: Candidate) =>
    c.price_stones ? `${c.price_stones} 💠${c.price_unit ? ` / ${c.price_unit}` : ''}` : '暂无报价';
  const visible = games.slice(start, start + WINDOW);

  return (
    <div className="chn-board" data-testid="demand-board">
      <div className="chn-row">
        <strong>{mine ? '选择陪玩' : '选择你的需求'}</strong>
        <button type="button" className="chn-x" aria-label="关闭自助下单" onClick={onClose}>
          ✕
        </button>
      </div>
      {error && (
        <div className="chn-errorbar" role="alert">
          <span>{error}</span>
          <button type="button" className="ui-btn chn-small" onClick={() => setError('')}>
            知道了
          </button>
        </div>
      )}
      {loading && !mine && others.length === 0 ? null : mine ? (
        <div className="chn-col" data-testid="demand-matches">
          <span>{`为你匹配到 ${cands.length} 位陪玩`}</span>
          <span className="chn-muted">{`${mine.game ?? ''} · ${mine.quantity_hours ?? 0} 小时${mine.remark ? ` · ${mine.remark}` : ''}`}</span>
          <button type="button" className="ui-btn" onClick={() => void close()}>
            关闭需求
          </button>
          {candLoading ? (
            <span>正在匹配频道内在线的陪玩…</span>
          ) : cands.length === 0 ? (
            <span>{`频道内暂时没有接「${mine.game ?? ''}」的在线陪玩——等一会儿再发布，或直接在房内找人聊一聊。`}</span>
          ) : (
            cands.map((c) => (
              <div key={c.user_id} className="chn-cand">
                <Avatar value={c.avatar_url ?? null} style={{ width: 28, height: 28 }} />
                <div className="chn-col">
                  <strong>{c.nickname}</strong>
                  <span>{c.match_level === 'all' ? '符合所有条件' : '符合部分条件'}</span>
                  {(c.unmatched_conditions ?? []).length > 0 && (
                    <span className="chn-muted">{(c.unmatched_conditions ?? []).join(' · ')}</span>
                  )}
                  <span>
                    {`陪玩价格：${price(c)}`}
                    {(c.rating ?? 0) > 0 ? `　评分 ${(c.rating ?? 0).toFixed(1)}` : ''}
                  </span>
                </div>
                <button
                  type="button"
                  className="ui-btn"
                  disabled={!c.chat_peer}
                  onClick={() => c.chat_peer && openPrivateChat(c.chat_peer)}
                >
                  去聊一聊
                </button>
              </div>
            ))
          )}
          <span>{`推荐价格: ${refPrice ? `${refPrice} 💠` : '暂无报价'}`}</span>
          <span className="chn-muted">实际支付金额以下单选中的人计算</span>
        </div>
      ) : (
        <div className="chn-col" data-testid="demand-form">
          <div className="chn-row chn-games">
            <button
              type="button"
              className="ui-btn chn-small"
              aria-label="上一个游戏"
              disabled={game <= 0}
              onClick={() => select(game - 1)}
            >
              ‹
            </button>
            {visible.map((g, i) => (
              <button
                key={g}
                type="button"
                className={`chn-game${start + i === game ? ' on' : ''}`}
                aria-pressed={start + i === game}
                onClick={() => select(start + i)}
              >
                {g}
              </button>
            ))}
            <button
              type="button"
              className="ui-btn chn-small"
              aria-label="下一个游戏"
              disabled={game >= games.length - 1}
              onClick={() => select(game + 1)}
            >
              ›
            </button>
          </div>
          <label className="chn-field">
            <span>陪玩类型</span>
            <select className="ui-input" value={type} onChange={(e) => setType(e.target.value)}>
              <option value="">请选择陪玩类型（可不选）</option>
              {types.map((t) => (
                <option key={t} value={t}>
                  {t}
                </option>
              ))}
            </select>
          </label>
          <div className="chn-field">
            <span>下单时数</span>
            <div className="chn-row">
              <button
                type="button"
                className="ui-btn chn-small"
                aria-label="减少小时数"
                onClick={() => setHours((h) => Math.max(HOURS_MIN, h - 1))}
              >
                −
              </button>
              <span data-testid="demand-hours">{hours}</span>
              <button
                type="button"
                className="ui-btn chn-small"
                aria-label="增加小时数"
                onClick={() => setHours((h) => Math.min(HOURS_MAX, h + 1))}
              >
                +
              </button>
              <button type="button" className="ui-btn chn-small" onClick={() => setHours(6)}>
                包天（6个小时）
              </button>
              <button type="button" className="ui-btn chn-small" onClick={() => setHours(12)}>
                包夜（12个小时）
              </button>
            </div>
          </div>
          <label className="chn-field">
            <span>备注</span>
            <textarea
              className="ui-input"
              placeholder="可以备注您对陪玩的要求"
              value={remark}
              onChange={(e) => setRemark(e.target.value)}
            />
            <span className="chn-muted">{`${codePoints(remark)}/${REMARK_MAX}`}</span>
          </label>
          <span>推荐价格: 暂无报价</span>
          <span className="chn-muted">实际支付金额以下单选中的人计算</span>
          <button type="button" className="ui-btn ui-btn-primary" disabled={publishing} onClick={() => void publish()}>
            {publishing ? '发布中…' : '发布订单'}
          </button>
        </div>
      )}
      {others.length > 0 && (
        <div className="chn-col" data-testid="demand-list">
          <h4>{`频道内需求（${others.length}）`}</h4>
          {others.map((d) => (
            <div key={d.id} className="chn-cand">
              <Avatar value={d.avatar_url ?? null} style={{ width: 28, height: 28 }} />
              <div className="chn-col">
                <strong>{d.nickname || `用户${d.user_id}`}</strong>
                <span>{`${d.game ?? ''} · ${d.quantity_hours ?? 0} 小时`}</span>
                <span className="chn-muted">{demandAge(d.created_at, Date.now())}</span>
                {d.remark && <span className="chn-text">{d.remark}</span>}
              </div>
              <button
                type="button"
                className="ui-btn"
                onClick={() =>
                  openPrivateChat({ user_id: d.user_id, nickname: d.nickname ?? '', avatar_url: d.avatar_url ?? null })
                }
              >
                去聊一聊
              </button>
            </div>
          ))}
        </div>
      )}
    </div>
  );
}
