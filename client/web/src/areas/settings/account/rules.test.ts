// @vitest-environment node
import { describe, expect, it } from 'vitest';
import {
  birthdayText,
  cardError,
  limitNickname,
  maskPhone,
  partnerBody,
  passwordError,
  profileBody,
  profileError,
  splitBirthday,
  splitInterests,
  type ProfileForm,
} from './rules';

const form = (over: Partial<ProfileForm> = {}): ProfileForm => ({
  nickname: '星河',
  age: '',
  month: '',
  day: '',
  location: '',
  signature: '',
  interests: '',
  gender: '',
  ...over,
});

describe('profile validation', () => {
  it.each([
    ['1 code point', '星', '昵称需为 2-12 个字符'],
    ['2 code points', '星月', null],
    ['12 code points with an emoji', '😀一二三四五六七八九十一', null],
    ['13 code points with an emoji', '😀一二三四五六七八九十一二', '昵称需为 2-12 个字符'],
    ['blank after trimming', '   ', '昵称需为 2-12 个字符'],
    ['a bell (Cc)', '星\u0007河', '昵称包含不可用字符'],
    ['a zero-width space (Cf)', '星\u200b河', '昵称包含不可用字符'],
  ])('nickname of %s', (_name, nickname, expected) => {
    expect(profileError(form({ nickname }), '原名', false)).toBe(expected);
  });

  it('an unchanged nickname is not checked, even when it breaks the rules', () => {
    expect(profileError(form({ nickname: '星' }), '星', false)).toBeNull();
    expect(profileError(form({ nickname: ' 星 ' }), '星', false)).toBeNull();
  });

  it.each([
    ['', null],
    ['0', null],
    ['150', null],
    ['151', '年龄需为 0-150 的整数'],
    ['1a', '年龄需为 0-150 的整数'],
    ['0150', '年龄需为 0-150 的整数'],
    ['-1', '年龄需为 0-150 的整数'],
  ])('age %j', (age, expected) => {
    expect(profileError(form({ age }), '星河', false)).toBe(expected);
  });

  it.each([
    ['3', '7', null],
    ['3', '', '请选择完整的生日（月 / 日）'],
    ['', '7', '请选择完整的生日（月 / 日）'],
    ['', '', null],
  ])('birthday month %j day %j', (month, day, expected) => {
    expect(profileError(form({ month, day }), '星河', false)).toBe(expected);
  });

  it.each([
    [{ location: '山'.repeat(50) }, true, null],
    [{ location: '山'.repeat(51) }, true, '所在地不能超过 50 字'],
    [{ location: ` ${'山'.repeat(50)} ` }, true, null],
    [{ signature: '签'.repeat(30) }, true, null],
    [{ signature: '签'.repeat(31) }, true, '个性签名最多 30 个字'],
    [{ signature: '签'.repeat(31) }, false, null],
  ])('%j (partner %s)', (over, partner, expected) => {
    expect(profileError(form(over), '星河', partner)).toBe(expected);
  });

  it('rules apply in order: the nickname first', () => {
    expect(profileError(form({ nickname: '星', age: '151', month: '3' }), '星河', false)).toBe('昵称需为 2-12 个字符');
    expect(profileError(form({ age: '151', month: '3' }), '星河', false)).toBe('年龄需为 0-150 的整数');
  });

  it('typing stops at 12 characters, counting an emoji as one', () => {
    expect(limitNickname('😀一二三四五六七八九十一二')).toBe('😀一二三四五六七八九十一');
    expect(limitNickname('星河')).toBe('星河');
  });
});

describe('profile bodies', () => {
  it.each([
    ['unchanged nickname, empty age, no date', form(), null, { age: 0, birthday: '', location: '' }],
    [
      'new nickname, age 0, 3/7, new avatar',
      form({ nickname: ' 新名字 ', age: '0', month: '3', day: '7', location: ' 杭州 ' }),
      'data:image/png;base64,AA',
      { nickname: '新名字', age: 0, birthday: '03-07', location: '杭州', avatar_base64: 'data:image/png;base64,AA' },
    ],
    ['age 22, 12/25', form({ age: '22', month: '12', day: '25' }), null, { age: 22, birthday: '12-25', location: '' }],
  ])('basic: %s', (_name, f, avatar, expected) => {
    expect(profileBody(f, '星河', avatar)).toEqual(expected);
  });

  it.each([
    ['a, b，c、 d ,,', ['a', 'b', 'c', 'd']],
    ['', []],
    ['  ', []],
    ['王者荣耀', ['王者荣耀']],
  ])('interests %j', (text, expected) => {
    expect(splitInterests(text)).toEqual(expected);
  });

  it.each([
    [
      'no gender, background unchanged',
      form({ signature: ' 你好 ', interests: '唱歌，跳舞' }),
      null,
      { bio: '你好', interests: ['唱歌', '跳舞'] },
    ],
    [
      'gender and a new background',
      form({ gender: '女' }),
      'data:image/png;base64,BB',
      { bio: '', interests: [], gender: '女', banner_base64: 'data:image/png;base64,BB' },
    ],
    ['background back to the default', form(), '', { bio: '', interests: [], banner_base64: '' }],
  ])('partner: %s', (_name, f, background, expected) => {
    expect(partnerBody(f, background)).toEqual(expected);
  });

  it.each([
    ['3-7', { month: '3', day: '7' }, '03-07'],
    ['03-07', { month: '3', day: '7' }, '03-07'],
    ['12-25', { month: '12', day: '25' }, '12-25'],
    ['13-01', { month: '', day: '' }, ''],
    ['', { month: '', day: '' }, ''],
    [null, { month: '', day: '' }, ''],
  ])('stored birthday %j fills %j and saves as %j', (stored, fields, saved) => {
    expect(splitBirthday(stored)).toEqual(fields);
    expect(birthdayText(fields.month, fields.day)).toBe(saved);
  });
});

describe('password, phone and card rules', () => {
  it.each([
    ['', '', '请输入新密码'],
    ['abc1234', 'abc1234', '新密码至少 8 位'],
    ['12345678', '12345678', '新密码必须包含字母'],
    ['abcdefgh', 'abcdefgh', '新密码必须包含数字'],
    ['密码密码密码密码1', '密码密码密码密码1', '新密码必须包含字母'],
    ['abcd1234', 'abcd1235', '两次密码不一致'],
    ['abcd1234', 'abcd1234', null],
  ])('password %j / %j', (pw, confirm, expected) => {
    expect(passwordError(pw, confirm)).toBe(expected);
  });

  it.each([
    ['13812345678', '138****5678'],
    ['12345678', '123****8'],
    ['1234567', null],
    ['', null],
    [undefined, null],
  ])('phone %j shows %j', (phone, expected) => {
    expect(maskPhone(phone)).toBe(expected);
  });

  it.each([
    ['', '6222020000000000', '请输入开户银行'],
    ['招商银行', '62220200000', '银行卡号需为 12-19 位数字'],
    ['招商银行', '62220200000000000000', '银行卡号需为 12-19 位数字'],
    ['招商银行', '6222 0200 0000', '银行卡号需为 12-19 位数字'],
    ['招商银行', '622202000000', null],
    ['招商银行', '6222020000000000000', null],
  ])('card %j %j', (bank, no, expected) => {
    expect(cardError(bank, no)).toBe(expected);
  });
});
