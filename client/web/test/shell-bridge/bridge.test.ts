// The page's bridge and the isolated world's relay in one jsdom document (in the shell they share
// only the document), against a fake reply-capable message handler and a fake page scheme.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { pageInvoke } from '../../../../shell/gtk/js/page_bridge.js';
import { relay } from '../../../../shell/gtk/js/world_bridge.js';

type Invoke = ReturnType<typeof pageInvoke>;

/** Answers a command by name with a reply text (or anything else the handler may return). */
type Answers = Record<string, (json: string) => unknown>;

interface Scheme {
  url: string;
  headers: Record<string, string>;
  body: unknown;
}

let doc: Document;
let posted: string[];
let scheme: Scheme[];
let events: string[];
let answers: Answers;
let schemeReply: (url: string) => Response;

const handler = {
  postMessage: async (message: string): Promise<unknown> => {
    posted.push(message);
    const a = message.indexOf('\n'),
      b = message.indexOf('\n', a + 1);
    const json = message.substring(a + 1, b),
      cmd = message.substring(b + 1);
    const answer = answers[cmd];
    if (!answer) throw new Error(`no answer for ${cmd}`);
    return answer(json);
  },
};

beforeEach(() => {
  doc = document.implementation.createHTMLDocument();
  posted = [];
  scheme = [];
  events = [];
  answers = {};
  schemeReply = () => new Response('null', { headers: { 'X-Velq-Result': 'json' } });
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string, init: RequestInit) => {
      scheme.push({ url, headers: { ...(init.headers as Record<string, string>) }, body: init.body });
      return schemeReply(url);
    }),
  );
  const dispatch = EventTarget.prototype.dispatchEvent;
  vi.spyOn(EventTarget.prototype, 'dispatchEvent').mockImplementation(function (this: EventTarget, e: Event) {
    if (e.type === 'q' || e.type === 'r') events.push(e.type);
    return dispatch.call(this, e);
  });
});

afterEach(() => {
  vi.unstubAllGlobals();
});

/** A linked pair: the world's script first or the page's first; the world's key is `key`. */
function linked(order: 'world first' | 'page first', key = 'K'): { invoke: Invoke; setKey: (k: string) => void } {
  if (order === 'world first') {
    const setKey = relay(doc, handler, key);
    return { invoke: pageInvoke(doc), setKey };
  }
  const invoke = pageInvoke(doc);
  return { invoke, setKey: relay(doc, handler, key) };
}

const outcome = (p: Promise<unknown>) =>
  p.then(
    (value) => ({ value }),
    (error: unknown) => ({ error }),
  );

describe('page bridge over the isolated world', () => {
  it.each(['world first', 'page first'] as const)(
    '%s: the calls of one task go over together with the key and settle from their replies',
    async (order) => {
      const { invoke } = linked(order);
      answers = { echo: (json) => 'j' + json, 'plugin:event|emit': () => 'j', 'new\nline': () => 'j"ok"' };
      const calls = [
        invoke('echo', { text: 'a\nb', emoji: '😀' }),
        invoke('plugin:event|emit', { event: 'e', payload: null }),
        invoke('echo'),
        invoke('new\nline', [1]),
      ];
      expect(await Promise.all(calls)).toEqual([{ text: 'a\nb', emoji: '😀' }, null, {}, 'ok']);
      expect(posted).toEqual([
        'K\n{"text":"a\\nb","emoji":"😀"}\necho',
        'K\n{"event":"e","payload":null}\nplugin:event|emit',
        'K\n{}\necho',
        'K\n[1]\nnew\nline',
      ]);
      expect(events).toEqual(['q', 'r']);
      expect(scheme).toEqual([]);
    },
  );

  it('settles each kind of reply', async () => {
    const { invoke } = linked('world first');
    const token = 'f'.repeat(64);
    answers = {
      json: () => 'j{"a":[1,"x"]}',
      empty: () => 'j',
      text: () => 'jnot json',
      error: () => 'e登录窗口不存在',
      bytes: () => 'b' + token,
      gone: () => 'b' + 'e'.repeat(64),
      odd: () => 42,
      thrown: () => {
        throw new Error('handler gone');
      },
    };
    schemeReply = (url) =>
      url.endsWith(token)
        ? new Response(new Uint8Array([1, 2, 3]), { headers: { 'X-Velq-Result': 'bytes' } })
        : new Response('"reply expired"', { headers: { 'X-Velq-Result': 'error' } });
    const results = await Promise.all(Object.keys(answers).map((cmd) => outcome(invoke(cmd))));
    const bytes = results[4] as { value: ArrayBuffer };
    expect([...new Uint8Array(bytes.value)]).toEqual([1, 2, 3]);
    expect(results).toEqual([
      { value: { a: [1, 'x'] } },
      { value: null },
      { value: 'not json' },
      { error: '登录窗口不存在' },
      bytes,
      { error: 'reply expired' },
      { error: '42' },
      { error: 'handler gone' },
    ]);
    expect(scheme.map((s) => s.url)).toEqual([
      'velq://localhost/__velq_reply__/' + token,
      'velq://localhost/__velq_reply__/' + 'e'.repeat(64),
    ]);
  });

  it('holds calls until the world has a key, then sends them with it', async () => {
    const { invoke, setKey } = linked('page first', '');
    answers = { a: () => 'j1', b: () => 'j2' };
    const calls = Promise.all([invoke('a'), invoke('b')]);
    await new Promise((r) => setTimeout(r, 0));
    expect(posted).toEqual([]);
    setKey('K2');
    expect(await calls).toEqual([1, 2]);
    expect(posted).toEqual(['K2\n{}\na', 'K2\n{}\nb']);
  });

  it('sends byte bodies over the page scheme, a Blob read first', async () => {
    const { invoke } = linked('world first');
    schemeReply = () => new Response('7', { headers: { 'X-Velq-Result': 'json' } });
    await expect(invoke('asr_recognize', new Uint8Array([1, 250]))).resolves.toBe(7);
    await expect(invoke('upload', new Blob([new Uint8Array([9, 8])]))).resolves.toBe(7);
    expect(scheme.map((s) => [s.url, s.headers['Content-Type'], s.headers['X-Velq-Body']])).toEqual([
      ['velq://localhost/__velq_ipc__/asr_recognize', 'application/octet-stream', 'memory'],
      ['velq://localhost/__velq_ipc__/upload', 'application/octet-stream', 'memory'],
    ]);
    expect([...new Uint8Array(scheme[1]!.body as ArrayBuffer)]).toEqual([9, 8]);
    expect(posted).toEqual([]);
  });

  it('goes over the page scheme while no world took its node', async () => {
    const invoke = pageInvoke(doc);
    const replies: Record<string, Response> = {
      'velq://localhost/__velq_ipc__/plugin%3Aapp%7Cversion': new Response('"2.7.1"', {
        headers: { 'X-Velq-Result': 'json' },
      }),
      'velq://localhost/__velq_ipc__/none': new Response('', { headers: { 'X-Velq-Result': 'json' } }),
      'velq://localhost/__velq_ipc__/bad': new Response('Command bad not found', {
        headers: { 'X-Velq-Result': 'error' },
      }),
    };
    schemeReply = (url) => replies[url]!;
    const results = await Promise.all([
      outcome(invoke('plugin:app|version', { a: 1 })),
      outcome(invoke('none')),
      outcome(invoke('bad')),
    ]);
    expect(results).toEqual([{ value: '2.7.1' }, { value: null }, { error: 'Command bad not found' }]);
    expect(scheme.map((s) => [s.headers['Content-Type'], s.body])).toEqual([
      ['application/json', '{"a":1}'],
      ['application/json', '{}'],
      ['application/json', '{}'],
    ]);
  });

  it('rejects a call whose arguments cannot be written as JSON', async () => {
    const { invoke } = linked('world first');
    const loop: Record<string, unknown> = {};
    loop['self'] = loop;
    await expect(invoke('echo', loop)).rejects.toThrow(TypeError);
    expect(posted).toEqual([]);
  });

  it('takes the node of the first hello only; a later one finds no world', async () => {
    const first = linked('world first').invoke;
    const later = pageInvoke(doc);
    answers = { a: () => 'j"relayed"' };
    await expect(first('a')).resolves.toBe('relayed');
    await expect(later('a')).resolves.toBeNull();
    expect(posted).toEqual(['K\n{}\na']);
    expect(scheme.map((s) => s.url)).toEqual(['velq://localhost/__velq_ipc__/a']);
  });
});
