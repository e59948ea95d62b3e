// The private-message and system-message overlay (the messages area, loaded on first opening).
// Closing it clears the open session and the pending peer (the shell then shows the home page).

import { lazy, Suspense } from 'react';

export interface MessagesOverlayProps {
  open: boolean;
  onClose: () => void;
  onOpenSupport: () => void;
}

const Overlay = lazy(() =>
  import('../../areas/messages/MessagesOverlay').then((m) => ({ default: m.MessagesOverlay })),
);

export function MessagesOverlay(props: MessagesOverlayProps) {
  if (!props.open) return null;
  return (
    <Suspense fallback={null}>
      <Overlay {...props} />
    </Suspense>
  );
}
