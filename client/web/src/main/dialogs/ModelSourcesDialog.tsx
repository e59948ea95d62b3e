// The model settings dialog ("模型设置"); it belongs to the dialogue area (loaded on first opening).
import type { ModelSettingsDialogProps } from '../../areas/dialogue';
import { lazyDialog } from './lazyDialog';

export type ModelSourcesDialogProps = ModelSettingsDialogProps;
export const ModelSourcesDialog = lazyDialog<ModelSourcesDialogProps>(() =>
  import('../../areas/dialogue').then((m) => m.ModelSettingsDialog),
);
