import { describe, expect, it } from 'vitest';
import { frame, readFrames } from '../../../../shell/gtk/js/frames.js';

function read(s: string, tailed: boolean): string[][] {
  const out: string[][] = [];
  readFrames(s, tailed, (id, body, tail) => out.push(tailed ? [id, body, tail] : [id, body]));
  return out;
}

describe('text frames', () => {
  const requests: Array<[string, string, string]> = [
    ['1', 'get_voice_params', '{}'],
    ['2', 'plugin:event|emit', '{"event":"a\\nb","payload":"x\\ny"}'],
    ['3', 'with\nnewline', '{"k":"\\u2028"}'],
    ['4', '表情😀', '{"s":"😀😀"}'],
    ['5', '', ''],
    ['6', 'cmd', ''],
  ];
  it('reads back every request of a batch with its command and JSON tail', () => {
    const s = requests.map(([id, cmd, json]) => frame(id, cmd, json)).join('');
    expect(read(s, true)).toEqual(requests);
  });

  it('reads back replies that hold newlines and digits right after the length', () => {
    const replies = [
      ['1', 'j{"a":1}'],
      ['2', 'e line one\nline two\n'],
      ['10', 'j'],
      ['11', '12\n34'],
      ['12', 'b' + 'f'.repeat(64)],
      ['13', ''],
      ['14', 'j"😀\\n"'],
    ];
    const s = replies.map(([id, reply]) => frame(id!, reply!)).join('');
    expect(read(s, false)).toEqual(replies);
  });

  it.each([
    ['no header end', '1\n5', false],
    ['a length that is not a number', '1\nx\nabc', false],
    ['an empty length', '1\n\nabc', false],
    ['a negative length', '1\n-1\nabc', false],
    ['a fractional length', '1\n1.5\nabc', false],
    ['a body cut short', '1\n10\nabc', false],
    ['a request without its closing newline', '1\n3\ncmd{}', true],
  ])('stops at a record with %s, after the whole ones before it', (_name, bad, tailed) => {
    const good = tailed ? frame('7', 'ok', '{}') : frame('7', 'jok');
    expect(read(good + bad, tailed)).toEqual([tailed ? ['7', 'ok', '{}'] : ['7', 'jok']]);
  });
});
