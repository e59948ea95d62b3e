// The user's exam applications, each expandable into its assessments (one at a time).

import { useCallback, useEffect, useState } from 'react';
import { useApp } from '../../../shared/store';
import {
  EMPTY_ART,
  EmptyState,
  LoadNotice,
  OrderCard,
  dotDate,
  orderButtonClass,
  type StatusTone,
} from '../../../shared/list';
import { AssessmentList } from '../examiner/AssessmentList';
import * as api from './api';
import { APPLICATION_STATUS } from './rules';

export function ExamApplicationList({ onGoOrder }: { onGoOrder?: () => void }) {
  const { showToast } = useApp((s) => s.actions.ui);
  const [items, setItems] = useState<api.ExamApplication[]>([]);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [open, setOpen] = useState<number | null>(null);
  const load = useCallback(async () => {
    setLoading(true);
    setError(null);
    try {
      setItems((await api.listApplications())?.items ?? []);
    } catch (e) {
      setError(e instanceof Error && e.message ? e.message : '加载失败');
    } finally {
      setLoading(false);
    }
  }, []);
  useEffect(() => {
    void load();
  }, [load]);
  if (loading || error) return <LoadNotice loading={loading} error={error} onRetry={() => void load()} />;
  if (items.length === 0)
    return (
      <EmptyState
        art={EMPTY_ART.orders}
        text="没有查询到订单"
        actionLabel="去下一单"
        onAction={() =>
          onGoOrder ? onGoOrder() : showToast({ message: '去左侧「陪玩」挑一位陪玩即可下单', type: 'info' })
        }
      />
    );
  return (
    <div className="ex-list" data-testid="exam-applications">
      {items.map((a) => {
        const st = APPLICATION_STATUS[a.status ?? ''];
        const tone: StatusTone = st ? st.tone : 'muted';
        return (
          <div key={a.id} data-application={a.id}>
            <OrderCard
              game={a.game ?? ''}
              noLabel="申请编号"
              orderNo={a.id}
              whoLabel="考核"
              who={[a.game, a.level].filter(Boolean).join(' · ')}
              date={dotDate(a.created_at)}
              payText={Number(a.fee ?? 0).toFixed(2)}
              statusLabel={st ? st.label : a.status}
              statusTone={tone}
              rightRows={[{ label: '所属俱乐部：', value: a.club || '—' }]}
              extra={a.exam_order_id ? <p className="ex-muted">关联考核订单 #{a.exam_order_id}</p> : null}
              actions={
                <button
                  type="button"
                  className={orderButtonClass()}
                  onClick={() => setOpen((o) => (o === a.id ? null : a.id))}
                >
                  {open === a.id ? '收起考核单' : '查看考核单'}
                </button>
              }
            />
            {open === a.id ? <AssessmentList roleFilter="partner" examApplicationId={a.id} /> : null}
          </div>
        );
      })}
    </div>
  );
}
