// Test builds only: the customer's pieces the order center will hold ("我的顺风单" and the
// quick-order resume bar with its dialog), on one page.

import { useCallback, useEffect, useState } from 'react';
import type { NoParams, PageProps } from '../../main/shell';
import { MyRides } from './MyRides';
import * as quickApi from './quick';
import type { QuickOrderRequest } from './quick';
import { ResumeBar, ResumeDialog } from './ResumeBar';

export default function RidesProbePage(_props: PageProps<NoParams>) {
  const [open, setOpen] = useState<QuickOrderRequest | null>(null);
  const [resuming, setResuming] = useState(false);
  const load = useCallback(() => {
    quickApi.mine().then(setOpen, () => setOpen(null));
  }, []);
  useEffect(load, [load]);
  return (
    <section data-testid="rides-probe" style={{ padding: 16 }}>
      {open ? <ResumeBar request={open} onResume={() => setResuming(true)} onExpire={load} /> : null}
      <MyRides />
      {resuming ? (
        <ResumeDialog
          onClose={() => {
            setResuming(false);
            load();
          }}
        />
      ) : null}
    </section>
  );
}
