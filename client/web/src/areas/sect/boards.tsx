// What the sect ranking and the member ranking share: the medal colours of the top three, the
// board tabs and the loader of the chosen board.

import { useCallback, useEffect, useState } from 'react';
import { useLatest, type Toast } from './hooks';
import { errorMessage } from './model';

export const MEDALS = ['#f5c518', '#c0c6d0', '#cd7f32'];

export function BoardTabs({
  label,
  boards,
  board,
  onBoard,
}: {
  label: string;
  boards: readonly { key: string; label: string }[];
  board: string;
  onBoard: (key: string) => void;
}) {
  return (
    <div className="sect-tabs" role="tablist" aria-label={label}>
      {boards.map((b) => (
        <button
          key={b.key}
          type="button"
          role="tab"
          aria-selected={board === b.key}
          className={`sect-tab${board === b.key ? ' on' : ''}`}
          onClick={() => onBoard(b.key)}
        >
          {b.label}
        </button>
      ))}
    </div>
  );
}

/**
 * Loads a board whenever `fetch` changes (memoise it on the board): `data` is the newest answer,
 * kept over a later failure; a failure is `error` and a toast.
 */
export function useBoard<R>(
  fetch: () => Promise<R>,
  toast: Toast,
): { data: R | null; loading: boolean; error: string | null; load: () => void } {
  const seq = useLatest();
  const [data, setData] = useState<R | null>(null);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);

  const load = useCallback(() => {
    const latest = seq();
    setLoading(true);
    setError(null);
    fetch()
      .then((r) => {
        if (!latest()) return;
        setData(r);
        setLoading(false);
      })
      .catch((e: unknown) => {
        if (!latest()) return;
        const text = errorMessage(e, '加载宗门排行榜失败');
        setError(text);
        setLoading(false);
        toast(text, 'error');
      });
  }, [seq, fetch, toast]);
  useEffect(load, [load]);

  return { data, loading, error, load };
}
