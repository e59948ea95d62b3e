// The persona editor the shell opens by name: the AI partner area's editor, loaded with its chunk
// on first opening.

import { lazy, Suspense } from 'react';

const AreaPersonaEditor = lazy(() => import('../../areas/companion').then((m) => ({ default: m.PersonaEditor })));

export interface PersonaEditorDialogProps {
  open: boolean;
  onClose: () => void;
  agentId?: string | null;
}

export function PersonaEditorDialog({ open, onClose, agentId = null }: PersonaEditorDialogProps) {
  if (!open) return null;
  return (
    <Suspense fallback={null}>
      <AreaPersonaEditor open onClose={onClose} agentId={agentId} />
    </Suspense>
  );
}
