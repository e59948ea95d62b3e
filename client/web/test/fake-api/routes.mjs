// Route patterns of the fake API: "METHOD /literal/:name/..." keys, matched segment by segment.
// A `:name` segment matches one non-empty segment and hands it over decoded in `params`; a route
// with more literal segments wins over one with fewer, so "/api/v1/orders/mine" beats
// "/api/v1/orders/:id". Socket patterns are the same without the method.
//
//   const table = routeTable();
//   table.add('GET /api/v1/orders/:id', handler, 'orders');
//   table.find('GET', '/api/v1/orders/42');   // { entry: { handler, ... }, params: { id: '42' } }

function compile(pattern) {
  if (!pattern.startsWith('/')) throw new Error(`route pattern must start with "/": ${pattern}`);
  const segments = pattern.split('/').slice(1);
  for (const s of segments)
    if (s === ':' || (s.startsWith(':') && !/^:[A-Za-z_]\w*$/.test(s))) throw new Error(`bad parameter in ${pattern}`);
  return {
    segments,
    literals: segments.filter((s) => !s.startsWith(':')).length,
    // Parameter names replaced by ":" so "/a/:id" and "/a/:key" count as the same route.
    shape: segments.map((s) => (s.startsWith(':') ? ':' : s)).join('/'),
  };
}

/** Parameters of `path` under `pattern` (compiled), or null when it does not match. */
function matchPath(compiled, path) {
  const parts = path.split('/').slice(1);
  if (parts.length !== compiled.segments.length) return null;
  const params = {};
  for (let i = 0; i < parts.length; i++) {
    const want = compiled.segments[i];
    const got = parts[i];
    if (want.startsWith(':')) {
      if (got === '') return null;
      try {
        params[want.slice(1)] = decodeURIComponent(got);
      } catch {
        return null;
      }
    } else if (want !== got) return null;
  }
  return params;
}

/** Whether `path` matches `pattern` (a literal path or one with `:name` segments). */
export function pathMatches(pattern, path) {
  return matchPath(compile(pattern), path) !== null;
}

export function routeTable() {
  const entries = [];
  return {
    /** Adds a route; the same method and path shape twice (from any two modules) is an error. */
    add(key, handler, owner, extra = {}) {
      const m = /^([A-Z]+) (\S+)$/.exec(key);
      if (!m) throw new Error(`route key must be "METHOD /path": ${key}`);
      const [, method, pattern] = m;
      const compiled = compile(pattern);
      const clash = entries.find((e) => e.method === method && e.compiled.shape === compiled.shape);
      if (clash) throw new Error(`route ${key} of "${owner}" clashes with ${clash.key} of "${clash.owner}"`);
      entries.push({ key, method, pattern, compiled, handler, owner, ...extra });
    },
    find(method, path) {
      let best = null;
      for (const e of entries) {
        if (method !== null && e.method !== method) continue;
        const params = matchPath(e.compiled, path);
        if (params && (!best || e.compiled.literals > best.entry.compiled.literals)) best = { entry: e, params };
      }
      return best;
    },
    entries: () => entries,
  };
}
