// The account dialog "编辑资料"; it belongs to the settings area.
import { AccountDialog, type AccountDialogProps } from '../../areas/settings/account/AccountDialog';

export type AccountSettingsDialogProps = AccountDialogProps;

export function AccountSettingsDialog(props: AccountSettingsDialogProps) {
  return <AccountDialog {...props} />;
}
