import { describe, expect, it } from 'vitest';
import { areaBridgeFiles, fakeBridgeCore, fakeBridgeScript } from './script.mjs';

const g = globalThis as unknown as { __VELQ_FAKE_AREAS__?: unknown[]; __VELQ_FAKE_CONFIG__?: unknown };

describe('fake bridge with area commands', () => {
  // Both cases share this file's window: the refused install leaves no bridge behind.
  it('refuses an area command that another part already defines', () => {
    g.__VELQ_FAKE_AREAS__ = [{ area: 'twin', commands: () => ({ check_ocr_model: () => null }) }];
    expect(() => new Function(fakeBridgeCore())()).toThrow('check_ocr_model of area "twin" is already defined');
    expect(window.__VELQ_IPC__).toBeUndefined();
    delete g.__VELQ_FAKE_AREAS__;
  });

  it("answers an area's commands next to the core ones", async () => {
    expect(areaBridgeFiles().some((f: string) => f.endsWith('/areas/settings/fixtures/bridge.js'))).toBe(true);
    g.__VELQ_FAKE_CONFIG__ = { label: 'main', capabilities: { permissions: [] } };
    new Function(fakeBridgeScript())();
    const ipc = window.__VELQ_IPC__!;
    await ipc.invoke('log_to_collector', { level: 'info', message: 'hello' });
    expect(await ipc.invoke('upload_logs')).toBe('[info] hello');
    expect(await ipc.invoke('check_update')).toBeNull();
    await expect(ipc.invoke('no_such_command')).rejects.toBe('Command no_such_command not found');
  });
});
