// Test builds only: the application panel, the profile editor and the examiner tab on one page,
// as the partner workbench will hold them.

import { useEffect, useState } from 'react';
import type { NoParams, PageProps } from '../../platform';
import { useApp } from '../../shared/store';
import { marketApi, type PartnerProfile } from '../market';
import { PartnerApplicationPanel } from './application/PartnerApplicationPanel';
import { PartnerProfileEditor } from './application/PartnerProfileEditor';
import { ExaminerTab } from './examiner/ExaminerTab';
import './hall.css';

export default function HallProbePage(_props: PageProps<NoParams>) {
  const { showToast } = useApp((s) => s.actions.ui);
  const [pane, setPane] = useState<'application' | 'examiner'>('application');
  const [profile, setProfile] = useState<PartnerProfile | null>(null);
  const [editing, setEditing] = useState(false);
  useEffect(() => {
    marketApi.myProfile().then(setProfile, () => {});
  }, []);
  return (
    <section className="hall-page" data-testid="hall-probe">
      <nav className="hall-tabs">
        <button
          type="button"
          className={pane === 'application' ? 'hall-tab active' : 'hall-tab'}
          onClick={() => setPane('application')}
        >
          陪玩入驻
        </button>
        <button
          type="button"
          className={pane === 'examiner' ? 'hall-tab active' : 'hall-tab'}
          onClick={() => setPane('examiner')}
        >
          考官
        </button>
        <button type="button" className="hall-btn" onClick={() => setEditing(true)}>
          修改资料
        </button>
      </nav>
      {pane === 'application' ? <PartnerApplicationPanel /> : <ExaminerTab />}
      <PartnerProfileEditor
        open={editing}
        profile={profile}
        showToast={showToast}
        onClose={() => setEditing(false)}
        onSaved={setProfile}
      />
    </section>
  );
}
