// The examiner profile editor of the account menu (signed-in only): the hall area's editor, loaded
// on first opening as a chunk of its own (the editor alone, not the whole hall area).

import { lazy, Suspense } from 'react';

const AreaExaminerEditor = lazy(() =>
  import('../../areas/hall/examiner/ExaminerEditor').then((m) => ({ default: m.ExaminerEditor })),
);

export interface ExaminerProfileDialogProps {
  open: boolean;
  onClose: () => void;
}

export function ExaminerProfileDialog({ open, onClose }: ExaminerProfileDialogProps) {
  if (!open) return null;
  return (
    <Suspense fallback={null}>
      <AreaExaminerEditor onClose={onClose} />
    </Suspense>
  );
}
