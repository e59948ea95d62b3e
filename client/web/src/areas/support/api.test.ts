// @vitest-environment node
import { afterEach, describe, expect, it, vi } from 'vitest';
import { employeeLabel, listAfterSales, loadMessages, lockLabel, messageImage, startConversation } from './api';
import { mergeMessages } from './SupportPage';

afterEach(() => vi.unstubAllGlobals());

function stubFetch(body: unknown = { items: [] }) {
  const calls: Array<{ url: string; init: RequestInit }> = [];
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string, init: RequestInit) => {
      calls.push({ url, init });
      return new Response(JSON.stringify(body), { status: 200, headers: { 'Content-Type': 'application/json' } });
    }),
  );
  return calls;
}

describe('support calls', () => {
  it('sends after_id only when it is above 0', async () => {
    const calls = stubFetch();
    await loadMessages(5, 0);
    await loadMessages(5, 12);
    expect(calls.map((c) => c.url.replace(/^.*\/api/, '/api'))).toEqual([
      '/api/v1/support/conversations/5/messages',
      '/api/v1/support/conversations/5/messages?after_id=12',
    ]);
  });

  it('a plain text starts a conversation with its category; after-sales omit an empty status', async () => {
    const calls = stubFetch({ items: [], total: 0 });
    await startConversation('你好', 'report');
    await listAfterSales('', 2, 10);
    expect(JSON.parse(String(calls[0]!.init.body))).toEqual({ content: '你好', category: 'report' });
    expect(calls[1]!.url).toMatch(/\/api\/v1\/support\/after-sales\?page=2&page_size=10$/);
  });

  it('messages merge by id in id order; the picture comes from any of its three fields', () => {
    const merged = mergeMessages(
      [
        { id: 3, conversation_id: 1 },
        { id: 1, conversation_id: 1, content: 'old' },
      ],
      [
        { id: 1, conversation_id: 1, content: 'new' },
        { id: 2, conversation_id: 1 },
      ],
    );
    expect(merged.map((m) => [m.id, m.content])).toEqual([
      [1, 'new'],
      [2, undefined],
      [3, undefined],
    ]);
    expect([messageImage({ imageUrl: 'b' }), messageImage({ localImageBase64: 'c' }), messageImage({})]).toEqual([
      'b',
      'c',
      '',
    ]);
  });
});

describe('support lock label', () => {
  const now = Date.parse('2026-06-01T12:00:00+08:00');
  it.each([
    [
      { id: 1, locked_by_admin_id: 3, locked_by_employee_no: 7, lock_expires_at: '2026-06-01T13:00:00+08:00' },
      '工号007',
    ],
    [{ id: 1, locked_by_admin_id: 3, locked_by_employee_no: 0, lock_expires_at: '2026-06-01T13:00:00+08:00' }, '客服'],
    [{ id: 1, locked_by_admin_id: 3, locked_by_employee_no: 7, lock_expires_at: '2026-06-01T12:00:00+08:00' }, ''],
    [{ id: 1, locked_by_employee_no: 7, lock_expires_at: '2026-06-01T13:00:00+08:00' }, ''],
  ])('%j → "%s"', (c, label) => expect(lockLabel(c, now)).toBe(label));
  it('employee labels need a positive integer', () => {
    expect([employeeLabel(12), employeeLabel(1.5), employeeLabel(-3)]).toEqual(['工号012', '', '']);
  });
});
