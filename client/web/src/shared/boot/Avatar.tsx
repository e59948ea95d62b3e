// An avatar from any avatar value: the picture (resolved against the API origin), else the text
// avatar, else the fallback picture, else the fallback text; optionally inside a coloured frame.
//
//   <Avatar value={user.avatar_url} alt={user.nickname} style={{ width: 40, height: 40 }} frame="gold" />

import { useState, type CSSProperties, type HTMLAttributes } from 'react';
import { apiOrigin } from '../session';
import { AVATAR_FRAMES, avatarText, defaultUserAvatar, resolveImageSource, type AvatarFrame } from './avatar';

export interface AvatarProps extends Omit<HTMLAttributes<HTMLElement>, 'style'> {
  value?: string | null;
  fallbackText?: string;
  fallbackSrc?: string | null;
  /** Size and shape of the picture; the corner radius is round unless given. */
  style?: CSSProperties;
  frame?: AvatarFrame;
  alt?: string;
}

// Sources that failed to load on this page; an avatar does not try them again.
const failedSources = new Set<string>();

export function Avatar({
  value,
  fallbackText = '🤖',
  fallbackSrc = defaultUserAvatar,
  style,
  frame = 'none',
  alt = '',
  ...attrs
}: AvatarProps) {
  const [, setFailures] = useState(0);
  const failed = failedSources;
  const markFailed = (src: string) => {
    failedSources.add(src);
    setFailures((n) => n + 1);
  };
  const radius = style?.borderRadius ?? '50%';
  const box: CSSProperties = { borderRadius: radius, overflow: 'hidden', flexShrink: 0, ...style };

  const src = resolveImageSource(value, apiOrigin());
  const text = avatarText(value);
  let inner;
  if (src && !failed.has(src)) {
    inner = (
      <img
        {...attrs}
        src={src}
        alt={alt}
        draggable={false}
        style={{ ...box, objectFit: 'cover', display: 'block' }}
        onError={() => markFailed(src)}
      />
    );
  } else if (text) {
    inner = (
      <span
        {...attrs}
        role="img"
        aria-label={alt || text}
        style={{
          ...box,
          display: 'inline-flex',
          alignItems: 'center',
          justifyContent: 'center',
          background: 'var(--bg-tertiary)',
        }}
      >
        {text}
      </span>
    );
  } else if (fallbackSrc && !failed.has(fallbackSrc)) {
    inner = (
      <img
        {...attrs}
        src={fallbackSrc}
        alt={alt}
        data-fallback="1"
        draggable={false}
        style={{ ...box, objectFit: 'cover', display: 'block' }}
        onError={() => markFailed(fallbackSrc)}
      />
    );
  } else {
    inner = (
      <span
        {...attrs}
        role="img"
        aria-label={alt || fallbackText}
        style={{
          ...box,
          display: 'inline-flex',
          alignItems: 'center',
          justifyContent: 'center',
          background: 'var(--bg-tertiary)',
        }}
      >
        {fallbackText}
      </span>
    );
  }
  if (frame === 'none') return inner;
  const f = AVATAR_FRAMES[frame];
  return (
    <span
      data-frame={frame}
      style={{
        display: 'inline-flex',
        padding: 2,
        borderRadius: radius,
        background: `linear-gradient(135deg, ${f.from}, ${f.to})`,
        boxShadow: `0 0 8px ${f.glow}`,
      }}
    >
      <span style={{ display: 'inline-flex', borderRadius: radius, background: '#1a1a24' }}>{inner}</span>
    </span>
  );
}
