import { act, useState } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { lazyDialog } from './lazyDialog';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;
let host: HTMLDivElement;
beforeEach(() => {
  host = document.createElement('div');
  document.body.append(host);
  root = createRoot(host);
});
afterEach(() => {
  act(() => root.unmount());
  host.remove();
});

// A dialog that counts its openings in its own state, so a remount would show.
function Counter({ open }: { open: boolean }) {
  const [seen, setSeen] = useState(0);
  if (open && seen % 2 === 0) setSeen(seen + 1);
  if (!open && seen % 2 === 1) setSeen(seen + 1);
  return <p data-open={open}>{Math.ceil(seen / 2)}</p>;
}

describe('lazy dialog', () => {
  it('loads on the first opening only, then stays mounted with its state across closes', async () => {
    const load = vi.fn(async () => Counter);
    const Dialog = lazyDialog(load);
    act(() => root.render(<Dialog open={false} />));
    await act(async () => {});
    expect(load).not.toHaveBeenCalled();
    expect(host.innerHTML).toBe('');
    await act(async () => root.render(<Dialog open />));
    expect(host.querySelector('p')?.outerHTML).toBe('<p data-open="true">1</p>');
    await act(async () => root.render(<Dialog open={false} />));
    expect(host.querySelector('p')?.getAttribute('data-open')).toBe('false');
    await act(async () => root.render(<Dialog open />));
    expect(host.querySelector('p')?.textContent).toBe('2');
    expect(load).toHaveBeenCalledTimes(1);
  });

  it('a failed load shows nothing and the next opening tries again', async () => {
    const load = vi.fn().mockRejectedValueOnce(new Error('chunk failed')).mockResolvedValue(Counter);
    const Dialog = lazyDialog<{ open: boolean }>(load);
    await act(async () => root.render(<Dialog open />));
    expect(host.innerHTML).toBe('');
    await act(async () => root.render(<Dialog open={false} />));
    await act(async () => root.render(<Dialog open />));
    expect(host.querySelector('p')?.textContent).toBe('1');
    expect(load).toHaveBeenCalledTimes(2);
  });
});
