// The account dialog "编辑资料"; it belongs to the settings area (loaded on first opening).
import type { AccountDialogProps } from '../../areas/settings/account/AccountDialog';
import { lazyDialog } from './lazyDialog';

export type AccountSettingsDialogProps = AccountDialogProps;
export const AccountSettingsDialog = lazyDialog<AccountSettingsDialogProps>(() =>
  import('../../areas/settings/account/AccountDialog').then((m) => m.AccountDialog),
);
