import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { callsOf, installFakeBridge } from '../../test-util/fakeBridge';
import {
  CONFIG_KEY,
  INCOMPLETE_SOURCE,
  type ModelSource,
  type ModelSourceConfig,
  addSource,
  getConfig,
  removeSource,
  resetConfig,
  resolve,
  setActive,
  subscribe,
  withKey,
} from './config';
import {
  MEMORY_ONLY_NOTE,
  keyNote,
  keyStoreMode,
  keyStoreNote,
  probeKeyStore,
  readKey,
  resetKeyStore,
} from './keyStore';
import { synthesize } from './speech';

const fake = installFakeBridge('main');
const keys = (globalThis as unknown as { __velqFakeKeys: { unavailable: boolean; keys: Record<string, string> } })
  .__velqFakeKeys;

const flush = () => new Promise((r) => setTimeout(r, 20));
const stored = () => JSON.parse(localStorage.getItem(CONFIG_KEY) ?? 'null') as ModelSourceConfig | null;
const src = (over: Partial<ModelSource> = {}): ModelSource => ({
  id: 's1',
  providerId: 'deepseek',
  key: '',
  base: '',
  model: 'deepseek-chat',
  name: '',
  ...over,
});
function store(c: unknown) {
  localStorage.setItem(CONFIG_KEY, JSON.stringify(c));
}

beforeEach(() => {
  localStorage.clear();
  resetConfig();
  resetKeyStore();
  keys.unavailable = false;
  for (const k of Object.keys(keys.keys)) delete keys.keys[k];
  fake.calls.length = 0;
});
afterEach(() => vi.restoreAllMocks());

describe('loading', () => {
  it('keeps only sources that qualify for their task, and active ids that name one', () => {
    store({
      sources: {
        llm: [
          { id: ' a ', providerId: ' deepseek ', model: ' deepseek-chat ', name: '' },
          { id: 'b', providerId: 'minimax', model: 'speech-2.8-hd' }, // provider without chat
          { id: 'c', providerId: 'deepseek', model: '  ' }, // no model
          { id: '', providerId: 'deepseek', model: 'm' }, // no id
          { id: 'd', providerId: 'gone', model: 'm' }, // not in the catalogue
          'not an object',
          { id: 'e', providerId: 'zhipu', model: 'glm-4-plus', base: ' https://own.test/v4 ', name: ' 我的 ', key: 7 },
        ],
        tts: [{ id: 't', providerId: 'qwen', model: 'cosyvoice-v3-flash', voice: '  ' }],
        stt: 'broken',
      },
      active: { llm: 'c', tts: 't', vlm: 'nowhere' },
    });
    const c = getConfig();
    expect(c.sources.llm).toEqual([
      { id: 'a', providerId: 'deepseek', key: '', base: '', model: 'deepseek-chat', name: 'DeepSeek · deepseek-chat' },
      { id: 'e', providerId: 'zhipu', key: '', base: 'https://own.test/v4', model: 'glm-4-plus', name: '我的' },
    ]);
    expect(c.sources.tts).toEqual([
      {
        id: 't',
        providerId: 'qwen',
        key: '',
        base: '',
        model: 'cosyvoice-v3-flash',
        name: '通义千问 · 阿里云百炼 · cosyvoice-v3-flash',
      },
    ]);
    expect(c.active).toEqual({ llm: null, vlm: null, tts: 't', stt: null });
    expect(resolve('llm')).toEqual({ mode: 'platform' });
    expect(resolve('tts')).toMatchObject({ mode: 'byok', task: 'tts', api: 'dashscope-tts', source: { id: 't' } });
  });

  it.each([
    ['not JSON', '{'],
    ['null', 'null'],
    ['a list', '[1]'],
  ])('treats a stored %s as empty', (_w, text) => {
    localStorage.setItem(CONFIG_KEY, text);
    expect(getConfig()).toEqual({
      sources: { llm: [], vlm: [], tts: [], stt: [] },
      active: { llm: null, vlm: null, tts: null, stt: null },
    });
  });

  it("reloads on another window's change and notifies subscribers in order", () => {
    getConfig();
    const seen: string[] = [];
    subscribe((c) => seen.push(`first:${c.active.llm}`));
    const off = subscribe((c) => seen.push(`second:${c.active.llm}`));
    store({ sources: { llm: [src({ id: 'x' })] }, active: { llm: 'x' } });
    window.dispatchEvent(new StorageEvent('storage', { key: 'other_key' }));
    expect(seen).toEqual([]);
    window.dispatchEvent(new StorageEvent('storage', { key: CONFIG_KEY }));
    expect(seen).toEqual(['first:x', 'second:x']);
    off();
    setActive('llm', null);
    expect(seen).toEqual(['first:x', 'second:x', 'first:null']);
  });
});

describe('changes', () => {
  it('setActive ignores an unknown id; removing the active source returns to the platform', () => {
    addSource('llm', src({ id: 'a' }));
    addSource('llm', src({ id: 'b' }));
    const notified = vi.fn();
    subscribe(notified);
    setActive('llm', 'missing');
    expect(notified).not.toHaveBeenCalled();
    expect(getConfig().active.llm).toBe('b');
    setActive('llm', 'a');
    removeSource('llm', 'b');
    expect(getConfig().active.llm).toBe('a');
    removeSource('llm', 'a');
    expect(getConfig().active.llm).toBeNull();
    expect(resolve('llm')).toEqual({ mode: 'platform' });
    expect(stored()!.active.llm).toBeNull();
  });

  it('refuses an incomplete source', () => {
    expect(() => addSource('llm', src({ model: ' ' }))).toThrow(INCOMPLETE_SOURCE);
    expect(() => addSource('tts', src())).toThrow(INCOMPLETE_SOURCE); // deepseek has no speech
  });
});

describe('keys', () => {
  it('go to the key store, never to local storage, and are read back for calls', async () => {
    const added = addSource('llm', src({ key: 'sk-SENTINEL' }));
    expect(added.key).toBe('sk-SENTINEL');
    await flush();
    expect(keys.keys['llm/s1']).toBe('sk-SENTINEL');
    expect(localStorage.getItem(CONFIG_KEY)).not.toContain('sk-SENTINEL');
    expect(getConfig().sources.llm[0]!.key).toBe('');
    const route = resolve('llm');
    expect(route.mode === 'byok' && route.source.key).toBe('');
    expect(await withKey(route)).toMatchObject({ source: { key: 'sk-SENTINEL' } });
    removeSource('llm', 's1');
    await flush();
    expect(keys.keys['llm/s1']).toBeUndefined();
  });

  it('are read from the store once per source and run', async () => {
    keys.keys['llm/s1'] = 'from-store';
    store({ sources: { llm: [src()] }, active: { llm: 's1' } });
    const r = resolve('llm');
    const [a, b] = await Promise.all([withKey(r), withKey(r)]);
    await withKey(r);
    expect([a.mode === 'byok' && a.source.key, b.mode === 'byok' && b.source.key]).toEqual([
      'from-store',
      'from-store',
    ]);
    expect(callsOf(fake, 'provider_key_get')).toHaveLength(1);
  });

  it.each([
    ['store available', false],
    ['store unavailable', true],
  ])('a key in a stored config is moved out only once stored (%s)', async (_w, unavailable) => {
    keys.unavailable = unavailable;
    store({ sources: { llm: [src({ key: 'old-key' })] }, active: { llm: 's1' } });
    const r = await withKey(resolve('llm'));
    expect(r.mode === 'byok' && r.source.key).toBe('old-key');
    await flush();
    if (unavailable) {
      expect(stored()!.sources.llm[0]!.key).toBe('old-key');
      expect(keyStoreMode()).toBe('memory');
    } else {
      expect(keys.keys['llm/s1']).toBe('old-key');
      expect(stored()!.sources.llm[0]!.key).toBe('');
      expect(keyStoreMode()).toBe('store');
    }
    // Later changes keep an unmoved key in storage and a moved one out of it.
    setActive('llm', null);
    expect(stored()!.sources.llm[0]!.key).toBe(unavailable ? 'old-key' : '');
  });

  it('live in memory for the run when the store is unavailable, with the note', async () => {
    keys.unavailable = true;
    expect(keyStoreNote()).toBe('');
    addSource('llm', src({ key: 'mem-key' }));
    await flush();
    expect(keyStoreMode()).toBe('memory');
    expect(keyStoreNote()).toBe(MEMORY_ONLY_NOTE);
    expect(keyNote('llm', 's1')).toBe(MEMORY_ONLY_NOTE);
    expect(MEMORY_ONLY_NOTE).toBe('系统密钥服务不可用：Key 只保存在本次运行的内存中，重启应用后需重新填写');
    expect(await withKey(resolve('llm'))).toMatchObject({ source: { key: 'mem-key' } });
    expect(localStorage.getItem(CONFIG_KEY)).not.toContain('mem-key');
  });
});

describe('memory-only keys', () => {
  it('the settings probe finds the store unavailable before any key is saved; an available store stays', async () => {
    expect(await probeKeyStore()).toBe('store');
    keys.unavailable = true;
    expect(await probeKeyStore()).toBe('memory');
    expect(keyStoreNote()).toBe(MEMORY_ONLY_NOTE);
  });

  it('in memory mode keys still go to the back end, which holds them for the other windows, and are asked of it', async () => {
    keys.unavailable = true;
    addSource('llm', src({ key: 'first' }));
    await flush();
    expect(keyStoreMode()).toBe('memory');
    addSource('llm', src({ id: 's2', key: 'second' }));
    await flush();
    expect(callsOf(fake, 'provider_key_set').map((c) => c.args)).toEqual([
      { task: 'llm', id: 's1', key: 'first' },
      { task: 'llm', id: 's2', key: 'second' },
    ]);
    // Another window's key, answered by the back end while this page is in memory mode.
    keys.unavailable = false;
    keys.keys['tts/s9'] = 'held-elsewhere';
    expect(await readKey('tts', 's9')).toBe('held-elsewhere');
  });
});

describe('synthesize', () => {
  it("an own-key source speaks with its own voice, not the caller's", async () => {
    addSource('tts', { ...src({ providerId: 'qwen', model: 'cosyvoice-v3-flash', key: 'k1' }), voice: 'longanlingxi' });
    const r = await synthesize('你好', { voice: 'caller-voice', speed: 1.2 });
    expect(r).toEqual({ success: true, audio_base64: 'QUJD', duration: null });
    expect(callsOf(fake, 'qwen_tts_synthesize').map((c) => c.args)).toEqual([
      {
        request: {
          apiKey: 'k1',
          text: '你好',
          model: 'cosyvoice-v3-flash',
          format: 'mp3',
          voice: 'longanlingxi',
          speed: 1.2,
        },
      },
    ]);
  });

  it('the platform road posts the text, voice and speed and returns the reply', async () => {
    const reply = { success: true, audio_base64: 'WFla', duration: 1.5, error: null };
    const spy = vi
      .spyOn(globalThis, 'fetch')
      .mockResolvedValue(
        new Response(JSON.stringify(reply), { status: 200, headers: { 'Content-Type': 'application/json' } }),
      );
    await expect(synthesize('你好', { voice: 'v9' })).resolves.toEqual(reply);
    const [url, init] = spy.mock.calls[0]!;
    expect(String(url)).toMatch(/\/api\/v1\/tts\/synthesize$/);
    expect(JSON.parse(String(init!.body))).toEqual({ text: '你好', voice: 'v9' });
    spy.mockResolvedValue(new Response('{}', { status: 503 }));
    await expect(synthesize('x')).rejects.toThrow('语音合成失败 (503)');
  });
});
