// The preferences dialog of the title bar; it belongs to the settings area.
export { PreferencesDialog, type PreferencesDialogProps } from '../../areas/settings/PreferencesDialog';
