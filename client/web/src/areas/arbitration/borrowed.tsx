// Borrowed until the order recordings land: the recordings calls and the evidence controller
// `RecordingEvidence` (order id, target, initially active, probeOwnSegments) → {active, busy,
// canAttach, ownsSegments, attach, revoke}, the minimal form the arbitration and support pages use.

import { useCallback, useEffect, useRef, useState } from 'react';
import { apiRequest, path, queryString } from '../../shared/http';
import { apiUrl, bearerHeader, jsonHeaders } from '../../shared/session';

export interface EvidenceTarget {
  kind: 'arbitration' | 'after_sales';
  id: number;
}

export interface RecordingOrder {
  order_id: number;
  game?: string | null;
  order_created_at?: string | null;
  buyer_nickname?: string | null;
  partner_name?: string | null;
  total_duration_ms?: number;
  recording_live?: boolean;
  retention_until?: string | null;
  retention_frozen?: boolean;
  evidence_active?: boolean;
}

export interface RecordingSegment {
  id: number;
  recorded_at?: string | null;
  evidence_links?: Array<{ target_kind: string; target_id: number }>;
}

type Links = Array<{ target_kind: string; target_id: number }>;
const itemsOf = <T,>(r: unknown): T[] => {
  const items = (r as { items?: unknown } | null)?.items;
  return Array.isArray(items) ? (items as T[]) : [];
};

export async function myRecordedOrders(page = 1, pageSize = 20): Promise<{ items: RecordingOrder[]; total: number }> {
  const r = await apiRequest<{ total?: number }>(apiUrl(`/api/v1/voice-audios/my-orders${queryString({ page, page_size: pageSize })}`), { headers: jsonHeaders() }, '加载录音历史失败');
  const items = itemsOf<RecordingOrder>(r);
  return { items, total: typeof r?.total === 'number' ? r.total : items.length };
}

export async function orderSegments(orderId: number): Promise<RecordingSegment[]> {
  return itemsOf<RecordingSegment>(await apiRequest(apiUrl(path`/api/v1/voice-audios/my-orders/${orderId}/segments`), { headers: jsonHeaders() }, '加载录音分段失败'));
}

const evidencePath = (segmentId: number) => path`/api/v1/voice-audios/segments/${segmentId}/evidence`;

export const attachSegmentEvidence = (segmentId: number, t: EvidenceTarget) =>
  apiRequest<{ link: unknown }>(apiUrl(evidencePath(segmentId)), { method: 'POST', headers: jsonHeaders(), body: JSON.stringify({ target_kind: t.kind, target_id: t.id }) }, '提交录音证据失败');

export const detachSegmentEvidence = (segmentId: number, kind: string, id: number) =>
  apiRequest<void>(apiUrl(evidencePath(segmentId) + queryString({ target_kind: kind, target_id: id })), { method: 'DELETE', headers: bearerHeader() }, '撤销录音证据失败', { allowEmptyBody: true });

export async function segmentEvidence(segmentId: number): Promise<Links> {
  return itemsOf(await apiRequest(apiUrl(evidencePath(segmentId)), { headers: jsonHeaders() }, '加载录音证据失败'));
}

const validTarget = (t: EvidenceTarget | null | undefined): t is EvidenceTarget => !!t && !!t.kind && t.id > 0;

export interface RecordingEvidenceState {
  active: boolean;
  busy: boolean;
  canAttach: boolean;
  ownsSegments: boolean;
  attach(target?: EvidenceTarget): Promise<void>;
  revoke(): Promise<void>;
}

export function useRecordingEvidence(orderId: number | null, target: EvidenceTarget | null, initiallyActive = false, opts: { probeOwnSegments?: boolean } = {}): RecordingEvidenceState {
  const [active, setActive] = useState(initiallyActive);
  const [busy, setBusy] = useState(false);
  const [ownsSegments, setOwns] = useState(false);
  const probe = opts.probeOwnSegments === true;
  const targetRef = useRef(target);
  targetRef.current = target;

  useEffect(() => {
    setActive(initiallyActive);
    setOwns(false);
    if (!probe || !orderId) return;
    let live = true;
    orderSegments(orderId).then(
      (s) => live && setOwns(s.length > 0),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [orderId, initiallyActive, probe]);

  const attach = useCallback(
    async (given?: EvidenceTarget) => {
      const t = validTarget(given) ? given : targetRef.current;
      if (!validTarget(t) || !orderId) return;
      setBusy(true);
      try {
        const segments = await orderSegments(orderId);
        let attached = 0;
        for (const s of segments) {
          if (s.evidence_links?.some((l) => l.target_kind === t.kind && Number(l.target_id) === t.id)) attached++;
          else {
            await attachSegmentEvidence(s.id, t);
            attached++;
          }
        }
        if (attached === 0) throw new Error('该订单暂无可作为证据的录音分段');
        setActive(true);
        setOwns(true);
      } finally {
        setBusy(false);
      }
    },
    [orderId],
  );

  const revoke = useCallback(async () => {
    if (!orderId) return;
    const t = targetRef.current;
    setBusy(true);
    try {
      for (const s of await orderSegments(orderId)) {
        const links = s.evidence_links ?? (await segmentEvidence(s.id));
        for (const l of links) {
          if (t?.kind && (l.target_kind !== t.kind || Number(l.target_id) !== t.id)) continue;
          await detachSegmentEvidence(s.id, l.target_kind, Number(l.target_id));
        }
      }
      setActive(false);
    } finally {
      setBusy(false);
    }
  }, [orderId]);

  return { active, busy, canAttach: !active && validTarget(target), ownsSegments, attach, revoke };
}

export { useRecordingEvidence as RecordingEvidence };
