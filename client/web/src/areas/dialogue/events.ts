// The page event that opens the model settings dialog from any page (the shell hosts it).
//
//   emit('velq-open-model-settings');

declare module '../../shared/events' {
  interface PageEventMap {
    'velq-open-model-settings': void;
  }
}

export const OPEN_MODEL_SETTINGS = 'velq-open-model-settings' as const;
