// The application part of the workbench's onboarding tab: the list of the user's applications
// with "申请考核", which swaps in the application form; the form's success shows the toast.

import { useState } from 'react';
import { emit } from '../../../shared/events';
import { useApp } from '../../../shared/store';
import { ExamApplicationForm } from './ExamApplicationForm';
import { ExamApplicationList } from './ExamApplicationList';

export interface PartnerApplicationPanelProps {
  /** "去下一单" of the empty list; without it a hint toast shows. */
  onGoOrder?: () => void;
}

export function PartnerApplicationPanel({ onGoOrder }: PartnerApplicationPanelProps) {
  const { showToast } = useApp((s) => s.actions.ui);
  const [form, setForm] = useState(false);
  const [round, setRound] = useState(0);
  if (form)
    return (
      <ExamApplicationForm
        onBack={() => {
          setForm(false);
          setRound((r) => r + 1);
        }}
        onSuccess={() => showToast({ message: '申请已提交，等待考官接单', type: 'success' })}
        onRecharge={() => emit('deposit-recharge-requested')}
      />
    );
  return (
    <section className="app-panel" data-testid="partner-application">
      <div className="ex-inline">
        <h3>我的考核申请</h3>
        <button type="button" className="hall-btn primary" onClick={() => setForm(true)}>
          申请考核
        </button>
      </div>
      <ExamApplicationList key={round} onGoOrder={onGoOrder} />
    </section>
  );
}
