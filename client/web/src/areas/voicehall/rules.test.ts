// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { chatTime, checkHall, dataUrlBytes, firstFreeSeat, invitationText, type EditorForm } from './rules';

const host = (over: Partial<EditorForm['hosts'][number]> = {}) => ({
  key: 'hall-host-1',
  name: '小夜',
  persona: '',
  personality: '',
  voice_id: '',
  avatar: '',
  ...over,
});
const form = (over: Partial<EditorForm> = {}): EditorForm => ({
  name: '深夜电台',
  theme: '',
  visibility: 'public',
  code: '',
  hosts: [host()],
  ...over,
});
const err = (f: EditorForm) => ('error' in checkHall(f) ? (checkHall(f) as { error: string }).error : null);

describe('editor checks, in order', () => {
  it.each([
    ['blank name', form({ name: '  ' }), '请输入语音厅名称'],
    ['21 code points (emoji count one each)', form({ name: '😀'.repeat(21) }), '语音厅名称最多 20 个字'],
    ['theme of 41', form({ theme: '字'.repeat(41) }), '主题最多 40 个字'],
    ['private with a short code', form({ visibility: 'private', code: 'AB12' }), '邀请码需为 6-8 位字母或数字'],
    ['name error before the code error', form({ name: '', visibility: 'private', code: 'x' }), '请输入语音厅名称'],
    ['second host without name', form({ hosts: [host(), host({ name: ' ' })] }), '第 2 位主播名称不能为空'],
    [
      'host name of 13',
      form({ hosts: [host({ name: '一'.repeat(13) })] }),
      `主播「${'一'.repeat(13)}」名称最多 12 个字`,
    ],
    [
      'host name of 13 emoji (one code point each)',
      form({ hosts: [host({ name: '🎤'.repeat(13) })] }),
      `主播「${'🎤'.repeat(13)}」名称最多 12 个字`,
    ],
    ['host name of 12 emoji passes (24 UTF-16 units)', form({ hosts: [host({ name: '🎤'.repeat(12) })] }), null],
    ['persona of 501', form({ hosts: [host({ persona: 'a'.repeat(501) })] }), '主播「小夜」人设最多 500 个字'],
    ['personality of 201', form({ hosts: [host({ personality: 'a'.repeat(201) })] }), '主播「小夜」性格最多 200 个字'],
  ])('%s', (_n, f, text) => expect(err(f)).toBe(text));

  it('accepts the limits exactly; upper-cases the code and empties it for a public hall', () => {
    const ok = checkHall(
      form({ name: '😀'.repeat(20), theme: '字'.repeat(40), visibility: 'private', code: ' ab12cd ' }),
    );
    expect(ok).toMatchObject({ body: { access_code: 'AB12CD', name: '😀'.repeat(20) } });
    expect(checkHall(form({ code: 'AB12CD' }))).toMatchObject({ body: { access_code: '' } });
  });

  it('images over 40 MiB decoded together are refused; a withdrawn voice id is kept', () => {
    const big = `data:image/png;base64,${'A'.repeat(Math.ceil((20 * 1024 * 1024 * 4) / 3) + 8)}`;
    expect(err(form({ hosts: [host({ avatar: big }), host({ avatar: big, name: '二' })] }))).toBe(
      '主播形象总大小过大，请压缩后重试',
    );
    expect(checkHall(form({ hosts: [host({ voice_id: 'gone_v1', avatar: 'https://x/a.png' })] }))).toMatchObject({
      body: { hosts: [{ voice_id: 'gone_v1' }] },
    });
  });
});

describe('small rules', () => {
  it.each([
    ['data:image/png;base64,AAAA', 3],
    ['data:image/png;base64,AAA=', 2],
    ['data:image/png;base64,AA==', 1],
    ['https://x/a.png', 0],
  ])('decoded size of %s is %i', (url, n) => expect(dataUrlBytes(url)).toBe(n));

  it('first free seat is the lowest missing number', () => {
    expect(
      firstFreeSeat([
        { seat_index: 1, user_id: 1 },
        { seat_index: 3, user_id: 2 },
      ]),
    ).toBe(2);
    expect(firstFreeSeat(Array.from({ length: 8 }, (_, i) => ({ seat_index: i + 1, user_id: i })))).toBeNull();
  });

  it('chat time: today, yesterday, this year, another year', () => {
    const now = new Date(2026, 5, 15, 10, 0);
    expect(chatTime(new Date(2026, 5, 15, 8, 5).toISOString(), now)).toBe('08:05');
    expect(chatTime(new Date(2026, 5, 14, 23, 59).toISOString(), now)).toBe('昨天 23:59');
    expect(chatTime(new Date(2026, 0, 2, 3, 4).toISOString(), now)).toBe('01-02 03:04');
    expect(chatTime(new Date(2025, 11, 31, 3, 4).toISOString(), now)).toBe('2025-12-31 03:04');
    expect(chatTime('garbage', now)).toBe('');
  });

  it('invitation text carries the code of a private hall only', () => {
    expect(invitationText({ id: 7, name: '夜', visibility: 'private', access_code: 'AB12CD' })).toBe(
      '【Brelmond电竞·语音厅】夜（ID:7）\n邀请码：AB12CD',
    );
    expect(invitationText({ id: 7, name: '夜', visibility: 'public', access_code: 'AB12CD' })).toBe(
      '【Brelmond电竞·语音厅】夜（ID:7）',
    );
  });
});
