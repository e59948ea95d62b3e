// Test builds only: the customer's pieces the order center will hold ("我的顺风单" and the
// quick-order resume bar), on one page.

import type { NoParams, PageProps } from '../../main/shell';
import { MyRides } from './MyRides';

export default function RidesProbePage(_props: PageProps<NoParams>) {
  return (
    <section data-testid="rides-probe" style={{ padding: 16 }}>
      <MyRides />
    </section>
  );
}
