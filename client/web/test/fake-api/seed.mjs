// Seeded data of the fake API server. "demo" is what a local run starts with.
export const SMS_CODE = '123456';

export function seed(name = 'demo') {
  const users = [
    {
      id: 1001,
      phone: '13800000001',
      password: 'abcd1234',
      nickname: '星河',
      avatar_url: null,
      age: 24,
      birthday: '2002-03-07',
      location: '上海',
      created_at: '2026-01-05T10:00:00Z',
      updated_at: '2026-12-01T08:00:00Z',
      identity_verified: true,
      real_name_masked: '张*',
      id_card_masked: '3101**********1234',
      identity_verified_at: '2026-01-06T09:00:00Z',
      face_verified: false,
      stone_balance: 1280,
    },
    {
      id: 1002,
      phone: '13800000002',
      password: 'abcd1234',
      nickname: '新玩家',
      avatar_url: null,
      age: null,
      birthday: null,
      location: null,
      created_at: '2026-12-20T10:00:00Z',
      updated_at: '2026-12-20T10:00:00Z',
      identity_verified: false,
      real_name_masked: '',
      id_card_masked: '',
      identity_verified_at: null,
      face_verified: false,
      stone_balance: 0,
    },
  ];
  const flags =
    name === 'empty'
      ? { channel: false, trial: false, sect: false, arbitration: false, voice_hall: false }
      : { channel: true, trial: true, sect: true, arbitration: true, voice_hall: true };
  return { users: name === 'empty' ? [] : users, flags, renewAfterSeconds: 3600 };
}
