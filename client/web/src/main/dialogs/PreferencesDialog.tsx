// The preferences dialog of the title bar; it belongs to the settings area (loaded on first opening).
import type { PreferencesDialogProps } from '../../areas/settings/PreferencesDialog';
import { lazyDialog } from './lazyDialog';

export type { PreferencesDialogProps };
export const PreferencesDialog = lazyDialog<PreferencesDialogProps>(() =>
  import('../../areas/settings/PreferencesDialog').then((m) => m.PreferencesDialog),
);
