// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { clipSize, fromBase64, mp3Refusal, toBase64, ttsFileName } from './clips';

describe('clip checks and names', () => {
  it.each([
    ['an MP3 of exactly 20 MiB', { name: 'a.mp3', type: 'audio/mpeg', size: 20_971_520 }, null],
    ['one byte more', { name: 'a.mp3', type: 'audio/mpeg', size: 20_971_521 }, 'a.mp3 超过 20 MB 限制'],
    ['".MP3" with an empty type', { name: 'B.MP3', type: '', size: 10 }, null],
    ['"audio/mp3"', { name: 'b.mp3', type: 'audio/mp3', size: 10 }, null],
    ['a ".wav"', { name: 'c.wav', type: 'audio/wav', size: 10 }, '格式不支持：c.wav，请选择 MP3 文件'],
    [
      'an ".mp3" name of another type',
      { name: 'd.mp3', type: 'video/mp4', size: 10 },
      '格式不支持：d.mp3，请选择 MP3 文件',
    ],
  ])('%s', (_label, file, refusal) => {
    expect(mp3Refusal(file)).toBe(refusal);
  });

  it.each([
    [
      'blanks and unsafe characters go, 12 characters stay',
      ' 拿下 一血/*?:"<>|\\\\ 冲冲冲啊啊啊啊啊 ',
      'tts_拿下一血冲冲冲啊啊啊啊啊_1700000000000.mp3',
    ],
    ['nothing left gives "tts"', ' /:*? ', 'tts_tts_1700000000000.mp3'],
    ['astral characters count as one', '😀😀😀😀😀😀😀😀😀😀😀😀😀', 'tts_😀😀😀😀😀😀😀😀😀😀😀😀_1700000000000.mp3'],
  ])('tts name: %s', (_label, text, name) => {
    expect(ttsFileName(text, 1_700_000_000_000)).toBe(name);
  });

  it('base64 in slices matches the whole encoding across slice edges', () => {
    const bytes = new Uint8Array(100_001).map((_, i) => (i * 31) % 256);
    const b64 = toBase64(bytes);
    expect(b64).toBe(Buffer.from(bytes).toString('base64'));
    expect(fromBase64(b64)).toEqual(bytes);
  });

  it.each([
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [5 * 1024 * 1024 + 100_000, '5.1 MB'],
  ])('size %i → %s', (n, text) => expect(clipSize(n)).toBe(text));
});
