// The "快速下单" page: the order wizard; a candidate opens the partner's profile in the market,
// the order lists open the order center.

import { useShell, type NoParams, type PageProps } from '../../platform';
import { useApp } from '../../shared/store';
import { marketApi } from '../market';
import { Wizard } from './Wizard';

export default function WizardPage(_props: PageProps<NoParams>) {
  const shell = useShell();
  const { showToast } = useApp((s) => s.actions.ui);
  const openProfile = (id: number) => {
    marketApi.getProfile(id).then(
      (profile) => shell.openPartner({ profile: { ...profile } }),
      () => showToast({ message: '资料加载失败，请稍后重试', type: 'error' }),
    );
  };
  return (
    <Wizard
      onExit={() => shell.navigate('overview')}
      onOpenProfile={openProfile}
      onOpenOrders={() => shell.navigate('orderCenter')}
    />
  );
}
