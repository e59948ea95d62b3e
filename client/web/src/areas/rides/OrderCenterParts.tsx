// The order center's ride parts: the quick-order resume bar with its dialog, and "我的顺风单".
// Loading this module fills the order center's two places and the ride places of its hall (the
// ride wall tab, its count and the quick-order cards).

import { useCallback, useEffect, useState } from 'react';
import { setHallRideParts } from '../hall';
import { setOrderCenterSlots } from '../orders';
import { MyRides } from './MyRides';
import * as quickApi from './quick';
import { QuickHallCards } from './QuickHallCards';
import type { QuickOrderRequest } from './quick';
import { ResumeBar, ResumeDialog } from './ResumeBar';
import { RideTail, wallCount } from './RideTail';

/** The open quick-order request, if any, as a bar that resumes it in the dialog. */
export function QuickResume() {
  const [open, setOpen] = useState<QuickOrderRequest | null>(null);
  const [resuming, setResuming] = useState(false);
  const load = useCallback(() => {
    quickApi.mine().then(setOpen, () => setOpen(null));
  }, []);
  useEffect(load, [load]);
  return (
    <>
      {open ? <ResumeBar request={open} onResume={() => setResuming(true)} onExpire={load} /> : null}
      {resuming ? (
        <ResumeDialog
          onClose={() => {
            setResuming(false);
            load();
          }}
        />
      ) : null}
    </>
  );
}

export function RidesSection() {
  return <MyRides />;
}

setOrderCenterSlots({ rides: RidesSection, resumeBar: QuickResume });
setHallRideParts({ RideTail, QuickHallCards, wallCount });
