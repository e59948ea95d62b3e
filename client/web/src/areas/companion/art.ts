// Pictures as CSS backgrounds: only values that pass the image-source rule, and only through a
// style object.

import type { CSSProperties } from 'react';
import { resolveImageSource } from '../../shared/boot';

export function backgroundOf(value: string | null | undefined): CSSProperties | undefined {
  const src = resolveImageSource(value);
  return src ? { backgroundImage: `url(${JSON.stringify(src)})` } : undefined;
}
