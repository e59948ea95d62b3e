// "编辑资料": the public profile (and for partners the partner profile) and the account's
// security items with their sub-dialogs.

import { useEffect, useRef, useState } from 'react';
import { emit } from '../../../shared/events';
import { readFileAsDataUrl } from '../../../shared/list';
import { useLatest, useLoad } from '../../../shared/load';
import { IDENTITY_EVENT, mergeStoredUser, putProfile, type User } from '../../../shared/session';
import { useApp } from '../../../shared/store';
import { LAYERS, useModal } from '../../../shared/ui';
import { marketApi, type PartnerProfile } from '../../market';
import { listBankCards } from '../../money';
import { BankCardsDialog } from './BankCardsDialog';
import { PasswordDialog } from './PasswordDialog';
import { PhoneDialog } from './PhoneDialog';
import {
  limitNickname,
  maskPhone,
  partnerBody,
  profileBody,
  profileError,
  splitBirthday,
  type ProfileForm,
} from './rules';
import { failureText } from './SubDialog';
import '../settings.css';

export const PICTURE_MAX_MB = 10;
const PICTURE_MAX_BYTES = PICTURE_MAX_MB * 1024 * 1024;
const DEFAULT_AVATAR = '/default-user-avatar.jpg';
const PARTNER_ONLY = '完成陪玩入驻后可编辑';
const FACE_TOAST = '人脸核身只能在 H5（网页版）完成：请用浏览器登录后完成人脸核验';
const GENDERS = ['男', '女', '保密'] as const;

export interface AccountDialogProps {
  open: boolean;
  onClose: () => void;
  /** After a save or a card change (profile views refresh). */
  onSaved?: () => void;
}

type Sub = 'password' | 'phone' | 'banks' | null;

function formOf(user: User | null, partner: PartnerProfile | null): ProfileForm {
  const { month, day } = splitBirthday(user?.birthday);
  const gender = partner?.gender;
  return {
    nickname: user?.nickname ?? '',
    age: user?.age ? String(user.age) : '',
    month,
    day,
    location: user?.location ?? '',
    signature: partner?.bio ?? '',
    interests: Array.isArray(partner?.interests) ? partner.interests.join('，') : '',
    gender: gender === '男' || gender === '女' || gender === '保密' ? gender : '',
  };
}

/** Reads a chosen picture: an image of at most 10 MiB, as a data URL. */
async function readPicture(file: File, name: string): Promise<string> {
  if (!file.type.startsWith('image/')) throw new Error('请选择图片文件（JPG / PNG）');
  if (file.size > PICTURE_MAX_BYTES) throw new Error(`${name}不能超过 ${PICTURE_MAX_MB}MB`);
  return readFileAsDataUrl(file, '图片读取失败，请重试');
}

export function AccountDialog({ open, onClose, onSaved }: AccountDialogProps) {
  const user = useApp((s) => s.auth.user);
  const updateUser = useApp((s) => s.actions.auth.updateUser);
  const showToast = useApp((s) => s.actions.ui.showToast);
  const box = useRef<HTMLDivElement>(null);
  const [form, setForm] = useState<ProfileForm>(() => formOf(user, null));
  const [partner, setPartner] = useState<PartnerProfile | null>(null);
  const [avatar, setAvatar] = useState<string | null>(null);
  const [background, setBackground] = useState<string | null>(null);
  const [error, setError] = useState('');
  const [saving, setSaving] = useState(false);
  const [sub, setSub] = useState<Sub>(null);
  // The nickname as last stored: an unchanged one is neither checked nor sent.
  const savedNickname = useRef('');
  const profileRead = useLatest<PartnerProfile | null>();

  useEffect(() => {
    if (!open) return;
    const u = user;
    savedNickname.current = u?.nickname ?? '';
    setForm(formOf(u, null));
    setPartner(null);
    setAvatar(null);
    setBackground(null);
    setError('');
    setSub(null);
    void profileRead.run(
      () => marketApi.myProfile().catch(() => null),
      (p) => {
        if (!p) return;
        setPartner(p);
        setForm((f) => ({
          ...f,
          signature: formOf(u, p).signature,
          interests: formOf(u, p).interests,
          gender: formOf(u, p).gender,
        }));
      },
    );
    return () => profileRead.cancel();
    // The form is filled once per opening, from the user of that moment: a later change of the user
    // leaves an open form as it is.
    // eslint-disable-next-line react-hooks/exhaustive-deps -- user left out on purpose (above)
  }, [open, profileRead]);

  // The cards of each opening (read after the profile), none while they load.
  const cardsLoad = useLoad(() => (open ? listBankCards().catch(() => []) : null), [open], null);
  const cards = cardsLoad.loading ? null : cardsLoad.data;
  const loadCards = cardsLoad.reload;

  useModal(open, box, { onEscape: onClose, escape: sub === null });
  if (!open) return null;

  const isPartner = partner !== null;
  const set = <K extends keyof ProfileForm>(k: K, v: ProfileForm[K]) => setForm((f) => ({ ...f, [k]: v }));

  const choose = async (file: File | undefined, which: 'avatar' | 'background') => {
    if (!file) return;
    try {
      const url = await readPicture(file, which === 'avatar' ? '头像' : '背景图');
      setError('');
      if (which === 'avatar') setAvatar(url);
      else {
        setBackground(url);
        showToast('背景已就绪，保存后生效');
      }
    } catch (e) {
      setError(failureText(e, '图片读取失败，请重试'));
    }
  };

  const save = async () => {
    if (saving) return;
    const invalid = profileError(form, savedNickname.current, isPartner);
    if (invalid) return setError(invalid);
    setSaving(true);
    setError('');
    try {
      const stored = await putProfile(profileBody(form, savedNickname.current, avatar));
      updateUser(stored);
      mergeStoredUser(stored);
      savedNickname.current = stored.nickname ?? form.nickname.trim();
      setAvatar(null);
    } catch (e) {
      const m = e instanceof Error ? e.message : '';
      setError(`基础资料保存失败：${m || '请稍后重试'}`);
      showToast({ message: m || '基础资料保存失败', type: 'error' });
      setSaving(false);
      return;
    }
    if (isPartner) {
      try {
        setPartner(await marketApi.updateMyProfile(partnerBody(form, background)));
        setBackground(null);
      } catch (e) {
        const m = e instanceof Error ? e.message : '';
        setError(`陪玩资料保存失败：${m || '请稍后重试'}（基础资料已保存，可直接重试）`);
        showToast({ message: m || '陪玩资料保存失败', type: 'error' });
        setSaving(false);
        return;
      }
    }
    setSaving(false);
    onSaved?.();
    showToast({ message: '资料已保存', type: 'success' });
    onClose();
  };

  const shownAvatar = avatar ?? (user?.avatar_url || DEFAULT_AVATAR);
  const shownBackground = background !== null ? background : partner?.banner_url || '';
  const defaultCard = cards?.find((c) => c.is_default) ?? cards?.[0] ?? null;
  const phone = maskPhone(user?.phone);

  const rows: Array<{
    name: string;
    done: boolean;
    value: string;
    todo: string;
    action: string | null;
    run: () => void;
  }> = [
    {
      name: '实名认证',
      done: user?.identity_verified === true,
      value: [user?.real_name_masked, user?.id_card_masked].filter(Boolean).join(' '),
      todo: '未认证 · 提现与接单前必须完成',
      action: user?.identity_verified ? null : '去认证',
      run: () => emit(IDENTITY_EVENT, { resolve: () => {}, reject: () => {} }),
    },
    {
      name: '银行卡管理',
      done: cards === null || defaultCard !== null,
      value:
        cards === null
          ? '加载中…'
          : defaultCard
            ? `${defaultCard.bank_name} 尾号 ${defaultCard.card_no.replace(/\D/g, '').slice(-4)}`
            : '',
      todo: '未绑定 · 用于提现结算',
      action: defaultCard ? '更换' : '去绑定',
      run: () => setSub('banks'),
    },
    {
      name: '人脸核身',
      done: user?.face_verified === true,
      value: '已完成',
      todo: '未完成 · 提现前需在 H5 网页版完成',
      action: user?.face_verified ? null : '去 H5 完成',
      run: () => showToast(FACE_TOAST),
    },
    {
      name: '手机号',
      done: phone !== null,
      value: phone ?? '',
      todo: '未绑定 · 登录与安全验证用',
      action: phone ? '更换' : '去绑定',
      run: () => setSub('phone'),
    },
    { name: '登录密码', done: true, value: '已设置', todo: '', action: '修改密码', run: () => setSub('password') },
  ];

  const partnerOnly = isPartner ? undefined : PARTNER_ONLY;

  return (
    <div className="ui-mask" style={{ zIndex: LAYERS.DIALOG }} onClick={onClose}>
      <div
        ref={box}
        role="dialog"
        aria-modal="true"
        aria-labelledby="account-title"
        className="ui-dialog shell-dialog account-dialog"
        data-testid="account-settings"
        onClick={(e) => e.stopPropagation()}
      >
        <div className="shell-dialog-head">
          <div>
            <h3 id="account-title" className="ui-dialog-title">
              编辑资料
            </h3>
            <div className="settings-muted">昵称、性别年龄与签名会展示在你的主页，以及陪玩接单时的下单信息里。</div>
          </div>
          <button type="button" className="shell-dialog-x" aria-label="关闭" onClick={onClose}>
            ✕
          </button>
        </div>

        <div className="account-body">
          <div className="account-pictures">
            <div className="account-picture">
              <img src={shownAvatar} alt="头像" className="account-avatar" />
              <label className="ui-btn ui-btn-ghost">
                修改头像
                <input
                  type="file"
                  accept="image/*"
                  hidden
                  aria-label="修改头像"
                  onChange={(e) => void choose(e.target.files?.[0], 'avatar').finally(() => (e.target.value = ''))}
                />
              </label>
              <span className="settings-muted">支持 JPG / PNG，≤ {PICTURE_MAX_MB}MB</span>
            </div>
            <div className="account-picture" title={partnerOnly}>
              <div
                className="account-banner"
                style={shownBackground ? { backgroundImage: `url("${shownBackground}")` } : undefined}
              />
              <div className="settings-prefs-btns">
                <label className={`ui-btn ui-btn-ghost${isPartner ? '' : ' disabled'}`} aria-disabled={!isPartner}>
                  上传背景
                  <input
                    type="file"
                    accept="image/*"
                    hidden
                    aria-label="上传背景"
                    disabled={!isPartner}
                    onChange={(e) =>
                      void choose(e.target.files?.[0], 'background').finally(() => (e.target.value = ''))
                    }
                  />
                </label>
                <button
                  type="button"
                  className="ui-btn ui-btn-ghost"
                  disabled={!isPartner}
                  onClick={() => {
                    setBackground('');
                    showToast('已恢复默认背景，保存后生效');
                  }}
                >
                  恢复默认
                </button>
              </div>
              <span className="settings-muted">{isPartner ? '支持 JPG / PNG，本地即时预览' : PARTNER_ONLY}</span>
            </div>
          </div>

          <div className="account-fields">
            <label className="account-field">
              <span>昵称</span>
              <input
                className="ui-input"
                placeholder="自定义姓名"
                aria-label="昵称"
                value={form.nickname}
                onChange={(e) => set('nickname', limitNickname(e.target.value))}
              />
            </label>
            <label className="account-field" title={partnerOnly}>
              <span>性别</span>
              <select
                className="ui-input"
                aria-label="性别"
                disabled={!isPartner}
                value={form.gender}
                onChange={(e) => set('gender', e.target.value as ProfileForm['gender'])}
              >
                <option value="">{isPartner ? '未选择' : PARTNER_ONLY}</option>
                {GENDERS.map((g) => (
                  <option key={g} value={g}>
                    {g}
                  </option>
                ))}
              </select>
            </label>
            <label className="account-field">
              <span>年龄</span>
              <input
                className="ui-input"
                inputMode="numeric"
                maxLength={3}
                placeholder="如 22"
                aria-label="年龄"
                value={form.age}
                onChange={(e) => set('age', e.target.value)}
              />
            </label>
            <div className="account-field">
              <span>生日</span>
              <div className="settings-prefs-btns">
                <select
                  className="ui-input"
                  aria-label="生日月"
                  value={form.month}
                  onChange={(e) => set('month', e.target.value)}
                >
                  <option value="">月</option>
                  {Array.from({ length: 12 }, (_, i) => (
                    <option key={i} value={String(i + 1)}>
                      {i + 1} 月
                    </option>
                  ))}
                </select>
                <select
                  className="ui-input"
                  aria-label="生日日"
                  value={form.day}
                  onChange={(e) => set('day', e.target.value)}
                >
                  <option value="">日</option>
                  {Array.from({ length: 31 }, (_, i) => (
                    <option key={i} value={String(i + 1)}>
                      {i + 1} 日
                    </option>
                  ))}
                </select>
              </div>
            </div>
            <label className="account-field">
              <span>所在地</span>
              <input
                className="ui-input"
                placeholder="请填写自己的所在地"
                aria-label="所在地"
                value={form.location}
                onChange={(e) => set('location', e.target.value)}
              />
            </label>
            <label className="account-field" title={partnerOnly}>
              <span>个性签名</span>
              <input
                className="ui-input"
                placeholder={isPartner ? '快来编辑自己的个性签名' : PARTNER_ONLY}
                aria-label="个性签名"
                disabled={!isPartner}
                value={form.signature}
                onChange={(e) => set('signature', e.target.value)}
              />
            </label>
            <label className="account-field" title={partnerOnly}>
              <span>兴趣爱好</span>
              <input
                className="ui-input"
                placeholder={isPartner ? '快来填写自己的爱好' : PARTNER_ONLY}
                aria-label="兴趣爱好"
                disabled={!isPartner}
                value={form.interests}
                onChange={(e) => set('interests', e.target.value)}
              />
            </label>
          </div>

          <section className="settings-block" aria-label="账户与安全">
            <div className="settings-block-head">
              <div className="settings-group-title">账户与安全</div>
              <span className="settings-muted">没办的项，右侧直接去办</span>
            </div>
            {rows.map((r) => (
              <div key={r.name} className="settings-row" data-testid={`security-${r.name}`}>
                <div className="settings-row-text">
                  <div className="settings-row-title">{r.name}</div>
                  <div className={r.done ? 'settings-ok' : 'settings-muted'}>{r.done ? r.value : r.todo}</div>
                </div>
                {r.action ? (
                  <button type="button" className="ui-btn ui-btn-ghost" onClick={r.run}>
                    {r.action}
                  </button>
                ) : null}
              </div>
            ))}
            <p className="settings-muted">
              实名认证可解锁下单与充值；提现需实名认证 + 陪玩认证 + 人脸核身，陪玩接单另需通过陪玩认证；换绑手机号 /
              改完密码后需要重新登录一次。
            </p>
          </section>

          {error ? (
            <div className="ui-dialog-error" role="alert" data-testid="account-error">
              {error}
            </div>
          ) : null}
        </div>

        <div className="settings-prefs-foot">
          <span />
          <button type="button" className="ui-btn ui-btn-primary" disabled={saving} onClick={() => void save()}>
            {saving ? '保存中...' : '保存'}
          </button>
        </div>
      </div>
      {sub === 'password' ? <PasswordDialog onClose={() => setSub(null)} /> : null}
      {sub === 'phone' ? <PhoneDialog onClose={() => setSub(null)} onChanged={() => onSaved?.()} /> : null}
      {sub === 'banks' ? (
        <BankCardsDialog
          onClose={() => setSub(null)}
          onChanged={() => {
            void loadCards();
            onSaved?.();
          }}
        />
      ) : null}
    </div>
  );
}
