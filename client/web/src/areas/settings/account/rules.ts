// The account dialog's form rules: profile validation and the two request bodies, the password
// policy, the bank-card form and the masked phone number. Lengths count characters (code points),
// never UTF-16 units or bytes.

export const NICKNAME_MIN = 2;
export const NICKNAME_MAX = 12;
export const AGE_MAX = 150;
export const LOCATION_MAX = 50;
export const SIGNATURE_MAX = 30;
export const CARD_LIMIT = 3;

const length = (text: string) => [...text].length;

/** Cuts typed text to the nickname's input limit (the input's own maxLength counts UTF-16 units). */
export function limitNickname(text: string): string {
  const chars = [...text];
  return chars.length > NICKNAME_MAX ? chars.slice(0, NICKNAME_MAX).join('') : text;
}

export interface ProfileForm {
  nickname: string;
  age: string;
  /** "" or "1".."12". */
  month: string;
  /** "" or "1".."31". */
  day: string;
  location: string;
  signature: string;
  interests: string;
  gender: '' | '男' | '女' | '保密';
}

/** The first rule the form breaks, or null. `originalNickname` is the user's stored nickname: an
 *  unchanged nickname is neither checked nor sent. */
export function profileError(form: ProfileForm, originalNickname: string, partner: boolean): string | null {
  const nickname = form.nickname.trim();
  if (nickname !== originalNickname.trim()) {
    const n = length(nickname);
    if (n < NICKNAME_MIN || n > NICKNAME_MAX) return `昵称需为 ${NICKNAME_MIN}-${NICKNAME_MAX} 个字符`;
    if (/[\p{Cc}\p{Cf}]/u.test(nickname)) return '昵称包含不可用字符';
  }
  const age = form.age.trim();
  if (age !== '' && (!/^\d{1,3}$/.test(age) || Number(age) > AGE_MAX)) return `年龄需为 0-${AGE_MAX} 的整数`;
  if ((form.month === '') !== (form.day === '')) return '请选择完整的生日（月 / 日）';
  if (length(form.location.trim()) > LOCATION_MAX) return `所在地不能超过 ${LOCATION_MAX} 字`;
  if (partner && length(form.signature.trim()) > SIGNATURE_MAX) return `个性签名最多 ${SIGNATURE_MAX} 个字`;
  return null;
}

/** "MM-DD", or "" without a full date. */
export function birthdayText(month: string, day: string): string {
  if (month === '' || day === '') return '';
  return `${month.padStart(2, '0')}-${day.padStart(2, '0')}`;
}

/** Month and day of a stored "M-D" birthday; empty texts when it is not one. */
export function splitBirthday(birthday: string | null | undefined): { month: string; day: string } {
  const m = /^(\d{1,2})-(\d{1,2})$/.exec((birthday ?? '').trim());
  if (!m) return { month: '', day: '' };
  const month = Number(m[1]);
  const day = Number(m[2]);
  if (month < 1 || month > 12 || day < 1 || day > 31) return { month: '', day: '' };
  return { month: String(month), day: String(day) };
}

/** The body of the basic profile save. */
export function profileBody(
  form: ProfileForm,
  originalNickname: string,
  newAvatar: string | null,
): Record<string, unknown> {
  const body: Record<string, unknown> = {};
  const nickname = form.nickname.trim();
  if (nickname !== originalNickname.trim()) body['nickname'] = nickname;
  const age = form.age.trim();
  body['age'] = age === '' ? 0 : Number(age);
  body['birthday'] = birthdayText(form.month, form.day);
  body['location'] = form.location.trim();
  if (newAvatar !== null) body['avatar_base64'] = newAvatar;
  return body;
}

export function splitInterests(text: string): string[] {
  return text
    .split(/[,，、]/)
    .map((s) => s.trim())
    .filter((s) => s !== '');
}

/** The body of the partner profile save; `background` is a new data URL, "" for back to the
 *  default, or null when unchanged. */
export function partnerBody(form: ProfileForm, background: string | null): Record<string, unknown> {
  const body: Record<string, unknown> = { bio: form.signature.trim(), interests: splitInterests(form.interests) };
  if (form.gender !== '') body['gender'] = form.gender;
  if (background !== null) body['banner_base64'] = background;
  return body;
}

export function passwordError(password: string, confirm: string): string | null {
  if (password === '') return '请输入新密码';
  if (password.length < 8) return '新密码至少 8 位';
  if (!/[A-Za-z]/.test(password)) return '新密码必须包含字母';
  if (!/\d/.test(password)) return '新密码必须包含数字';
  if (password !== confirm) return '两次密码不一致';
  return null;
}

/** "138****5678"; null for a phone shorter than 8 characters (not bound). */
export function maskPhone(phone: string | null | undefined): string | null {
  const p = phone ?? '';
  if (p.length < 8) return null;
  return `${p.slice(0, 3)}****${p.slice(7)}`;
}

export function cardError(bankName: string, cardNo: string): string | null {
  if (bankName.trim() === '') return '请输入开户银行';
  if (!/^\d{12,19}$/.test(cardNo)) return '银行卡号需为 12-19 位数字';
  return null;
}
