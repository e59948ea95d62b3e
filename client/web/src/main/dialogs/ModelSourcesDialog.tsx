// The model settings dialog ("模型设置"); it belongs to the dialogue area.
export { ModelSettingsDialog as ModelSourcesDialog, type ModelSettingsDialogProps as ModelSourcesDialogProps } from '../../areas/dialogue';
