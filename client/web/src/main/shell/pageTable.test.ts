import { describe, expect, it } from 'vitest';
import { ALL_FEATURES_OFF, ALL_FEATURES_ON, AREA_FLAG } from '../../shared/store';
import { pageAllowed } from './navigation';
import { PAGE_KEYS, PAGE_LIST, PAGE_SERVICES, PAGE_TABLE } from './pageTable';
import { activeServices, doublyFilledSlots, SHELL_SLOTS, type ServiceRecord } from '../../platform/services';

describe('page table', () => {
  it('holds every page key of the main window once, in order, plus the test-build sample area and AI probe', () => {
    expect(PAGE_KEYS).toEqual([
      'overview', 'companion', 'partner', 'sect', 'channel', 'voiceHall', 'arbitration', 'orderCenter', 'center',
      'profile', 'wallet', 'quick', 'newcomer', 'support', 'settings', 'following', 'blocklist', 'sample', 'ai-probe',
      'hall-probe', 'rides-probe',
    ]);
    expect(new Set(PAGE_KEYS).size).toBe(PAGE_KEYS.length);
  });

  it('takes each flag from the store\'s area map, and a page without one is always allowed', () => {
    const flagged = Object.fromEntries(PAGE_LIST.filter((p) => p.flag !== null).map((p) => [p.key, p.flag]));
    expect(flagged).toEqual({ ...AREA_FLAG });
    const off = PAGE_KEYS.filter((k) => !pageAllowed(k, { ...ALL_FEATURES_OFF }));
    expect(off).toEqual(['sect', 'channel', 'voiceHall', 'arbitration']);
    expect(PAGE_KEYS.every((k) => pageAllowed(k, { ...ALL_FEATURES_ON }))).toBe(true);
  });

  it('marks the openings that need a signed-in user; the plain list leaves the test-only page out', () => {
    expect(PAGE_TABLE.filter((p) => p.signIn).map((p) => p.key)).toEqual(['center', 'wallet', 'quick', 'newcomer', 'following', 'blocklist', 'sample', 'hall-probe', 'rides-probe']);
    expect(PAGE_LIST.map((p) => p.key)).toEqual(PAGE_KEYS.filter((k) => k !== 'sample' && k !== 'ai-probe' && k !== 'hall-probe' && k !== 'rides-probe'));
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
  const svc = (slot: string, when: 'always' | 'signedIn') => ({ slot, when, load: async () => ({ default: () => null }) }) as unknown as ServiceRecord;

  it('mounts "always" services from the start and "signedIn" ones only while signed in', () => {
    const all = [svc('gameMonitor', 'always'), svc('unreadCounter', 'signedIn'), svc('heartbeat', 'signedIn')];
    expect(activeServices(all, false).map((s) => s.slot)).toEqual(['gameMonitor']);
    expect(activeServices(all, true).map((s) => s.slot)).toEqual(['gameMonitor', 'unreadCounter', 'heartbeat']);
  });

  it('finds a slot filled twice; the page table fills each slot at most once', () => {
    expect(doublyFilledSlots([svc('heartbeat', 'signedIn'), svc('gameMonitor', 'always'), svc('heartbeat', 'signedIn')])).toEqual(['heartbeat']);
    expect(doublyFilledSlots(PAGE_SERVICES)).toEqual([]);
  });

  it('every service of the table fills a known slot with that slot\'s timing', () => {
    const known: Record<string, string> = { ...SHELL_SLOTS, sampleOpener: 'signedIn', partnerProfile: 'signedIn', aiProbe: 'always', speechProbe: 'always', playtime: 'always', voiceHallSession: 'signedIn', hallProbeOpener: 'signedIn', ridesProbeOpener: 'signedIn', supportUnread: 'signedIn', channelInvite: 'signedIn' };
    for (const s of PAGE_SERVICES) expect(s.when, s.slot).toBe(known[s.slot]);
  });
});
