// The examiner registration and edit form.

import { useState } from 'react';
import { HallModal } from '../Modal';
import { saveExaminerProfile, type ExaminerProfile } from './api';
import { examinerFormError } from './rules';

export function ExaminerForm({
  existing,
  onClose,
  onSaved,
}: {
  existing: ExaminerProfile | null;
  onClose(): void;
  onSaved(p: ExaminerProfile): void;
}) {
  const [nickname, setNickname] = useState(existing?.nickname ?? '');
  const [phone, setPhone] = useState(existing?.phone ?? '');
  const [bio, setBio] = useState(existing?.bio ?? '');
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const submit = async () => {
    if (saving) return;
    const f = { nickname: nickname.trim(), phone: phone.trim(), bio: bio.trim() };
    const bad = examinerFormError(f.nickname, f.phone, f.bio);
    if (bad) return setError(bad);
    setSaving(true);
    setError(null);
    try {
      onSaved(await saveExaminerProfile(!!existing, f));
    } catch (e) {
      setError(e instanceof Error && e.message ? e.message : '提交失败');
    } finally {
      setSaving(false);
    }
  };
  return (
    <HallModal
      title={existing ? '修改考官资料' : '考官入驻'}
      subtitle={existing ? '改完会重新审核一次' : '提交后需等待审核，通过后即可接考核单'}
      onClose={onClose}
      testId="examiner-form"
    >
      <label className="ex-field">
        考官昵称 <span className="ex-muted">{nickname.length} / 50</span>
        <input
          value={nickname}
          maxLength={50}
          placeholder="将展示给参加考核的陪玩"
          onChange={(e) => setNickname(e.target.value)}
        />
      </label>
      <label className="ex-field">
        手机号
        <input
          value={phone}
          maxLength={11}
          inputMode="numeric"
          placeholder="11 位手机号"
          onChange={(e) => setPhone(e.target.value)}
        />
      </label>
      <label className="ex-field">
        个人简介 <span className="ex-muted">{bio.length} / 2000</span>
        <textarea
          value={bio}
          maxLength={2000}
          rows={4}
          placeholder="擅长考核的游戏、段位与带考经验"
          onChange={(e) => setBio(e.target.value)}
        />
      </label>
      {error ? (
        <p className="ex-error" role="alert">
          {error}
        </p>
      ) : null}
      <div className="ex-inline">
        <button type="button" className="hall-btn primary" disabled={saving} onClick={() => void submit()}>
          {existing ? '保存资料' : '提交入驻'}
        </button>
        <button type="button" className="hall-btn" onClick={onClose}>
          取消
        </button>
      </div>
    </HallModal>
  );
}
