import { describe, expect, it } from 'vitest';
import { ALL_FEATURES_OFF, ALL_FEATURES_ON, AREA_FLAG } from '../../shared/store';
import { pageAllowed } from './navigation';
import { PAGE_KEYS, PAGE_LIST, PAGE_SERVICES, PAGE_TABLE } from './pageTable';
import { activeServices, doublyFilledSlots, SHELL_SLOTS, type ServiceRecord } from '../../platform/services';

// Properties of the table, not a copy of it: a new page line keeps them without a change here.
describe('page table', () => {
  it('holds each page key once, among them the pages the shell itself opens and the sample area', () => {
    expect(new Set(PAGE_KEYS).size).toBe(PAGE_KEYS.length);
    for (const k of PAGE_KEYS) expect(k).toMatch(/^[a-z][A-Za-z-]*$/);
    // The shell opens these by key (wallet, partner center, order center, support, settings).
    for (const k of ['overview', 'wallet', 'center', 'orderCenter', 'support', 'settings'])
      expect(PAGE_KEYS).toContain(k);
    expect(PAGE_KEYS).toContain('sample');
  });

  it("takes each flag from the store's area map, and a page without one is always allowed", () => {
    const flagged = Object.fromEntries(PAGE_LIST.filter((p) => p.flag !== null).map((p) => [p.key, p.flag]));
    expect(flagged).toEqual({ ...AREA_FLAG });
    const off = PAGE_KEYS.filter((k) => !pageAllowed(k, { ...ALL_FEATURES_OFF }));
    expect(off).toEqual(PAGE_TABLE.filter((p) => p.flag !== null).map((p) => p.key));
    expect(off.length).toBeGreaterThan(0);
    expect(PAGE_KEYS.every((k) => pageAllowed(k, { ...ALL_FEATURES_ON }))).toBe(true);
  });

  it('the plain list is the table without its test-only lines, with the same sign-in rule', () => {
    const shipped = PAGE_TABLE.filter((p) => !('testOnly' in p && p.testOnly));
    expect(PAGE_LIST.map((p) => p.key)).toEqual(shipped.map((p) => p.key));
    expect(PAGE_LIST.map((p) => p.signIn)).toEqual(shipped.map((p) => p.signIn));
    expect(PAGE_LIST.map((p) => p.key)).not.toContain('sample');
    // Money and the partner center need a user; the overview does not.
    const signIn = (k: string) => PAGE_TABLE.find((p) => p.key === k)?.signIn;
    expect([signIn('wallet'), signIn('center'), signIn('overview')]).toEqual([true, true, false]);
  });

  it('gives every page a title and an icon class; the plain list carries no loaders', () => {
    for (const r of PAGE_TABLE) {
      expect(r.title, r.key).not.toBe('');
      expect(r.icon, r.key).toMatch(/^fa-[a-z-]+$/);
    }
    expect(PAGE_LIST.every((p) => Object.keys(p).sort().join() === 'flag,key,signIn,title')).toBe(true);
  });
});

describe('service slots', () => {
  const svc = (slot: string, when: 'always' | 'signedIn') =>
    ({ slot, when, load: async () => ({ default: () => null }) }) as unknown as ServiceRecord;

  it('mounts "always" services from the start and "signedIn" ones only while signed in', () => {
    const all = [svc('gameMonitor', 'always'), svc('unreadCounter', 'signedIn'), svc('heartbeat', 'signedIn')];
    expect(activeServices(all, false).map((s) => s.slot)).toEqual(['gameMonitor']);
    expect(activeServices(all, true).map((s) => s.slot)).toEqual(['gameMonitor', 'unreadCounter', 'heartbeat']);
  });

  it('finds a slot filled twice; the page table fills each slot at most once', () => {
    expect(
      doublyFilledSlots([svc('heartbeat', 'signedIn'), svc('gameMonitor', 'always'), svc('heartbeat', 'signedIn')]),
    ).toEqual(['heartbeat']);
    expect(doublyFilledSlots(PAGE_SERVICES)).toEqual([]);
  });

  // The slots areas declare are checked by the compiler (ServiceSlots); the shell's own at run time.
  it('every service of the table runs "always" or "signedIn", a shell slot with that slot\'s timing', () => {
    const shell: Record<string, string> = { ...SHELL_SLOTS };
    for (const s of PAGE_SERVICES) {
      expect(['always', 'signedIn'], s.slot).toContain(s.when);
      if (s.slot in shell) expect(s.when, s.slot).toBe(shell[s.slot]);
    }
    expect(PAGE_SERVICES.some((s) => s.slot in shell)).toBe(true);
  });
});
