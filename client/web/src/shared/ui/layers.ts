// Stacking layers of the main window's overlays, lowest first; the model download dialog is at
// MODEL_DOWNLOAD. Use these instead of literal z-index values.
export const LAYERS = Object.freeze({
  PANEL: 1050,
  DIALOG: 1400,
  MODEL_DOWNLOAD: 1500,
  DIALOG_OVER: 1600,
  CONFIRM: 1700,
  TOP: 1800,
  PROMPT: 9999,
});
