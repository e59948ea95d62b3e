// Placeholder of the main window until its shell is built: restores the session, loads the
// feature flags and shows the application version.
import { useEffect, useState } from 'react';
import { app, errorMessage } from '../shared/bridge';
import { fetchFeatureFlags, FEATURE_FLAG_NAMES, useApp } from '../shared/store';

export function MainRoot() {
  const user = useApp((s) => s.auth.user);
  const features = useApp((s) => s.features);
  const { restoreSession } = useApp((s) => s.actions.auth);
  const { setFeatureFlags } = useApp((s) => s.actions.features);
  const [version, setVersion] = useState('');
  const [flagsLoaded, setFlagsLoaded] = useState(false);

  useEffect(() => {
    void restoreSession();
    void fetchFeatureFlags().then((f) => {
      setFeatureFlags(f);
      setFlagsLoaded(true);
    });
    app.version().then(setVersion, (e: unknown) => setVersion(errorMessage(e, '未知')));
  }, [restoreSession, setFeatureFlags]);

  return (
    <main className="ui2" data-testid="main-root">
      <h1>Brelmond电竞</h1>
      <p data-testid="version">{version ? `v${version}` : ''}</p>
      <p data-testid="user">{user ? (user.nickname ?? '玩家') : '未登录'}</p>
      <ul data-testid="flags" data-loaded={flagsLoaded ? 'yes' : 'no'}>
        {FEATURE_FLAG_NAMES.map((n) => (
          <li key={n}>
            {n}: {features[n] ? '开' : '关'}
          </li>
        ))}
      </ul>
    </main>
  );
}
