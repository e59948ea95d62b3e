import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { adoptTitle, engineKeepsStaleTooltips, installPageTooltips } from './tooltips';

describe('engine detection', () => {
  it.each([
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.0 Safari/605.1.15', true],
    [
      'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) HeadlessChrome/120.0 Safari/537.36',
      false,
    ],
    [
      'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chromium/120.0 Chrome/120.0 Safari/537.36',
      false,
    ],
    ['Mozilla/5.0 (X11; Linux x86_64; rv:128.0) Gecko/20100101 Firefox/128.0', false],
  ])('%s → %s', (ua, want) => expect(engineKeepsStaleTooltips(ua)).toBe(want));
});

describe('titles become page tooltips', () => {
  it.each([
    [
      'an icon button names itself by its title',
      '<button title="设置"><i></i></button>',
      { tip: '设置', label: '设置' },
    ],
    [
      'a button with text keeps its name',
      '<button title="静音（不再上行音频）">静音</button>',
      { tip: '静音（不再上行音频）', label: null },
    ],
    [
      'an aria-label is kept',
      '<button aria-label="关闭" title="关闭窗口"></button>',
      { tip: '关闭窗口', label: '关闭' },
    ],
    ['an empty title leaves nothing', '<span title=""></span>', { tip: null, label: null }],
    ['a frame keeps its title', '<iframe title="收银台"></iframe>', { tip: null, label: null }],
  ])('%s', (_, html, want) => {
    const host = document.createElement('div');
    host.innerHTML = html;
    const el = host.firstElementChild!;
    adoptTitle(el);
    expect({ tip: el.getAttribute('data-tip'), label: el.getAttribute('aria-label') }).toEqual(want);
    expect(el.hasAttribute('title')).toBe(el.tagName === 'IFRAME');
  });
});

describe('the page tooltip', () => {
  let uninstall: () => void;
  beforeEach(() => {
    vi.useFakeTimers();
    document.body.innerHTML = '<button id="a" title="挂断"><i></i></button><p id="b">text</p>';
    uninstall = installPageTooltips(document);
  });
  afterEach(() => {
    uninstall();
    vi.useRealTimers();
    document.body.innerHTML = '';
  });
  const tip = () => document.querySelector<HTMLElement>('.ui-tip');
  const hover = (el: Element) => el.dispatchEvent(new MouseEvent('mouseover', { bubbles: true }));

  it('shows after a pause over its element and goes on a press', () => {
    hover(document.getElementById('a')!);
    expect(tip()).toBeNull();
    vi.advanceTimersByTime(700);
    expect(tip()?.textContent).toBe('挂断');
    window.dispatchEvent(new Event('pointerdown'));
    expect(tip()).toBeNull();
  });

  it('goes once its element leaves the page, and titles added later are adopted too', async () => {
    const a = document.getElementById('a')!;
    hover(a);
    vi.advanceTimersByTime(700);
    expect(tip()).not.toBeNull();
    a.remove();
    vi.advanceTimersByTime(50);
    expect(tip()).toBeNull();

    const later = document.createElement('button');
    later.setAttribute('title', '最大化');
    document.body.append(later);
    await Promise.resolve();
    expect([later.hasAttribute('title'), later.getAttribute('data-tip')]).toEqual([false, '最大化']);
  });

  it('a title changed by the page updates the tip and the name it gave', async () => {
    const a = document.getElementById('a')!;
    a.setAttribute('title', '结束通话');
    await Promise.resolve();
    expect([a.getAttribute('data-tip'), a.getAttribute('aria-label')]).toEqual(['结束通话', '结束通话']);
  });
});
