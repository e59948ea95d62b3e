// The examiner editor the account menu opens: the caller's examiner profile loaded, then its form
// (registration without one, the edit form with it). Saving toasts and closes.

import { useLoad } from '../../../shared/load';
import { useApp } from '../../../shared/store';
import { ExaminerForm } from './ExaminerForm';
import { myExaminerProfile, type ExaminerProfile } from './api';
import '../hall.css';

export function ExaminerEditor({ onClose }: { onClose(): void }) {
  const { showToast } = useApp((s) => s.actions.ui);
  const loaded = useLoad<{ profile: ExaminerProfile | null } | null>(
    () =>
      myExaminerProfile().then(
        (profile) => ({ profile }),
        () => ({ profile: null }),
      ),
    [],
    null,
  ).data;
  if (!loaded) return null;
  const saved = () => {
    showToast({ message: loaded.profile ? '考官资料已更新' : '考官资料已提交，等待审核', type: 'success' });
    onClose();
  };
  return <ExaminerForm existing={loaded.profile} onClose={onClose} onSaved={saved} />;
}
