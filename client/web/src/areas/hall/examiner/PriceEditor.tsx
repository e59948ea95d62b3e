// Per-game prices an examiner may set while scoring: unit price with its unit, guarantee tiers.

import { MAX_WAN, currentPriceText, emptyDraft, validateDraft, type AssessmentPricing, type PriceDraft } from './rules';

const digits = (t: string) => t.replace(/\D+/g, '');
const wanDigits = (t: string) => {
  const d = digits(t);
  return d === '' ? '' : String(Math.min(Number(d), MAX_WAN));
};

export function PriceEditor({
  pricing,
  drafts,
  onChange,
}: {
  pricing: AssessmentPricing;
  drafts: Record<string, PriceDraft>;
  onChange(game: string, d: PriceDraft): void;
}) {
  const games = pricing.games ?? [];
  return (
    <div className="ex-section" data-testid="price-editor">
      <h4>逐游戏定价（单价 + 单位 + 保底档位）</h4>
      <p className="ex-hint">只列出目标资料已配置的游戏；本次未改动的游戏不会提交，留空即本次不改该游戏的价。</p>
      {games.length === 0 ? <p className="ex-muted">目标资料尚未配置任何游戏，本次只能提交评分。</p> : null}
      {games.map((game) => {
        const d = drafts[game] ?? emptyDraft();
        const set = (p: Partial<PriceDraft>) => onChange(game, { ...d, ...p });
        const s = pricing.suggested_prices?.[game];
        const bad = validateDraft(d);
        return (
          <div className="ex-game" key={game} data-price-game={game}>
            <div className="ex-inline">
              <b>{game}</b>
              <span className="ex-muted">
                {s && (s.price ?? 0) > 0 ? `陪玩建议：${s.price} 灵石 / ${s.price_unit || '局'}` : '陪玩未填建议价'}
              </span>
            </div>
            <div className="ex-muted">现状价：{currentPriceText(pricing, game)}</div>
            <div className="ex-inline">
              <span>本次新价</span>
              <label>
                <input type="checkbox" checked={d.unit} onChange={(e) => set({ unit: e.target.checked })} /> 单价
              </label>
              <input
                className="ex-input"
                aria-label={`${game} 单价`}
                placeholder="灵石（≥1）"
                disabled={!d.unit}
                value={d.price}
                onChange={(e) => set({ price: digits(e.target.value) })}
              />
              <select
                className="ex-input"
                aria-label={`${game} 计价单位`}
                value={d.price_unit}
                onChange={(e) => set({ price_unit: e.target.value })}
              >
                <option value="局">局</option>
                <option value="小时">小时</option>
              </select>
              <label>
                <input
                  type="checkbox"
                  checked={d.guarantee}
                  onChange={(e) =>
                    set({
                      guarantee: e.target.checked,
                      tiers: e.target.checked && d.tiers.length === 0 ? [{ price: '', wan: '' }] : d.tiers,
                    })
                  }
                />{' '}
                保底档位
              </label>
            </div>
            {d.guarantee
              ? d.tiers.map((t, i) => (
                  <div className="ex-inline" key={i}>
                    <span>第 {i + 1} 档</span>
                    <input
                      className="ex-input"
                      aria-label={`${game} 第 ${i + 1} 档价格`}
                      placeholder="固定价（灵石）"
                      value={t.price}
                      onChange={(e) =>
                        set({ tiers: d.tiers.map((x, j) => (j === i ? { ...x, price: digits(e.target.value) } : x)) })
                      }
                    />
                    灵石保
                    <input
                      className="ex-input"
                      aria-label={`${game} 第 ${i + 1} 档万数`}
                      placeholder="万数"
                      value={t.wan}
                      onChange={(e) =>
                        set({ tiers: d.tiers.map((x, j) => (j === i ? { ...x, wan: wanDigits(e.target.value) } : x)) })
                      }
                    />
                    万
                    <button
                      type="button"
                      className="hall-btn"
                      onClick={() => set({ tiers: d.tiers.filter((_, j) => j !== i) })}
                    >
                      删除档位
                    </button>
                  </div>
                ))
              : null}
            {d.guarantee ? (
              <button
                type="button"
                className="hall-btn"
                onClick={() => set({ tiers: [...d.tiers, { price: '', wan: '' }] })}
              >
                添加档位
              </button>
            ) : null}
            {bad ? (
              <p className="ex-error">
                {game}：{bad}
              </p>
            ) : null}
          </div>
        );
      })}
    </div>
  );
}
