// The sect taxonomies and the game list, loaded together and settled independently.

import { taxonomies } from './api';
import { loadDictionary } from '../hall';
import { errorMessage, type Taxonomies } from './model';

export interface Dictionaries {
  tax: Taxonomies | null;
  taxError: string | null;
  games: string[] | null;
  gamesError: string | null;
}

const items = (v: unknown) =>
  Array.isArray(v)
    ? v
        .filter((i): i is { key: string; name: string } => !!i && typeof i.key === 'string' && i.key !== '')
        .map((i) => ({ key: i.key, name: typeof i.name === 'string' && i.name ? i.name : i.key }))
    : [];

export async function loadDictionaries(taxFallback: string, gamesFallback: string): Promise<Dictionaries> {
  const [t, g] = await Promise.allSettled([taxonomies(), loadDictionary()]);
  return {
    tax: t.status === 'fulfilled' ? { categories: items(t.value?.categories), tags: items(t.value?.tags) } : null,
    taxError: t.status === 'rejected' ? errorMessage(t.reason, taxFallback) : null,
    games: g.status === 'fulfilled' ? (g.value.games ?? []) : null,
    gamesError: g.status === 'rejected' ? errorMessage(g.reason, gamesFallback) : null,
  };
}
