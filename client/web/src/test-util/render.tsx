// Minimal component rendering for tests (react-dom + act, no extra packages).
import { act, type ReactElement } from 'react';
import { createRoot, type Root } from 'react-dom/client';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

export interface Rendered {
  container: HTMLElement;
  rerender(el: ReactElement): Promise<void>;
  unmount(): Promise<void>;
}

const mounted = new Set<Rendered>();

export async function render(el: ReactElement): Promise<Rendered> {
  const container = document.createElement('div');
  document.body.appendChild(container);
  let root: Root | null = null;
  await act(async () => {
    root = createRoot(container);
    root.render(el);
  });
  const r: Rendered = {
    container,
    rerender: async (next) => {
      await act(async () => root!.render(next));
    },
    unmount: async () => {
      await act(async () => root!.unmount());
      container.remove();
      mounted.delete(r);
    },
  };
  mounted.add(r);
  return r;
}

export async function cleanup(): Promise<void> {
  for (const r of [...mounted]) await r.unmount();
}

/** Runs pending promise callbacks and React updates. */
export async function flush(times = 5): Promise<void> {
  for (let i = 0; i < times; i++) await act(async () => {});
}

export async function click(el: Element | null): Promise<void> {
  if (!el) throw new Error('no element to click');
  await act(async () => {
    (el as HTMLElement).click();
  });
}

export async function key(target: EventTarget, k: string, init: KeyboardEventInit = {}): Promise<KeyboardEvent> {
  const e = new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true, ...init });
  await act(async () => {
    target.dispatchEvent(e);
  });
  return e;
}

export function byText(root: ParentNode, text: string, selector = '*'): HTMLElement | null {
  return [...root.querySelectorAll<HTMLElement>(selector)].find((el) => el.textContent?.trim() === text) ?? null;
}

export function button(root: ParentNode, text: string): HTMLButtonElement | null {
  return byText(root, text, 'button') as HTMLButtonElement | null;
}
