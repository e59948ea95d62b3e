// The partner's onboarding profile editor: avatar, up to 9 photos, the "VQ-" nickname, gender,
// location (saved to the user profile first), introduction and voice samples.

import { useEffect, useRef, useState } from 'react';
import { Avatar } from '../../../shared/boot';
import { resolveUrl } from '../../../shared/format';
import { compressImage, IMAGE_PRESETS } from '../../../shared/list';
import { apiOrigin, mergeStoredUser, putProfile } from '../../../shared/session';
import { useApp } from '../../../shared/store';
import { marketApi, type PartnerProfile } from '../../market';
import { HallModal } from '../Modal';
import {
  BIO_MAX,
  LOCATION_MAX,
  MAX_PHOTOS,
  NICKNAME_PREFIX,
  bareNickname,
  partnerNickname,
  type SamplesByGame,
} from './rules';
import { VoiceSampleEditor } from './VoiceSampleEditor';

export interface PartnerProfileEditorProps {
  open: boolean;
  profile: PartnerProfile | null;
  showToast(t: { message: string; type?: 'success' | 'error' | 'info' }): void;
  onClose(): void;
  onSaved(p: PartnerProfile): void;
}

const GENDERS = ['男', '女', '保密'] as const;
const msg = (e: unknown) => (e instanceof Error && e.message ? e.message : '');

/** A text field with the fixed prefix "VQ-"; the value kept is "VQ-" and the bare name. */
export function PartnerNicknameInput({ value, onChange }: { value: string; onChange(v: string): void }) {
  return (
    <span className="ex-inline">
      <span>{NICKNAME_PREFIX}</span>
      <input
        aria-label="陪玩昵称"
        value={bareNickname(value)}
        onChange={(e) => onChange(partnerNickname(e.target.value))}
      />
    </span>
  );
}

export function PartnerProfileEditor({ open, profile, showToast, onClose, onSaved }: PartnerProfileEditorProps) {
  const user = useApp((s) => s.auth.user);
  const { updateUser } = useApp((s) => s.actions.auth);
  const [avatar, setAvatar] = useState<string | null>(null);
  const [photos, setPhotos] = useState<string[]>([]);
  const [nickname, setNickname] = useState('');
  const [gender, setGender] = useState<string | null>(null);
  const [location, setLocation] = useState('');
  const [bio, setBio] = useState('');
  const [samples, setSamples] = useState<SamplesByGame>({});
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const running = useRef(false);
  const alive = useRef(true);
  const avatarFile = useRef<HTMLInputElement>(null);
  const photoFile = useRef<HTMLInputElement>(null);
  const games = profile?.games ?? [];
  const savedLocation = (user?.location as string | null | undefined) ?? profile?.location ?? '';

  useEffect(() => {
    alive.current = true;
    if (!open) return;
    setAvatar(null);
    setPhotos(profile?.photos ?? []);
    setNickname(partnerNickname(profile?.nickname ?? ''));
    setGender(
      GENDERS.includes((profile?.gender ?? '') as (typeof GENDERS)[number]) ? (profile?.gender as string) : null,
    );
    setLocation(savedLocation ?? '');
    setBio(profile?.bio ?? '');
    setSamples(profile?.voice_samples_by_game ?? {});
    setError(null);
    return () => {
      alive.current = false;
    };
    // The form starts afresh on each opening.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open, profile]);
  if (!open) return null;

  const pickAvatar = async (f: File | undefined) => {
    if (!f) return;
    try {
      setAvatar(await compressImage(f, ...IMAGE_PRESETS.high));
    } catch (e) {
      setError(msg(e) || '头像读取失败，请重试');
    }
  };
  const pickPhotos = async (files: File[]) => {
    const room = MAX_PHOTOS - photos.length;
    const out: string[] = [];
    for (const f of files.slice(0, Math.max(0, room))) {
      try {
        out.push(await compressImage(f, ...IMAGE_PRESETS.high));
      } catch (e) {
        setError(msg(e) || '照片读取失败，请重试');
      }
    }
    if (alive.current) setPhotos((p) => [...p, ...out].slice(0, MAX_PHOTOS));
  };

  const save = async () => {
    if (running.current) return;
    const nick = nickname.trim();
    const loc = location.trim();
    const intro = bio.trim();
    if (loc.length > LOCATION_MAX) return setError(`所在地不能超过 ${LOCATION_MAX} 字`);
    if (intro.length > BIO_MAX) return setError(`个人简介最多 ${BIO_MAX} 个字`);
    running.current = true;
    setSaving(true);
    setError(null);
    try {
      if (loc !== (savedLocation ?? '')) {
        try {
          const u = await putProfile({ location: loc });
          mergeStoredUser(u);
          updateUser(u);
        } catch (e) {
          setError(`所在地保存失败：${msg(e) || '请稍后重试'}`);
          showToast({ message: msg(e) || '所在地保存失败', type: 'error' });
          return;
        }
      }
      const byGame = Object.fromEntries(
        games.map((g) => [g, (samples[g] ?? []).filter((u) => u !== '')]).filter(([, l]) => (l as string[]).length),
      );
      const fields: Partial<PartnerProfile> & Record<string, unknown> = {
        bio: intro,
        photos,
        voice_samples_by_game: byGame,
      };
      if (nick) fields.nickname = nick;
      if (gender) fields.gender = gender;
      if (avatar) fields.avatar_base64 = avatar;
      try {
        const saved = await marketApi.updateMyProfile(fields);
        if (!alive.current) return;
        onSaved(saved);
        showToast({ message: '资料已保存', type: 'success' });
        onClose();
      } catch (e) {
        setError(`资料保存失败：${msg(e) || '请稍后重试'}`);
        showToast({ message: msg(e) || '资料保存失败', type: 'error' });
      }
    } finally {
      running.current = false;
      if (alive.current) setSaving(false);
    }
  };

  return (
    <HallModal
      title="修改资料"
      tag="入驻资料"
      subtitle="修改后需要重新审核一次"
      onClose={onClose}
      testId="partner-profile-editor"
    >
      <div className="ex-inline">
        <Avatar value={avatar ?? profile?.avatar_url ?? null} alt="" style={{ width: 56, height: 56 }} />
        <button type="button" className="hall-btn" onClick={() => avatarFile.current?.click()}>
          更换头像
        </button>
        <small className="ex-muted">支持 JPG / PNG，上传前自动压缩</small>
        <input
          ref={avatarFile}
          type="file"
          accept="image/*"
          hidden
          onChange={(e) => void pickAvatar(e.target.files?.[0])}
        />
      </div>
      <div className="ex-field">
        主页照片
        <div className="app-photos">
          {photos.map((p, i) => (
            <figure key={i}>
              <img src={p.startsWith('data:') ? p : (resolveUrl(p, apiOrigin()) ?? p)} alt="" />
              <button
                type="button"
                className="hall-btn"
                aria-label="删除照片"
                onClick={() => setPhotos((l) => l.filter((_, j) => j !== i))}
              >
                ✕
              </button>
            </figure>
          ))}
          {photos.length < MAX_PHOTOS ? (
            <button type="button" className="hall-btn" onClick={() => photoFile.current?.click()}>
              上传照片
            </button>
          ) : null}
        </div>
        <small className="ex-muted">
          {photos.length ? `已上传 ${photos.length} 张 · 主页相册会轮播` : '还没上传 · 上传后会出现在主页相册轮播里'}
        </small>
        <input
          ref={photoFile}
          type="file"
          accept="image/*"
          multiple
          hidden
          onChange={(e) => void pickPhotos([...(e.target.files ?? [])])}
        />
      </div>
      <label className="ex-field">
        陪玩昵称
        <PartnerNicknameInput value={nickname} onChange={setNickname} />
      </label>
      <div className="ex-inline" role="group" aria-label="性别">
        {GENDERS.map((g) => (
          <button
            key={g}
            type="button"
            className={g === gender ? 'hall-tab active' : 'hall-tab'}
            aria-pressed={g === gender}
            onClick={() => setGender(g)}
          >
            {g}
          </button>
        ))}
      </div>
      <label className="ex-field">
        所在地
        <input
          value={location}
          maxLength={LOCATION_MAX}
          placeholder="例如：广东 · 深圳"
          onChange={(e) => setLocation(e.target.value)}
        />
      </label>
      <label className="ex-field">
        个人简介
        <textarea rows={3} value={bio} maxLength={BIO_MAX} onChange={(e) => setBio(e.target.value)} />
      </label>
      <VoiceSampleEditor
        games={games}
        initialByGame={profile?.voice_samples_by_game ?? {}}
        onSamplesChange={setSamples}
        setErr={setError}
      />
      {error ? (
        <p className="ex-error" role="alert">
          {error}
        </p>
      ) : null}
      <button type="button" className="hall-btn primary" disabled={saving} onClick={() => void save()}>
        {saving ? '保存中...' : '保存资料'}
      </button>
    </HallModal>
  );
}
