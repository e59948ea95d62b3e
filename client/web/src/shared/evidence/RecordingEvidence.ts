// Submitting an order's recordings as evidence to an arbitration case or an after-sales request,
// and withdrawing them. The recordings page, the arbitration pages and the support center share it.
//
//   const ev = useRecordingEvidence(orderId, { kind: 'arbitration', id: 12 }, row.evidence_active, { probeOwnSegments: true });
//   <button disabled={ev.busy || !ev.canAttach} onClick={() => void ev.attach()}>作为证据</button>

import { useCallback, useEffect, useRef, useState } from 'react';
import { attachEvidence, detachEvidence, evidenceLinks, orderSegments, type EvidenceTarget } from './api';

export const NO_SEGMENTS = '该订单暂无可作为证据的录音分段';

export interface RecordingEvidenceState {
  active: boolean;
  busy: boolean;
  canAttach: boolean;
  ownsSegments: boolean;
  /** Attaches every segment of the order to the target (or the known one); fails when none was attached. */
  attach(target?: EvidenceTarget | null): Promise<void>;
  /** Detaches the segments' links to the known target (all links when no target kind is known). */
  revoke(): Promise<void>;
}

const validTarget = (t: EvidenceTarget | null | undefined): t is EvidenceTarget => !!t && !!t.kind && t.id > 0;

export function useRecordingEvidence(
  orderId: number | null | undefined,
  target: EvidenceTarget | null | undefined,
  initiallyActive = false,
  opts: { probeOwnSegments?: boolean } = {},
): RecordingEvidenceState {
  const [active, setActive] = useState(initiallyActive);
  const [busy, setBusy] = useState(false);
  const [ownsSegments, setOwns] = useState(false);
  const latestTarget = useRef(target);
  latestTarget.current = target;

  useEffect(() => setActive(initiallyActive), [orderId, initiallyActive]);
  useEffect(() => {
    if (!opts.probeOwnSegments || !orderId) return;
    let live = true;
    orderSegments(orderId).then(
      (s) => live && setOwns(s.length > 0),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [orderId, opts.probeOwnSegments]);

  const attach = useCallback(
    async (given?: EvidenceTarget | null) => {
      const t = validTarget(given) ? given : latestTarget.current;
      if (!validTarget(t) || !orderId) return;
      setBusy(true);
      try {
        const segments = await orderSegments(orderId);
        let attached = 0;
        for (const s of segments) {
          if ((s.evidence_links ?? []).some((l) => l.target_kind === t.kind && Number(l.target_id) === t.id))
            attached++;
          else {
            await attachEvidence(s.id, t);
            attached++;
          }
        }
        if (attached === 0) throw new Error(NO_SEGMENTS);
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
    const t = latestTarget.current;
    setBusy(true);
    try {
      const segments = await orderSegments(orderId);
      for (const s of segments) {
        const links = s.evidence_links ?? (await evidenceLinks(s.id));
        for (const l of links)
          if (!t?.kind || (l.target_kind === t.kind && Number(l.target_id) === t.id)) await detachEvidence(s.id, l);
      }
      setActive(false);
    } finally {
      setBusy(false);
    }
  }, [orderId]);

  return { active, busy, canAttach: !active && validTarget(target), ownsSegments, attach, revoke };
}

/** The stable name other areas import. */
export const RecordingEvidence = useRecordingEvidence;
