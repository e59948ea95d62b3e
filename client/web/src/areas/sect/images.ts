// Picture choices of the sect dialogs through the shared compressor: one preset per use.

import { compressImage } from '../../shared/list';
import { LIMITS } from './model';

export const SECT_IMAGES = Object.freeze({
  badge: [512, 0.8, LIMITS.imageBytes] as const,
  cover: [640, 0.8, LIMITS.imageBytes] as const,
  announcement: [640, 0.8, LIMITS.imageBytes] as const,
  banner: [960, 0.8, LIMITS.imageBytes] as const,
});

export const compressFor = (file: File, use: keyof typeof SECT_IMAGES) => compressImage(file, ...SECT_IMAGES[use]);
