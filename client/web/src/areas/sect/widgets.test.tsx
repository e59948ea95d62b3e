import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, render } from '../../test-util/render';
import { SectBadgeImage, SectNameBadge, SectPicture } from './widgets';

vi.mock('../../shared/session/origin', async (importOriginal) => {
  const real = await importOriginal<typeof import('../../shared/session/origin')>();
  return { ...real, apiOrigin: () => 'https://api.example.test' };
});

afterEach(cleanup);

describe('sect widgets', () => {
  it.each<[string, number, boolean, string]>([
    ['grade 3 takes the gold look', 3, true, '青云宗·三品'],
    ['grade 2 keeps the accent look', 2, false, '青云宗·二品'],
    ['an unknown grade reads 一品', 0, false, '青云宗·一品'],
  ])('name badge: %s', async (_rule, level, gold, title) => {
    const { container } = await render(<SectNameBadge name="青云宗" level={level} />);
    const badge = container.querySelector('[data-testid="sect-name-badge"]')!;
    expect(badge.getAttribute('title')).toBe(title);
    expect(badge.classList.contains('gold')).toBe(gold);
  });

  it('shows no name badge without a name', async () => {
    const { container } = await render(<SectNameBadge name="" level={5} />);
    expect(container.innerHTML).toBe('');
  });

  it.each<[string, string, number, string, string]>([
    ['a site path loads from the API origin', '/b.png', 4, 'https://api.example.test/b.png', 'no'],
    ['grade 5 is framed', 'https://cdn.x/b.png', 5, 'https://cdn.x/b.png', 'yes'],
    ['a relative path falls back to the default avatar', 'uploads/b.png', 5, '/default-avatar.jpg', 'yes'],
  ])('badge image: %s', async (_rule, url, level, src, framed) => {
    const { container } = await render(<SectBadgeImage url={url} level={level} />);
    expect(container.querySelector('img')!.getAttribute('src')).toBe(src);
    expect(container.querySelector('.sect-badge')!.getAttribute('data-framed')).toBe(framed);
  });

  it('puts only image-rule addresses into a picture, else the fallback', async () => {
    const shown = await render(<SectPicture url="/c.png" alt="封面" fallback={<span>无图</span>} />);
    expect(shown.container.querySelector('img')!.getAttribute('src')).toBe('https://api.example.test/c.png');
    const refused = await render(<SectPicture url="javascript:alert(1)" alt="封面" fallback={<span>无图</span>} />);
    expect(refused.container.querySelector('img')).toBeNull();
    expect(refused.container.textContent).toBe('无图');
  });
});
