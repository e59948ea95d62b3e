// Test builds only: the customer's pieces the order center holds ("我的顺风单" and the
// quick-order resume bar with its dialog), on one page.

import type { NoParams, PageProps } from '../../platform';
import { MyRides } from './MyRides';
import { QuickResume } from './OrderCenterParts';

export default function RidesProbePage(_props: PageProps<NoParams>) {
  return (
    <section data-testid="rides-probe" style={{ padding: 16 }}>
      <QuickResume />
      <MyRides />
    </section>
  );
}
